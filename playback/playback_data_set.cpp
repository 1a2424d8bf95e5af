// The playback data set itself: construction and the closes, the list and open jobs, the list
// texts and flags, the event marks and the plain accessors.

#include "playback/playback_data_set.h"

#include "platform/messages.h"
#include "playback/playback_data_set_util.h"
#include "players/store_handover.h"

#include <algorithm>
#include <cstring>
#include <ctime>

// Formats a time as local time with a strftime pattern into a 64-byte buffer; the string returned
// holds exactly the bytes strftime wrote.
std::string FormatLocalTime(CTime time, const char* pattern)
{
    std::tm fields{};
    const time_t t = static_cast<time_t>(time);
    // When localtime_r cannot convert the time, every field is set to zero, so strftime still
    // reads a defined structure rather than leftover values.
    if (localtime_r(&t, &fields) == nullptr)
        fields = std::tm{};
    char text[64];
    // strftime returns 0 when the text and its terminator do not fit in 64 bytes, so an overlong
    // result comes back as an empty string, not a cut one.
    const size_t n = std::strftime(text, sizeof text, pattern, &fields);
    return std::string(text, n);
}

namespace {

// List index of a list type (LIST_NORMAL 1, LIST_EVENT 2, LIST_LOG 4); -1 for anything else.
int ListIndex(uint8_t listType)
{
    // Maps each list type to its row in m_listText and m_itemFlags: normal lists are row 0, event
    // lists row 1, log lists row 2; the accessors answer empty for -1.
    switch (listType) {
    case LIST_NORMAL:
        return 0;
    case LIST_EVENT:
        return 1;
    case LIST_LOG:
        return 2;
    default:
        return -1;
    }
}

// Time scale of a frame-rate unit code; 0 for a code that names none (the caller keeps its value).
uint16_t TimeScaleOf(uint8_t rateUnit)
{
    // One unit per minute gives 60 and one per hour gives 3600; callers test the result and keep
    // their previous scale when it is 0.
    switch (rateUnit) {
    case RU_PER_SECOND:
        return 1;
    case RU_PER_MINUTE:
        return 60;
    case RU_PER_HOUR:
        return 3600;
    default:
        return 0;
    }
}

uint8_t ClampToByte(uint32_t value)
{
    // Saturates instead of wrapping: 300 becomes 255, where a plain cast would give 44.
    return static_cast<uint8_t>(std::min<uint32_t>(value, 0xFF));
}

uint16_t ClampToU16(size_t value)
{
    // The same saturation for counts: 70000 becomes 65535, not the 4464 a plain cast would give.
    return static_cast<uint16_t>(std::min<size_t>(value, 0xFFFF));
}

// The storage mode a channel-folder stream kind plays with.
uint8_t StorageModeOfStreamKind(uint8_t kind)
{
    // Only the two MPEG-4 kinds play as MPEG-4; every other kind, including one not listed here,
    // plays as JPEG.
    return (kind == CSK_MPEG4 || kind == CSK_MPEG4_ALT) ? STORAGE_MPEG4 : STORAGE_JPEG;
}

} // namespace

CPlaybackDataSet::CPlaybackDataSet()
{
    // Each picture slot starts on the tile of its own number, so slot 3 shows tile 3;
    // ClearPictures restores this mapping when it drops owned pictures.
    for (int i = 0; i < kPictureSlots; ++i)
        m_tileSlot[i] = static_cast<uint8_t>(i);
}

CPlaybackDataSet::~CPlaybackDataSet()
{
    // Every buffer is owned by a member, and the components are destroyed in reverse order of
    // declaration (readers, players, then the stores); the players' destructors join their
    // threads. CloseSource is not run here: closing a player empties the source reader's cache,
    // and the main window's reader may already be gone when its data set goes.
}

bool CPlaybackDataSet::IsKnownFormat(uint8_t format) const
{
    // Accepts exactly six recording formats, three block-stream and three channel-folder ones; any
    // other value is unknown.
    return format == RF_BLOCK_NORMAL || format == RF_BLOCK_EVENT || format == RF_BLOCK_LOG ||
           format == RF_CHANNEL_NORMAL || format == RF_CHANNEL_EVENT || format == RF_CHANNEL_LOG;
}

// ---- Closes --------------------------------------------------------------------------------------

void CPlaybackDataSet::ClearPictures()
{
    // The whole clear runs under one lock, so code reading the pictures under the same mutex sees
    // either the old pictures or none, never a mix.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_mainBitmap = QImage();
    m_mainJpeg = QByteArray();
    m_mainBits = nullptr;
    m_mainSize = 0;
    // Every slot loses its bitmap and its size. Bits are nulled here only for slots that do not
    // own their picture; owned slots are handled in the next loop together with their JPEG bytes.
    for (int n = 0; n < kPictureSlots; ++n) {
        m_cameraBitmap[n] = QImage();
        if ((m_ownedPictureMask & (1u << n)) == 0)
            m_cameraBits[n] = nullptr;
        // A slot without a picture must not keep announcing bytes to the painting code.
        m_cameraSize[n] = 0;
    }
    // Once any slot owned a picture, every slot drops its JPEG bytes and bits and the tile mapping
    // returns to identity; the ownership mask ends at zero.
    if (m_ownedPictureMask != 0) {
        for (int n = 0; n < kPictureSlots; ++n) {
            m_cameraJpeg[n] = QByteArray();
            m_cameraBits[n] = nullptr;
            m_tileSlot[n] = static_cast<uint8_t>(n);
        }
        m_ownedPictureMask = 0;
    }
}

void CPlaybackDataSet::ClearMarks()
{
    // The three mark vectors are always cleared together, so they stay the same length.
    m_markTexts.clear();
    m_markPositions.clear();
    m_markKinds.clear();
}

void CPlaybackDataSet::ClearFrameValues()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    MakePositionTextsLocked(); // the heading text is kept
    // Besides the texts, the position flags and the previous position are reset, so the next frame
    // is not compared with a position from the closed recording.
    m_frameTime = 0;
    m_positionFlags = 0;
    for (std::string& text : m_accelText)
        text.clear();
    m_latitudeText.clear();
    m_longitudeText.clear();
    m_gpsSpeedText.clear();
    m_speedKmh = 0.0;
    m_angularRateText.clear();
    m_latitude = m_longitude = 0.0;
    m_prevLatitude = m_prevLongitude = 0.0;
}

bool CPlaybackDataSet::CloseRecording()
{
    // The players and channel readers are closed before the pictures and marks are cleared. The
    // source store and the lists stay; CloseSource empties those.
    m_player.Close();
    m_logPlayer.Close();
    m_channelReader.Reset();
    m_channelLogReader.Reset();

    ClearPictures();
    ClearMarks();
    {
        // The audio chunk has its own mutex. shrink_to_fit asks for the buffer's memory back
        // instead of only emptying it.
        std::lock_guard<std::mutex> lock(m_audioMutex);
        m_audioChunk.clear();
        m_audioChunk.shrink_to_fit();
        m_audioChunkSize = 0;
    }

    m_frameCount = 0;
    m_markCount = 0;
    // 3 is the camera mask both closes restore; SetCameraMask is the only other writer in this
    // file.
    m_cameraMask = 3;
    m_hasAngularRate = 0;
    ClearFrameValues();
    return true;
}

bool CPlaybackDataSet::CloseSource()
{
    // Every column and the flag list of all three lists are emptied, so GetListText and the item
    // flag getters answer empty or 0 for every row afterwards.
    for (int l = 0; l < kListCount; ++l) {
        for (std::vector<std::string>& column : m_listText[l])
            column.clear();
        m_itemFlags[l].clear();
    }
    // The busy counters are only read while m_hasPictureBusy is set, and only LoadBlockSourceLists
    // sets it.
    m_hasPictureBusy = false;
    m_pictureBusy[0] = 0;
    m_pictureBusy[1] = 0;

    // Runs after the lists are emptied. The resets that follow repeat some of CloseRecording's and
    // add the list counts and extra camera fields.
    CloseRecording();

    m_cameraMask = 3;
    m_normalCount = m_eventCount = m_logCount = 0;
    m_markCount = 0;
    m_frameCount = 0;
    m_extraCameraCount = 0;
    m_extraCameraMode = 0;
    m_hasAngularRate = 0;

    // Both stores are emptied. The device code goes back to -1 until a list load takes a new one
    // from the card header or the folder store.
    m_store.Clear();
    m_folderStore.Reset();
    m_deviceCode = -1;
    m_deviceFlags = 0;
    return true;
}

// ---- Sources -------------------------------------------------------------------------------------

bool CPlaybackDataSet::SetBlockScanSource(const std::string& path, uint16_t fileCount, uint8_t kind,
                                          CSourceReader* reader)
{
    // Only the scan parameters are stored; nothing is read until LoadBlockSourceLists runs. The
    // reader pointer is kept as given.
    m_store.m_strRoot = path;
    m_store.m_nSourceFiles = fileCount;
    m_store.m_kind = kind;
    m_store.m_pReader = reader;
    return true;
}

bool CPlaybackDataSet::SetChannelScanSource(const std::string& path, uint16_t normalCount, uint16_t eventCount,
                                            uint16_t logCount, uint8_t onCard, uint8_t extraCameras)
{
    // The folder store keeps these parameters for LoadChannelFolderLists.
    m_folderStore.SetScanSource(path, normalCount, eventCount, logCount, onCard, extraCameras);
    return true;
}

bool CPlaybackDataSet::ClearSourcePaths()
{
    // Forgets the paths and kinds of both stores and resets the folder store's settings to their
    // base defaults; lists and recordings already built are left as they are.
    m_store.m_strRoot.clear();
    m_store.m_kind = 0;
    m_folderStore.m_rootPath.clear();
    m_folderStore.m_onCard = 0;
    m_folderStore.m_settings.SetBaseDefaults();
    return true;
}

bool CPlaybackDataSet::SelectRecording(uint8_t format, uint16_t index)
{
    // The open jobs dispatch on the low four bits: 1 opens a normal recording, 2 an event
    // recording, 4 the logs.
    m_family = format & 0x0F;
    m_entryIndex = index;
    // For the recording formats the frame count comes from the chosen entry; with an index out of
    // range it keeps its previous value.
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT:
        if (const CQZRecList* entry = m_store.RecordingAt(format == RF_BLOCK_NORMAL ? LIST_NORMAL : LIST_EVENT, index))
            m_frameCount = entry->m_nFrameCount;
        break;
    case RF_BLOCK_LOG:
        // For logs a count that is already non-zero is kept, and only a zero count is filled from
        // the stored log.
        if (m_frameCount == 0)
            m_frameCount = m_store.GetLogFrameCount(index);
        break;
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT: {
        const std::vector<CChannelListEntry>& list =
            format == RF_CHANNEL_NORMAL ? m_folderStore.m_normalEntries : m_folderStore.m_eventEntries;
        if (index < list.size())
            m_frameCount = list[index].m_frameCount;
        break;
    }
    case RF_CHANNEL_LOG:
        if (m_frameCount == 0)
            m_frameCount = m_folderStore.GetLogEntry(index).m_sampleCount;
        break;
    default:
        break;
    }
    return true;
}

// ---- List jobs -----------------------------------------------------------------------------------

void CPlaybackDataSet::FillBlockLists()
{
    // Fills one recording list. Column 0 holds the 1-based number, 1 the start in local time, 2
    // the length text for normal lists or the event text otherwise, 3 and 4 the device and card
    // ids from the first segment's end mark. Returns the number of rows made.
    auto fillRecordings = [this](int l, const CUnitArray<CQZRecList>& list, uint16_t count, uint8_t listType) {
        // Rows are bounded by the declared count and by the entries present: a count of 12 with 10
        // entries gives 10 rows.
        const size_t n = std::min<size_t>(count, list.size());
        // Every column is resized to n empty strings first, so all columns have exactly n rows
        // even where a field stays empty.
        for (std::vector<std::string>& column : m_listText[l])
            column.assign(n, std::string());
        // A fresh list starts with every item flag cleared, dropping the check and filter bits of
        // an earlier load.
        m_itemFlags[l].assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const CQZRecList& entry = list[i];
            m_listText[l][0][i] = std::to_string(i + 1);
            m_listText[l][1][i] = FormatLocalTime(entry.m_startTime, "%Y/%m/%d %H:%M:%S");
            if (listType == LIST_NORMAL)
                m_store.FormatLengthText(m_listText[l][2][i], static_cast<uint16_t>(i), LIST_NORMAL);
            else
                m_listText[l][2][i] = entry.m_strEventText;
            // An entry without segments keeps empty device and card columns.
            if (!entry.m_segments.empty()) {
                const CSegmentMarkRec& mark = entry.m_segments.front().m_endMark;
                m_listText[l][3][i] = mark.m_settings.GetDeviceId();
                m_listText[l][4][i] = mark.m_settings.GetSdCardId();
            }
        }
        return static_cast<uint16_t>(n);
    };

    m_normalCount = fillRecordings(0, m_store.m_normalList, m_store.m_nNormalCount, LIST_NORMAL);
    // The progress position goes to 4 after the normal list and to 5 after the event list.
    PostMessageTo(m_notifyWnd, UM_PROGRESS_POS, 4);
    m_eventCount = fillRecordings(1, m_store.m_eventList, m_store.m_nEventCount, LIST_EVENT);
    PostMessageTo(m_notifyWnd, UM_PROGRESS_POS, 5);

    // The log list is filled the same way, taking the device and card ids from each log's first
    // record.
    const size_t logs = std::min<size_t>(m_store.m_nLogCount, m_store.m_logList.size());
    for (std::vector<std::string>& column : m_listText[2])
        column.assign(logs, std::string());
    m_itemFlags[2].assign(logs, 0);
    for (size_t i = 0; i < logs; ++i) {
        const CQZLogList& log = m_store.m_logList[i];
        m_listText[2][0][i] = std::to_string(i + 1);
        m_listText[2][1][i] = FormatLocalTime(log.m_startTime, "%Y/%m/%d %H:%M:%S");
        m_store.FormatLengthText(m_listText[2][2][i], static_cast<uint16_t>(i), LIST_LOG);
        m_listText[2][3][i] = log.m_firstRecord.GetDeviceId();
        m_listText[2][4][i] = log.m_firstRecord.GetSdCardId();
    }
    m_logCount = static_cast<uint16_t>(logs);
}

void CPlaybackDataSet::FillChannelLists()
{
    // Same column layout as the block lists; event rows show their label in column 2, and the ids
    // come from the entry's own texts.
    auto fillRecordings = [this](int l, const std::vector<CChannelListEntry>& list, uint16_t count, int listType) {
        const size_t n = std::min<size_t>(count, list.size());
        for (std::vector<std::string>& column : m_listText[l])
            column.assign(n, std::string());
        m_itemFlags[l].assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const CChannelListEntry& entry = list[i];
            m_listText[l][0][i] = std::to_string(i + 1);
            m_listText[l][1][i] = FormatLocalTime(entry.m_startTime, "%Y/%m/%d %H:%M:%S");
            m_listText[l][2][i] =
                listType == LIST_NORMAL ? m_folderStore.FormatRecLength(LIST_NORMAL, static_cast<int>(i)) : entry.m_label;
            m_listText[l][3][i] = entry.DeviceIdText();
            m_listText[l][4][i] = entry.CardIdText();
        }
        return static_cast<uint16_t>(n);
    };

    m_normalCount = fillRecordings(0, m_folderStore.m_normalEntries, m_folderStore.m_normalCount, LIST_NORMAL);
    PostMessageTo(m_notifyWnd, UM_PROGRESS_POS, 4);
    m_eventCount = fillRecordings(1, m_folderStore.m_eventEntries, m_folderStore.m_eventCount, LIST_EVENT);
    PostMessageTo(m_notifyWnd, UM_PROGRESS_POS, 5);

    // Log rows show the first sample time, the length and the log's two texts in columns 3 and 4.
    const size_t logs = std::min<size_t>(m_folderStore.m_logCount, m_folderStore.m_logEntries.size());
    for (std::vector<std::string>& column : m_listText[2])
        column.assign(logs, std::string());
    m_itemFlags[2].assign(logs, 0);
    for (size_t i = 0; i < logs; ++i) {
        const CChannelLogEntry& log = m_folderStore.m_logEntries[i];
        m_listText[2][0][i] = std::to_string(i + 1);
        m_listText[2][1][i] = FormatLocalTime(log.m_firstTime, "%Y/%m/%d %H:%M:%S");
        m_listText[2][2][i] = m_folderStore.FormatRecLength(LIST_LOG, static_cast<int>(i));
        m_listText[2][3][i] = log.m_text1;
        m_listText[2][4][i] = log.m_text2;
    }
    m_logCount = static_cast<uint16_t>(logs);
}

uint8_t CPlaybackDataSet::LoadBlockSourceLists()
{
    // Any result other than 1 is returned unchanged, and the lists stay as they were.
    const uint8_t r = m_store.Load(m_notifyWnd);
    if (r != 1)
        return r;
    // Device code and flags come from the card header. The two busy counters start at zero and
    // become readable through IsPictureBusy.
    m_deviceCode = m_store.m_cardHeader.m_nDeviceCode;
    m_deviceFlags = m_store.m_cardHeader.m_nCapabilityMask;
    m_pictureBusy[0] = 0;
    m_pictureBusy[1] = 0;
    m_hasPictureBusy = true;
    FillBlockLists();
    // The extra camera count is taken from the store's area count after the lists are filled.
    m_extraCameraCount = m_store.m_nAreaCount;
    return 1;
}

uint8_t CPlaybackDataSet::LoadChannelFolderLists()
{
    // Same contract as LoadBlockSourceLists: anything but 1 is returned as it came, narrowed to a
    // byte. Channel sources leave m_hasPictureBusy as it was.
    const int r = m_folderStore.BuildLists(m_notifyWnd);
    if (r != 1)
        return static_cast<uint8_t>(r);
    m_deviceCode = m_folderStore.m_deviceCode;
    m_deviceFlags = m_folderStore.m_deviceFlags;
    FillChannelLists();
    return 1;
}

// ---- Open jobs -----------------------------------------------------------------------------------

void CPlaybackDataSet::BuildBlockMarks()
{
    // Keeps the marks the player has both a time and a frame for, up to the event count
    // OpenBlockRecording stored: 5 times, 4 frames and a count of 6 give 4 marks.
    const size_t available = std::min({m_player.m_eventTimes.size(), m_player.m_eventFrames.size(),
                                       size_t(m_markCount)});
    m_markCount = static_cast<uint16_t>(available);
    // With none available the earlier vectors stay, but the zero count makes GetMarkPositions and
    // GetMarkKinds return null and GetMarkText return empty.
    if (available == 0)
        return;
    ClearMarks();
    m_markTexts.resize(available);
    m_markPositions.resize(available);
    m_markKinds.resize(available);
    for (size_t k = 0; k < available; ++k) {
        // A mark's text is its local date and time with the player's event names appended
        // directly.
        m_markTexts[k] = FormatLocalTime(m_player.m_eventTimes[k], "%Y/%m/%d %H:%M:%S") + m_player.GetEventNames(k);
        m_markPositions[k] = m_player.m_eventFrames[k];
        m_markKinds[k] = m_player.GetEventKind(k);
    }
}

uint8_t CPlaybackDataSet::OpenBlockRecording()
{
    uint8_t r = 0;
    // Only families 1 and 2 open here; any other family returns 0 without touching the player.
    if (m_family == 1)
        r = AttachNormalRecording(m_store, m_entryIndex, m_player, m_notifyWnd);
    else if (m_family == 2)
        r = AttachEventRecording(m_store, m_entryIndex, m_player, m_notifyWnd);
    else
        return 0;
    // A result other than 1 is returned as it came, and no field is changed.
    if (r != 1)
        return r;

    // The event count is stored clamped to 16 bits; BuildBlockMarks may lower it further.
    m_markCount = ClampToU16(m_player.GetEventCount());
    m_frameRate = ClampToByte(m_player.m_frameRate);
    // An unknown rate unit keeps the time scale of the previous recording.
    if (const uint16_t scale = TimeScaleOf(m_player.m_rateUnit))
        m_timeScale = scale;
    m_frameCount = m_player.m_frameCount;
    m_storageMode = m_player.m_mode;
    m_frameWidth = m_player.m_width;
    m_frameHeight = m_player.m_height;

    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // The display picture is always 640 wide, with the height scaled from the frame: 1280 x
        // 720 gives 720 * 640 / 1280 = 360. The product is taken in 64 bits so that a large height
        // cannot overflow.
        m_pictureWidth = 640;
        // A width of 0 would divide by zero; such a recording gets no display height.
        m_pictureHeight = m_frameWidth > 0 ? static_cast<int32_t>(int64_t(m_frameHeight) * 640 / m_frameWidth) : 0;
    }

    // Sound format: the first non-zero value among the first and last segments' marks.
    m_audioRate = 0;
    m_audioBits = 0;
    m_audioChannels = 0;
    // Four marks are checked in order: the first segment's start and end, then the last segment's
    // start and end. Rate, bits and channels each take their own first non-zero value. With one
    // segment the same two marks are read twice, and any value still 0 stays 0.
    if (!m_player.m_segments.empty()) {
        const CQZAreaDat& first = m_player.m_segments.front();
        const CQZAreaDat& last = m_player.m_segments.back();
        for (const CSegmentMarkRec* mark : {&first.m_startMark, &first.m_endMark, &last.m_startMark, &last.m_endMark}) {
            if (m_audioRate == 0)
                m_audioRate = mark->m_audioSampleRate.Get();
            if (m_audioBits == 0)
                m_audioBits = mark->m_audioBitsPerSample.Get();
            if (m_audioChannels == 0)
                m_audioChannels = mark->m_audioChannels.Get();
        }
    }

    m_hasAudio = m_player.m_hasAudio;
    m_hasAngularRate = m_player.m_hasAngularRate;
    m_extraCameraCount = m_player.m_twoCameras;
    m_extraCameraMode = m_player.m_recordedCameras;

    // The extra camera fields change only when the player reports a second camera; otherwise the
    // previous recording's sizes and rates remain.
    if (m_extraCameraCount != 0) {
        m_extraWidth = m_player.m_cam2Width;
        m_extraHeight = m_player.m_cam2Height;
        m_extraFrameRate = ClampToByte(m_player.m_cam2FrameRate);
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            // Each extra camera slot, up to kPictureSlots, gets a fixed 320 x 240 display size.
            for (int k = 0; k < m_extraCameraCount && k < kPictureSlots; ++k) {
                m_cameraWidth[k] = 320;
                m_cameraHeight[k] = 240;
            }
        }
        if (const uint16_t scale = TimeScaleOf(m_player.m_cam2RateUnit))
            m_extraTimeScale = scale;
    }

    // Marks are built only when there are events; otherwise the earlier vectors stay, hidden by
    // the zero count.
    if (m_markCount != 0)
        BuildBlockMarks();
    return 1;
}

uint8_t CPlaybackDataSet::OpenBlockLogs()
{
    // Log playback opens only for family 4, which SelectRecording sets for a log format.
    if (m_family != 4)
        return 0;
    // The log list's item flags and their count go to the player, which reports the number of
    // selected logs through m_selectedLogCount.
    const uint8_t r = SendSelectedLogsToPlayer(m_store, m_logPlayer, m_itemFlags[2].data(), m_itemFlags[2].size(),
                                               m_selectedLogCount, m_notifyWnd);
    if (r != 1)
        return r;

    m_frameCount = m_logPlayer.m_frameCount;
    m_frameRate = ClampToByte(m_logPlayer.m_recordRate);
    m_extraCameraCount = m_logPlayer.m_extraCameras;
    // Log playback has no extra camera mode, a time scale of 1 and no audio, and its display size
    // is the stored size unchanged.
    m_extraCameraMode = 0;
    m_hasAngularRate = m_logPlayer.m_hasAngularRate;
    m_storageMode = m_logPlayer.m_mode;
    m_frameWidth = static_cast<int32_t>(m_logPlayer.m_storedWidth);
    m_frameHeight = static_cast<int32_t>(m_logPlayer.m_storedHeight);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_pictureWidth = m_frameWidth;
        m_pictureHeight = m_frameHeight;
    }
    // Log marks are frame positions only: the count is clamped to 65535 before that many positions
    // are copied, their texts stay empty and their kinds 0.
    m_markCount = ClampToU16(m_logPlayer.m_eventFrames.size());
    m_timeScale = 1;
    m_hasAudio = 0;

    if (m_markCount != 0) {
        ClearMarks();
        m_markPositions.assign(m_logPlayer.m_eventFrames.begin(), m_logPlayer.m_eventFrames.begin() + m_markCount);
        m_markTexts.assign(m_markCount, std::string());
        m_markKinds.assign(m_markCount, 0);
    }
    return 1;
}

uint8_t CPlaybackDataSet::OpenChannelRecording()
{
    int r = 0;
    // Only families 1 and 2 open here; the folder store fills the channel reader.
    if (m_family == 1)
        r = m_folderStore.OpenNormalRecording(m_entryIndex, m_channelReader, m_notifyWnd);
    else if (m_family == 2)
        r = m_folderStore.OpenEventRecording(m_entryIndex, m_channelReader, m_notifyWnd);
    else
        return 0;
    // A recording that did not load (no files, an index that cannot be probed, no decoder, or a
    // cancel) must not be reported as opened: its tables are empty.
    if (r != 1)
        return static_cast<uint8_t>(r == 2 || r == 4 ? r : 0);

    // Channel recordings take entries per second as the frame rate, a time scale of 1 and extra
    // camera mode 1, and the display size equals the frame size.
    m_frameRate = ClampToByte(m_channelReader.m_entriesPerSecond);
    m_frameCount = m_channelReader.m_frameCount;
    // The mark count is bounded by the shorter of the event times and event frames, so every mark
    // copied below has both.
    m_markCount = ClampToU16(std::min(m_channelReader.m_eventTimes.size(), m_channelReader.m_eventFrames.size()));
    m_timeScale = 1;
    m_extraCameraMode = 1;
    m_storageMode = StorageModeOfStreamKind(m_channelReader.m_streamKind);
    m_frameWidth = static_cast<int32_t>(m_channelReader.m_width);
    m_frameHeight = static_cast<int32_t>(m_channelReader.m_height);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_pictureWidth = m_frameWidth;
        m_pictureHeight = m_frameHeight;
    }
    // Channel recordings get these fixed sound values whatever the reader holds; only m_hasAudio
    // follows the reader.
    m_audioRate = 80;
    m_audioBits = 8;
    m_audioChannels = 1;
    m_hasAudio = m_channelReader.m_hasAudio ? 1 : 0;

    if (m_markCount != 0) {
        ClearMarks();
        m_markTexts.resize(m_markCount);
        m_markPositions.resize(m_markCount);
        m_markKinds.assign(m_markCount, 0);
        // Channel marks all have kind 0; each text is the event's date and time followed by its
        // names.
        for (size_t k = 0; k < m_markCount; ++k) {
            m_markTexts[k] = FormatLocalTime(m_channelReader.m_eventTimes[k], "%Y/%m/%d %H:%M:%S") +
                             m_channelReader.GetEventNames(k);
            m_markPositions[k] = m_channelReader.m_eventFrames[k];
        }
    }
    return 1;
}

uint8_t CPlaybackDataSet::OpenChannelLogs()
{
    // Same rule as OpenBlockLogs: only family 4 opens. A false from the collection returns 0 with
    // no field changed.
    if (m_family != 4)
        return 0;
    if (!m_folderStore.CollectSelectedLogs(m_channelLogReader, m_itemFlags[2], &m_selectedLogCount, m_notifyWnd))
        return 0;

    // Samples stand for frames, at a frame rate and time scale of 1, and the display size is the
    // size of the log's timeline.
    m_frameCount = m_channelLogReader.m_sampleCount;
    m_markCount = ClampToU16(m_channelLogReader.m_eventSamples.size());
    m_timeScale = 1;
    m_extraCameraMode = 1;
    m_frameRate = 1;
    m_storageMode = StorageModeOfStreamKind(m_channelLogReader.m_streamKind);
    m_frameWidth = static_cast<int32_t>(m_channelLogReader.m_timelineWidth);
    m_frameHeight = static_cast<int32_t>(m_channelLogReader.m_timelineHeight);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_pictureWidth = m_frameWidth;
        m_pictureHeight = m_frameHeight;
    }
    m_hasAudio = 0;

    if (m_markCount != 0) {
        ClearMarks();
        m_markPositions.assign(m_channelLogReader.m_eventSamples.begin(),
                               m_channelLogReader.m_eventSamples.begin() + m_markCount);
        m_markTexts.assign(m_markCount, std::string());
        m_markKinds.assign(m_markCount, 0);
    }
    return 1;
}

// ---- Lists ---------------------------------------------------------------------------------------

uint8_t CPlaybackDataSet::GetNormalItemFlags(uint16_t i) const
{
    // Rows out of range read as 0, the same as a freshly cleared item.
    return i < m_itemFlags[0].size() ? m_itemFlags[0][i] : 0;
}

uint8_t CPlaybackDataSet::GetEventItemFlags(uint16_t i) const
{
    return i < m_itemFlags[1].size() ? m_itemFlags[1][i] : 0;
}

uint8_t CPlaybackDataSet::GetLogItemFlags(uint16_t i) const
{
    return i < m_itemFlags[2].size() ? m_itemFlags[2][i] : 0;
}

bool CPlaybackDataSet::SetNormalItemFlag(uint16_t i, uint8_t value)
{
    // The setters refuse rows beyond the filled list and return false.
    if (i >= m_itemFlags[0].size())
        return false;
    m_itemFlags[0][i] = value;
    return true;
}

bool CPlaybackDataSet::SetLogItemFlag(uint16_t i, uint8_t value)
{
    if (i >= m_itemFlags[2].size())
        return false;
    m_itemFlags[2][i] = value;
    return true;
}

// Event items hold two independent bits. This sets or clears 0x01, while 0x02 belongs to
// ApplyEventFilter, so checking an item never changes whether it passed the filter.
bool CPlaybackDataSet::SetEventItemChecked(uint16_t i, bool on)
{
    if (i >= m_itemFlags[1].size())
        return false;
    if (on)
        m_itemFlags[1][i] |= 0x01;
    else
        m_itemFlags[1][i] &= static_cast<uint8_t>(~0x01);
    return true;
}

std::string CPlaybackDataSet::GetListText(uint8_t listType, uint8_t column, uint16_t i) const
{
    // Returns empty text for an unknown list type, for a column at or beyond kColumnCount, or for
    // a row that was not filled.
    const int l = ListIndex(listType);
    if (l < 0 || column >= kColumnCount || i >= m_listText[l][column].size())
        return std::string();
    return m_listText[l][column][i];
}

std::string CPlaybackDataSet::FormatNormalItemLabel(uint16_t i) const
{
    // The label is the start time followed by the length text in brackets: "start [length]".
    return GetListText(LIST_NORMAL, 1, i) + " [" + GetListText(LIST_NORMAL, 2, i) + "]";
}

std::string CPlaybackDataSet::FormatEventItemLabel(uint16_t i) const
{
    // Column 2 of the event list holds the event text, so this reads "start [event text]".
    return GetListText(LIST_EVENT, 1, i) + " [" + GetListText(LIST_EVENT, 2, i) + "]";
}

std::string CPlaybackDataSet::FormatLogItemLabel(uint16_t i) const
{
    return GetListText(LIST_LOG, 1, i) + " [" + GetListText(LIST_LOG, 2, i) + "]";
}

bool CPlaybackDataSet::ApplyEventFilter(uint8_t medium, uint32_t mask)
{
    // Recomputes bit 0x02 of every event item: it is cleared first, then set when the entry's
    // flags share a bit with the mask. Mask 0x05 passes an entry with flags 0x04 but not one with
    // 0x02. Any other medium, or a row beyond the store's list, ends with the bit clear.
    std::vector<uint8_t>& flags = m_itemFlags[1];
    for (size_t i = 0; i < flags.size(); ++i) {
        flags[i] &= static_cast<uint8_t>(~0x02);
        bool pass = false;
        if (medium == SF_BLOCK_STREAM && i < m_store.m_eventList.size())
            pass = (m_store.m_eventList[i].m_eventFlags & mask) != 0;
        else if (medium == SF_CHANNEL_FOLDER && i < m_folderStore.m_eventEntries.size())
            pass = (uint32_t(m_folderStore.m_eventEntries[i].m_labelBits) & mask) != 0;
        if (pass)
            flags[i] |= 0x02;
    }
    return true;
}

CTime CPlaybackDataSet::GetItemStartTime(uint16_t i, uint8_t format) const
{
    // Reads the item's start straight from the store of the format; returns 0 for an unknown
    // format or a row the store does not have.
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT:
        if (const CQZRecList* entry = m_store.RecordingAt(format == RF_BLOCK_NORMAL ? LIST_NORMAL : LIST_EVENT, i))
            return entry->m_startTime;
        return 0;
    case RF_BLOCK_LOG:
        return i < m_store.m_logList.size() ? m_store.m_logList[i].m_startTime : 0;
    case RF_CHANNEL_NORMAL:
        return i < m_folderStore.m_normalEntries.size() ? m_folderStore.m_normalEntries[i].m_startTime : 0;
    case RF_CHANNEL_EVENT:
        return i < m_folderStore.m_eventEntries.size() ? m_folderStore.m_eventEntries[i].m_startTime : 0;
    case RF_CHANNEL_LOG:
        return i < m_folderStore.m_logEntries.size() ? m_folderStore.m_logEntries[i].m_firstTime : 0;
    default:
        return 0;
    }
}

int64_t CPlaybackDataSet::GetItemLength(uint16_t i, uint8_t format) const
{
    // Returns the value as the store keeps it, m_length for block entries and m_duration for
    // channel entries; 0 for an unknown format or row.
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT:
        if (const CQZRecList* entry = m_store.RecordingAt(format == RF_BLOCK_NORMAL ? LIST_NORMAL : LIST_EVENT, i))
            return entry->m_length;
        return 0;
    case RF_BLOCK_LOG:
        return i < m_store.m_logList.size() ? m_store.m_logList[i].m_length : 0;
    case RF_CHANNEL_NORMAL:
        return i < m_folderStore.m_normalEntries.size() ? m_folderStore.m_normalEntries[i].m_duration : 0;
    case RF_CHANNEL_EVENT:
        return i < m_folderStore.m_eventEntries.size() ? m_folderStore.m_eventEntries[i].m_duration : 0;
    case RF_CHANNEL_LOG:
        return i < m_folderStore.m_logEntries.size() ? m_folderStore.m_logEntries[i].m_duration : 0;
    default:
        return 0;
    }
}

// ---- Recording and source accessors --------------------------------------------------------------

int32_t CPlaybackDataSet::GetPictureWidth() const
{
    // The open jobs and UpdateFrameSize write the display size under m_stateMutex, so it is read
    // under the same mutex.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pictureWidth;
}

int32_t CPlaybackDataSet::GetPictureHeight() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pictureHeight;
}

uint8_t CPlaybackDataSet::HasSurroundCamera(uint8_t format) const
{
    // Only block normal and event recordings report surround bits; every other format answers 0.
    if (format == RF_BLOCK_NORMAL || format == RF_BLOCK_EVENT)
        return m_player.m_surroundBits;
    return 0;
}

const uint32_t* CPlaybackDataSet::GetMarkPositions() const
{
    // Null unless the vector holds at least the current count, so a caller may read m_markCount
    // entries through the pointer.
    return m_markCount != 0 && m_markPositions.size() >= m_markCount ? m_markPositions.data() : nullptr;
}

const uint8_t* CPlaybackDataSet::GetMarkKinds() const
{
    return m_markCount != 0 && m_markKinds.size() >= m_markCount ? m_markKinds.data() : nullptr;
}

std::string CPlaybackDataSet::GetMarkText(uint16_t i) const
{
    // Returns empty for a row at or beyond the mark count, even when the vector still holds older
    // texts.
    return i < m_markCount && i < m_markTexts.size() ? m_markTexts[i] : std::string();
}

std::string CPlaybackDataSet::FormatMarkTime(uint16_t i, uint8_t format) const
{
    // Returns only the time of day. Log formats keep no mark times and get an empty string.
    if (format == RF_BLOCK_NORMAL || format == RF_BLOCK_EVENT) {
        if (i < m_player.m_eventTimes.size())
            return FormatLocalTime(m_player.m_eventTimes[i], "%H:%M:%S");
    } else if (format == RF_CHANNEL_NORMAL || format == RF_CHANNEL_EVENT) {
        if (i < m_channelReader.m_eventTimes.size())
            return FormatLocalTime(m_channelReader.m_eventTimes[i], "%H:%M:%S");
    }
    return std::string();
}

CTime CPlaybackDataSet::GetFrameTime() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_frameTime;
}

double CPlaybackDataSet::GetLatitude() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_latitude;
}

double CPlaybackDataSet::GetLongitude() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_longitude;
}

uint16_t CPlaybackDataSet::GetInputStatus() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_inputStatus;
}

uint8_t CPlaybackDataSet::IsGpsValid() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_gpsValid;
}

std::string CPlaybackDataSet::GetGpsSpeedText() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // MakePositionTextsLocked runs while the lock is held, before the text is copied out.
    MakePositionTextsLocked();
    return m_gpsSpeedText;
}

std::string CPlaybackDataSet::GetPulseSpeedText() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pulseSpeedText;
}

std::string CPlaybackDataSet::GetSpeedSuffixText() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Returns m_headingText after the position texts are made.
    MakePositionTextsLocked();
    return m_headingText;
}

std::string CPlaybackDataSet::GetLatitudeText() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    MakePositionTextsLocked();
    return m_latitudeText;
}

std::string CPlaybackDataSet::GetLongitudeText() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    MakePositionTextsLocked();
    return m_longitudeText;
}

std::string CPlaybackDataSet::GetAccelText(int axis) const
{
    // Only axes 0 to 2 exist; the range is checked before the lock is taken.
    if (axis < 0 || axis > 2)
        return std::string();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_accelText[axis];
}

std::string CPlaybackDataSet::GetAngularRateText() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_angularRateText;
}

CPlaybackDataSet::CFrameTexts CPlaybackDataSet::GetFrameTexts() const
{
    // One lock covers the whole copy, so every value and text comes from the same state, which
    // separate getters do not promise.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    MakePositionTextsLocked();
    CFrameTexts texts;
    texts.frameTime = m_frameTime;
    texts.gpsValid = m_gpsValid;
    texts.latitude = m_latitude;
    texts.longitude = m_longitude;
    texts.inputStatus = m_inputStatus;
    for (int a = 0; a < 3; ++a)
        texts.accelText[a] = m_accelText[a];
    texts.latitudeText = m_latitudeText;
    texts.longitudeText = m_longitudeText;
    texts.headingText = m_headingText;
    texts.gpsSpeedText = m_gpsSpeedText;
    texts.pulseSpeedText = m_pulseSpeedText;
    texts.angularRateText = m_angularRateText;
    return texts;
}

uint8_t CPlaybackDataSet::GetPositionFlags() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_positionFlags;
}

bool CPlaybackDataSet::ResetPositionFlags()
{
    // Clears the flags and the previous position, but keeps the current position and texts.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_positionFlags = 0;
    m_prevLatitude = 0.0;
    m_prevLongitude = 0.0;
    return true;
}

bool CPlaybackDataSet::SetCameraMask(uint8_t mask)
{
    m_cameraMask = mask;
    return true;
}

bool CPlaybackDataSet::SetPlayerWindow(QObject* window)
{
    // The owner window is stored directly in the player.
    m_player.m_hOwnerWnd = window;
    return true;
}

bool CPlaybackDataSet::UpdateFrameSize(uint8_t medium)
{
    // Only block-stream sources follow the coded size; any other medium returns true without
    // changes.
    if (medium != SF_BLOCK_STREAM)
        return true;
    const int32_t width = static_cast<int32_t>(m_logPlayer.m_codedWidth);
    const int32_t height = static_cast<int32_t>(m_logPlayer.m_codedHeight);
    // Returns true when the size is unchanged. After a change it sets both frame and display sizes
    // to the coded size and returns false.
    if (width == m_frameWidth && height == m_frameHeight)
        return true;
    m_frameWidth = width;
    m_frameHeight = height;
    // The lock covers only the display size, the part other threads read through the locked
    // getters.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_pictureWidth = width;
    m_pictureHeight = height;
    return false;
}

uint8_t CPlaybackDataSet::GetPulseDivisor(uint8_t medium) const
{
    // Block sources ask the store for the car pulse type, channel sources map the pulse value in
    // their settings, and any other medium gets a divisor of 1.
    if (medium == SF_BLOCK_STREAM)
        return m_store.CarPulseType();
    if (medium == SF_CHANNEL_FOLDER)
        return ChannelPulseDivisor(m_folderStore.m_settings.m_carPulses);
    return 1;
}

std::string CPlaybackDataSet::GetSourcePath() const
{
    // A non-empty block-stream root wins; otherwise the folder store's root is returned, which may
    // be empty too.
    return m_store.m_strRoot.empty() ? m_folderStore.m_rootPath : m_store.m_strRoot;
}

std::string CPlaybackDataSet::GetSourceDrive() const
{
    // Prefers the block store's drive root; when that is empty, the folder store's root is used as
    // a whole.
    std::string root;
    m_store.GetDriveRoot(root);
    if (root.empty())
        root = m_folderStore.m_rootPath;
    return root;
}

bool CPlaybackDataSet::IsSourceOnDrives(uint32_t unitMask) const
{
    const std::string root = GetSourceDrive();
    // The root must equal "A:\" to "Z:\" exactly, and the bit of that letter must be set: root
    // "D:\" with mask 0x08 (bit 3) gives true. A longer root or a lowercase letter matches no
    // drive.
    for (int letter = 0; letter < 26; ++letter) {
        const char drive[4] = {static_cast<char>('A' + letter), ':', '\\', '\0'};
        if (root == drive && (unitMask & (1u << letter)) != 0)
            return true;
    }
    return false;
}

// ---- Picture store accessors ---------------------------------------------------------------------

bool CPlaybackDataSet::IsJpegPicture() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_jpegMode != 0;
}

bool CPlaybackDataSet::HasPicture() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_mainBits != nullptr;
}

QImage CPlaybackDataSet::GetPictureBitmap() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_mainBitmap;
}

QByteArray CPlaybackDataSet::GetPictureJpeg() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // JPEG bytes are handed out only in JPEG mode; otherwise the result is empty.
    return m_jpegMode != 0 ? m_mainJpeg : QByteArray();
}

const uint8_t* CPlaybackDataSet::GetPictureBits() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_mainBits;
}

uint32_t CPlaybackDataSet::GetPictureBufferSize() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_mainSize;
}

const uint8_t* CPlaybackDataSet::GetCameraPictureBits(uint8_t n) const
{
    // A slot number at or beyond kPictureSlots returns null before the lock is taken.
    if (n >= kPictureSlots)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_cameraBits[n];
}

uint32_t CPlaybackDataSet::GetCameraPictureSize(uint8_t n) const
{
    if (n >= kPictureSlots)
        return 0;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_cameraSize[n];
}

QImage CPlaybackDataSet::GetCameraPictureBitmap(uint8_t n) const
{
    if (n >= kPictureSlots)
        return QImage();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_cameraBitmap[n];
}

QByteArray CPlaybackDataSet::GetCameraPictureJpeg(uint8_t n) const
{
    if (n >= kPictureSlots)
        return QByteArray();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Only slots that own their picture return JPEG bytes; the other slots give empty bytes.
    return (m_ownedPictureMask & (1u << n)) != 0 ? m_cameraJpeg[n] : QByteArray();
}

bool CPlaybackDataSet::HasCameraPicture(uint8_t n) const
{
    // A slot counts as having a picture when its bits pointer is set, whatever its size.
    return GetCameraPictureBits(n) != nullptr;
}

int32_t CPlaybackDataSet::GetCameraPictureWidth(uint8_t n) const
{
    if (n >= kPictureSlots)
        return 0;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_cameraWidth[n];
}

int32_t CPlaybackDataSet::GetCameraPictureHeight(uint8_t n) const
{
    if (n >= kPictureSlots)
        return 0;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_cameraHeight[n];
}

uint8_t CPlaybackDataSet::GetTileSlot(uint8_t n) const
{
    if (n >= kPictureSlots)
        return 0;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_tileSlot[n];
}

bool CPlaybackDataSet::SetTileSlot(uint8_t n, uint8_t slot)
{
    if (n >= kPictureSlots)
        return false;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Tile numbers stay in 0 to 15: 18 is stored as 2.
    m_tileSlot[n] = slot & 15;
    return true;
}

bool CPlaybackDataSet::ResetTileSlots(uint8_t a, uint8_t b)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    for (int i = 0; i < kPictureSlots; ++i)
        m_tileSlot[i] = static_cast<uint8_t>(uint8_t(a + b + i) % 16);
    return true;
}

bool CPlaybackDataSet::RotateTileSlots(bool forward)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    for (uint8_t& slot : m_tileSlot)
        slot = static_cast<uint8_t>((slot + (forward ? 1 : 15)) & 15);
    return true;
}

bool CPlaybackDataSet::FreeCameraPictures()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    for (int n = 0; n < kPictureSlots; ++n) {
        // An owned slot drops its JPEG bytes and falls back to its bitmap's bits, or to null
        // without a bitmap, and its ownership bit is cleared. Every slot's size goes to 0.
        if ((m_ownedPictureMask & (1u << n)) != 0) {
            m_cameraJpeg[n] = QByteArray();
            m_cameraBits[n] = m_cameraBitmap[n].isNull() ? nullptr : m_cameraBitmap[n].constBits();
            m_ownedPictureMask &= static_cast<uint16_t>(~(1u << n));
        }
        m_cameraSize[n] = 0;
    }
    return true;
}

bool CPlaybackDataSet::IsPictureBusy(int which) const
{
    // Only counters 0 and 1 exist, and only while a block source has set m_hasPictureBusy; they
    // are read atomically, without the state mutex.
    if (which < 0 || which > 1 || !m_hasPictureBusy)
        return false;
    return m_pictureBusy[which].load() != 0;
}

// ---- Series for the graphs -----------------------------------------------------------------------

namespace {

// Copies frames from first up to an end that is the smallest of the frame count, the table size
// and first + count, with the sum taken in 64 bits. Frames 100, size 80, first 70 and count 20
// give entries 70 to 79; a first at or past the end gives an empty vector.
template <class Out, class Table>
std::vector<Out> CopyFrameTable(const Table& table, uint32_t frames, uint32_t first, uint32_t count)
{
    std::vector<Out> out;
    const uint64_t end = std::min<uint64_t>({uint64_t(frames), uint64_t(table.Size()), uint64_t(first) + count});
    if (first >= end)
        return out;
    out.reserve(static_cast<size_t>(end - first));
    for (uint64_t i = first; i < end; ++i)
        out.push_back(static_cast<Out>(table.Get(static_cast<size_t>(i))));
    return out;
}

// Same bounds for a std::vector source, copied as a range and converted to Out element by element.
template <class Out, class Vec>
std::vector<Out> CopyVector(const Vec& vec, uint32_t frames, uint32_t first, uint32_t count)
{
    std::vector<Out> out;
    const uint64_t end = std::min<uint64_t>({uint64_t(frames), uint64_t(vec.size()), uint64_t(first) + count});
    if (first >= end)
        return out;
    out.assign(vec.begin() + first, vec.begin() + static_cast<ptrdiff_t>(end));
    return out;
}

} // namespace

std::vector<int16_t> CPlaybackDataSet::GetAccelSeries(int axis, uint8_t format, uint32_t first, uint32_t count) const
{
    // Only axes 0 to 2 exist; each format reads the table of its own player or reader, bounded by
    // m_frameCount.
    if (axis < 0 || axis > 2)
        return {};
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT:
        return CopyFrameTable<int16_t>(m_player.m_accel[axis], m_frameCount, first, count);
    case RF_BLOCK_LOG:
        return CopyVector<int16_t>(m_logPlayer.m_accel[axis], m_frameCount, first, count);
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT: {
        const std::vector<int16_t>* t[3] = {&m_channelReader.m_accelX, &m_channelReader.m_accelY,
                                            &m_channelReader.m_accelZ};
        return CopyVector<int16_t>(*t[axis], m_frameCount, first, count);
    }
    case RF_CHANNEL_LOG: {
        const std::vector<int16_t>* t[3] = {&m_channelLogReader.m_accelX, &m_channelLogReader.m_accelY,
                                            &m_channelLogReader.m_accelZ};
        return CopyVector<int16_t>(*t[axis], m_frameCount, first, count);
    }
    default:
        return {};
    }
}

std::vector<CTime> CPlaybackDataSet::GetSampleTimes(uint8_t format, uint32_t first, uint32_t count) const
{
    // Per-frame times of the open recording, taken from the table that the format's player or
    // reader keeps.
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT:
        return CopyFrameTable<CTime>(m_player.m_frameTime, m_frameCount, first, count);
    case RF_BLOCK_LOG:
        return CopyVector<CTime>(m_logPlayer.m_frameTime, m_frameCount, first, count);
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT:
        return CopyVector<CTime>(m_channelReader.m_frameTime, m_frameCount, first, count);
    case RF_CHANNEL_LOG:
        return CopyVector<CTime>(m_channelLogReader.m_sampleTime, m_frameCount, first, count);
    default:
        return {};
    }
}

std::vector<int16_t> CPlaybackDataSet::GetAngularRateSeries(uint8_t format, uint32_t first, uint32_t count) const
{
    // Only block formats carry an angular rate; channel formats get an empty series.
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT:
        return CopyFrameTable<int16_t>(m_player.m_angularRate, m_frameCount, first, count);
    case RF_BLOCK_LOG:
        return CopyVector<int16_t>(m_logPlayer.m_angularRate, m_frameCount, first, count);
    default:
        return {};
    }
}

std::vector<uint32_t> CPlaybackDataSet::GetLogGpsSpeeds(uint8_t format) const
{
    // A count of 0xFFFFFFFF asks for every entry up to the frame count.
    if (format == RF_BLOCK_LOG)
        return CopyVector<uint32_t>(m_logPlayer.m_gpsSpeed, m_frameCount, 0, 0xFFFFFFFFu);
    if (format == RF_CHANNEL_LOG)
        return CopyVector<uint32_t>(m_channelLogReader.m_sampleSpeed, m_frameCount, 0, 0xFFFFFFFFu);
    return {};
}

std::vector<uint16_t> CPlaybackDataSet::GetLogPulseCounts(uint8_t format) const
{
    if (format == RF_BLOCK_LOG)
        return CopyVector<uint16_t>(m_logPlayer.m_pulseCount, m_frameCount, 0, 0xFFFFFFFFu);
    if (format == RF_CHANNEL_LOG)
        return CopyVector<uint16_t>(m_channelLogReader.m_samplePulses, m_frameCount, 0, 0xFFFFFFFFu);
    return {};
}

CTime CPlaybackDataSet::GetFirstSampleTime(uint8_t format) const
{
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT:
        // Frame-table formats return their first frame's time, or 0 while there is no frame; log
        // formats return their stored first time.
        return m_frameCount != 0 ? m_player.m_frameTime.Get(0) : 0;
    case RF_BLOCK_LOG:
        return m_logPlayer.m_firstTime;
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT:
        return m_frameCount != 0 && !m_channelReader.m_frameTime.empty() ? m_channelReader.m_frameTime[0] : 0;
    case RF_CHANNEL_LOG:
        return m_channelLogReader.m_firstTime;
    default:
        return 0;
    }
}

CTime CPlaybackDataSet::GetLastSampleTime(uint8_t format) const
{
    // For the frame-table formats a zero count returns 0 before m_frameCount - 1 is computed.
    if (m_frameCount == 0 && (format == RF_BLOCK_NORMAL || format == RF_BLOCK_EVENT ||
                              format == RF_CHANNEL_NORMAL || format == RF_CHANNEL_EVENT))
        return 0;
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT:
        return m_player.m_frameTime.Get(m_frameCount - 1);
    case RF_BLOCK_LOG:
        return m_logPlayer.m_lastTime;
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT:
        // Channel times are checked against the table's size; a count beyond the table gives 0.
        return m_frameCount - 1 < m_channelReader.m_frameTime.size() ? m_channelReader.m_frameTime[m_frameCount - 1]
                                                                     : 0;
    case RF_CHANNEL_LOG:
        return m_channelLogReader.m_lastTime;
    default:
        return 0;
    }
}

CTime CPlaybackDataSet::GetMiddleSampleTime(uint8_t format) const
{
    // The middle frame comes from integer halving: 7 frames give frame 3, 8 give frame 4. Only
    // block formats answer; all others get 0.
    const uint32_t middle = m_frameCount / 2;
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT:
        return m_frameCount != 0 ? m_player.m_frameTime.Get(middle) : 0;
    case RF_BLOCK_LOG:
        return middle < m_logPlayer.m_frameTime.size() ? m_logPlayer.m_frameTime[middle] : 0;
    default:
        return 0;
    }
}

std::vector<uint32_t> CPlaybackDataSet::GetLogIndexTable(uint8_t format) const
{
    // Returns a copy of the log player's record range table; other formats get an empty one.
    if (format == RF_BLOCK_LOG)
        return m_logPlayer.m_logRecordRange;
    return {};
}

uint32_t CPlaybackDataSet::GetLogIndexCount(uint8_t format) const
{
    // For every block format, normal and event included, this returns the log player's count.
    if (format == RF_BLOCK_NORMAL || format == RF_BLOCK_EVENT || format == RF_BLOCK_LOG)
        return m_logPlayer.m_logCount;
    return 0;
}

uint32_t CPlaybackDataSet::GetLogItemCount(uint8_t format) const
{
    // Block logs have one item more than m_logCount once the first-frame table is filled; channel
    // logs have one item per first-sample entry.
    if (format == RF_BLOCK_LOG)
        return m_logPlayer.m_logFirstFrame.empty() ? 0 : uint32_t(m_logPlayer.m_logCount) + 1;
    if (format == RF_CHANNEL_LOG)
        return static_cast<uint32_t>(m_channelLogReader.m_fileFirstSample.size());
    return 0;
}

uint32_t CPlaybackDataSet::GetLogItemFrame(uint32_t i, uint8_t format) const
{
    // The item's first frame, or 0 when the index is out of range.
    if (format == RF_BLOCK_LOG)
        return i < m_logPlayer.m_logFirstFrame.size() ? m_logPlayer.m_logFirstFrame[i] : 0;
    if (format == RF_CHANNEL_LOG)
        return i < m_channelLogReader.m_fileFirstSample.size() ? m_channelLogReader.m_fileFirstSample[i] : 0;
    return 0;
}

uint8_t CPlaybackDataSet::GetLogItemFlag(uint32_t i, uint8_t format) const
{
    // Block logs return the item's rate entry; channel log items always return 1.
    if (format == RF_BLOCK_LOG)
        return i < m_logPlayer.m_logRate.size() ? m_logPlayer.m_logRate[i] : 0;
    if (format == RF_CHANNEL_LOG)
        return 1;
    return 0;
}
