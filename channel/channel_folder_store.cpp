/*
 * Scans a recorder's folder tree (ch1/normal, ch1/event and log) and builds three lists: normal
 * recordings, event recordings and log entries. Each data file (.vdd) is paired with its index
 * file (.vdx). Files whose name time meets the previous entry's end are merged into that entry.
 * Event entries also get a label in code page 932. Log files are read line by line, and each timed
 * line is tied to the recording whose name time covers it, so BuildLists must build both recording
 * lists before the logs. SetScanSource supplies the root and the counts that cap each list, and
 * every file left out is kept in m_skippedFiles with its reason.
 */
#include "channel/channel_folder_store.h"

#include "channel/gps_log_parser.h"
#include "channel/medium_file.h"
#include "channel/medium_path.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/thread_queue.h"
#include "records/date_time.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include <strings.h>

namespace {

// Longest log line we keep; the recorder's sentences are far shorter, the rest of a longer line
// is dropped.
constexpr size_t kMaxLogLine = 4096;

// The decimal number in text[at, at + count) as atoi reads it (0 for no digits or out of range).
int GroupValue(std::string_view text, size_t at, size_t count)
{
    // An offset past the end gives 0. substr clamps count to the text's end, so a short group
    // reads whatever digits remain.
    if (at >= text.size())
        return 0;
    std::string_view g = text.substr(at, count);
    size_t i = 0;
    // Like atoi, this skips leading blanks and one sign, then stops at the first non-digit: "07x"
    // gives 7 and "-3" gives -3.
    while (i < g.size() && (g[i] == ' ' || g[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < g.size() && (g[i] == '+' || g[i] == '-'))
        negative = g[i++] == '-';
    int v = 0;
    for (; i < g.size() && g[i] >= '0' && g[i] <= '9'; ++i)
        v = v * 10 + (g[i] - '0');
    return negative ? -v : v;
}

std::string FileName(const std::string& path)
{
    // Only '/' counts as a separator; a path without one is returned whole.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The list texts, converted once from the source's UTF-8 to code page 932.
struct LabelTexts {
    // Built once, on the first call to Texts(), as a function-local static; every later call
    // returns the same converted strings.
    std::string impact, startBrake, steering, turn, oneTouch, event, more, seconds, minutes;
    LabelTexts()
        : impact(Utf8ToCp932("衝撃")), startBrake(Utf8ToCp932("急発進/急ブレーキ")), steering(Utf8ToCp932("急ハンドル")),
          turn(Utf8ToCp932("急旋回")), oneTouch(Utf8ToCp932("ワンタッチ")), event(Utf8ToCp932("イベント")),
          more(Utf8ToCp932(", など")), seconds(Utf8ToCp932("秒")), minutes(Utf8ToCp932("分"))
    {
    }
};

const LabelTexts& Texts()
{
    static const LabelTexts texts;
    return texts;
}

// The text of the first of the five label bits that holds; empty when none does.
std::string LabelForBits(uint16_t bits)
{
    const LabelTexts& t = Texts();
    // The checks run in a fixed priority, so several bits give one text. For example, bits 0x206
    // give the start/brake text, because 0x2 is tested before 0x4 and 0x200.
    if (bits & 0x1)
        return t.impact;
    if (bits & 0x2)
        return t.startBrake;
    if (bits & 0x4)
        return t.steering;
    if (bits & 0x8)
        return t.turn;
    if (bits & 0x200)
        return t.oneTouch;
    return std::string();
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // Testing the size first keeps text.size() - tail.size() from wrapping below zero.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

CTime ParseNameTimeByCommas(const std::string& path)
{
    // Only the file name: a comma in a folder name must not shift the groups.
    const std::string name = FileName(path);
    // The date is the group between the last two commas and the time is everything after the last
    // comma. In "cam,YYYY-MM-DD,hh-mm-ss.vdx" the date fields sit at offsets 0, 5 and 8 and the
    // time fields at 0, 3 and 6, so the extension is never read. A comma at position 0 leaves no
    // room for a second comma before it.
    const size_t last = name.rfind(',');
    if (last == std::string::npos || last == 0)
        return 0;
    const size_t before = name.rfind(',', last - 1);
    if (before == std::string::npos)
        return 0;
    const std::string_view date = std::string_view(name).substr(before + 1, last - before - 1);
    const std::string_view time = std::string_view(name).substr(last + 1);
    return MakeCheckedTime(GroupValue(date, 0, 4), GroupValue(date, 5, 2), GroupValue(date, 8, 2),
                           GroupValue(time, 0, 2), GroupValue(time, 3, 2), GroupValue(time, 6, 2));
}

CTime ParseNameTimeFromTail(const std::string& basePath)
{
    // The fixed layout is the last 30 characters: year at 11–14, month at 16, day at 19, hour at
    // 22, minute at 25 and second at 28. The separator characters between these groups are not
    // checked, and a shorter path gives 0.
    if (basePath.size() < 30)
        return 0;
    const std::string_view tail = std::string_view(basePath).substr(basePath.size() - 30);
    return MakeCheckedTime(GroupValue(tail, 11, 4), GroupValue(tail, 16, 2), GroupValue(tail, 19, 2),
                           GroupValue(tail, 22, 2), GroupValue(tail, 25, 2), GroupValue(tail, 28, 2));
}

// ---------------------------------------------------------------------------------------------

CChannelListEntry CChannelListEntry::CopyConstruct(const CChannelListEntry& other)
{
    // Only these fields are copied; the copy's times, duration, label and label bits keep their
    // default-constructed values.
    CChannelListEntry copy;
    copy.m_indexVersion = other.m_indexVersion;
    copy.m_streamKind = other.m_streamKind;
    copy.m_frameCount = other.m_frameCount;
    copy.m_entriesPerSecond = other.m_entriesPerSecond;
    copy.m_sizeCode = other.m_sizeCode;
    copy.m_firstFrame = other.m_firstFrame;
    copy.m_basePaths = other.m_basePaths;
    return copy;
}

bool CChannelListEntry::ReadHeaderAt(const std::string& vddPath, uint64_t offset)
{
    CMediumFile file;
    if (!file.Open(vddPath))
        return false;
    uint8_t header[kMaxFrameHeaderSize] = {};
    // The read size is clamped to the stack buffer, and a short read fails before parsing. On
    // success, m_firstFrame is overwritten with the header at this offset.
    const size_t size = m_firstFrame.m_headerSize <= kMaxFrameHeaderSize ? m_firstFrame.m_headerSize : kMaxFrameHeaderSize;
    const size_t got = file.ReadAt(offset, header, size);
    if (got < size)
        return false;
    return m_firstFrame.ParseFrameHeader(header, got);
}

CTime CChannelListEntry::LastFrameTime(const std::string& vddPath, uint64_t lastBlock, CTime before)
{
    if (ReadHeaderAt(vddPath, lastBlock))
        return m_firstFrame.m_frameTime.GetTimeFromUtc();
    // A data file cut short no longer holds its last frame: the index entry walked last gives
    // that frame's time, so the length stays the recording's (the frames past the cut are told
    // unreadable when they are fetched). Without a start there is no length to give.
    const CTime indexed = m_firstFrame.m_entryTime.GetTime();
    // The trailing fallback works like this: with before 100, an index time of 130 gives 130, and
    // an index time of 90 gives 100; with before 0, the result is 0.
    return before != 0 && indexed >= before ? indexed : before;
}

void CChannelListEntry::InitCommon(const std::string& vdxPath, const std::string& vddPath, uint8_t force)
{
    // Order matters here. The probe sets the version, frame type and entry size that the walk
    // relies on. The header at offset 0 gives the start time. LastFrameTime then overwrites
    // m_firstFrame with the last frame's header. If the first header can't be read, m_startTime
    // keeps its previous value.
    m_firstFrame.ProbeIndexFile(vdxPath);
    m_indexVersion = m_firstFrame.m_version;
    m_streamKind = StreamKindForFrameType(m_firstFrame.m_frameType);
    uint32_t count = 0;
    const uint64_t lastBlock = m_firstFrame.WalkIndexFileForced(vdxPath, &count, force);
    m_frameCount = count;
    if (ReadHeaderAt(vddPath, 0))
        m_startTime = m_firstFrame.m_frameTime.GetTimeFromUtc();
    m_endTime = LastFrameTime(vddPath, lastBlock, m_startTime);
    m_duration = m_endTime - m_startTime;
    m_sizeCode = m_firstFrame.m_sizeCode;
    // The base path is the index path without its last four characters (the ".vdx").
    m_basePaths.push_back(WithoutLast4(vdxPath));
}

void CChannelListEntry::InitFromNormalFile(const std::string& vdxPath, const std::string& vddPath, uint8_t force)
{
    InitCommon(vdxPath, vddPath, force);
    const uint16_t fps = m_firstFrame.m_framesPerSecond;
    // Here is how the rate is chosen: fps 0 gives 1; fps 30 with an index rate of 1 gives 1; fps
    // 30 with an index rate of 30 gives 30.
    m_entriesPerSecond = (fps == 0 || (m_firstFrame.m_entriesPerSecond == 1 && fps != 1)) ? 1 : fps;

    // Index entries one second apart mark a time-lapse recording of one entry per second.
    CMediumFile file;
    if (!file.Open(vdxPath))
        return;
    int seconds[4];
    for (int i = 0; i < 4; ++i)
    {
        uint8_t time[16];
        seconds[i] = -1;
        // Reads 16 bytes at offset 13 of each of the first four index entries. An unreadable entry
        // gives -1 and a zero time gives 0.
        if (file.ReadAt(static_cast<uint64_t>(i) * m_firstFrame.m_entrySize + 13, time, sizeof time) != sizeof time)
            continue;
        CDateTimeWM field;
        field.SetBytes(time, sizeof time);
        seconds[i] = field.GetTime() != 0 ? field.GetU16(12) : 0;
    }
    // True when three entries in a row hold values rising by one, for example 5, 6, 7. A -1 start
    // never matches, and the two calls cover entries 0–2 and 1–3.
    auto rising = [&](int a) {
        return seconds[a] >= 0 && seconds[a + 1] == seconds[a] + 1 && seconds[a + 2] == seconds[a + 1] + 1;
    };
    if (rising(0) || rising(1))
        m_entriesPerSecond = 1;
}

void CChannelListEntry::AppendNormalFile(const std::string& vdxPath, const std::string& vddPath)
{
    uint32_t count = 0;
    // Uses the plain walk, with no force flag. The previous end serves as the fallback end for a
    // cut-short file.
    const uint64_t lastBlock = m_firstFrame.WalkIndexFile(vdxPath, &count);
    m_frameCount += count;
    m_endTime = LastFrameTime(vddPath, lastBlock, m_endTime);
    m_duration = m_endTime - m_startTime;
    m_basePaths.push_back(WithoutLast4(vdxPath));
}

void CChannelListEntry::EventLabel(const std::string& vdxPath, uint16_t* bits, int* count)
{
    const uint16_t fallback = m_firstFrame.LabelBits();
    *bits = 0;
    *count = 0;
    // Version 1 indexes aren't scanned: the high byte of the record's label bits is used and the
    // count stays 0.
    if (m_indexVersion == 1)
    {
        *bits = static_cast<uint16_t>(fallback >> 8);
        return;
    }
    // Parse into a scratch copy so that the entry's record keeps the trailer of its last walk.
    CFrameInfoRec scratch(m_firstFrame);
    CMediumFile file;
    if (file.Open(vdxPath))
    {
        const size_t entrySize = scratch.m_entrySize <= kMaxIndexEntrySize ? scratch.m_entrySize : kMaxIndexEntrySize;
        uint8_t chunk[kMaxIndexEntrySize];
        // Starting at 1 lets a first entry in state 3 or 4 count. With states 1, 3, 3, 4 and
        // trigger bits set, the second and fourth entries count, giving 2.
        uint8_t previousState = 1;
        for (uint64_t pos = 0;; pos += entrySize)
        {
            // The scan ends at the first short read or at an entry without the index marker.
            if (file.ReadAt(pos, chunk, entrySize) != entrySize || !IsIndexEntryMarker(chunk, entrySize))
                break;
            scratch.ParseIndexEntry(chunk, entrySize);
            const uint8_t state = scratch.m_recordingState;
            if ((scratch.TriggerByte() & 0xA7) != 0 && (state == 3 || state == 4) && state != previousState)
            {
                *bits |= scratch.LabelBits();
                ++*count;
            }
            previousState = state;
        }
    }
    // With no counted trigger, the record's own label bits stand in for the result.
    if (*count == 0 && *bits == 0)
        *bits = fallback;
}

void CChannelListEntry::InitFromEventFile(const std::string& vdxPath, const std::string& vddPath, uint8_t force)
{
    InitCommon(vdxPath, vddPath, force);
    m_entriesPerSecond = m_firstFrame.m_framesPerSecond;
    uint16_t bits = 0;
    int count = 0;
    EventLabel(vdxPath, &bits, &count);
    m_labelBits = bits;
    // With no matching bit, two or more triggers give the event text plus the "more" text, while
    // one or none leaves the label empty. A matching bit's text gets the "more" text only when the
    // count is above 1.
    std::string text = LabelForBits(bits);
    if (text.empty())
        text = count > 1 ? Texts().event + Texts().more : std::string();
    else if (count > 1)
        text += Texts().more;
    m_label = text;
}

void CChannelListEntry::AppendEventFile(const std::string& vdxPath, const std::string& vddPath)
{
    AppendNormalFile(vdxPath, vddPath);
    uint16_t bits = 0;
    int count = 0;
    EventLabel(vdxPath, &bits, &count);
    // Bits accumulate across joined files. The "more" text is appended at most once, because
    // EndsWith checks for it before adding.
    m_labelBits |= bits;
    if (m_label.empty())
    {
        std::string text = LabelForBits(bits);
        if (text.empty())
            text = Texts().event;
        if (count > 1)
            text += Texts().more;
        m_label = text;
    }
    else if (count > 0 && !EndsWith(m_label, Texts().more))
    {
        m_label += Texts().more;
    }
}

// ---------------------------------------------------------------------------------------------

bool CChannelLogEntry::AddCoveringRecording(CTime t, const std::vector<std::string>& paths,
                                            const std::vector<CTime>& times)
{
    // Only the shorter of the two parallel vectors is used; with none, no recording covers t.
    const size_t n = std::min(paths.size(), times.size());
    if (n == 0)
        return false;
    size_t i = 0;
    // Finds the last recording whose name time is at or before t. With times {100, 200, 300}, t
    // 250 stops at i 2, so recording 1 covers it; t 50 stops at 0, so nothing does.
    while (i < n && t >= times[i])
        ++i;
    if (i == 0)
        return false;
    const size_t covering = i - 1;
    // A recording with no readable name time counts as covering, but it adds no path.
    if (times[covering] == 0)
        return true;
    const std::string base = WithoutLast4(paths[covering]);
    // Each base path is listed once, however many log lines fall inside it.
    if (std::find(m_recordings.begin(), m_recordings.end(), base) == m_recordings.end())
        m_recordings.push_back(base);
    return true;
}

void CChannelLogEntry::ScanLogFile(const std::string& logPath, const std::vector<std::string>& normalPaths,
                                   const std::vector<CTime>& normalTimes, const std::vector<std::string>& eventPaths,
                                   const std::vector<CTime>& eventTimes)
{
    m_logPath = logPath;
    FILE* f = std::fopen(logPath.c_str(), "rbe"); // close-on-exec, as every open of the medium
    if (!f)
        return;
    CGpsLogParser parser;
    bool first = true;
    CTime last = 0;
    std::string line;
    // Every line feeds ParseDrl3, so the text fields read after the loop are the parser's final
    // state. Only lines the parser calls timed update the times, the recordings and the sample
    // count.
    auto takeLine = [&]() {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        parser.ParseDrl3(line);
        if (parser.IsTimedDrlLine(line))
        {
            const CTime t = parser.m_drlTime;
            if (first)
            {
                m_firstTime = t;
                first = false;
            }
            last = t;
            const std::vector<std::string>* paths = nullptr;
            const std::vector<CTime>* times = nullptr;
            const bool haveNormal = !normalPaths.empty();
            const bool haveEvent = !eventPaths.empty();
            // Mode 1 maps to normal recordings, or to event recordings when there are no normal
            // ones. Mode 2 maps only to event recordings. Any other mode maps to event recordings
            // only when no normal ones exist.
            if (parser.m_drlMode == 1)
            {
                if (haveNormal)
                    paths = &normalPaths, times = &normalTimes;
                else if (haveEvent)
                    paths = &eventPaths, times = &eventTimes;
            }
            else if (parser.m_drlMode == 2)
            {
                paths = &eventPaths, times = &eventTimes;
            }
            else if (!haveNormal && haveEvent)
            {
                paths = &eventPaths, times = &eventTimes;
            }
            if (paths)
                AddCoveringRecording(t, *paths, *times);
            ++m_sampleCount;
        }
        line.clear();
    };
    int c;
    // Reads byte by byte, splitting at '\n'. Bytes past kMaxLogLine are dropped until the next
    // newline.
    while ((c = std::fgetc(f)) != EOF)
    {
        if (c == '\n')
            takeLine();
        else if (line.size() < kMaxLogLine)
            line.push_back(static_cast<char>(c));
    }
    // A last line without a newline is still taken.
    if (!line.empty())
        takeLine();
    std::fclose(f);
    m_text1 = parser.m_drl3Fields[CGpsLogParser::D3_TEXT1].GetTextFromUtf8();
    m_text2 = parser.m_drl3Fields[CGpsLogParser::D3_TEXT2].GetTextFromUtf8();
    m_lastTime = last;
    // The +1 counts both end samples: a first time of 100 and a last of 159 give 60.
    m_duration = m_lastTime - m_firstTime + 1;
}

// ---------------------------------------------------------------------------------------------

CChannelFolderStore::CChannelFolderStore()
{
    // The base defaults come first, so these two log fields override them.
    m_settings.SetBaseDefaults();
    m_settings.m_logFrameTime = 1;
    m_settings.m_logFrameUnit = 1;
}

// The three counts are capacities. BuildLists takes them as list limits and replaces them with the
// real sizes.
void CChannelFolderStore::SetScanSource(const std::string& root, uint16_t normalCount, uint16_t eventCount,
                                        uint16_t logCount, uint8_t onCard, uint8_t extraCameras)
{
    m_rootPath = TrimRootPath(root);
    m_normalCount = normalCount;
    m_eventCount = eventCount;
    m_logCount = logCount;
    m_onCard = onCard;
    m_extraCameraCount = extraCameras;
}

void CChannelFolderStore::Reset()
{
    m_normalEntries.clear();
    m_eventEntries.clear();
    m_logEntries.clear();
    m_rootPath.clear();
    // -1 marks the device as unknown, as ReadDeviceSettings also sets when no layout is
    // recognised.
    m_deviceCode = -1;
    m_deviceFlags = 0;
    m_normalCount = m_eventCount = m_logCount = 0;
    m_extraCameraCount = 0;
    m_onCard = 0;
    m_listsAllocated = false;
    m_skippedFiles.clear();
    m_settings.SetBaseDefaults();
}

void CChannelFolderStore::AllocLists()
{
    m_normalEntries.clear();
    m_eventEntries.clear();
    m_logEntries.clear();
    // Reserves for the counted sizes, so building up to those capacities doesn't reallocate.
    m_normalEntries.reserve(m_normalCount);
    m_eventEntries.reserve(m_eventCount);
    m_logEntries.reserve(m_logCount);
    m_listsAllocated = true;
}

uint8_t CChannelFolderStore::ReadDeviceSettings()
{
    // When set.ini exists, it decides the device, and the 0x100 device flag becomes the force
    // value that BuildLists passes to every index walk.
    if (MediumFileExists(m_rootPath, "config/set.ini"))
    {
        m_settings.AllocChannelArrays(m_extraCameraCount);
        m_settings.ReadSetIni(m_rootPath);
        m_deviceCode = m_settings.m_deviceCode;
        uint32_t flags = 0;
        if (DeviceFlagsForCode(m_deviceCode, &flags))
            m_deviceFlags = flags;
        return (m_deviceFlags & 0x100) ? 1 : 0;
    }
    m_deviceCode = -1;
    m_deviceFlags = 0;
    // Without set.ini, a device is inferred only from the folder layout; an audio folder pair
    // picks code 13. Either way this path returns 0.
    if (MediumDirExists(m_rootPath, "ch1/normal") && MediumDirExists(m_rootPath, "ch1/event") &&
        MediumDirExists(m_rootPath, "log"))
    {
        const bool audio = MediumDirExists(m_rootPath, "audio/normal") && MediumDirExists(m_rootPath, "audio/event");
        m_deviceCode = audio ? 13 : static_cast<int32_t>(0x80000006u);
        m_settings.m_deviceCode = m_deviceCode;
        m_deviceFlags = 0x505;
        m_settings.SetModelDefaults();
    }
    return 0;
}

int CChannelFolderStore::GatherFiles(const char* relativeDir, const char* extension, std::vector<std::string>* out)
{
    // An unresolvable folder yields an empty list and no error.
    out->clear();
    std::string dir;
    if (!ResolveMediumPath(m_rootPath, relativeDir, &dir))
        return 0;
    for (std::string& other : ListMediumNonFiles(dir, extension))
        m_skippedFiles.push_back({std::move(other), SkipReason::NotAFile});
    std::vector<std::string> found = ListMediumFiles(dir, extension);
    for (std::string& path : found)
    {
        // A nonzero cancel code is returned at once, leaving out partly filled.
        if (int cancel = PeekWorkerCancel())
            return cancel;
        out->push_back(std::move(path));
    }
    return 0;
}

void CChannelFolderStore::BuildRecordingList(bool eventList, const std::vector<std::string>& vddPaths, uint8_t force,
                                             uint16_t capacity, std::vector<CChannelListEntry>* entries,
                                             std::vector<std::string>* acceptedPaths, std::vector<CTime>* acceptedTimes)
{
    CTime previousEnd = 0;
    for (const std::string& vdd : vddPaths)
    {
        std::string vdx;
        // A data file without an index is skipped. If a non-file entry exists whose name has the
        // same length and matches, ignoring case, in all but the last four characters, the reason
        // becomes NotAFile instead of NoIndex.
        if (!FindSiblingWithExtension(vdd, ".vdx", &vdx)) {
            // Without its index; an index in name only (a folder, pipe or device) says so.
            const std::string wanted = std::filesystem::path(vdd).filename().string();
            SkippedFile skipped{vdd, SkipReason::NoIndex};
            for (std::string& other : ListMediumNonFiles(std::filesystem::path(vdd).parent_path().string(), ".vdx")) {
                const std::string name = std::filesystem::path(other).filename().string();
                if (name.size() == wanted.size() &&
                    ::strncasecmp(name.c_str(), wanted.c_str(), wanted.size() - 4) == 0)
                    skipped = {std::move(other), SkipReason::NotAFile};
            }
            m_skippedFiles.push_back(std::move(skipped));
            continue;
        }
        const CTime t = ParseNameTimeByCommas(vdx);
        // The first file always starts an entry, whatever its name says.
        const bool join = !entries->empty() && (eventList ? t == previousEnd : t - previousEnd <= 1);
        if (join)
        {
            if (eventList)
                entries->back().AppendEventFile(vdx, vdd);
            else
                entries->back().AppendNormalFile(vdx, vdd);
        }
        else
        {
            // A file found after the layout test counted the files gets no entry of its own.
            if (entries->size() >= capacity) {
                m_skippedFiles.push_back({vdx, SkipReason::Uncounted});
                continue;
            }
            entries->emplace_back();
            if (eventList)
                entries->back().InitFromEventFile(vdx, vdd, force);
            else
                entries->back().InitFromNormalFile(vdx, vdd, force);
        }
        // Skipped files leave previousEnd and the accepted vectors unchanged, so the accepted
        // paths and times stay parallel.
        previousEnd = entries->back().m_endTime;
        acceptedPaths->push_back(vdx);
        acceptedTimes->push_back(t);
    }
}

std::string CChannelFolderStore::DescribeSkippedFile(const SkippedFile& skipped)
{
    switch (skipped.reason) {
    case SkipReason::NotAFile:
        return skipped.path + " is no regular file (a folder, pipe or device has its name)";
    case SkipReason::NoIndex:
        return skipped.path + " has no index file beside it";
    case SkipReason::Uncounted:
        return skipped.path + " came after the files were counted";
    }
    // A reason value outside the switch gives just the path.
    return skipped.path;
}

int CChannelFolderStore::BuildLists(QObject* progressWindow)
{
    m_skippedFiles.clear();
    AllocLists();
    // The capacities are saved before the counts are zeroed. After a cancel, each count reflects
    // only the lists finished so far.
    const uint16_t normalCapacity = m_normalCount;
    const uint16_t eventCapacity = m_eventCount;
    const uint16_t logCapacity = m_logCount;
    m_normalCount = m_eventCount = m_logCount = 0;
    // Reading the settings here also sets the force value used for every walk below.
    const uint8_t force = ReadDeviceSettings();

    std::vector<std::string> files;
    std::vector<std::string> normalPaths, eventPaths;
    std::vector<CTime> normalTimes, eventTimes;

    if (int cancel = GatherFiles("ch1/normal", ".vdd", &files))
        return cancel;
    BuildRecordingList(false, files, force, normalCapacity, &m_normalEntries, &normalPaths, &normalTimes);
    m_normalCount = static_cast<uint16_t>(m_normalEntries.size());
    PostMessageTo(progressWindow, UM_PROGRESS_POS, 1);

    if (int cancel = GatherFiles("ch1/event", ".vdd", &files))
        return cancel;
    BuildRecordingList(true, files, force, eventCapacity, &m_eventEntries, &eventPaths, &eventTimes);
    m_eventCount = static_cast<uint16_t>(m_eventEntries.size());
    PostMessageTo(progressWindow, UM_PROGRESS_POS, 2);

    if (int cancel = GatherFiles("log", ".log", &files))
        return cancel;
    // By name time; equal times keep the path order.
    std::vector<std::pair<CTime, std::string>> logs;
    for (const std::string& path : files)
        logs.emplace_back(ParseNameTimeByCommas(path), path);
    // stable_sort keeps files with equal name times (including unparsed ones at 0) in their listed
    // order.
    std::stable_sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Logs beyond the capacity are dropped after sorting, so the earliest by name time are the
    // ones kept.
    if (logs.size() > logCapacity) {
        for (size_t i = logCapacity; i < logs.size(); ++i)
            m_skippedFiles.push_back({logs[i].second, SkipReason::Uncounted});
        logs.resize(logCapacity);
    }
    for (size_t i = 0; i < logs.size(); ++i)
    {
        m_logEntries.emplace_back();
        CChannelLogEntry& entry = m_logEntries.back();
        // Needs the normal and event paths gathered above, which is why logs come last.
        entry.ScanLogFile(logs[i].second, normalPaths, normalTimes, eventPaths, eventTimes);
        const std::vector<CChannelListEntry>* source =
            !m_normalEntries.empty() ? &m_normalEntries : (!m_eventEntries.empty() ? &m_eventEntries : nullptr);
        if (source)
        {
            // The log at position i borrows its stream kind and size code from the recording at
            // the same position, or from the first one when the list is shorter.
            const CChannelListEntry& from = i < source->size() ? (*source)[i] : source->front();
            entry.m_streamKind = from.m_streamKind;
            entry.m_sizeCode = from.m_sizeCode;
        }
    }
    m_logCount = static_cast<uint16_t>(m_logEntries.size());
    PostMessageTo(progressWindow, UM_PROGRESS_POS, 3);
    // 1 means finished; any other return is a cancel code from GatherFiles.
    return 1;
}

std::string CChannelFolderStore::FormatRecLength(int list, int n) const
{
    int64_t duration = 0;
    // List 1 is normal, 2 is event and 4 is log. Any other list or index gives a single space.
    if (list == 1 && n >= 0 && static_cast<size_t>(n) < m_normalEntries.size())
        duration = m_normalEntries[n].m_duration;
    else if (list == 2 && n >= 0 && static_cast<size_t>(n) < m_eventEntries.size())
        duration = m_eventEntries[n].m_duration;
    else if (list == 4 && n >= 0 && static_cast<size_t>(n) < m_logEntries.size())
        duration = m_logEntries[n].m_duration;
    else
        return " ";
    char number[32];
    // Below 60 the value is shown in seconds, otherwise in whole minutes rounded down: 59 gives
    // "59" with the seconds text and 125 gives "2" with the minutes text.
    if (duration < 60)
    {
        std::snprintf(number, sizeof number, "%lld", static_cast<long long>(duration));
        return number + Texts().seconds;
    }
    std::snprintf(number, sizeof number, "%lld", static_cast<long long>(duration / 60));
    return number + Texts().minutes;
}

CChannelLogEntry CChannelFolderStore::GetLogEntry(int i) const
{
    // An out-of-range index gives a default-constructed entry instead of failing.
    if (i < 0 || static_cast<size_t>(i) >= m_logEntries.size())
        return CChannelLogEntry();
    return m_logEntries[i];
}
