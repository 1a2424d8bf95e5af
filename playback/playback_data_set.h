#pragma once
// CPlaybackDataSet: the one object through which the main window reaches the open medium and the
// loaded recording. It owns the block-stream recording store, the channel-folder store, the two
// block-stream players and the two channel-folder readers, and routes every request by the
// RecordingFormat byte that comes with it (17/18 recording player, 20 log player, 33/34 channel
// recording reader, 36 channel log reader; any other value gets a neutral answer: 0, null, an
// empty text, a zero time or false).
//
// What it holds besides the components: the three lists the recordings browser shows (five text
// columns and a flag byte per entry), the properties and event marks of the loaded recording, the
// telemetry values and texts of the current frame, the picture store (main picture, 16 camera /
// tile slots) and the last audio chunk.
//
// Threads.
// - The job bodies (Load*Lists, Open*) run on the progress dialog's worker while the UI thread
//   waits in the dialog; they write the lists and recording properties. The window paints on
//   under the dialog and reads the recording and source properties as it paints (frame count,
//   rate and time scale, sizes, sound, storage mode, device, the extra cameras): those are atomics,
//   each read on its own; the worker's end orders everything else it wrote before the window
//   reads it.
// - The picture and telemetry fetches run on the playback timer's thread or on the UI thread, one
//   at a time (the transport stops the timer before a command fetches).
// - FetchAudioChunk runs on the audio feed thread and on the thread of a seek; calls are
//   serialised on m_audioMutex, and FetchAudioChunkCopy hands out a private copy of the chunk
//   taken under the same lock.
// - Painting reads the picture store and the current-frame texts from the UI thread while the
//   timer thread replaces them: every write and every accessor of those members holds
//   m_stateMutex. The image and JPEG accessors return implicitly shared copies (QImage,
//   QByteArray), which stay valid however the store changes afterwards; the raw pointer accessors
//   (GetPictureBits, GetCameraPictureBits) are only for callers on the fetching thread or while
//   playback is stopped.
//
// Texts are code page 932 bytes (std::string), as the lists and the painting code expect.
// Failures are return values; nothing here throws across the interface.

#include "channel/channel_folder_store.h"
#include "channel/channel_log_reader.h"
#include "channel/channel_recording_reader.h"
#include "players/log_player.h"
#include "players/recording_player.h"
#include "records/unit_type.h"
#include "sources/record_store.h"

#include <QByteArray>
#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CSourceReader;
class QObject;
struct PictureBufferPool;

// RecordingFormat: source family in the high nibble, list in the low nibble.
constexpr uint8_t RF_BLOCK_NORMAL = 17;
constexpr uint8_t RF_BLOCK_EVENT = 18;
constexpr uint8_t RF_BLOCK_LOG = 20;
constexpr uint8_t RF_CHANNEL_NORMAL = 33;
constexpr uint8_t RF_CHANNEL_EVENT = 34;
constexpr uint8_t RF_CHANNEL_LOG = 36;

// SourceFamily (the high nibble of a RecordingFormat; also the "medium" argument of a few calls).
constexpr uint8_t SF_BLOCK_STREAM = 0x10;
constexpr uint8_t SF_CHANNEL_FOLDER = 0x20;

// ProgressJobKind of the progress dialog's worker.
constexpr uint8_t PJ_LIST_READ = 1;
constexpr uint8_t PJ_DATA_READ = 2;
constexpr uint8_t PJ_LOG_READ = 3;
constexpr uint8_t PJ_HISTORY_SEARCH = 13;

// StorageMode of a loaded recording.
constexpr uint8_t STORAGE_JPEG = 1;
constexpr uint8_t STORAGE_H264 = 2;
constexpr uint8_t STORAGE_MPEG4 = 3;

class CPlaybackDataSet {
public:
    static constexpr int kListCount = 3;     // normal, event, log
    static constexpr int kColumnCount = 5;   // number, time, detail, device ID, SD-card ID
    static constexpr int kPictureSlots = 16;
    // Largest audio chunk handed out for one frame (block-stream frames carry at most this much;
    // a channel-folder silence is capped at it too).
    static constexpr uint32_t kMaxAudioChunkBytes = 0x80000;
    // One frame of 8,000 Hz 8-bit mono sound at 30 frames per second.
    static constexpr uint32_t kSilenceChunkBytes = 267;

    // Current-frame values and texts for painting, taken together under the state lock.
    struct CFrameTexts {
        CTime frameTime = 0;
        uint8_t gpsValid = 0;
        double latitude = 0.0;
        double longitude = 0.0;
        uint16_t inputStatus = 0;
        std::string accelText[3];
        std::string latitudeText;
        std::string longitudeText;
        std::string headingText;
        std::string gpsSpeedText;
        std::string pulseSpeedText;
        std::string angularRateText;
    };

    CPlaybackDataSet();
    ~CPlaybackDataSet();
    CPlaybackDataSet(const CPlaybackDataSet&) = delete;
    CPlaybackDataSet& operator=(const CPlaybackDataSet&) = delete;

    // ---- Life cycle and sources -----------------------------------------------------------------

    // Drops the lists, the source and the loaded recording. True.
    bool CloseSource();
    // Drops only the loaded recording (players closed, readers reset, pictures, marks, audio chunk
    // and current-frame values cleared). True.
    bool CloseRecording();
    // Before the block-stream list job: root path, file count of the folder test, SourceKind and
    // the reader the store reads through (not owned). True.
    bool SetBlockScanSource(const std::string& path, uint16_t fileCount, uint8_t kind, CSourceReader* reader);
    // Before the channel-folder list job. True.
    bool SetChannelScanSource(const std::string& path, uint16_t normalCount, uint16_t eventCount, uint16_t logCount,
                              uint8_t onCard, uint8_t extraCameras);
    // Empties both stores' paths, the kind and SD-card byte, and resets the recorder settings. True.
    bool ClearSourcePaths();
    // Before an open job: remembers the list and entry and takes a first frame count. True.
    bool SelectRecording(uint8_t format, uint16_t index);

    // ---- Job bodies (progress worker); step result 0 failed/nothing, 1 done, 2 cancelled,
    // ---- 4 medium removed (10 network drive lost, passed up from the block-stream players) ----

    uint8_t LoadBlockSourceLists();
    uint8_t LoadChannelFolderLists();
    uint8_t OpenBlockRecording();
    uint8_t OpenChannelRecording();
    uint8_t OpenBlockLogs();
    uint8_t OpenChannelLogs();

    // ---- Lists (index from 0; an index at or past the count gets a neutral answer) --------------

    uint16_t GetNormalListCount() const { return m_normalCount; }
    uint16_t GetEventListCount() const { return m_eventCount; }
    uint16_t GetLogListCount() const { return m_logCount; }
    uint8_t GetNormalItemFlags(uint16_t i) const;
    uint8_t GetEventItemFlags(uint16_t i) const;
    uint8_t GetLogItemFlags(uint16_t i) const;
    bool SetNormalItemFlag(uint16_t i, uint8_t value);
    bool SetLogItemFlag(uint16_t i, uint8_t value);
    bool SetEventItemChecked(uint16_t i, bool on);
    // Column `column` (0..4) of entry i of list `listType` (LIST_NORMAL 1, LIST_EVENT 2,
    // LIST_LOG 4); empty for anything out of range.
    std::string GetListText(uint8_t listType, uint8_t column, uint16_t i) const;
    // "time [detail]": the text the browser finds an entry by.
    std::string FormatNormalItemLabel(uint16_t i) const;
    std::string FormatEventItemLabel(uint16_t i) const;
    std::string FormatLogItemLabel(uint16_t i) const;
    // Bit 1 of every event entry: set when its event bits share a bit with `mask` (medium 0x10
    // the store's event flags, 0x20 the channel entries' label bits). True.
    bool ApplyEventFilter(uint8_t medium, uint32_t mask);
    CTime GetItemStartTime(uint16_t i, uint8_t format) const;
    int64_t GetItemLength(uint16_t i, uint8_t format) const;

    // ---- Recording and source accessors ---------------------------------------------------------

    uint8_t GetFrameRate() const { return m_frameRate.load(std::memory_order_relaxed); }
    uint16_t GetTimeScale() const { return m_timeScale.load(std::memory_order_relaxed); }
    uint32_t GetFrameCount() const { return m_frameCount.load(std::memory_order_relaxed); }
    int32_t GetFrameWidth() const { return m_frameWidth.load(std::memory_order_relaxed); }
    int32_t GetFrameHeight() const { return m_frameHeight.load(std::memory_order_relaxed); }
    int32_t GetPictureWidth() const;
    int32_t GetPictureHeight() const;
    uint8_t GetSubCameraCount() const { return m_extraCameraCount.load(std::memory_order_relaxed); }
    uint8_t GetSubCameraMode() const { return m_extraCameraMode.load(std::memory_order_relaxed); }
    int32_t GetSubCameraWidth(uint8_t /*camera*/) const { return m_extraWidth.load(std::memory_order_relaxed); }
    int32_t GetSubCameraHeight(uint8_t /*camera*/) const { return m_extraHeight.load(std::memory_order_relaxed); }
    uint16_t GetSubCameraTimeScale(uint8_t /*camera*/) const { return m_extraTimeScale.load(std::memory_order_relaxed); }
    uint8_t GetSubCameraFrameRate() const { return m_extraFrameRate.load(std::memory_order_relaxed); }
    uint16_t GetAudioRate() const { return m_audioRate.load(std::memory_order_relaxed); } // hundreds of Hz
    uint8_t GetAudioBits() const { return m_audioBits.load(std::memory_order_relaxed); }
    uint8_t GetAudioChannels() const { return m_audioChannels.load(std::memory_order_relaxed); }
    uint8_t HasAudio() const { return m_hasAudio.load(std::memory_order_relaxed); }
    uint8_t GetStorageMode() const { return m_storageMode.load(std::memory_order_relaxed); }
    uint32_t GetDeviceFlags() const { return m_deviceFlags.load(std::memory_order_relaxed); }
    int32_t GetDeviceCode() const { return m_deviceCode.load(std::memory_order_relaxed); }
    uint8_t HasAngularRate() const { return m_hasAngularRate.load(std::memory_order_relaxed); }
    uint8_t HasSurroundCamera(uint8_t format) const;
    uint16_t GetMarkCount() const { return m_markCount; }
    // The mark arrays (m_markCount elements); null when there are no marks.
    const uint32_t* GetMarkPositions() const;
    const uint8_t* GetMarkKinds() const;
    std::string GetMarkText(uint16_t i) const;
    // "%H:%M:%S" of event mark i for 17/18 and 33/34; empty otherwise.
    std::string FormatMarkTime(uint16_t i, uint8_t format) const;

    CTime GetFrameTime() const;
    double GetLatitude() const;
    double GetLongitude() const;
    uint16_t GetInputStatus() const;
    uint8_t IsGpsValid() const;
    std::string GetGpsSpeedText() const;
    std::string GetPulseSpeedText() const;
    std::string GetSpeedSuffixText() const;   // the compass text drawn behind the speed
    std::string GetLatitudeText() const;
    std::string GetLongitudeText() const;
    std::string GetAccelText(int axis) const; // 0 X, 1 Y, 2 Z
    std::string GetAngularRateText() const;
    CFrameTexts GetFrameTexts() const;
    uint8_t GetPositionFlags() const;
    // Clears the flags and both previous coordinates, so the next position with a fix counts as
    // moved. True.
    bool ResetPositionFlags();

    bool SetCameraMask(uint8_t mask);
    // Speeds in knots (1) or km/h (0); the current frame's speed texts follow at once. True.
    bool SetKnots(uint8_t on);
    // The window that receives the recording player's loader reports. True.
    bool SetPlayerWindow(QObject* window);
    // Medium 0x10: takes the log player's picture size when it differs from the frame size and
    // returns false; true when unchanged and for every other medium.
    bool UpdateFrameSize(uint8_t medium);
    uint8_t GetPulseDivisor(uint8_t medium) const;
    std::string GetSourcePath() const;
    std::string GetSourceDrive() const;
    // True when the source's drive root is "X:\" for a drive letter whose bit is in the mask.
    bool IsSourceOnDrives(uint32_t unitMask) const;

    // ---- Picture store (contents: the fetches below) --------------------------------------------

    bool IsJpegPicture() const;
    bool HasPicture() const;
    // The main picture as a BGR888 image (null image when it holds JPEG bytes or nothing).
    QImage GetPictureBitmap() const;
    // The main picture's JPEG bytes (empty when it holds a bitmap or nothing).
    QByteArray GetPictureJpeg() const;
    const uint8_t* GetPictureBits() const;
    uint32_t GetPictureBufferSize() const;
    const uint8_t* GetCameraPictureBits(uint8_t n) const;
    uint32_t GetCameraPictureSize(uint8_t n) const;
    QImage GetCameraPictureBitmap(uint8_t n) const;
    QByteArray GetCameraPictureJpeg(uint8_t n) const;
    bool HasCameraPicture(uint8_t n) const;
    int32_t GetCameraPictureWidth(uint8_t n) const;
    int32_t GetCameraPictureHeight(uint8_t n) const;
    // Picture slot shown in tile n (0..15).
    uint8_t GetTileSlot(uint8_t n) const;
    bool SetTileSlot(uint8_t n, uint8_t slot);
    // Slot i = (a + b + i) mod 16. True.
    bool ResetTileSlots(uint8_t a, uint8_t b);
    // Every slot + 1 (forward, 16 becomes 0) or - 1 (backward, -1 becomes 15). True.
    bool RotateTileSlots(bool forward);
    // Frees the slots that hold JPEG bytes and sets every slot's byte size to 0. True.
    bool FreeCameraPictures();
    // A picture setter of a block-stream frame is replacing the main (0) or camera (1) picture.
    bool IsPictureBusy(int which) const;

    // ---- Series for the graphs (copies; empty where the format has no such table) ---------------

    std::vector<int16_t> GetAccelSeriesX(uint8_t format) const { return GetAccelSeries(0, format); }
    std::vector<int16_t> GetAccelSeriesY(uint8_t format) const { return GetAccelSeries(1, format); }
    std::vector<int16_t> GetAccelSeriesZ(uint8_t format) const { return GetAccelSeries(2, format); }
    // Elements first .. first + count - 1 of the series, cut at the frame count.
    std::vector<int16_t> GetAccelSeries(int axis, uint8_t format, uint32_t first = 0,
                                        uint32_t count = 0xFFFFFFFFu) const;
    std::vector<CTime> GetSampleTimes(uint8_t format, uint32_t first = 0, uint32_t count = 0xFFFFFFFFu) const;
    std::vector<int16_t> GetAngularRateSeries(uint8_t format, uint32_t first = 0,
                                              uint32_t count = 0xFFFFFFFFu) const;
    std::vector<uint32_t> GetLogGpsSpeeds(uint8_t format) const;   // cm/s
    std::vector<uint16_t> GetLogPulseCounts(uint8_t format) const;
    CTime GetFirstSampleTime(uint8_t format) const;
    CTime GetLastSampleTime(uint8_t format) const;
    CTime GetMiddleSampleTime(uint8_t format) const;
    // First and last record number of each joined log (two values per log).
    std::vector<uint32_t> GetLogIndexTable(uint8_t format) const;
    uint32_t GetLogIndexCount(uint8_t format) const;
    uint32_t GetLogItemCount(uint8_t format) const;
    uint32_t GetLogItemFrame(uint32_t i, uint8_t format) const;
    uint8_t GetLogItemFlag(uint32_t i, uint8_t format) const;

    // ---- Telemetry of the current frame ---------------------------------------------------------

    // Reads frame i and sets every current-frame value and text. False for an index past the
    // end, a format outside the table or (17/18) an unreadable frame header; nothing changes then.
    bool FetchTelemetry(uint32_t i, uint8_t format);
    // The playback variant at x4 to x16: time, position, speeds and input status only. Returns the
    // picture size of frame i: its byte size when it can be shown alone, 0 when it cannot (not a
    // key frame), -1 when not indexed yet; 0 for an index past the end or an unknown format.
    // Writes i to *frameRef (when not null).
    int32_t FetchTelemetryFast(uint32_t i, uint8_t format, uint32_t unused, uint32_t* frameRef);
    // Sets only the time, position and GPS-fix values. False for an index past the end or an
    // unknown format.
    bool ReadTimeAndPosition(uint32_t i, uint8_t format);
    // As FetchTelemetry, after indexing the segment of frame i (17/18): that step's result when
    // it is not 1, else 1 (0 when the telemetry could not be read).
    uint8_t FetchTelemetryAfterJump(uint32_t i, uint8_t format);
    // Rebuilds the event marks from the recording player (17/18). True.
    bool BuildEventMarks(uint8_t format);
    // Sets bit 0x10 of the position flags when the recording has GPS; true for the six formats.
    bool CheckGpsAvailable(uint8_t format);
    // The recording's first GPS position becomes the current one; true for the six formats.
    bool UpdatePosition(uint8_t format);
    std::string FormatDeviceTime(uint8_t format) const;
    std::string FormatGpsTime(uint8_t format) const;
    // Position, heading and GPS speed texts from these values (and m_gpsValid). True.
    bool FormatPosition(double latitude, uint16_t speed, uint8_t format, double longitude, double heading);
    bool FormatAcceleration(int16_t x, int16_t y, int16_t z);
    bool FormatAngularRate(int16_t value);
    static std::string FormatCompass(double heading);

    // ---- Pictures of a frame, by view -----------------------------------------------------------

    // Replace the main picture / slot n by a BGR888 picture of width x height from `bytes`, which
    // hold width x height x 3 bytes, rows packed. A count that does not match (or a size out of
    // range) stores no picture and gives false.
    bool SetMainPicture(const uint8_t* bytes, uint32_t count, int32_t width, int32_t height);
    bool SetCameraPicture(const uint8_t* bytes, uint32_t count, uint8_t n, int32_t width, int32_t height);
    bool SetTilePicture(const uint8_t* bytes, uint32_t count, uint8_t n, int32_t width, int32_t height);

    // One camera (c 0 camera 1, n extra camera n; above the extra cameras counts as 0): the step
    // continues sequential play, the show decodes from the key frame. 1, or 0 when i is past the
    // last frame. i may move past a missing frame.
    uint8_t StepOneCamera(uint32_t& i, uint8_t format, uint8_t camera);
    uint8_t ShowOneCamera(uint32_t& i, uint8_t format, uint8_t camera);
    // All cameras (`mainPane` 1: camera 2 in the big pane).
    uint8_t StepAllCameras(uint32_t& i, uint8_t format, uint8_t mainPane);
    uint8_t ShowAllCameras(uint32_t& i, uint8_t format, uint8_t mainPane);
    // Fast play's read-ahead of the next key frame of the block-stream recordings (+1 forward, -1
    // reverse, 0 off); see CRecordingPlayer::SetKeyReadAhead.
    void SetKeyReadAhead(int8_t direction) { m_player.SetKeyReadAhead(direction); }
    // 16-split views: `offset` is the current frame's tile (8), `direction` 1 forward, 0 back.
    bool StepTiles(uint32_t i, uint8_t offset, uint8_t format, uint8_t direction);
    bool ShowTiles(uint32_t i, uint8_t offset, uint8_t format);
    bool StepCameraTiles(uint32_t i, uint8_t offset, uint8_t format, uint8_t direction, uint8_t camera);
    bool ShowCameraTiles(uint32_t i, uint8_t offset, uint8_t format, uint8_t direction, uint8_t camera);
    bool LoadTileFrames(uint32_t i, uint8_t offset, uint8_t format);
    bool LoadCameraTileFrames(uint32_t i, uint8_t offset, uint8_t format, uint8_t camera);
    // Single pictures for commands.
    bool FetchPicture(uint32_t i, uint8_t format, uint8_t mainPane);
    bool FetchCameraPicture(uint32_t i, uint8_t format, uint8_t row);
    bool FetchAllCameraPictures(uint32_t i, uint8_t format);
    // Catch-up: advances the decoders to frame i without updating the pictures.
    bool FetchFrameParallel(uint32_t i, uint8_t format, uint8_t cameraFlag);

    // The sound of frame i (i may move past a missing frame) into the chunk buffer: true when the
    // frame's sound was read; false with a chunk of silence (bytes 0x80) when it has none, false
    // with a byte count of 0 past the last frame, false and the chunk unchanged for the log formats.
    bool FetchAudioChunk(uint32_t& i, uint8_t format);
    // The same, and a copy of the resulting chunk into `out` taken under the same lock (what a
    // second thread that fetches chunks should use).
    bool FetchAudioChunkCopy(uint32_t& i, uint8_t format, std::vector<uint8_t>& out);
    const uint8_t* GetAudioChunk() const { return m_audioChunk.empty() ? nullptr : m_audioChunk.data(); }
    uint32_t GetAudioChunkSize() const { return m_audioChunkSize; }

    // ---- Members ---------------------------------------------------------------------------------
    // The job bodies write them on the progress worker; the accessors above read them (the atomics
    // at any time, see "Threads" above).

    QObject* m_notifyWnd = nullptr;      // receives the progress posts of the running job
    uint8_t m_family = 0;                // low nibble of the selected RecordingFormat
    std::atomic<uint8_t> m_storageMode{0};
    std::atomic<int32_t> m_deviceCode{-1};
    std::atomic<uint32_t> m_deviceFlags{0};
    uint16_t m_entryIndex = 0;
    CRecordStore m_store;
    CChannelFolderStore m_folderStore;
    std::vector<std::string> m_listText[kListCount][kColumnCount];
    std::vector<uint8_t> m_itemFlags[kListCount];   // bit 0 chosen, bit 1 passes the event filter
    std::vector<std::string> m_markTexts;
    std::vector<uint32_t> m_markPositions;
    std::vector<uint8_t> m_markKinds;
    uint16_t m_normalCount = 0;
    uint16_t m_eventCount = 0;
    uint16_t m_logCount = 0;
    uint16_t m_markCount = 0;
    std::atomic<uint8_t> m_extraCameraCount{0};
    std::atomic<uint8_t> m_extraCameraMode{0};
    uint8_t m_cameraMask = 3;
    uint16_t m_selectedLogCount = 0;

    // Current frame (guarded by m_stateMutex).
    CTime m_frameTime = 0;
    std::string m_accelText[3];
    double m_latitude = 0.0;
    double m_longitude = 0.0;
    double m_prevLatitude = 0.0;
    double m_prevLongitude = 0.0;
    // The position texts are made when they are read (fast play applies many frames for each one
    // shown): read them through the getters, not here.
    mutable std::string m_latitudeText;
    mutable std::string m_longitudeText;
    mutable std::string m_headingText;
    mutable std::string m_gpsSpeedText;
    std::string m_pulseSpeedText;
    // The speeds the two texts were made from, so that a change of unit shows at once.
    double m_speedKmh = 0.0;
    uint16_t m_pulseCount = 0;
    uint8_t m_pulseDivisor = 0;
    uint16_t m_inputStatus = 0;
    std::string m_angularRateText;

    CRecordingPlayer m_player;
    CLogPlayer m_logPlayer;
    CChannelRecordingReader m_channelReader;
    CChannelLogReader m_channelLogReader;

    std::atomic<uint8_t> m_frameRate{0};
    std::atomic<uint16_t> m_timeScale{1};
    std::atomic<uint32_t> m_frameCount{0};
    std::atomic<int32_t> m_frameWidth{0};
    std::atomic<int32_t> m_frameHeight{0};
    int32_t m_pictureWidth = 0;          // guarded by m_stateMutex once a recording plays
    int32_t m_pictureHeight = 0;
    std::atomic<int32_t> m_extraWidth{0};
    std::atomic<int32_t> m_extraHeight{0};
    std::atomic<uint8_t> m_extraFrameRate{0};
    std::atomic<uint16_t> m_extraTimeScale{1};
    std::atomic<uint16_t> m_audioRate{0};
    std::atomic<uint8_t> m_audioBits{0};
    std::atomic<uint8_t> m_audioChannels{0};

    // Picture store (guarded by m_stateMutex). The main picture is either a BGR888 image
    // (m_mainBitmap, m_jpegMode 0) or JPEG bytes (m_mainJpeg, m_jpegMode 1); m_mainBits points at
    // the pixels or the bytes of whichever is held, null when none.
    const uint8_t* m_mainBits = nullptr;
    QImage m_mainBitmap;
    QByteArray m_mainJpeg;
    uint32_t m_mainSize = 0;
    // Buffers of decoded main pictures that no image shows any more, kept for the decoder's next
    // conversion (see AdoptDecodedMain).
    std::shared_ptr<PictureBufferPool> m_mainBufferPool;
    const uint8_t* m_cameraBits[kPictureSlots] = {};
    QImage m_cameraBitmap[kPictureSlots];
    QByteArray m_cameraJpeg[kPictureSlots];
    uint32_t m_cameraSize[kPictureSlots] = {};
    int32_t m_cameraWidth[kPictureSlots] = {};
    int32_t m_cameraHeight[kPictureSlots] = {};
    uint8_t m_tileSlot[kPictureSlots] = {};
    std::vector<uint8_t> m_audioChunk;   // guarded by m_audioMutex
    uint32_t m_audioChunkSize = 0;
    uint8_t m_jpegMode = 0;
    uint16_t m_ownedPictureMask = 0;     // bit n: slot n holds JPEG bytes
    std::atomic<uint8_t> m_hasAudio{0};
    uint8_t m_gpsValid = 0;
    std::atomic<uint8_t> m_hasAngularRate{0};
    // Replacement flags of the main (0) and camera (1) pictures; they exist (m_hasPictureBusy)
    // while a block-stream source is open.
    std::atomic<uint8_t> m_pictureBusy[2] = {};
    std::atomic<bool> m_hasPictureBusy{false};
    uint8_t m_positionFlags = 0;         // 1 moved since the map was centred; 0x10 has GPS
    uint8_t m_knots = 0;                 // guarded by m_stateMutex

    mutable std::mutex m_stateMutex;     // picture store and current-frame values
    mutable std::mutex m_audioMutex;     // audio chunk and the components' sound reads

private:
    // What one frame's record gives, before it is turned into texts.
    struct FrameValues {
        CTime time = 0;
        uint8_t gpsValid = 0;
        double latitude = 0.0;
        double longitude = 0.0;
        double heading = 0.0;
        double speedKmh = 0.0;     // turned into km/h or knots when it is shown
        uint16_t pulseCount = 0;
        uint8_t pulseDivisor = 0;
        int16_t accel[3] = {0, 0, 0};
        uint16_t inputStatus = 0;
        int16_t angularRate = 0;
    };

    // Reads frame i of the format's component into `values`; false when a block-stream frame
    // header cannot be read (the other components report no failure).
    bool ReadFrameValues(uint32_t i, uint8_t format, FrameValues& values);
    // The values of the recording player's current sector header.
    void BlockHeaderValues(FrameValues& values) const;
    // Sets the current-frame values and texts from `values` (m_stateMutex held by the caller).
    // `sensors` adds the acceleration and angular-rate texts; `positionChange` runs the map's
    // moved test.
    void ApplyFrameValuesLocked(const FrameValues& values, uint8_t format, bool sensors, bool positionChange);
    // The telemetry of an empty record, for frames whose fetch failed.
    void ApplyEmptyTelemetry(uint8_t format);
    // The recording player's sector header of the fetched frame; a header that does not hold
    // together only takes the GPS fix away.
    void ApplyPlayerHeaderTelemetry(uint8_t format);
    // Telemetry read and formatted as FetchTelemetry does, for the picture fetches (no index check).
    void FetchFrameTelemetry(uint32_t i, uint8_t format);
    // Takes the position of a frame at once and leaves its texts to MakePositionTextsLocked.
    void FormatPositionLocked(double latitude, uint16_t speed, uint8_t format, double longitude, double heading);
    void MakePositionTextsLocked() const;
    // What the position texts of the last frame taken are made from.
    struct PositionTextInputs {
        bool fix = false;
        double latitude = 0.0;  // a fix: the coordinates; no fix: the ones tested for the placeholders
        double longitude = 0.0;
        double heading = 0.0;
        uint16_t speed = 0;
    };
    mutable std::optional<PositionTextInputs> m_pendingPositionTexts;
    void FormatAccelerationLocked(int16_t x, int16_t y, int16_t z);
    void FormatAngularRateLocked(int16_t value);
    uint16_t SpeedOf(double kmh) const;
    uint16_t PulseSpeedOf(uint16_t count, uint8_t divisor) const;

    // Picture store (playback_data_set_pictures.cpp). The Store* helpers take the lock; a byte
    // count of 0 or 0xFFFFFFFF, or bytes that are not a whole picture of the given size, store
    // nothing and give false.
    bool StoreDecodedMain(const uint8_t* bytes, uint32_t count, int32_t width, int32_t height);
    // Makes `bytes` (a whole BGR24 picture of width x height whose rows are 4-byte multiples) the
    // main picture without a copy and gives `bytes` a spare buffer, or none; false, nothing
    // changed, for any other picture.
    bool AdoptDecodedMain(std::vector<uint8_t>& bytes, uint32_t count, int32_t width, int32_t height);
    bool StoreJpegMain(const uint8_t* bytes, uint32_t count, int32_t width, int32_t height);
    bool StoreDecodedSlot(uint8_t n, const uint8_t* bytes, uint32_t count, int32_t width, int32_t height);
    bool StoreJpegSlot(uint8_t n, const uint8_t* bytes, uint32_t count, int32_t width, int32_t height);
    bool ReplaceMainLocked(const uint8_t* bytes, uint32_t count, int32_t width, int32_t height);
    bool ReplaceSlotLocked(uint8_t n, const uint8_t* bytes, uint32_t count, int32_t width, int32_t height,
                           bool flagged);
    void DropMainJpeg();
    void DropMainBitmap();
    void EmptySlot(uint8_t n);
    // A recording player's camera output (0 camera 1, 1 camera 2) into the main picture or a slot.
    // `shownWidth` is the width the fetch asked the player for (0: the camera's recorded size): a
    // decoded picture comes at it, and stored JPEG bytes are given that display size.
    bool StorePlayerOutputMain(uint8_t camera, int32_t shownWidth);
    bool StorePlayerOutputSlot(uint8_t camera, uint8_t n, int32_t shownWidth);
    // A camera's recorded size scaled to `shownWidth` (0: the recorded size itself).
    void ShownSize(uint8_t camera, int32_t shownWidth, int32_t& width, int32_t& height) const;
    // The log player's output into the main picture: JPEG bytes, or a decoded picture.
    bool StoreLogOutputMain(bool decoded);
    // One channel-folder frame's JPEG (`step` continues sequential decoding) into the main picture.
    // n < 0: the main picture, else slot n (JPEG bytes of its own).
    bool FetchChannelJpeg(uint32_t i, bool step, int n);
    bool IsWideOrTallFamily() const;
    uint8_t OneCamera(uint32_t& i, uint8_t format, uint8_t camera, bool step);
    uint8_t AllCameras(uint32_t& i, uint8_t format, uint8_t mainPane, bool step);
    bool RawTile(int64_t frame, uint8_t slot, uint8_t format, int mode);
    bool CameraTile(int64_t frame, uint8_t slot, uint8_t format, uint8_t camera, int mode);
    bool FillAudioSilence(uint32_t count);
    bool FetchAudioChunkLocked(uint32_t& i, uint8_t format);

    // Helpers shared by the data set's source files.
    bool IsKnownFormat(uint8_t format) const;
    void ClearPictures();
    void ClearFrameValues();
    void FillBlockLists();
    void FillChannelLists();
    void BuildBlockMarks();
    void ClearMarks();
};
