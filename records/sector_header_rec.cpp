#include "records/sector_header_rec.h"

#include "records/date_time.h"
#include "records/device_model.h"
#include "records/field_walk.h"

// ---- parameter sub-records ----

namespace {

// The interleaving of CSectorParamRec: runs of (half-words, bytes) in on-disk order.
struct ParamRun {
    int halfWords;
    int bytes;
};
constexpr ParamRun kParamRuns[] = {{1, 9}, {4, 2}, {4, 2}, {4, 2}, {4, 0}};

template <class Rec, class Visit>
void WalkStreamParams(Rec& r, Visit& v)
{
    int h = 0, b = 0;
    for (const ParamRun& run : kParamRuns) {
        for (int i = 0; i < run.halfWords; ++i)
            v(r.m_paramHalfWord[h++]);
        for (int i = 0; i < run.bytes; ++i)
            v(r.m_paramByte[b++]);
    }
}

// Both parameter sets are a run of bytes followed by a run of half-words.
template <class Set, class Visit>
void WalkParamSet(Set& s, Visit& v)
{
    for (auto& f : s.m_byte)
        v(f);
    for (auto& f : s.m_halfWord)
        v(f);
}

template <class Set>
size_t ParseParamSet(Set& s, const uint8_t* buffer, size_t bufferSize, size_t position)
{
    fieldwalk::Reader in(buffer, bufferSize, position);
    WalkParamSet(s, in);
    return in.in.Position();
}

template <class Set>
size_t ParseParamSetWithSum(Set& s, const uint8_t* buffer, size_t bufferSize, size_t position, uint16_t& sum)
{
    fieldwalk::SumReader in(buffer, bufferSize, position, sum);
    WalkParamSet(s, in);
    return in.in.Position();
}

template <class Set>
bool AddParamSetSum(const Set& s, uint16_t& sum)
{
    fieldwalk::Summer summer(sum);
    WalkParamSet(s, summer);
    return true;
}

template <class Set>
size_t SerializeParamSet(const Set& s, uint8_t* buffer, size_t bufferSize, size_t position)
{
    fieldwalk::Writer out(buffer, bufferSize, position);
    WalkParamSet(s, out);
    return out.out.Position();
}

} // namespace

size_t CSectorParamRec::Parse(const uint8_t* buffer, size_t bufferSize, size_t position)
{
    fieldwalk::Reader in(buffer, bufferSize, position);
    WalkStreamParams(*this, in);
    return in.in.Position();
}

size_t CSectorParamRec::Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const
{
    fieldwalk::Writer out(buffer, bufferSize, position);
    WalkStreamParams(*this, out);
    return out.out.Position();
}

size_t CParamSetARec::Parse(const uint8_t* buffer, size_t bufferSize, size_t position)
{
    return ParseParamSet(*this, buffer, bufferSize, position);
}

size_t CParamSetARec::ParseWithSum(const uint8_t* buffer, size_t bufferSize, size_t position, uint16_t& sum)
{
    return ParseParamSetWithSum(*this, buffer, bufferSize, position, sum);
}

bool CParamSetARec::AddByteSum(uint16_t& sum) const
{
    return AddParamSetSum(*this, sum);
}

size_t CParamSetARec::Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const
{
    return SerializeParamSet(*this, buffer, bufferSize, position);
}

size_t CParamSetBRec::Parse(const uint8_t* buffer, size_t bufferSize, size_t position)
{
    return ParseParamSet(*this, buffer, bufferSize, position);
}

size_t CParamSetBRec::ParseWithSum(const uint8_t* buffer, size_t bufferSize, size_t position, uint16_t& sum)
{
    return ParseParamSetWithSum(*this, buffer, bufferSize, position, sum);
}

bool CParamSetBRec::AddByteSum(uint16_t& sum) const
{
    return AddParamSetSum(*this, sum);
}

size_t CParamSetBRec::Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const
{
    return SerializeParamSet(*this, buffer, bufferSize, position);
}

// ---- sector header ----

namespace {

// The fields in on-disk order with the reserved runs; the one list serves parse and serialise.
template <class Rec, class Visit>
void WalkFields(Rec& r, Visit& v)
{
    v(r.m_tag);
    v(r.m_sequence);
    v(r.m_recordType);
    v.Record(r.m_position);
    v(r.m_keyFrameSector);
    v(r.m_headerWord1);
    v(r.m_headerWord2);
    v(r.m_headerWord3);
    v(r.m_headerWord4);
    v(r.m_headerWord5);
    v(r.m_eventNumber);
    v(r.m_headerByte1);
    v(r.m_headerHalfWord1);
    v(r.m_headerWord6);
    v(r.m_headerWord7);
    v(r.m_headerHalfWord2);
    v.Skip(31);
    v(r.m_timeOffset);
    v.Skip(10);
    v(r.m_gpsTime);
    v.Skip(4);
    v(r.m_areaNumber);
    v.Skip(8);
    v(r.m_carPulseType);
    v(r.m_pulseSpeedFlag);
    v(r.m_headerHalfWord3);
    v.Record(r.m_streamParam);
    v.Record(r.m_paramSetA);
    v.Record(r.m_paramSetB);
    v.Skip(64);
    v(r.m_headerDateTime);
    v.Skip(14);
    v(r.m_cameraKind);
    v(r.m_headerValue1);
    v(r.m_headerValue2);
    v(r.m_headerValue3);
    v(r.m_pictureSize);
    v(r.m_flagByte);
    v.Skip(1);
    v(r.m_blockLength);
    v(r.m_frameHeaderSector);
    v(r.m_closingHeaderSector);
    v(r.m_startMarkSector);
    v(r.m_soundSize);
    for (auto& link : r.m_backLink)
        v(link);
    v(r.m_blockNumber);
    v(r.m_lap);
    v(r.m_segmentSequence);
    v(r.m_headerByte2);
    v.Skip(1);
    v(r.m_headerWord8);
    v(r.m_headerWord9);
    v(r.m_headerLongWord);
    v(r.m_headerWord10);
    v.Skip(2);
    v(r.m_modelIndex);
    v(r.m_sequenceCopy);
}

} // namespace

bool CSectorHeaderRec::Parse(const uint8_t* buffer, size_t bufferSize)
{
    // Only the sector itself is ever looked at, whatever size the caller's buffer has.
    fieldwalk::Reader in(buffer, bufferSize < kSize ? bufferSize : kSize);
    WalkFields(*this, in);
    m_frameTime = m_position.m_frameDateTime.GetTime();
    return true;
}

size_t CSectorHeaderRec::Serialize(uint8_t* buffer, size_t bufferSize) const
{
    fieldwalk::Writer out(buffer, bufferSize < kSize ? bufferSize : kSize);
    WalkFields(*this, out);
    return out.out.Position();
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
