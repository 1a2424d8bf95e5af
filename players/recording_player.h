#pragma once
// CRecordingPlayer: plays one normal or event recording of a block-stream source (a raw card, a
// backup container or a data folder of block files).
//
// The playback data set owns one player and reuses it for every recording. The recording store
// hands it a list entry and the shared source reader (AttachRecording), then OpenRecording reads
// a few records per segment: the cameras' picture sizes and frame rates, the storage mode, the
// event marks, the position, sound and pulse settings, and which segment holds which frame. The
// per-frame tables start empty; the fetches fill them on demand (FetchNextFrame, SeekFrame) and
// two look-ahead loader threads fill them ahead of playback and report the frames whose sensor
// values became available to the owner window (UM_SERIES_BLOCK, UM_SERIES_DONE).
//
// Frame entry of a camera: sector NO_SECTOR and size FRAME_NOT_INDEXED (0) while not indexed; the
// header's sector and the picture's byte size once indexed; size FRAME_MISSING when the stream
// skipped the frame. A missing frame is never indexed again.
//
// Threads. AttachRecording, OpenRecording, Close and the fetches run on one thread at a time (the
// front: the progress worker, the UI thread or the playback timer's thread). At most one loader of
// each kind runs beside it; loaders read through a file slot of their own, never through the
// reader's primary handle, its cache or m_header. Tables are freed only after every loader has
// been joined. Each report a loader posts carries the load generation of the recording it
// belongs to (CSeriesMessageEvent), so a report still queued when the next recording opens can be
// told apart. Camera 2 of a two-camera recording is decoded on a worker thread of its own (camera
// 2's decoder slot, the reader's second handle); each decode hands it one job and waits for that
// job before it returns, unless camera 2's picture was decoded ahead and is taken at once. While
// fast play runs, a read-ahead thread per camera decodes the next key frame with a decoder and a
// file handle of its own and reads none of the tables; Close joins those threads too.

#include "platform/messages.h"
#include "players/frame_table.h"
#include "players/picture_decoder.h"
#include "records/sector_header_rec.h"
#include "records/unit_type.h"
#include "sources/rec_list.h"
#include "sources/source_reader.h"
#include "sources/unit_array.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class QObject;
struct AVFrame;

// Frame-rate unit of marks and headers: frames per second, minute or hour.
constexpr uint8_t RU_PER_SECOND = 1;
constexpr uint8_t RU_PER_MINUTE = 2;
constexpr uint8_t RU_PER_HOUR = 3;

// States of a frame entry's picture size and of the other tables.
constexpr uint32_t FRAME_NOT_INDEXED = 0;
constexpr uint32_t FRAME_MISSING = 0xFFFFFFFFu;
constexpr uint16_t NO_SEGMENT = 0xFFFF;
constexpr uint16_t UNKNOWN_KEY_DISTANCE = 0xFFFF;

// Bits of m_surroundBits: the camera is a 360-degree (fisheye) camera.
constexpr uint8_t SURROUND_CAMERA_1 = 0x02;
constexpr uint8_t SURROUND_CAMERA_2 = 0x08;

// Coded picture size of a resolution code (only its low byte counts); unknown codes give
// 640 x 480. Always true.
bool GetCodedPictureSize(uint32_t code, int32_t& width, int32_t& height);

// UM_SERIES_BLOCK and UM_SERIES_DONE as the loaders post them: the message's own parameters plus
// the load generation of the recording the frames belong to (CRecordingPlayer::GetLoadGeneration).
class CSeriesMessageEvent : public CMessageEvent {
public:
    CSeriesMessageEvent(unsigned message, uintptr_t wParam, intptr_t lParam, uint32_t generation)
        : CMessageEvent(message, wParam, lParam), m_generation(generation) {}
    uint32_t generation() const { return m_generation; }

private:
    uint32_t m_generation;
};

class CRecordingPlayer {
public:
    // Where a walk reads: the reader's primary handle triple, or a triple of a loader's own.
    struct ReadSlot {
        bool own = false;
        SourceFileHandle handle = kNoFile;
        int32_t entry = 0;
        std::string path;
    };

    CRecordingPlayer();
    // Stops and joins the loaders and releases everything (Close).
    ~CRecordingPlayer();
    CRecordingPlayer(const CRecordingPlayer&) = delete;
    CRecordingPlayer& operator=(const CRecordingPlayer&) = delete;

    // ---- Attach, open, close ---------------------------------------------------------------------

    // Copies from the entry its frame count, device code, segments, camera bytes and time offset and
    // keeps the reader (not owned). A player that still holds a recording is closed first. Always
    // true; reads nothing.
    bool AttachRecording(const CQZRecList& entry, CSourceReader* reader);
    // Sizes the tables and reads the attached recording's cameras, marks and segment map. Step
    // result: 1 opened, 0 failed, 2 cancelled (UM_WORKER_ABORT waiting in the calling thread's
    // queue), 4 the medium went away (UM_SOURCE_REMOVED waiting), 10 a read failed because the
    // network drive was lost. On anything but 1 the tables stay until Close.
    uint8_t OpenRecording(QObject* ownerWnd);
    // Stops and joins the loaders, frees the tables, the marks and the segments, releases the
    // decoders and empties the reader's segment cache. Always true; the player can be attached
    // again.
    bool Close();

    // ---- Event marks ----------------------------------------------------------------------------

    size_t GetEventCount() const { return m_eventTimes.size(); }
    // The bracketed names of mark i's trigger bits (code page 932), ", " between them; empty for i
    // past the marks.
    std::string GetEventNames(size_t i) const;
    // The EventKind of mark i's first trigger bit in the order of importance; 0 none (also for i
    // past the marks).
    uint8_t GetEventKind(size_t i) const;

    // ---- Frame fetches --------------------------------------------------------------------------
    // Step results: 1 done, 0 failed, 2 / 4 cancelled by the index walks' queue polls, or what the
    // decode step returned. flags: bit 7 one camera (flags & 3), else every camera; passed on to
    // the decode step unchanged.

    // Frame i in sequential play; i may move forward past a missing frame.
    uint8_t FetchNextFrame(uint32_t& i, uint8_t flags);
    // Frame i by random access, decoding from its key frame.
    uint8_t SeekFrame(uint32_t& i, uint8_t flags);
    // Reads frame i's header into m_header (time offset applied); true when it is a valid frame
    // header. Indexes nothing.
    bool ReadFrameHeader(uint32_t i);
    // Indexes frame i's segment when frame i is not indexed, then reads frame i's header into
    // m_header. Step result 1, 0, 2 or 4.
    uint8_t LoadSegmentIndexOfFrame(uint32_t i);

    // ---- Steps of the fetches (the decode code and the tests use them too) ----------------------

    uint8_t EnsureFrameIndexed(uint32_t& i, uint16_t segment, uint8_t* buffer);
    bool ScheduleLookAhead(uint32_t& i, uint16_t segment);
    uint8_t IndexFromPreviousFrame(uint32_t& i, uint8_t* buffer);
    uint8_t IndexFramesAhead(uint32_t& i, uint8_t* buffer, uint32_t ahead);
    uint8_t IndexBackToKeyCam1(uint32_t i, uint8_t* buffer, uint32_t& from);
    uint8_t IndexBackToKeyCam2(uint32_t i, uint8_t* buffer);
    void NumberFramesFromKey(uint32_t from, uint32_t to);

    // The segment holds camera 2's frames only (they are indexed in the camera-2 tables).
    bool IsCam2OnlySegment(uint16_t segment) const;
    // All frames of the segment have entries (set by the loaders and the seek to frame 0).
    bool IsSegmentIndexed(uint16_t segment) const;
    // Frames the segment maps (in-memory count for segment 0 and same-file segments, else the end
    // mark's count), never beyond the recording's last frame.
    uint32_t SegmentFrameCount(uint16_t segment) const;

    // A loader thread is running and may go on.
    bool IsLoaderRunning() const;
    // Stops both loaders and waits for them to end.
    void StopLoaders();
    // Changes with every open and close; carried by the loaders' reports.
    uint32_t GetLoadGeneration() const { return m_generation.load(std::memory_order_acquire); }

    // ---- Frame-entry stores (false, nothing stored, for i at or past the frame count) ----------

    bool StoreFrameEntryCam1(uint8_t* buffer, uint32_t i, const CSectorHeaderRec& header);
    bool StoreFrameEntryCam1Loader(uint8_t* buffer, uint32_t i, const CSectorHeaderRec& header, ReadSlot& slot);
    bool StoreKeyFlagCam1(uint32_t i, const CSectorHeaderRec& header);
    bool StoreFrameEntryCam2(uint8_t* buffer, uint32_t i, const CSectorHeaderRec& header);
    bool StoreFrameEntryCam2Loader(uint8_t* buffer, uint32_t i, const CSectorHeaderRec& header, ReadSlot& slot);
    bool StoreAudioEntry(uint32_t i, const CSectorHeaderRec& header);

    // Byte size of a picture without a stored size: `full` whole sectors plus the bytes of sector
    // `last` up to its first FF D9. FRAME_MISSING for a negative `full`; 0 when the sector cannot
    // be read (the entry then stays not indexed). `buffer` is 512 bytes of scratch.
    uint32_t FindJpegEnd(uint8_t* buffer, int64_t last, int64_t full, uint32_t lap, uint8_t channel, uint32_t area);
    uint32_t FindJpegEndLoader(uint8_t* buffer, int64_t last, int64_t full, uint32_t lap, uint8_t channel,
                               uint32_t area, ReadSlot& slot);
    uint32_t FindJpegEndCam2(uint8_t* buffer, int64_t last, int64_t full, uint32_t lap, uint8_t channel,
                             uint32_t area);

    // ---- Picture decoding (set up by OpenRecording, released by Close) -------------------------
    //
    // Every camera has a decoder slot (m_cam1Decoder, m_cam2Decoder) whose `output` holds the
    // camera's last result with its byte count in `outputSize` (0 = no picture): the stored JPEG
    // bytes in SM_JPEG recordings (a complete JPEG file), else a BGR24 picture of the size the
    // size flags chose (rows of 3 x width bytes, top to bottom). Step results below are 1 done,
    // 0 failed, 2 cancelled (UM_WORKER_ABORT waiting in the calling thread's queue) and 4 the
    // medium went away (UM_SOURCE_REMOVED waiting); camera-2 work never polls.
    //
    // Size flags (W x H the camera's coded size; a reduced height is H x width / W):
    // - DecodeFrame of one camera: W x H. DecodeFrameFromKey of one camera: bit 0 640 wide.
    // - Two cameras: camera 1 bit 0 640 wide (320 with 0x10 as well), camera 2 bit 1 320 wide
    //   (640 when flags & 0x18 is 0x10); a clear bit gives the coded size.
    // - The Scaled variants (one camera chosen by the caller): flags & 0x64 0x20 160 wide, 0x40 or
    //   0x60 the coded size, any other value 640 wide.
    //
    // Camera 2 of a two-camera recording is decoded on a worker thread beside camera 1; the
    // decode waits for that job before it returns, so outputs and tables are never used by two
    // threads.

    bool OpenDecoderCam1();
    bool OpenDecoderCam2();
    // Ends the key read-ahead threads and the camera-2 worker and releases both slots.
    void CloseDecoders();
    // The decode step of the fetches: frame i directly (sequential play) or from its key frame;
    // flags bit 7 decodes one camera (flags & 3) by the Scaled sizes.
    uint8_t DecodeStep(uint32_t i, uint8_t flags, bool fromKey);

    // Dispatchers by storage mode and camera count. Step results; a JPEG read that reads nothing
    // keeps the previous output and gives 0.
    uint8_t DecodeFrame(uint32_t i, uint8_t flags);
    uint8_t DecodeFrameScaled(uint32_t i, uint8_t flags, uint8_t camera);
    uint8_t DecodeFrameFromKey(uint32_t i, uint8_t flags);
    uint8_t DecodeFrameFromKeyScaled(uint32_t i, uint8_t flags, uint8_t camera);

    // Stored JPEG pictures: camera 1's (or both cameras') stored bytes of frame i into the outputs.
    uint8_t ReadJpegCam1(uint32_t i);
    uint8_t ReadJpegBothCams(uint32_t i);

    // One access unit (header at `sector`, `size` stored bytes) decoded on top of what the
    // camera's decoder saw before: right only in frame order. False for a missing entry, a picture
    // over 0x80000 bytes, a failed read or no picture (the decoder is then flushed).
    bool DecodePacketCam1(uint32_t i, uint32_t sector, uint32_t size);
    bool DecodePacketCam2(uint32_t i, uint32_t sector, uint32_t size);
    // Frame i decoded from its key frame: the run of known key distances, or else the walk from
    // the picture the frame's header names as its reference. The decoder is flushed first.
    uint8_t DecodeFromKeyCam1(uint32_t i);
    bool DecodeFromKeyCam2(uint32_t i);
    // The night-view graph over the camera's decoded picture (the result waits in the slot for
    // the scaling) and the conversion to BGR24 at width x height into the camera's output.
    bool ApplyNightFilterCam1();
    bool ApplyNightFilterCam2();
    bool ScaleToBgrCam1(int32_t width, int32_t height);
    bool ScaleToBgrCam2(int32_t width, int32_t height);
    // Per-camera chains: decode, night view when m_nightView, BGR24 at width x height. Any failure
    // leaves the camera's outputSize 0.
    bool DecodeFrameCam1(uint32_t i, int32_t width, int32_t height);
    uint8_t DecodeFrameFromKeyCam1(uint32_t i, int32_t width, int32_t height);
    bool DecodeFrameCam2(uint32_t i, int32_t width, int32_t height);
    bool DecodeFrameFromKeyCam2(uint32_t i, int32_t width, int32_t height);
    bool DecodeFrameBothCams(uint32_t i, uint8_t flags);
    uint8_t DecodeFrameFromKeyBothCams(uint32_t i, uint8_t flags);

    // Camera-2 thread procedures; their work order is m_cam2Request and m_cam2ScaleMode, written
    // before the thread starts. DecodeCam2Proc only decodes (the picture stays in the slot: the
    // catch-up decode of playback). Exit code 0.
    static int DecodeScaleCam2Proc(CRecordingPlayer* player);
    static int DecodeFromKeyCam2Proc(CRecordingPlayer* player);
    static int DecodeCam2Proc(CRecordingPlayer* player);
    // Hands `proc` to the camera-2 worker (a previous job is waited for first; the worker thread
    // is started by the first job and kept until the decoders close); when no thread can be
    // started it runs on the calling thread. JoinCam2Thread waits for the job (5,000 ms, then on:
    // what it uses is never freed under it). The caller must not touch camera 2's slot, the
    // reader's second handle or the camera-2 work order in between.
    void StartCam2Thread(int (*proc)(CRecordingPlayer*));
    void JoinCam2Thread();

    // Copies camera 1's output (outputSize bytes) to `destination` of `capacity` bytes: 0 when
    // there is none or it does not fit, else 1, 2 or 4 by a poll of the queue after the copy.
    uint8_t CopyOutputCam1(uint8_t* destination, size_t capacity);
    // Camera 1's stored bytes of frame i (JPEG or one H.264 access unit) as stored, whole sectors,
    // into `destination`, which needs ceil(size / 512) x 512 bytes; camera 1's outputSize becomes
    // the stored byte count. False without an entry, a size over the stored-picture limit, too
    // little room or a failed read.
    bool ReadRawFrameCam1(uint8_t* destination, size_t capacity, uint32_t i);
    // The audio byte count of frame i; for a missing frame the next frame (within two segments)
    // with a picture and sound replaces i. 0 not indexed yet (or no tables), FRAME_MISSING none.
    uint32_t FindNextAudioFrame(uint32_t& i);
    // Frame i's audio bytes (the first m_audioSize[i] bytes of `destination`, which needs the
    // count rounded up to whole sectors) through the reader's third handle.
    bool ReadAudioBlock(uint8_t* destination, size_t capacity, uint32_t i);

    // ---- Key-frame read-ahead of fast play (recording_player_key_ahead.cpp) --------------------
    //
    // Fast play of coded video shows only the frames that decode alone, one every group of
    // pictures, and at x16 a tick that decodes one for each camera takes longer than the ticks'
    // period. While the direction is set, every fetch that shows a key frame of a camera starts
    // the decode of that camera's next key frame in the direction of play on a thread of the
    // camera's own (its own decoder, night-view graph, scaler and file handle), and the fetch
    // that reaches that frame takes the prepared picture instead of decoding it, when it is the
    // same frame (the same table entry) of the same open recording at the same size and night
    // view. Anything else, or a read-ahead that failed or is not there, decodes as before.

    // +1 forward, -1 reverse, 0 off (the playback timer sets it with the play state and clears it
    // when it stops). Any call drops what was prepared or asked for. Front thread only.
    void SetKeyReadAhead(int8_t direction);
    int8_t GetKeyReadAhead() const { return m_keyAheadDirection; }
    // Waits until neither camera's read-ahead has a decode posted or under way.
    void WaitKeyReadAhead();

    // The camera's decoder slot (0 camera 1, else camera 2).
    ST_DECODER_SLOT& DecoderSlot(uint8_t camera) { return camera == 0 ? m_cam1Decoder : m_cam2Decoder; }

    // ---- Members (the data set reads them directly) --------------------------------------------

    QObject* m_hOwnerWnd = nullptr;   // receives the loaders' reports
    uint8_t m_mode = 2;               // StorageMode: SM_JPEG or SM_H264
    int32_t m_deviceCode = -1;
    uint32_t m_frameCount = 0;        // frames n; length of every per-frame table
    uint16_t m_frameRate = 0;         // camera 1 frames per rate unit
    uint8_t m_rateUnit = 0;           // RateUnit of camera 1
    int32_t m_width = 640;            // camera 1 coded picture size
    int32_t m_height = 480;
    uint16_t m_segmentCount = 0;
    CUnitArray<CQZAreaDat> m_segments; // recording order
    uint16_t m_loaderSegment = 1;     // segment of the last loader request
    int32_t m_loaderFrame = 1;        // frame of the last frame-loader request; -1 segment loader
    CSectorHeaderRec m_header;        // header of the frame last read for display and telemetry
    CSourceReader* m_reader = nullptr; // shared, not owned
    uint32_t m_timeArea = 0;          // area number the time offset applies to; 0 none
    int64_t m_timeOffset = 0;         // seconds

    CFrameTable<uint16_t> m_frameSegment;  // segment of each frame; NO_SEGMENT unmapped
    CFrameTable<uint32_t> m_frameSector;   // camera 1 header sector; NO_SECTOR
    CFrameTable<uint32_t> m_frameSize;     // camera 1 picture bytes; FRAME_NOT_INDEXED / FRAME_MISSING
    CFrameTable<uint16_t> m_keyDistance;   // camera 1 frames since the key frame; UNKNOWN_KEY_DISTANCE
    CFrameTable<int16_t> m_accel[3];       // X, Y, Z in milli-g
    CFrameTable<int64_t> m_frameTime;      // CTime of each frame
    double m_position[2] = {0.0, 0.0};     // WGS-84 latitude, longitude
    uint8_t m_pulseDivisor = 0;            // vehicle-pulse divisor (0 none)
    uint8_t m_pulseSpeedFlag = 0;          // its companion byte, as the store and the headers give it
    uint8_t m_hasAngularRate = 0;
    CFrameTable<int16_t> m_angularRate;    // only with m_hasAngularRate
    uint8_t m_surroundBits = 0;            // SURROUND_CAMERA_*
    std::atomic<uint8_t> m_nightView{0};   // pictures pass through the night-view filter (both cameras)
    uint8_t m_twoCameras = 0;              // 0 or 1 (the highest camera index)
    uint8_t m_recordedCameras = 0;         // RECORDED_CAMERA_*
    CFrameTable<uint32_t> m_cam2Sector;    // n + 1 entries, only with two cameras
    CFrameTable<uint32_t> m_cam2Size;
    CFrameTable<uint16_t> m_cam2KeyDistance;
    uint32_t m_cam2Request = 0;            // work order of the camera-2 decode
    uint8_t m_cam2ScaleMode = 0;
    uint16_t m_cam2FrameRate = 0;
    uint8_t m_cam2RateUnit = 0;
    uint32_t m_rateRatio = 1;              // camera-1 frames per camera-2 frame
    int32_t m_cam2Width = 640;
    int32_t m_cam2Height = 480;
    uint8_t m_hasAudio = 0;
    CFrameTable<uint32_t> m_audioSector;   // sector just after the frame's audio bytes; NO_SECTOR
    CFrameTable<uint32_t> m_audioSize;     // audio bytes; 0 not indexed, FRAME_MISSING
    uint8_t m_hasGps = 0;
    CUnitArray<CTime> m_eventTimes;        // one per event mark, recording order
    CUnitArray<uint32_t> m_eventFrames;    // first frame of the mark's segment
    CUnitArray<uint32_t> m_eventFlags;     // trigger flags of the mark
    size_t m_keptPictureLimit = kKeptPictureBytes; // bound of each camera's kept pictures (bytes)
    ST_DECODER_SLOT m_cam1Decoder;         // camera 1: decoder, night-view graph, output
    ST_DECODER_SLOT m_cam2Decoder;         // camera 2

    // Largest stored picture a direct decode or a walk reads (1,024 sectors).
    static constexpr uint32_t kMaxDecodePictureBytes = 0x80000;
    // Largest stored picture read as it is (JPEG outputs and raw frames).
    static constexpr uint32_t kMaxStoredPictureBytes = 2549760;
    // Largest audio block of one frame.
    static constexpr uint32_t kMaxAudioBlockBytes = 0x80000;
    // Bytes of decoded pictures each camera keeps from its last run from a key frame, so that
    // stepping backwards through a group of pictures shows kept pictures instead of decoding the
    // run again (with the decoder's buffer padding roughly 45 pictures of 640 x 480, 16 of
    // 1280 x 720, 7 of 1920 x 1080; at least one is always kept).
    static constexpr size_t kKeptPictureBytes = 24u << 20;
    // Waiting for the camera-2 worker before going on waiting (see JoinCam2Thread).
    static constexpr int kCam2JoinMs = 5000;

    // The largest frame count a recording may announce: its tables take about 50 bytes a frame.
    static constexpr uint32_t kMaxFrameCount = 1u << 24;
    // Waiting for a loader to end (the loaders' reads are short, so a wait this long means a stuck
    // read; the wait then goes on rather than free what the loader uses).
    static constexpr int kLoaderJoinMs = 5000;

private:
    struct LoaderThread {
        std::thread thread;
        std::atomic<bool> go{false}; // the loader may go on; cleared to stop it or by the loader
        std::mutex mutex;
        std::condition_variable endedSignal;
        bool ended = true;
    };
    // One walk's running state: its segment, the index rules' counters and the gap marking.
    struct Walk {
        uint16_t seg = 0;
        uint32_t sector = 0;
        int64_t firstIndex = 0; // first frame index of the segment
        int64_t base = 0;       // frame number of the segment's first frame (0 after segment 0)
        bool stayInSegment = false;
        // Run rule, per camera: previous frame number, previous slot, run count.
        int64_t p[2] = {0, 0};
        int64_t q[2] = {0, 0};
        int64_t r[2] = {0, 0};
        int prevRun = -1;
        // Ratio rule: running camera-2 value and the previous header's camera.
        int64_t v = 0;
        int prevRatio = -1;
        // Gap marking: the last index each camera got in this walk.
        int64_t last[2] = {-1, -1};
    };
    // What a walk met at its sector.
    enum class WalkStep : uint8_t { Header, Other, End, Failed };

    // Tables and segments.
    bool AllocateTables();
    void FreeTables();
    uint32_t SegmentBase(uint16_t segment) const;
    bool SelectSegmentFile(ReadSlot& slot, uint16_t segment, uint32_t sector);
    bool ReadAt(ReadSlot& slot, uint8_t* buffer, uint32_t sector, const CQZAreaDat& segment);
    void FollowChain(ReadSlot& slot, uint32_t& sector, uint32_t lap);
    uint8_t ReadFailure() const;
    uint32_t FindJpegEndIn(ReadSlot* slot, uint8_t* buffer, int64_t last, int64_t full, uint32_t lap,
                           uint8_t channel, uint32_t area);
    uint32_t PictureSizeOf(ReadSlot* slot, uint8_t* buffer, const CSectorHeaderRec& header);
    bool StoreCam1(ReadSlot* slot, uint8_t* buffer, uint32_t i, const CSectorHeaderRec& header);
    bool StoreCam2(ReadSlot* slot, uint8_t* buffer, uint32_t i, const CSectorHeaderRec& header);

    // OpenRecording.
    uint8_t WalkSegmentBack(uint16_t s, uint8_t* buffer, uint8_t work[2][3], uint16_t rate[2], uint8_t& audio,
                            uint8_t pulse[2], bool& pulseFound);
    uint8_t WalkSegmentForward(uint16_t s, uint8_t* buffer);
    uint32_t ComposeEventFlags(uint16_t s, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e) const;
    void InsertEvent(CTime time, uint32_t frame, uint32_t flags);

    // Walks.
    bool WalkEnter(Walk& w, ReadSlot& slot, uint16_t segment);
    int WalkNextSegment(Walk& w, ReadSlot& slot);
    WalkStep WalkRead(Walk& w, ReadSlot& slot, uint8_t* buffer, CSectorHeaderRec& h);
    int64_t RunRuleIndex(Walk& w, uint8_t camera, uint32_t number);
    int64_t RatioRuleIndex(Walk& w, uint8_t camera, uint32_t number);
    void MarkGap(Walk& w, uint8_t camera, uint32_t index);
    void StoreWalkHeader(Walk& w, ReadSlot* slot, uint8_t* scratch, const CSectorHeaderRec& h, uint8_t camera,
                         uint32_t index, bool cam2Audio);
    static uint32_t NextSector(uint32_t sector, uint32_t blockLength);
    // The camera of a header that has tables: 0 camera 1, 1 camera 2 (two-camera recordings only).
    bool CameraOf(const CSectorHeaderRec& h, uint8_t& camera) const;
    void NumberKeys(uint32_t from, uint32_t to, bool fetchRules);
    bool MarkIndexedSegments(uint16_t first, uint16_t last, uint32_t& sum, bool needSector);

    // Loaders (the procedures run LoadSegmentsAround and LoadFramesAhead on their threads).
    static int SegmentLoaderProc(CRecordingPlayer* player, uint16_t request, uint32_t generation, QObject* owner);
    static int FrameLoaderProc(CRecordingPlayer* player, uint32_t frame, uint16_t segment, uint32_t generation,
                               QObject* owner);
    void StartSegmentLoader(uint16_t segment);
    void StartFrameLoader(uint32_t frame, uint16_t segment);
    void JoinLoader(LoaderThread& t);
    void LoadSegmentsAround(uint16_t request, uint32_t generation, QObject* owner);
    void LoadFramesAhead(uint32_t frame, uint16_t segment, uint32_t generation, QObject* owner);
    bool LoadOneSegment(ReadSlot& slot, uint16_t k, uint8_t* buffer, uint8_t* scratch, uint32_t generation,
                        QObject* owner);
    void Post(QObject* owner, unsigned message, uintptr_t wParam, intptr_t lParam, uint32_t generation) const;
    // Reports `frames` frames from segment `segment`'s first one (UM_SERIES_BLOCK), cut at the
    // recording's end.
    void PostSeriesBlock(QObject* owner, uint16_t segment, uint64_t frames, uint32_t generation) const;

    // Decoding (recording_player_decode.cpp).
    struct PictureRef {
        uint32_t sector = NO_SECTOR; // header sector
        uint32_t size = 0;           // stored bytes
        uint16_t segment = NO_SEGMENT;
        bool operator==(const PictureRef&) const = default;
    };
    // The last run a camera decoded from its key frame (DecodeRun) and the pictures it kept.
    // A picture is reused only while the table entries of every frame from the key frame to it
    // are still those the run decoded, so it is the picture that decoding the run again would
    // give. A kept picture shown stands for a decoder state that the decoder may not hold: the
    // next direct decode then takes the following kept picture, or first decodes the run again
    // up to the one shown (so the decoder is where the old decode would have left it).
    struct KeptRun {
        static constexpr uint32_t kNone = 0xFFFFFFFFu;
        bool valid = false;
        bool lost = false;                // a picture could not be kept: the run is not used
        uint32_t first = 0;               // the run's key frame
        std::vector<PictureRef> entries;  // frames first.. as the run read them
        uint32_t keptFrom = 0;            // frame of pictures.front()
        std::deque<AVFrame*> pictures;    // owned; null where the run had no picture yet
        size_t bytes = 0;
        uint32_t decoderAt = kNone;       // the decoder holds the state after first..decoderAt
        uint32_t shownAt = kNone;         // a kept picture shown for a state the decoder lacks
    };
    void ClearKeptRun(uint8_t camera);
    PictureRef RunEntry(uint8_t camera, uint32_t j) const;
    bool TakeKeptPicture(uint8_t camera, uint32_t first, uint32_t i);
    void KeepPicture(uint8_t camera);
    bool RestoreDecoderState(uint8_t camera);
    bool ReadPicture(uint8_t camera, const PictureRef& picture, uint8_t*& data);
    bool DecodePicture(uint8_t camera, uint32_t i, const PictureRef& picture);
    uint8_t DecodeRun(uint8_t camera, uint32_t i, uint16_t distance);
    uint8_t WalkFromReference(uint8_t camera, uint32_t start, uint16_t segment, uint32_t target, bool fromFrameZero);
    bool ReadHeaderAt(uint8_t camera, uint32_t sector, uint16_t segment, CSectorHeaderRec& h);
    void FollowChainOf(uint8_t camera, uint32_t& sector, uint32_t lap);
    bool OpenSecondHandle();
    uint8_t Poll(uint8_t camera) const;
    bool FindCam2StartBeforeFrameZero(uint32_t& start);
    bool FinishCam2(int32_t width, int32_t height, bool ok);
    void Cam2Size(uint8_t mode, int32_t& width, int32_t& height) const;
    uint8_t ReadJpeg(uint8_t camera, uint32_t i);
    void Cam2WorkerLoop();
    // Waits for the job and ends the worker thread.
    void StopCam2Worker();

    // Key-frame read-ahead: what a prepared picture is (the frame's entry and the picture's size
    // and night view, for the open recording of one load generation).
    struct KeyOrder {
        static constexpr uint32_t kNone = 0xFFFFFFFFu;
        uint32_t generation = 0;
        uint32_t frame = kNone;
        PictureRef picture;
        int32_t width = 0;
        int32_t height = 0;
        bool night = false;
        bool operator==(const KeyOrder&) const = default;
    };
    // One camera's read-ahead thread. Memory: one prepared picture (the decoded frame and its BGR24
    // copy) plus the thread's decoder with its reference pictures and one BGR24 buffer, so about
    // two BGR24 pictures and a few decoded frames of the camera's coded size.
    struct KeyAhead {
        std::thread thread;
        std::mutex mutex;
        std::condition_variable signal; // a job was posted, ended, or the thread is to end
        // Guarded by `mutex`:
        KeyOrder posted;                // waiting for the thread (frame kNone: none)
        KeyOrder running;               // being decoded (frame kNone: none)
        uint32_t serial = 0;            // changes with every post and cancel: a result of an older
        uint32_t runningSerial = 0;     //   serial is thrown away
        bool quit = false;
        KeyOrder ready;                 // what `picture` and `bgr` hold (frame kNone: nothing)
        AVFrame* picture = nullptr;     // owned
        std::vector<uint8_t> bgr;
        // Where the posted picture lies; set with `posted`.
        CSourceReader* reader = nullptr;
        CQZAreaDat segment;
        int32_t codedWidth = 0;
        int32_t codedHeight = 0;
        // The thread's own (touched by the thread only while it runs, and by StopKeyAhead after it ended).
        ST_DECODER_SLOT decoder;
        ReadSlot file;
    };
    bool TakePreparedKey(uint8_t camera, uint32_t i, int32_t width, int32_t height, bool waitForDecode = true);
    // Camera 2's prepared picture of the camera-2 work order (m_cam2Request at the size of
    // m_cam2ScaleMode) taken on the calling thread when it is ready, so that the fetch hands the
    // worker no job (a job costs two thread switches, and on a busy machine the worker's wake-up).
    bool TakeReadyKeyCam2();
    void ScheduleKeyReadAhead();
    bool FindNextKey(uint8_t camera, uint32_t from, int8_t direction, uint32_t& key) const;
    void PostKeyAhead(uint8_t camera, const KeyOrder& order);
    void CancelKeyAhead(uint8_t camera);
    void StopKeyAhead();
    void KeyAheadLoop(uint8_t camera);
    bool DecodeKeyAhead(KeyAhead& a, const KeyOrder& order, CSourceReader* reader, const CQZAreaDat& segment,
                        int32_t codedWidth, int32_t codedHeight);

    // The camera-2 worker: one thread kept while decoders are open, handed one job at a time.
    // Starting a thread for every picture cost about as much CPU as decoding a small picture (a
    // new thread's stack is faulted in again each time).
    struct Cam2Thread {
        std::thread thread;
        std::mutex mutex;
        std::condition_variable workSignal;  // a job or the end was posted
        std::condition_variable endedSignal; // the job ended
        int (*job)(CRecordingPlayer*) = nullptr; // posted, not yet taken
        bool ended = true;                   // no job posted or running
        bool quit = false;
    };
    Cam2Thread m_cam2Thread;
    KeptRun m_kept[2]; // per camera; camera 2's is used only by the thread doing camera 2's job
    KeyAhead m_keyAhead[2];
    int8_t m_keyAheadDirection = 0;
    // The key frame each camera's chain showed in the current fetch (written by the thread doing
    // the camera's job, read by the fetch after it waited for that job).
    KeyOrder m_keyShown[2];

    LoaderThread m_segmentLoader; // the segment loader (m_loaderThread)
    LoaderThread m_frameLoader;
    CFrameTable<uint8_t> m_segmentIndexed;
    std::atomic<uint32_t> m_markTurn{0}; // orders the marks of indexed segments (MarkIndexedSegments)
    std::atomic<uint32_t> m_generation{0};
};
