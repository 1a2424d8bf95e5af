#include "channel/frame_info_rec.h"

#include "channel/medium_file.h"
#include "channel/medium_path.h"

#include <cmath>

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

uint32_t ReadMarker(const uint8_t* bytes, size_t size)
{
    CByteCursor c(bytes, size);
    return c.U32();
}

// Truncates toward zero and keeps the low 16 bits, as the recorder's signed fields do.
int16_t TruncToI16(double v)
{
    if (!std::isfinite(v))
        return 0;
    double t = std::trunc(v);
    if (t > 2147483647.0 || t < -2147483648.0)
        return 0;
    return static_cast<int16_t>(static_cast<int32_t>(t));
}

} // namespace

uint8_t StreamKindForFrameType(uint8_t frameType)
{
    switch (frameType)
    {
    case CFT_JPEG: return CSK_JPEG;
    case CFT_MPEG4_KEY:
    case CFT_MPEG4_DELTA: return CSK_MPEG4;
    case CFT_TYPE5:
    case CFT_TYPE6: return CSK_MPEG4_ALT;
    default: return CSK_UNKNOWN;
    }
}

uint8_t FrameHeaderSizeForType(uint8_t frameType)
{
    return (frameType == CFT_MPEG4_KEY || frameType == CFT_MPEG4_DELTA) ? 66 : 65;
}

uint8_t FrameHeaderSizeForStreamKind(uint8_t streamKind)
{
    return streamKind == CSK_MPEG4 ? 66 : 65;
}

bool IsIndexEntryMarker(const uint8_t* bytes, size_t size)
{
    return size >= 4 && ReadMarker(bytes, size) == kIndexEntryMarker;
}

uint16_t TriggerLabelBits(uint8_t triggerByte, uint8_t triggerNumber, uint8_t triggerBits)
{
    uint16_t low = 0;
    if (triggerBits != 0)
        low = triggerBits;
    else if (triggerNumber != 0)
        // A number above 16 names no bit of the 16-bit label word.
        low = triggerNumber <= 16 ? static_cast<uint16_t>(1u << (triggerNumber - 1)) : 0;
    return static_cast<uint16_t>((triggerByte << 8) | low);
}

double NmeaToDegrees(double value)
{
    if (!std::isfinite(value))
        return 0;
    // South and west may be stored as negative values; convert the magnitude and keep the sign,
    // since flooring a negative value would take the minutes from the wrong side.
    if (value < 0)
        return -NmeaToDegrees(-value);
    const double t = value * 0.01;
    const double d = std::floor(t);
    return d + (t - d) / 0.6;
}

CFrameInfoRec::CFrameInfoRec() = default;

CFrameInfoRec::CFrameInfoRec(const CFrameInfoRec& other)
{
    *this = other;
    m_calX = m_calY = m_calZ = 0;
}

CFrameInfoRec& CFrameInfoRec::operator=(const CFrameInfoRec& other)
{
    if (this == &other)
        return *this;
    const int16_t calX = m_calX, calY = m_calY, calZ = m_calZ;
    m_indexMarker = other.m_indexMarker;
    m_entryValue5 = other.m_entryValue5;
    m_blockSize = other.m_blockSize;
    m_entryTime = other.m_entryTime;
    m_frameType = other.m_frameType;
    m_entryValue54 = other.m_entryValue54;
    m_triggerWord = other.m_triggerWord;
    m_entrySize = other.m_entrySize;
    m_entriesPerSecond = other.m_entriesPerSecond;
    m_startOfImage = other.m_startOfImage;
    m_commentMarker = other.m_commentMarker;
    m_commentLength = other.m_commentLength;
    m_frameTime = other.m_frameTime;
    m_headerValue13 = other.m_headerValue13;
    m_sizeCode = other.m_sizeCode;
    m_headerValue20 = other.m_headerValue20;
    m_framesPerSecond = other.m_framesPerSecond;
    m_headerValue24 = other.m_headerValue24;
    m_headerValue26 = other.m_headerValue26;
    m_gpsSpeed = other.m_gpsSpeed;
    m_headerValue50 = other.m_headerValue50;
    m_gpsTime = other.m_gpsTime;
    m_endOfImage = other.m_endOfImage;
    m_headerSize = other.m_headerSize;
    m_version = other.m_version;
    m_speedPulses = other.m_speedPulses;
    m_recordingState = other.m_recordingState;
    m_gpsValid = other.m_gpsValid;
    m_latitude = other.m_latitude;
    m_longitude = other.m_longitude;
    m_value56 = other.m_value56;
    m_value58 = other.m_value58;
    m_extInputs = other.m_extInputs;
    m_value61 = other.m_value61;
    m_accelX = other.m_accelX;
    m_accelY = other.m_accelY;
    m_accelZ = other.m_accelZ;
    m_triggerNumber = other.m_triggerNumber;
    m_value67 = other.m_value67;
    m_triggerBits = other.m_triggerBits;
    m_trailerMarker = other.m_trailerMarker;
    m_mountAngle = other.m_mountAngle;
    m_zeroX = other.m_zeroX;
    m_zeroY = other.m_zeroY;
    m_zeroZ = other.m_zeroZ;
    m_text1 = other.m_text1;
    m_text2 = other.m_text2;
    m_trailerSize = other.m_trailerSize;
    m_latitudeDeg = other.m_latitudeDeg;
    m_longitudeDeg = other.m_longitudeDeg;
    m_mountCos = other.m_mountCos;
    m_mountSin = other.m_mountSin;
    // The calibrated values belong to the last parse of this record; the next parse recomputes them.
    m_calX = calX;
    m_calY = calY;
    m_calZ = calZ;
    return *this;
}

void CFrameInfoRec::ComputeDerived()
{
    if (m_gpsValid != 0)
    {
        m_latitudeDeg = NmeaToDegrees(m_latitude);
        m_longitudeDeg = NmeaToDegrees(m_longitude);
    }
    else
    {
        m_latitudeDeg = 0;
        m_longitudeDeg = 0;
    }
    if (m_zeroX != 0 || m_zeroZ != 0)
    {
        const double dx = static_cast<double>(m_accelX) - m_zeroX;
        const double dz = static_cast<double>(m_accelZ) - m_zeroZ;
        m_calX = TruncToI16(dx * m_mountCos - dz * m_mountSin);
        m_calZ = static_cast<int16_t>(TruncToI16(dx * m_mountSin + dz * m_mountCos) + 1000);
    }
    else
    {
        m_calX = m_accelX;
        m_calZ = m_accelZ;
    }
    m_calY = static_cast<int16_t>(m_accelY - m_zeroY);
}

bool CFrameInfoRec::ParseIndexEntry(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size < m_entrySize)
        return false;
    CByteCursor c(bytes, size);
    m_indexMarker = c.U32();
    m_version = c.U8();
    m_entryValue5 = c.U32();
    m_blockSize = c.U32();
    uint8_t time[16];
    c.Bytes(time, sizeof time);
    m_entryTime.SetBytes(time, sizeof time);
    m_frameType = c.U8();
    m_recordingState = c.U8();
    m_accelX = c.I16();
    m_accelY = c.I16();
    m_accelZ = c.I16();
    m_gpsValid = c.U8();
    m_latitude = c.F64();
    m_longitude = c.F64();
    m_entryValue54 = c.U16();
    m_value56 = c.I16();
    m_value58 = c.U16();
    m_extInputs = c.U8();
    m_value61 = c.U8();
    m_triggerWord = c.U16();
    m_speedPulses = c.U16();
    if (m_version == 2 && m_entrySize >= 69)
    {
        m_triggerNumber = c.U8();
        m_value67 = c.U8();
        m_triggerBits = c.U8();
    }
    else
    {
        // Version 2 in an index of 66-byte entries still counts its three bytes, which are not there.
        if (m_version == 2)
            c.Skip(3);
        m_triggerNumber = 0;
        m_value67 = 0;
        m_triggerBits = 0;
    }
    ComputeDerived();
    return c.Position() == m_entrySize;
}

bool CFrameInfoRec::ParseFrameHeader(const uint8_t* bytes, size_t size)
{
    const bool padded = m_headerSize == 66;
    const size_t layout = padded ? 66 : 65;
    if (bytes == nullptr || size < layout)
        return false;
    CByteCursor c(bytes, size);
    m_startOfImage = c.U16BigEndian();
    m_commentMarker = c.U16BigEndian();
    m_commentLength = c.U16BigEndian();
    uint8_t time[7];
    c.Bytes(time, sizeof time);
    m_frameTime.SetBytes(time, sizeof time);
    if (padded)
        c.Skip(1);
    m_headerValue13 = c.U16();
    m_speedPulses = c.U16();
    m_recordingState = c.U8();
    m_gpsValid = c.U8();
    m_sizeCode = c.U8();
    m_headerValue20 = c.U16();
    m_framesPerSecond = c.U16();
    m_headerValue24 = c.U16();
    m_headerValue26 = c.U8();
    m_latitude = c.F64();
    m_longitude = c.F64();
    m_value56 = c.I16();
    m_gpsSpeed = c.U8();
    m_value58 = c.U16();
    m_extInputs = c.U8();
    m_value61 = c.U8();
    m_headerValue50 = c.U8();
    m_accelX = c.I16();
    m_accelY = c.I16();
    m_accelZ = c.I16();
    c.Skip(1);
    uint8_t gps[7];
    c.Bytes(gps, sizeof gps);
    m_gpsTime.SetBytes(gps, sizeof gps);
    if (m_entriesPerSecond == 0)
        m_entriesPerSecond = m_framesPerSecond;
    ComputeDerived();
    return c.Position() == m_headerSize;
}

bool CFrameInfoRec::ParseTrailerWith(const uint8_t* bytes, size_t size, bool forcedRule, uint8_t force)
{
    if (bytes == nullptr || size < kIndexTrailerSize)
        return false;
    const uint32_t marker = ReadMarker(bytes, size);
    m_trailerMarker = marker;
    if (marker != kIndexTrailerMarker)
        return false;
    CByteCursor c(bytes, size, 14);
    int16_t angle = c.I16();
    m_zeroX = c.I16();
    m_zeroY = c.I16();
    m_zeroZ = c.I16();
    c.Skip(4);
    uint8_t text[30];
    c.Bytes(text, sizeof text);
    m_text1.Assign(text, sizeof text);
    bool keep = false;
    for (size_t i = 0; i < (forcedRule ? 10u : 30u); ++i)
        keep = keep || text[i] != 0;
    if (forcedRule && force == 1)
        keep = true;
    c.Bytes(text, sizeof text);
    m_text2.Assign(text, sizeof text);
    m_triggerNumber = c.U8();
    m_value67 = c.U8();
    m_triggerBits = c.U8();
    if (keep)
    {
        if (angle > 45)
            angle = static_cast<int16_t>(angle - 256);
        m_mountAngle = angle;
        m_mountCos = std::cos(angle * kDegreesToRadians);
        m_mountSin = std::sin(angle * kDegreesToRadians);
    }
    else
    {
        m_mountAngle = 0;
        m_zeroX = m_zeroY = m_zeroZ = 0;
    }
    return true;
}

bool CFrameInfoRec::ParseTrailer(const uint8_t* bytes, size_t size)
{
    return ParseTrailerWith(bytes, size, false, 0);
}

bool CFrameInfoRec::ParseTrailerForced(const uint8_t* bytes, size_t size, uint8_t force)
{
    return ParseTrailerWith(bytes, size, true, force);
}

bool CFrameInfoRec::ProbeIndexFile(const std::string& vdxPath)
{
    CMediumFile file;
    if (!file.Open(vdxPath))
        return false;
    uint8_t b = 0;
    m_version = file.ReadAt(4, &b, 1) == 1 ? b : 0;
    m_entrySize = m_version == 1 ? 66 : 69;
    b = 0;
    m_frameType = file.ReadAt(29, &b, 1) == 1 ? b : 0;
    m_headerSize = FrameHeaderSizeForType(m_frameType);
    uint8_t s[3];
    bool allThere = true;
    for (int i = 0; i < 3; ++i)
        allThere = allThere && file.ReadAt(static_cast<uint64_t>(i) * m_entrySize + 25, &s[i], 1) == 1;
    if (allThere && s[1] == s[0] + 1 && s[2] == s[1] + 1)
        m_entriesPerSecond = 1;
    return true;
}

bool CFrameInfoRec::ProbeSizeCode(const std::string& basePath)
{
    std::string vdd;
    if (!FindSiblingWithExtension(basePath + ".vdx", ".vdd", &vdd))
        return false;
    CMediumFile file;
    if (!file.Open(vdd))
        return false;
    uint8_t b = 0;
    const uint64_t at = (m_frameType == CFT_MPEG4_KEY || m_frameType == CFT_MPEG4_DELTA) ? 20 : 19;
    if (file.ReadAt(at, &b, 1) != 1 || b < 2 || b > 5)
        return false;
    m_sizeCode = b;
    return true;
}

uint64_t CFrameInfoRec::Walk(const std::string& vdxPath, uint32_t* count, bool forced, uint8_t force)
{
    uint32_t n = 0;
    uint64_t sum = 0;
    uint32_t lastBlock = 0;
    CMediumFile file;
    if (file.Open(vdxPath))
    {
        const size_t entrySize = m_entrySize >= 4 && m_entrySize <= kMaxIndexEntrySize ? m_entrySize : kMaxIndexEntrySize;
        uint8_t chunk[kMaxIndexEntrySize];
        uint64_t pos = 0;
        size_t got = file.ReadAt(pos, chunk, entrySize);
        pos += got;
        // A chunk shorter than an entry is no entry, even when it begins with the marker.
        while (got == entrySize && IsIndexEntryMarker(chunk, got))
        {
            ParseIndexEntry(chunk, got);
            lastBlock = m_blockSize;
            got = file.ReadAt(pos, chunk, entrySize);
            pos += got;
            ++n;
            sum += lastBlock;
        }
        pos = pos >= entrySize ? pos - entrySize : 0;
        uint8_t trailer[kIndexTrailerSize];
        const size_t t = file.ReadAt(pos, trailer, sizeof trailer);
        if (forced)
            ParseTrailerForced(trailer, t, force);
        else
            ParseTrailer(trailer, t);
    }
    if (count)
        *count = n;
    return sum - lastBlock;
}

uint64_t CFrameInfoRec::WalkIndexFile(const std::string& vdxPath, uint32_t* count)
{
    return Walk(vdxPath, count, false, 0);
}

uint64_t CFrameInfoRec::WalkIndexFileForced(const std::string& vdxPath, uint32_t* count, uint8_t force)
{
    return Walk(vdxPath, count, true, force);
}

bool CAudioIndexRec::ParseEntry(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size < kAudioIndexEntrySize || ReadMarker(bytes, size) != kAudioIndexMarker)
        return false;
    CByteCursor c(bytes, size);
    m_marker = c.U32();
    m_value4 = c.U8();
    m_blockOffset = c.U32();
    m_dataSize = c.U32();
    uint8_t time[16];
    c.Bytes(time, sizeof time);
    m_entryTime.SetBytes(time, sizeof time);
    return true;
}
