#pragma once
// CLogPlayer: plays the log (history) recordings of a block-stream source.
//
// A log is a stream of 256-byte log records, one or two per second, each naming the frame header
// of the picture the main camera stored at that moment; the pictures themselves lie in the normal
// and event areas. The recording store hands the chosen logs to AttachLogs and runs ScanLogs on
// the log job's worker thread: the scan reads every record once into one timeline (one frame per
// record: time, sensors, events) and finds each frame's pictures. The playback data set then
// reads the tables and fetches the record and the pictures of a frame: the main camera and the
// extra cameras, as JPEG bytes (stored, or decoded from H.264 and encoded again) or as a
// BGR24 picture.
//
// Frame indexes come from the records' numbers (the medium), so a record is taken only when its
// index lies inside its own log's frames; a picture is taken only when its header is valid and
// carries the counter and time the record names.
//
// Threads: none of its own and no lock. The scan runs on the log job's worker thread while nothing
// else uses the player; every other call runs on the thread that drives playback.

#include "players/picture_decoder.h"
#include "records/log_rec.h"
#include "records/sector_header_rec.h"
#include "records/unit_type.h"
#include "sources/log_list.h"
#include "sources/source_reader.h"
#include "sources/unit_array.h"

#include <cstdint>
#include <string>
#include <vector>

class QObject;

class CLogPlayer {
public:
    CLogPlayer() = default;
    ~CLogPlayer();
    CLogPlayer(const CLogPlayer&) = delete;
    CLogPlayer& operator=(const CLogPlayer&) = delete;

    // Keeps the reader (not owned), the frame count, the logs' storage mode and sensor kind and
    // the card's pulse setting, and makes the tables: per frame, per log, per run, and a sector and
    // size table per extra camera (`extraCameras`, at most kMaxExtraCameras). Always true; a frame
    // count over kMaxFrameCount makes no tables, and the scan then fails.
    bool AttachLogs(CSourceReader* reader, const CQZLogList* logs, uint32_t frameCount, uint16_t logCount,
                    uint8_t extraCameras, uint8_t pulseDivisor, uint8_t pulseSwitch);
    // Reads every record of the attached logs into the tables, posting UM_PROGRESS_POS (wParam a
    // percentage) to `window` as it goes, finds the pictures and opens the decoder for H.264
    // pictures. Step result: 1 done, 0 failed (no tables or frames, a run's file that does not
    // open, no decoder), 2 cancelled, 4 the medium went away, 10 the network drive was lost.
    uint8_t ScanLogs(const CQZLogList* logs, uint16_t logCount, QObject* window);
    // Reads frame i's log record into m_record (with its sample record's time base) and completes
    // the frame's picture size when the scan left it unknown. False when the frame has no record
    // or its sector cannot be read.
    bool LoadFrameRecord(uint32_t i);

    // Pictures of frame i into m_output / m_outputSize; false when the camera has no picture for
    // the frame or it cannot be read, decoded or encoded. Camera 0 is the main camera, 1 to
    // m_extraCameras the extra ones.
    bool FetchFrame(uint32_t i);                 // JPEG of the main camera
    bool FetchFrameJpeg(uint32_t i, uint8_t camera);
    bool FetchFrameBgr(uint32_t i, uint8_t camera); // BGR24 for H.264 pictures, else the stored JPEG

    // The steps of the fetches (the data set calls the first group directly too).
    bool ReadJpegMain(uint32_t i);
    bool ReadJpegCamera(uint32_t i, uint8_t n);   // extra camera n + 1
    bool DecodeToJpegMain(uint32_t i);
    bool DecodeToJpegCamera(uint32_t i, uint8_t n);
    bool DecodeToBgrMain(uint32_t i);
    bool DecodeToBgrCamera(uint32_t i, uint8_t n);

    // Picture size of a resolution code: the recording player's table, except that codes without
    // a size of their own (0, 14, above 26) give the stored size. Always true.
    bool GetPictureSize(uint32_t code, uint32_t& width, uint32_t& height) const;
    // Byte size of a picture without a stored size (see CRecordingPlayer::FindJpegEnd), read by
    // sector number; FRAME_MISSING for a negative full count, 0 when the sector cannot be read.
    uint32_t FindJpegEnd(int64_t last, int64_t full);

    // Releases the logs, tables, decoder and output and empties the reader's cache slots. True.
    bool Close();

    // Whether camera c has a picture for frame i.
    bool HasPicture(uint32_t i, uint8_t camera) const;

    // ---- Members (the data set reads them directly) --------------------------------------------

    uint32_t m_frameCount = 0;
    uint8_t m_mode = 0;                   // StorageMode of the logs' pictures
    uint16_t m_recordRate = 1;            // records per second, 1 or 2
    uint16_t m_logCount = 0;
    CSourceReader* m_reader = nullptr;    // not owned
    CLogRec m_record;                     // record of the current frame
    std::vector<uint32_t> m_framePos;     // sector x 2 + half of the frame's record; kNoPosition
    std::vector<uint32_t> m_picSector;    // main camera's picture header; NO_SECTOR
    std::vector<uint32_t> m_picSize;      // its stored bytes; 0 unknown, FRAME_MISSING none
    std::vector<uint16_t> m_picEntry;     // reader entry of the frame's pictures
    uint32_t m_storedWidth = 0;           // picture size found by the scan (1920 x 1080 when none)
    uint32_t m_storedHeight = 0;
    uint32_t m_codedWidth = 0;            // size of the last JPEG of the main camera
    uint32_t m_codedHeight = 0;
    std::vector<uint16_t> m_frameRun;     // run of the frame's record
    std::vector<std::string> m_runPaths;
    std::vector<uint32_t> m_runSequence;
    CUnitArray<uint32_t> m_eventFrames;   // frames whose record carries trigger flags, scan order
    CUnitArray<uint32_t> m_eventFlags;
    std::vector<uint32_t> m_logFirstFrame; // logs + 1 entries; the last is m_frameCount
    std::vector<uint8_t> m_logRate;        // 1 or 2 records per second of each log
    std::vector<uint32_t> m_logRecordRange; // first and last record number of each log
    uint32_t m_runCount = 0;
    std::vector<uint8_t> m_runChannel;
    std::vector<uint32_t> m_runArea;
    std::vector<int64_t> m_runTimeOffset;
    uint8_t m_pulseSwitch = 0;
    std::vector<int16_t> m_accel[3];      // milli-g
    std::vector<uint32_t> m_gpsSpeed;     // cm/s
    std::vector<uint16_t> m_pulseCount;
    std::vector<int64_t> m_frameTime;
    double m_position[2] = {0.0, 0.0};    // WGS-84 latitude, longitude of the last record with one
    uint8_t m_pulseDivisor = 0;
    CTime m_firstTime = 0;
    CTime m_lastTime = 0;
    uint8_t m_hasAngularRate = 0;
    std::vector<int16_t> m_angularRate;   // only with m_hasAngularRate
    std::vector<uint8_t> m_output;        // last picture: JPEG bytes or a BGR24 picture
    uint32_t m_outputSize = 0;
    uint8_t m_hasGps = 0;
    ST_DECODER_SLOT m_decoder;            // one H.264 decoder for every camera of the logs
    uint8_t m_extraCameras = 0;
    std::vector<std::vector<uint32_t>> m_extraPicSector; // per extra camera, per frame
    std::vector<std::vector<uint32_t>> m_extraPicSize;

    static constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxFrameCount = 1u << 24;
    static constexpr uint8_t kMaxExtraCameras = 3;
    // Largest picture decoded (1,024 sectors) and largest stored JPEG read.
    static constexpr uint32_t kMaxDecodePictureBytes = 0x80000;
    static constexpr uint32_t kMaxStoredPictureBytes = 2549760;
    // Sectors of a run read at once.
    static constexpr uint32_t kChunkSectors = 0x40000;

private:
    struct ScanState;
    struct WalkRules;

    void FreeTables();
    bool SelectRunFile(uint32_t run, uint32_t sector);
    uint8_t ScanRun(const CQZLogList& log, uint16_t e, uint32_t k, size_t r, ScanState& st, QObject* window);
    uint8_t ScanHalf(const uint8_t* half, uint32_t position, const CQZLogList& log, uint16_t e, uint32_t k,
                     ScanState& st);
    void StoreFrameValues(uint32_t position, uint16_t e, uint32_t k, uint32_t f, const CLogRec& record,
                          uint32_t area, int64_t offset);
    uint8_t LocatePicture(uint32_t number, uint32_t sector, CTime time, uint8_t area, uint32_t f, ScanState& st);
    uint8_t StoreFramePicture(uint32_t f, int32_t entry, uint32_t header, uint32_t number, CTime time, ScanState& st);
    void StorePictureOf(const CSectorHeaderRec& h, uint32_t sector, uint32_t f, int32_t entry, ScanState& st);
    bool ReadSegmentMarks(int32_t entry, uint8_t& mask);
    uint32_t PictureSizeOf(const CSectorHeaderRec& h);
    bool SelectPictureFile(uint16_t entry);
    bool ReadStoredJpeg(uint32_t sector, uint32_t size);
    bool DecodeWalk(uint32_t i, uint8_t camera, const WalkRules& rules, uint32_t& width, uint32_t& height);
    bool EncodeJpeg();
    bool ToBgr(uint32_t width, uint32_t height);
};
