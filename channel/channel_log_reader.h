#pragma once
// The chosen .log files of a channel-folder card played as one history: one step per timed sample,
// with the sample's telemetry (re-read from its log lines) and, where a recording covers the
// moment, the picture of the first key or JPEG frame at or after the sample's time.
//
// The timeline is built once on the log job's worker; the per-sample fetches run on one thread at
// a time and share the parser, the decoder and the picture buffer. A fetch that fails because a
// file went away or was cut short since the timeline was built counts a failed read for the
// calling thread (platform/read_failures.h); a sample without a picture does not.

#include "channel/channel_folder_store.h"
#include "channel/channel_recording_reader.h"
#include "channel/gps_log_parser.h"
#include "channel/mpeg4_jpeg_codec.h"

#include <cstdint>
#include <string>
#include <vector>

class QObject;

class CChannelLogReader {
public:
    CChannelLogReader();
    ~CChannelLogReader();
    CChannelLogReader(const CChannelLogReader&) = delete;
    CChannelLogReader& operator=(const CChannelLogReader&) = delete;

    // The first n entries are the chosen logs; total is the sum of their sample counts. True, or
    // whether the decoder opened when an entry holds MPEG-4 recordings; false when the tables
    // cannot be made.
    bool AllocTimeline(const std::vector<CChannelLogEntry>& entries, uint32_t total, uint16_t n);
    // False when a log file cannot be opened or the job was cancelled.
    bool BuildTimeline(const std::vector<CChannelLogEntry>& entries, uint16_t n, QObject* progressWindow);
    bool ReadLogSample(uint32_t i);
    bool GetFrameImage(uint32_t i);
    bool ReadJpegFrame(uint32_t i);
    bool DecodeFrame(uint32_t i);
    bool Reset();

    uint8_t m_coveringVersion = 0;
    uint8_t m_streamKind = CSK_UNKNOWN;
    uint32_t m_sampleCount = 0;
    CGpsLogParser m_parser;
    bool m_tablesAllocated = false;
    std::vector<std::string> m_logPaths;
    std::vector<std::string> m_coveringPaths;
    std::vector<uint32_t> m_lineOffset;
    std::vector<uint64_t> m_frameOffset;
    std::vector<uint32_t> m_frameSize;
    std::vector<uint16_t> m_logFile;
    std::vector<uint16_t> m_videoFile;
    std::vector<CTime> m_sampleTime;
    std::vector<CTime> m_eventTimes;
    std::vector<uint32_t> m_eventKeys;
    std::vector<uint16_t> m_eventFlags;
    std::vector<uint32_t> m_fileFirstSample;
    std::vector<uint32_t> m_eventSamples;
    std::vector<int16_t> m_accelX, m_accelY, m_accelZ;
    std::vector<uint32_t> m_sampleSpeed;
    std::vector<uint16_t> m_samplePulses;
    double m_firstPosition[2] = {0, 0};
    CTime m_firstTime = 0, m_lastTime = 0;
    uint32_t m_timelineWidth = 640, m_timelineHeight = 480;
    uint32_t m_pictureWidth = 640, m_pictureHeight = 480;
    bool m_decoderOpen = false;
    CChannelBuffer m_pictureBuf;
    bool m_hasGps = false;

private:
    // One covering recording's index, read once: the entries a sample can take its picture from
    // (frame types 1 and 2) with the running maximum of their times, and the entries that start an
    // event.
    struct CoveringIndex {
        bool parsed = false;
        uint8_t firstType = 0;
        uint8_t sizeCode = 0;
        std::string vddPath;
        uint32_t entryCount = 0;
        std::vector<uint32_t> pickEntry;
        std::vector<CTime> pickTimeMax;
        std::vector<uint64_t> pickOffset;
        std::vector<uint32_t> pickSize;
        std::vector<uint8_t> pickLost; // the data file no longer holds the block
        struct Mark {
            uint32_t entry;
            CTime time;
            uint16_t bits;
        };
        std::vector<Mark> marks;
    };

    void FreeTables();
    CoveringIndex& Covering(uint16_t v);
    void ParseCovering(const std::string& basePath, CoveringIndex* index);
    bool JpegOnly(uint32_t i, const CoveringIndex& covering);
    bool DecodeOnly(uint32_t i, const CoveringIndex& covering);
    // Whether sample i has a picture to fetch; one whose picture went missing since the recording
    // was listed also counts as a failed read of the calling thread.
    bool Fetchable(uint32_t i) const;

    // Per sample: its picture's block lies beyond what its data file holds (the file gone or cut
    // short since the recording was listed), so fetching it is a failed read.
    std::vector<uint8_t> m_frameLost;
    // Covering paths to their index (a path listed twice shares one).
    std::vector<size_t> m_coveringSlot;
    std::vector<CoveringIndex> m_coveringIndex;
    CMpeg4JpegCodec m_codec;
};
