#include "records/log_rec.h"

#include "records/date_time.h"
#include "records/datum.h"
#include "records/device_model.h"
#include "records/field_walk.h"

#include <algorithm>
#include <cstdint>

namespace {

template <class Rec, class Visit>
void WalkLogRecord(Rec& r, Visit& v)
{
    v(r.m_head);
    v(r.m_f004);
    v(r.m_f005);
    v(r.m_picture1Number);
    v(r.m_picture1Sector);
    v(r.m_picture1DateTime);
    v(r.m_f020);
    v(r.m_f021);
    v(r.m_picture2Number);
    v(r.m_picture2Sector);
    v(r.m_picture2DateTime);
    v(r.m_f036);
    v(r.m_gpsState);
    v(r.m_gpsTime);
    v(r.m_latitude);
    v(r.m_longitude);
    v(r.m_speed);
    v(r.m_heading);
    v(r.m_height);
    v(r.m_f066);
    v(r.m_f070);
    v(r.m_f071);
    for (auto& s : r.m_satellites) {
        v(s.m_value1);
        v(s.m_value2);
        v(s.m_value3);
        v(s.m_value4);
        v.Skip(1);
    }
    v.Skip(10);
    v(r.m_sdCardId);
    v(r.m_deviceId);
    v.Skip(1);
    v(r.m_inputHigh);
    v(r.m_trigger0);
    v(r.m_trigger1);
    v(r.m_inputLow);
    v(r.m_pulseCount);
    v(r.m_f171);
    v(r.m_accelX);
    v(r.m_accelY);
    v(r.m_accelZ);
    for (auto& link : r.m_backLink)
        v(link);
    v(r.m_lap);
    v(r.m_recordNumber);
    v(r.m_storedSector);
    v(r.m_channel);
    v(r.m_deviceDateTime);
    v(r.m_f218);
    v(r.m_f220);
    v(r.m_angularRate);
    v(r.m_f224);
    v(r.m_f226);
    v(r.m_f228);
    v.Skip(2);
    v(r.m_f232);
    v(r.m_f236);
    v.Skip(1);
    v(r.m_trigger2);
    v.Skip(10);
    v(r.m_tail);
}

template <class Rec, class Visit>
void WalkSampleBlock(Rec& r, Visit& v)
{
    v(r.m_head);
    v(r.m_f004);
    v(r.m_f005);
    v(r.m_link1Value);
    v(r.m_link1Number);
    v(r.m_link1DateTime);
    v(r.m_f020);
    v(r.m_f021);
    v(r.m_link2Value);
    v(r.m_link2Number);
    v(r.m_link2DateTime);
    v(r.m_f036);
    v(r.m_f040);
    v(r.m_f044);
    v(r.m_f048);
    v.Skip(64);
    v(r.m_areaNumber);
    v(r.m_timeOffset);
    v.Skip(6);
    v(r.m_f130);
    v(r.m_f134);
    v(r.m_f136);
    v(r.m_rateUnit);
    v(r.m_rateMinus1);
    v.Skip(32);
    v(r.m_carPulseType);
    v(r.m_pulseSpeedFlag);
    v.Skip(24);
    v(r.m_lap);
    v(r.m_recordNumber);
    v(r.m_f206);
    v(r.m_channel);
    v(r.m_deviceDateTime);
    v.Skip(4);
    v(r.m_f222);
    v(r.m_f223);
    v.Skip(3);
    v(r.m_f228);
    v(r.m_f232);
    v(r.m_f236);
    v(r.m_f240);
    v.Skip(7);
    v(r.m_modelIndex);
    v(r.m_tail);
}

template <class Rec, class Visit>
void WalkLinkRecord(Rec& r, Visit& v)
{
    v(r.m_head);
    v(r.m_lap);
    v(r.m_lastRecordNumber);
    v(r.m_f012);
    v(r.m_f016);
    v(r.m_f018);
    v.Skip(229);
    v(r.m_f248);
    v(r.m_tail);
}

} // namespace

// ---- CLogRec ----

bool CLogRec::Parse(const uint8_t* half, uint32_t readSector, size_t bufferSize)
{
    fieldwalk::Reader in(half, bufferSize < kSize ? bufferSize : kSize);
    WalkLogRecord(*this, in);

    if (!HeadTail(BT_LOG_RECORD, BT_LOG_END) && !HeadTail(BT_LOG_RECORD2, BT_LOG_END)) {
        m_valid = 0;
        return false;
    }
    m_valid = 1;
    m_readSector = readSector;
    ConvertTokyoToWgs84(m_latitude.GetSigned(), m_longitude.GetSigned(), m_height.GetSigned());
    m_speedKmh = m_speed.Get() * 0.036;
    m_headingDeg = m_heading.Get() * 0.00001;
    m_recordTime = m_gpsTime.GetTime();
    if (m_recordTime == 0)
        m_recordTime = m_deviceDateTime.GetTime();
    return true;
}

size_t CLogRec::Serialize(uint8_t* buffer, size_t bufferSize) const
{
    fieldwalk::Writer out(buffer, bufferSize < kSize ? bufferSize : kSize);
    WalkLogRecord(*this, out);
    return out.out.Position();
}

bool CLogRec::Clear()
{
    fieldwalk::Clearer c;
    WalkLogRecord(*this, c);
    m_readSector = LOG_NO_SECTOR;
    m_valid = 0;
    return true;
}

bool CLogRec::IsContinuationRecord() const
{
    return HeadTail(BT_LOG_RECORD2, BT_LOG_END);
}

bool CLogRec::IsRecordInPlace() const
{
    return HeadTail(BT_LOG_RECORD, BT_LOG_END) && m_storedSector.Get() == m_readSector;
}

bool CLogRec::IsRecordRelocated() const
{
    if (!HeadTail(BT_LOG_RECORD, BT_LOG_END))
        return false;
    const uint32_t stored = m_storedSector.Get();
    const uint32_t link1 = m_backLink[0].Get();
    return stored != m_readSector || (link1 != 0 && link1 == m_readSector && m_readSector == stored);
}

bool CLogRec::IsLogRecord() const
{
    return IsContinuationRecord() || IsRecordInPlace() || IsRecordRelocated();
}

bool CLogRec::IsLogBlock() const
{
    return IsLogRecord() || HeadTail(BT_LOG_LINK, BT_LOG_LINK_END) ||
           HeadTail(BT_LOG_SAMPLE, BT_LOG_SAMPLE_END);
}

bool CLogRec::IsLogRecordFor(uint32_t lap, uint8_t channel) const
{
    return (HeadTail(BT_LOG_RECORD, BT_LOG_END) || HeadTail(BT_LOG_RECORD2, BT_LOG_END)) &&
           m_lap.Get() >= lap && m_channel.Get() == channel;
}

bool CLogRec::IsSampleBlockFor(uint32_t lap, uint8_t channel) const
{
    return HeadTail(BT_LOG_SAMPLE, BT_LOG_SAMPLE_END) && m_lap.Get() >= lap &&
           m_channel.Get() == channel;
}

int16_t CLogRec::AccelMilliG(int axis) const
{
    const CUnitTypeShort* fields[3] = {&m_accelX, &m_accelY, &m_accelZ};
    if (axis < 0 || axis > 2)
        return 0;
    const int32_t milliG = int32_t(fields[axis]->Get()) * 10;
    return static_cast<int16_t>(std::clamp<int32_t>(milliG, INT16_MIN, INT16_MAX));
}

CTime CLogRec::GetTimePlusOffset(int64_t offset) const
{
    return AddTimeOffset(m_deviceDateTime.GetTime(), offset);
}

CTime CLogRec::GetTimePlusOffsetUnchecked(int64_t offset) const
{
    const CTime t = m_deviceDateTime.GetTime();
    if (t == 0)
        return 0; // a refused date stays "no time" rather than becoming the offset itself
    return t + offset;
}

bool CLogRec::ConvertTokyoToWgs84(int32_t latitude, int32_t longitude, int32_t height)
{
    const Wgs84Position wgs = ConvertTokyoUnitsToWgs84(latitude, longitude, height);
    m_wgsLatitude = wgs.latitude;
    m_wgsLongitude = wgs.longitude;
    m_wgsHeight = wgs.height;
    return true;
}

// ---- CLogSampleRec ----

bool CLogSampleRec::Parse(const uint8_t* half, size_t bufferSize)
{
    fieldwalk::Reader in(half, bufferSize < kSize ? bufferSize : kSize);
    WalkSampleBlock(*this, in);
    return true;
}

size_t CLogSampleRec::Serialize(uint8_t* buffer, size_t bufferSize) const
{
    fieldwalk::Writer out(buffer, bufferSize < kSize ? bufferSize : kSize);
    WalkSampleBlock(*this, out);
    return out.out.Position();
}

bool CLogSampleRec::IsSampleFor(uint32_t recordNumber, uint8_t channel) const
{
    return m_head.Get() == BT_LOG_SAMPLE && m_tail.Get() == BT_LOG_SAMPLE_END &&
           m_recordNumber.Get() == recordNumber && m_channel.Get() == channel;
}

int CLogSampleRec::GetDeviceCode() const
{
    return StreamedModelIndexToDeviceCode(m_modelIndex.Get());
}

// ---- CLogLinkRec ----

bool CLogLinkRec::Parse(const uint8_t* half, size_t bufferSize)
{
    fieldwalk::Reader in(half, bufferSize < kSize ? bufferSize : kSize);
    WalkLinkRecord(*this, in);
    return true;
}

size_t CLogLinkRec::Serialize(uint8_t* buffer, size_t bufferSize) const
{
    fieldwalk::Writer out(buffer, bufferSize < kSize ? bufferSize : kSize);
    WalkLinkRecord(*this, out);
    return out.out.Position();
}
