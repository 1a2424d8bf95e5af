#pragma once
// Records of a channel-folder recording: one .vdx index entry, one .vdd frame header and the .vdx
// trailer held in one record (a field that two layouts share is one member), with the probes and
// the index walk that the list building and the readers use.

#include "records/unit_type.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Frame type of an index entry (byte 29).
enum ChannelFrameType : uint8_t {
    CFT_JPEG = 1,
    CFT_MPEG4_KEY = 2,
    CFT_MPEG4_DELTA = 3,
    CFT_TYPE5 = 5,
    CFT_TYPE6 = 6,
};

// Picture kind of a recording, from the frame type of its first entry.
enum ChannelStreamKind : uint8_t {
    CSK_JPEG = 1,
    CSK_MPEG4_ALT = 2,
    CSK_MPEG4 = 3,
    CSK_UNKNOWN = 255,
};

constexpr uint32_t kIndexEntryMarker = 0xEE0000A1;
constexpr uint32_t kIndexTrailerMarker = 0xFF0000A0;
constexpr size_t kIndexTrailerSize = 92;
constexpr size_t kMaxIndexEntrySize = 69;
constexpr size_t kMaxFrameHeaderSize = 66;

uint8_t StreamKindForFrameType(uint8_t frameType);
// Frame-header size by frame type: 66 for the MPEG-4 types 2 and 3, else 65. Types 5 and 6 are
// read with the 65-byte layout everywhere (data offsets, size-code probe and header reads).
uint8_t FrameHeaderSizeForType(uint8_t frameType);
uint8_t FrameHeaderSizeForStreamKind(uint8_t streamKind);
// True when the first four of `size` bytes read 0xEE0000A1.
bool IsIndexEntryMarker(const uint8_t* bytes, size_t size);
// Label bits of an event trigger: (M << 8) | low, low = bits when non-zero, else 1 << (n - 1).
uint16_t TriggerLabelBits(uint8_t triggerByte, uint8_t triggerNumber, uint8_t triggerBits);
// ddmm.mmmm to decimal degrees; a value that is no finite number gives 0.
double NmeaToDegrees(double value);

class CFrameInfoRec {
public:
    CFrameInfoRec();
    CFrameInfoRec(const CFrameInfoRec& other);
    CFrameInfoRec& operator=(const CFrameInfoRec& other);
    ~CFrameInfoRec() = default;
    void CopyConstruct(const CFrameInfoRec& other) { *this = other; }

    // One entry of the current entry size; true when the bytes its version takes equal the entry
    // size. False (nothing changed) when fewer than the entry size of bytes are given.
    bool ParseIndexEntry(const uint8_t* bytes, size_t size);
    // One frame header of the current header size; false (nothing changed) when it is short.
    bool ParseFrameHeader(const uint8_t* bytes, size_t size);
    // The 92-byte trailer; false when it does not begin with the trailer marker or is short.
    bool ParseTrailer(const uint8_t* bytes, size_t size);
    bool ParseTrailerForced(const uint8_t* bytes, size_t size, uint8_t force);

    // Entry size, frame type, header size and the one-entry-per-second mark from the first entries.
    bool ProbeIndexFile(const std::string& vdxPath);
    // Size code of the first frame header of basePath + ".vdd" (case-insensitive extension).
    bool ProbeSizeCode(const std::string& basePath);
    // Walks the whole index: returns the .vdd offset of the last entry's block and stores the
    // number of entries; a trailer after the entries is parsed.
    uint64_t WalkIndexFile(const std::string& vdxPath, uint32_t* count);
    uint64_t WalkIndexFileForced(const std::string& vdxPath, uint32_t* count, uint8_t force);

    // Label bits of the entry or trailer trigger now held.
    uint16_t LabelBits() const { return TriggerLabelBits(TriggerByte(), m_triggerNumber, m_triggerBits); }
    uint8_t TriggerByte() const { return static_cast<uint8_t>(m_triggerWord & 0xFF); }

    // .vdx entry
    uint32_t m_indexMarker = kIndexEntryMarker;
    uint32_t m_entryValue5 = 0;
    uint32_t m_blockSize = 0;
    CDateTimeWM m_entryTime;
    uint8_t m_frameType = CFT_JPEG;
    uint16_t m_entryValue54 = 0;
    uint16_t m_triggerWord = 0;
    uint8_t m_entrySize = 69;
    uint16_t m_entriesPerSecond = 0;
    // .vdd frame header
    uint16_t m_startOfImage = 0xFFD8;
    uint16_t m_commentMarker = 0xFFFE;
    uint16_t m_commentLength = 0x003D;
    CDateTimeWF m_frameTime;
    uint16_t m_headerValue13 = 0;
    uint8_t m_sizeCode = 0;
    uint16_t m_headerValue20 = 3;
    uint16_t m_framesPerSecond = 0;
    uint16_t m_headerValue24 = 0;
    uint8_t m_headerValue26 = 0;
    uint8_t m_gpsSpeed = 0;
    uint8_t m_headerValue50 = 0;
    CGPSTime m_gpsTime;
    uint16_t m_endOfImage = 0xFFD9;
    // shared by entry, header and trailer
    uint8_t m_headerSize = 65;
    uint8_t m_version = 2;
    uint16_t m_speedPulses = 0;
    uint8_t m_recordingState = 1;
    uint8_t m_gpsValid = 0;
    double m_latitude = 0;
    double m_longitude = 0;
    int16_t m_value56 = 0;
    uint16_t m_value58 = 0;
    uint8_t m_extInputs = 0;
    uint8_t m_value61 = 0;
    int16_t m_accelX = 0, m_accelY = 0, m_accelZ = 0;
    uint8_t m_triggerNumber = 0;
    uint8_t m_value67 = 0;
    uint8_t m_triggerBits = 0;
    // .vdx trailer
    uint32_t m_trailerMarker = kIndexTrailerMarker;
    int16_t m_mountAngle = 0;
    int16_t m_zeroX = 0, m_zeroY = 0, m_zeroZ = 0;
    CUnitTypeString m_text1{30};
    CUnitTypeString m_text2{30};
    uint8_t m_trailerSize = 92;
    // derived
    double m_latitudeDeg = 0;
    double m_longitudeDeg = 0;
    int16_t m_calX = 0, m_calY = 0, m_calZ = 0;
    double m_mountCos = 1.0;
    double m_mountSin = 0.0;

private:
    void ComputeDerived();
    bool ParseTrailerWith(const uint8_t* bytes, size_t size, bool forcedRule, uint8_t force);
    uint64_t Walk(const std::string& vdxPath, uint32_t* count, bool forced, uint8_t force);
};

// One .adx entry (35 bytes) of the sound beside a recording.
constexpr uint32_t kAudioIndexMarker = 0xDD0000A2;
constexpr size_t kAudioIndexEntrySize = 35;

class CAudioIndexRec {
public:
    // True with the fields set when the 35 bytes begin with the audio index marker.
    bool ParseEntry(const uint8_t* bytes, size_t size);
    // Offset in the .add of the entry's sound data.
    uint64_t DataOffset() const { return static_cast<uint64_t>(m_blockOffset) + m_dataOffset; }

    uint32_t m_marker = kAudioIndexMarker;
    uint8_t m_value4 = 2;
    uint32_t m_blockOffset = 0;
    uint32_t m_dataSize = 0;
    uint8_t m_entrySize = 35;
    uint16_t m_startOfImage = 0xFFD8;
    uint16_t m_endOfImage = 0xFFD9;
    uint8_t m_dataOffset = 18;
    CDateTimeWM m_entryTime;
};
