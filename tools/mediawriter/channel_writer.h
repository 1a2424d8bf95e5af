#pragma once
// Channel-folder cards for tests: CH1 (and CH2) with normal and event recordings as .vdx index and
// .vdd frame files (JPEG or MPEG-4 Part 2 pictures), their sound as .adx/.add, GPS log files and
// the recorder's config/set.ini. Everything is written byte by byte from the layouts, never with
// the readers' classes, and a record says what a reader must find on the card.
//
// Times: names and index entries carry local time, frame headers UTC; tests pin TZ.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mw {

enum class ChannelVideo { Jpeg, Mpeg4 };

// One event inside an event file: frames [firstFrame, firstFrame + frameCount) carry the recording
// state of an event and the trigger of `labelBit` (0x1, 0x2, 0x4, 0x8 or 0x200).
struct ChannelEvent {
    int firstFrame = 0;
    int frameCount = 1;
    uint16_t labelBit = 0x1;
};

// One .vdd/.vdx pair.
struct ChannelFileSpec {
    int frameCount = 15;
    std::vector<ChannelEvent> events;
    bool trailer = true;
    bool writeIndex = true; // false: the .vdd without its .vdx
};

// One recording: files written back to back, each later file named so that the list joins it to
// the one before (normal: its name one second after the previous last frame; event: equal to it).
struct ChannelRecordingSpec {
    bool event = false;
    int year = 2020, month = 1, day = 1, hour = 10, minute = 0, second = 0; // local, first frame
    int fps = 5;                       // frames per second of the headers (1: one entry a second)
    ChannelVideo video = ChannelVideo::Jpeg;
    int width = 320, height = 240;     // 320x240 size code 2, 720x240 3, 1280x960 5, else 1
    int gop = 5;                       // MPEG-4 key-frame interval
    bool gopAcrossFiles = false;       // one MPEG-4 stream cut into the files (else one per file)
    uint8_t version = 2;               // index version: 1 gives 66-byte entries
    std::vector<ChannelFileSpec> files{ChannelFileSpec{}};
    bool audio = false;                // .adx/.add beside each file
    std::string deviceId = "DEVICE0001";
    std::string cardId = "SDCARD0001";
    int16_t mountAngle = 0;            // stored as the trailer byte value (255 = -1 degree)
    int16_t zeroX = 0, zeroY = 0, zeroZ = 0;
    bool gps = true;
    double latitude = 3540.5, longitude = 13945.25; // ddmm.mmmm as stored
};

// One .log file with one sample a second.
struct ChannelLogSpec {
    int year = 2020, month = 1, day = 1, hour = 10, minute = 0, second = 0; // local, first sample
    int samples = 10;
    int mode = 1;                      // 1 normal recording, 2 event recording
    std::string text1 = "DEVICE0001", text2 = "SDCARD0001";
    int mountAngle = 0, zeroX = 0, zeroY = 0, zeroZ = 0;
    bool south = false, west = false;  // hemisphere letters of the GPS sentences
};

struct ChannelCardSpec {
    std::vector<ChannelRecordingSpec> recordings;
    std::vector<ChannelLogSpec> logs;
    int channels = 1;                  // 2 adds CH2 with the same recordings
    std::string setIni;                // written as config/set.ini (CRLF lines) when not empty
    bool audioFolders = true;          // audio/normal and audio/event
    bool logFolder = true;
    std::string channelFolder = "CH1"; // spelling of the first channel folder
};

// One frame as written (channel 1).
struct ChannelFrameRecord {
    int64_t time = 0;                  // instant of the frame: index entry (local) and header (UTC) name it
    uint8_t frameType = 1;             // 1 JPEG, 2 MPEG-4 key, 3 MPEG-4 delta
    int pictureIndex = 0;              // MakeTestPicture index of the frame (recording frame number)
    int fileIndex = 0;                 // file of the recording that holds it
    std::vector<uint8_t> stored;       // picture bytes of the .vdd block after the frame header
    int16_t accelX = 0, accelY = 0, accelZ = 0; // raw, milli-g
    uint16_t pulses = 0;
    uint8_t inputs = 0;
    uint8_t gpsSpeed = 0;              // km/h
    uint8_t state = 1;
};

// What the card holds, in the order a list shows it (recordings by path, logs by name time).
struct ChannelEntryRecord {
    int64_t startTime = 0;             // seconds since 1970 (instant of the first frame)
    int64_t endTime = 0;               // instant of the last frame of the last file
    int64_t duration = 0;
    uint32_t frameCount = 0;
    std::vector<std::string> basePaths; // .vdx paths without extension
    std::string label;                 // UTF-8 list label (event recordings)
    uint16_t labelBits = 0;
    uint8_t streamKind = 1;            // 1 JPEG, 3 MPEG-4
    uint8_t sizeCode = 0;
    std::string deviceId, cardId;
    std::vector<ChannelFrameRecord> frames;
    // Sound as stored, block by block in recording order (JPEG recordings: unsigned 8-bit PCM, one
    // block per frame; MPEG-4 recordings: A-law, one block per 0.1 s).
    std::vector<std::vector<uint8_t>> soundBlocks;
    // MPEG-4 recordings: the signed 16-bit samples that the A-law blocks code, in order.
    std::vector<int16_t> soundSource;
};

struct ChannelLogRecord {
    std::string path;
    int64_t firstTime = 0, lastTime = 0, duration = 0;
    uint32_t samples = 0;
    std::vector<std::string> recordings; // base paths covering at least one sample, in sample order
    std::string text1, text2;
};

struct ChannelCardRecord {
    std::vector<ChannelEntryRecord> normal, event;
    std::vector<ChannelLogRecord> logs;
    std::vector<std::string> normalFiles, eventFiles; // every .vdx path written, in path order
};

// Writes the card below root (created when missing). False with a reason on failure.
bool WriteChannelCard(const std::filesystem::path& root, const ChannelCardSpec& plan, ChannelCardRecord* record,
                      std::string* error);

// The NMEA checksum text (two upper-case hex digits) of a sentence between '$' and '*'.
std::string NmeaChecksum(const std::string& body);

// G.711 A-law byte of a signed 16-bit sample.
uint8_t LinearToALaw(int16_t sample);

} // namespace mw
