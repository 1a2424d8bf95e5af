#pragma once
// The recording store of a channel-folder medium: one scan of ch1/normal, ch1/event and log builds
// the normal and event recordings (each one or more consecutive .vdd/.vdx pairs) and the log list,
// and reads the recorder's settings for the device code and flags.
//
// Texts (labels, device and card IDs, length texts) are code page 932 bytes, as the lists show them.

#include "channel/frame_info_rec.h"
#include "channel/recorder_settings.h"
#include "records/unit_type.h"

#include <cstdint>
#include <string>
#include <vector>

class QObject;
class CChannelRecordingReader;
class CChannelLogReader;

// Date and time at the end of a recording or log name "...,YYYY-MM-DD,hh-mm-ss.ext": the date
// between the last two commas of the file name, the time after the last one. Local time; 0 when
// the name holds no valid date-time.
CTime ParseNameTimeByCommas(const std::string& path);
// The date-time in the last 19 characters of a base path (widths 4,2,2,2,2,2 with one separator
// between groups); 0 when the path is shorter or the date-time is not valid.
CTime ParseNameTimeFromTail(const std::string& basePath);

class CChannelListEntry {
public:
    CChannelListEntry() = default;
    // A copy with what a reader needs: no times, label or label bits.
    static CChannelListEntry CopyConstruct(const CChannelListEntry& other);

    void InitFromNormalFile(const std::string& vdxPath, const std::string& vddPath, uint8_t force);
    void AppendNormalFile(const std::string& vdxPath, const std::string& vddPath);
    void InitFromEventFile(const std::string& vdxPath, const std::string& vddPath, uint8_t force);
    void AppendEventFile(const std::string& vdxPath, const std::string& vddPath);

    // Device ID and SD-card ID of the last file walked (from the index trailer), code page 932.
    std::string DeviceIdText() const { return m_firstFrame.m_text1.GetTextFromUtf8(); }
    std::string CardIdText() const { return m_firstFrame.m_text2.GetTextFromUtf8(); }

    CTime m_startTime = 0;
    CTime m_endTime = 0;
    int64_t m_duration = 0;
    std::string m_label;
    uint8_t m_indexVersion = 0;
    uint8_t m_streamKind = CSK_UNKNOWN;
    uint32_t m_frameCount = 0;
    uint16_t m_entriesPerSecond = 0;
    uint8_t m_sizeCode = 0;
    CFrameInfoRec m_firstFrame;
    std::vector<std::string> m_basePaths;
    uint16_t m_labelBits = 0;

private:
    void InitCommon(const std::string& vdxPath, const std::string& vddPath, uint8_t force);
    // Parses the frame header at `offset` of the .vdd into m_firstFrame; false when it cannot be read.
    bool ReadHeaderAt(const std::string& vddPath, uint64_t offset);
    // The time of the last frame of the file whose index was walked last: from its header at
    // `lastBlock` (parsed into m_firstFrame), or from the index when the .vdd no longer holds it.
    // Never before `before` (the start, or the end so far).
    CTime LastFrameTime(const std::string& vddPath, uint64_t lastBlock, CTime before);
    void EventLabel(const std::string& vdxPath, uint16_t* bits, int* count);
};

class CChannelLogEntry {
public:
    void ScanLogFile(const std::string& logPath, const std::vector<std::string>& normalPaths,
                     const std::vector<CTime>& normalTimes, const std::vector<std::string>& eventPaths,
                     const std::vector<CTime>& eventTimes);
    bool AddCoveringRecording(CTime t, const std::vector<std::string>& paths, const std::vector<CTime>& times);

    CTime m_firstTime = 0;
    int64_t m_duration = 0;
    std::string m_text1;
    std::string m_text2;
    CTime m_lastTime = 0;
    uint32_t m_sampleCount = 0;
    uint8_t m_streamKind = CSK_UNKNOWN;
    uint8_t m_sizeCode = 0;
    std::string m_logPath;
    std::vector<std::string> m_recordings;
};

class CChannelFolderStore {
public:
    CChannelFolderStore();

    // What the open command found: root folder, capacities (file counts of the layout test),
    // whether the medium is an SD card and the number of extra camera folders.
    void SetScanSource(const std::string& root, uint16_t normalCount, uint16_t eventCount, uint16_t logCount,
                       uint8_t onCard, uint8_t extraCameras);
    // Empties the store as closing a source does: no lists, device code -1, flags 0, base settings.
    void Reset();

    // 1 done, 2 cancelled (UM_WORKER_ABORT waiting), 4 medium removed (UM_SOURCE_REMOVED waiting).
    // Posts UM_PROGRESS_POS 1, 2, 3 to `progressWindow` (may be null) after each list.
    int BuildLists(QObject* progressWindow);
    void AllocLists();
    // Device code, device flags and settings from config/set.ini or the folders present; returns
    // the force flag of the index walks.
    uint8_t ReadDeviceSettings();
    // Length text of entry n of list 1 (normal), 2 (event) or 4 (log); " " for anything else.
    std::string FormatRecLength(int list, int n) const;
    // A full copy of log entry i (an empty entry when i is out of range).
    CChannelLogEntry GetLogEntry(int i) const;

    // Hands a copy of normal (event) entry i to the reader and loads it: the reader's result
    // (1 done, 0 failed or cancelled); 0 for an index outside the list.
    int OpenNormalRecording(int i, CChannelRecordingReader& reader, QObject* progressWindow);
    int OpenEventRecording(int i, CChannelRecordingReader& reader, QObject* progressWindow);
    // Builds the reader's timeline from the logs whose flag byte is non-zero (one byte per log
    // entry; missing bytes count as 0). True when the timeline was built; *chosenCount is set only
    // when at least one log is chosen.
    bool CollectSelectedLogs(CChannelLogReader& reader, const std::vector<uint8_t>& flags, uint16_t* chosenCount,
                             QObject* progressWindow);

    std::string m_rootPath;
    uint16_t m_normalCount = 0;
    uint16_t m_eventCount = 0;
    uint16_t m_logCount = 0;
    int32_t m_deviceCode = 13;
    uint32_t m_deviceFlags = 0x545;
    uint8_t m_extraCameraCount = 0;
    std::vector<CChannelListEntry> m_normalEntries;
    std::vector<CChannelListEntry> m_eventEntries;
    std::vector<CChannelLogEntry> m_logEntries;
    CRecorderSettings m_settings;
    uint8_t m_onCard = 0;
    bool m_listsAllocated = false;

    // Why a file of the medium gave no list entry. The store reports nothing to the user itself;
    // the shell may show these.
    enum class SkipReason : uint8_t {
        NotAFile,  // a folder, named pipe, device or dangling link named like a medium file
        NoIndex,   // a frame data file (.vdd) without its index file (.vdx)
        Uncounted, // a recording file that came after the files were counted
    };
    struct SkippedFile {
        std::string path;
        SkipReason reason = SkipReason::NotAFile;
    };
    std::vector<SkippedFile> m_skippedFiles; // of the last BuildLists
    // One line of English naming the file and the reason.
    static std::string DescribeSkippedFile(const SkippedFile& skipped);

private:
    // Gathers dir/*.ext sorted by path; 0 when done, else the cancel step result (2 or 4).
    int GatherFiles(const char* relativeDir, const char* extension, std::vector<std::string>* out);
    // Builds one recording list; fills the accepted .vdx paths and their name times.
    void BuildRecordingList(bool eventList, const std::vector<std::string>& vddPaths, uint8_t force,
                            uint16_t capacity, std::vector<CChannelListEntry>* entries,
                            std::vector<std::string>* acceptedPaths, std::vector<CTime>* acceptedTimes);
};
