#include "records/sector_header_rec.h"

#include "records/date_time.h"
#include "records/device_model.h"

// ---- parameter sub-records ----

namespace {

// The interleaving of CSectorParamRec: runs of (half-words, bytes) in on-disk order.
struct ParamRun {
    int halfWords;
    int bytes;
};
constexpr ParamRun kParamRuns[] = {{1, 9}, {4, 2}, {4, 2}, {4, 2}, {4, 0}};

} // namespace

size_t CSectorParamRec::Parse(const uint8_t* buffer, size_t bufferSize, size_t position)
{
    CRecordReader r(buffer, bufferSize, position);
    int h = 0, b = 0;
    for (const ParamRun& run : kParamRuns) {
        for (int i = 0; i < run.halfWords; ++i)
            r.Read(m_paramHalfWord[h++]);
        for (int i = 0; i < run.bytes; ++i)
            r.Read(m_paramByte[b++]);
    }
    return r.Position();
}

size_t CSectorParamRec::Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const
{
    CRecordWriter w(buffer, bufferSize, position);
    int h = 0, b = 0;
    for (const ParamRun& run : kParamRuns) {
        for (int i = 0; i < run.halfWords; ++i)
            w.Write(m_paramHalfWord[h++]);
        for (int i = 0; i < run.bytes; ++i)
            w.Write(m_paramByte[b++]);
    }
    return w.Position();
}

size_t CParamSetARec::Parse(const uint8_t* buffer, size_t bufferSize, size_t position)
{
    CRecordReader r(buffer, bufferSize, position);
    for (CUnitTypeByte& f : m_byte)
        r.Read(f);
    for (CUnitTypeUShort& f : m_halfWord)
        r.Read(f);
    return r.Position();
}

size_t CParamSetARec::ParseWithSum(const uint8_t* buffer, size_t bufferSize, size_t position, uint16_t& sum)
{
    size_t next = Parse(buffer, bufferSize, position);
    AddByteSum(sum);
    return next;
}

bool CParamSetARec::AddByteSum(uint16_t& sum) const
{
    for (const CUnitTypeByte& f : m_byte)
        f.AddByteSum(sum);
    for (const CUnitTypeUShort& f : m_halfWord)
        f.AddByteSum(sum);
    return true;
}

size_t CParamSetARec::Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const
{
    CRecordWriter w(buffer, bufferSize, position);
    for (const CUnitTypeByte& f : m_byte)
        w.Write(f);
    for (const CUnitTypeUShort& f : m_halfWord)
        w.Write(f);
    return w.Position();
}

size_t CParamSetBRec::Parse(const uint8_t* buffer, size_t bufferSize, size_t position)
{
    CRecordReader r(buffer, bufferSize, position);
    for (CUnitTypeByte& f : m_byte)
        r.Read(f);
    for (CUnitTypeUShort& f : m_halfWord)
        r.Read(f);
    return r.Position();
}

size_t CParamSetBRec::ParseWithSum(const uint8_t* buffer, size_t bufferSize, size_t position, uint16_t& sum)
{
    size_t next = Parse(buffer, bufferSize, position);
    AddByteSum(sum);
    return next;
}

bool CParamSetBRec::AddByteSum(uint16_t& sum) const
{
    for (const CUnitTypeByte& f : m_byte)
        f.AddByteSum(sum);
    for (const CUnitTypeUShort& f : m_halfWord)
        f.AddByteSum(sum);
    return true;
}

size_t CParamSetBRec::Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const
{
    CRecordWriter w(buffer, bufferSize, position);
    for (const CUnitTypeByte& f : m_byte)
        w.Write(f);
    for (const CUnitTypeUShort& f : m_halfWord)
        w.Write(f);
    return w.Position();
}

// ---- sector header ----

bool CSectorHeaderRec::Parse(const uint8_t* buffer, size_t bufferSize)
{
    // Only the sector itself is ever looked at, whatever size the caller's buffer has.
    if (bufferSize > kSize)
        bufferSize = kSize;
    CRecordReader r(buffer, bufferSize);
    r.Read(m_tag).Read(m_sequence).Read(m_recordType);
    r.SetPosition(m_position.Parse(buffer, bufferSize, r.Position()));
    r.Read(m_keyFrameSector).Read(m_headerWord1).Read(m_headerWord2).Read(m_headerWord3);
    r.Read(m_headerWord4).Read(m_headerWord5).Read(m_eventNumber).Read(m_headerByte1);
    r.Read(m_headerHalfWord1).Read(m_headerWord6).Read(m_headerWord7).Read(m_headerHalfWord2);
    r.Skip(31);
    r.Read(m_timeOffset);
    r.Skip(10);
    r.Read(m_gpsTime);
    r.Skip(4);
    r.Read(m_areaNumber);
    r.Skip(8);
    r.Read(m_carPulseType).Read(m_pulseSpeedFlag).Read(m_headerHalfWord3);
    r.SetPosition(m_streamParam.Parse(buffer, bufferSize, r.Position()));
    r.SetPosition(m_paramSetA.Parse(buffer, bufferSize, r.Position()));
    r.SetPosition(m_paramSetB.Parse(buffer, bufferSize, r.Position()));
    r.Skip(64);
    r.Read(m_headerDateTime);
    r.Skip(14);
    r.Read(m_cameraKind).Read(m_headerValue1).Read(m_headerValue2).Read(m_headerValue3);
    r.Read(m_pictureSize).Read(m_flagByte);
    r.Skip(1);
    r.Read(m_blockLength).Read(m_frameHeaderSector).Read(m_closingHeaderSector);
    r.Read(m_startMarkSector).Read(m_soundSize);
    for (CUnitTypeUInt& link : m_backLink)
        r.Read(link);
    r.Read(m_blockNumber).Read(m_lap).Read(m_segmentSequence).Read(m_headerByte2);
    r.Skip(1);
    r.Read(m_headerWord8).Read(m_headerWord9).Read(m_headerLongWord).Read(m_headerWord10);
    r.Skip(2);
    r.Read(m_modelIndex).Read(m_sequenceCopy);

    m_frameTime = m_position.m_frameDateTime.GetTime();
    return true;
}

size_t CSectorHeaderRec::Serialize(uint8_t* buffer, size_t bufferSize) const
{
    if (bufferSize > kSize)
        bufferSize = kSize;
    CRecordWriter w(buffer, bufferSize);
    w.Write(m_tag).Write(m_sequence).Write(m_recordType);
    w.SetPosition(m_position.Serialize(buffer, bufferSize, w.Position()));
    w.Write(m_keyFrameSector).Write(m_headerWord1).Write(m_headerWord2).Write(m_headerWord3);
    w.Write(m_headerWord4).Write(m_headerWord5).Write(m_eventNumber).Write(m_headerByte1);
    w.Write(m_headerHalfWord1).Write(m_headerWord6).Write(m_headerWord7).Write(m_headerHalfWord2);
    w.Skip(31);
    w.Write(m_timeOffset);
    w.Skip(10);
    w.Write(m_gpsTime);
    w.Skip(4);
    w.Write(m_areaNumber);
    w.Skip(8);
    w.Write(m_carPulseType).Write(m_pulseSpeedFlag).Write(m_headerHalfWord3);
    w.SetPosition(m_streamParam.Serialize(buffer, bufferSize, w.Position()));
    w.SetPosition(m_paramSetA.Serialize(buffer, bufferSize, w.Position()));
    w.SetPosition(m_paramSetB.Serialize(buffer, bufferSize, w.Position()));
    w.Skip(64);
    w.Write(m_headerDateTime);
    w.Skip(14);
    w.Write(m_cameraKind).Write(m_headerValue1).Write(m_headerValue2).Write(m_headerValue3);
    w.Write(m_pictureSize).Write(m_flagByte);
    w.Skip(1);
    w.Write(m_blockLength).Write(m_frameHeaderSector).Write(m_closingHeaderSector);
    w.Write(m_startMarkSector).Write(m_soundSize);
    for (const CUnitTypeUInt& link : m_backLink)
        w.Write(link);
    w.Write(m_blockNumber).Write(m_lap).Write(m_segmentSequence).Write(m_headerByte2);
    w.Skip(1);
    w.Write(m_headerWord8).Write(m_headerWord9).Write(m_headerLongWord).Write(m_headerWord10);
    w.Skip(2);
    w.Write(m_modelIndex).Write(m_sequenceCopy);
    return w.Position();
}

bool CSectorHeaderRec::IsValid() const
{
    return m_tag.Get() == BT_FRAME_HEADER && m_sequence.Get() == m_sequenceCopy.Get();
}

bool CSectorHeaderRec::IsValidClosing() const
{
    return m_tag.Get() == BT_CLOSING_HEADER && m_sequence.Get() == m_sequenceCopy.Get();
}

bool CSectorHeaderRec::IsValidFor(uint32_t lap, uint8_t channel) const
{
    return IsValid() && m_position.m_channel.Get() == channel && m_lap.Get() >= lap;
}

bool CSectorHeaderRec::IsValidClosingFor(uint32_t lap, uint8_t channel) const
{
    return IsValidClosing() && m_position.m_channel.Get() == channel && m_lap.Get() >= lap;
}

int CSectorHeaderRec::GetDeviceCode() const
{
    return StreamedModelIndexToDeviceCode(m_modelIndex.Get());
}

CTime CSectorHeaderRec::GetFrameTime(uint32_t areaNumber, int64_t offset) const
{
    if (AreaMatches(areaNumber))
        return AddTimeOffset(GetRecorderTime(), offset);
    return m_frameTime;
}

CTime CSectorHeaderRec::GetTimeWithOffset(uint32_t areaNumber, int64_t offset) const
{
    if (AreaMatches(areaNumber))
        return AddTimeOffset(GetRecorderTime(), offset);
    return GetRecorderTime();
}

CTime CSectorHeaderRec::GetTimeWithStoredOffset(uint32_t areaNumber) const
{
    if (AreaMatches(areaNumber))
        return AddTimeOffset(GetRecorderTime(), GetStoredOffset());
    return GetRecorderTime();
}

CTime CSectorHeaderRec::GetTimeWithStoredOffsetWF(uint32_t areaNumber) const
{
    if (AreaMatches(areaNumber))
        return AddTimeOffset(GetRecorderTime(), GetStoredOffset());
    return m_position.GetDateTime().GetTime();
}

bool CSectorHeaderRec::SetFrameTimeMember(uint32_t areaNumber)
{
    // Frames with a valid GPS position keep the time of their frame date-time.
    if ((m_position.m_statusWord.Get() & 1) == 0 && AreaMatches(areaNumber))
        m_frameTime = AddTimeOffset(GetRecorderTime(), GetStoredOffset());
    return true;
}

CTime CSectorHeaderRec::GetDateTimeWithOffset(uint32_t areaNumber) const
{
    const CTime t = m_headerDateTime.GetTime();
    if (AreaMatches(areaNumber))
        return AddTimeOffset(t, GetStoredOffset());
    return t;
}

CTime CSectorHeaderRec::GetRecordTime() const
{
    return m_position.GetDateTime().GetTime();
}
