#include "records/position_rec.h"

#include "records/datum.h"
#include "records/field_walk.h"

CPositionRec::CPositionRec() : m_sdCardId(24, 932), m_deviceId(10, 932) {}

namespace {

// The fields in on-disk order with the reserved bytes at 28, 57-58, 60 and 70; the one list
// serves parse and serialise.
template <class Rec, class Visit>
void WalkFields(Rec& r, Visit& v)
{
    v(r.m_pictureType);
    v(r.m_frameDateTime);
    v(r.m_channel);
    v(r.m_recorderDateTime);
    v(r.m_cameraNumber);
    v(r.m_resolutionCode);
    v(r.m_posHalfWord1);
    v(r.m_frameRateUnit);
    v(r.m_frameRate);
    v(r.m_posHalfWord2);
    v(r.m_posByte1);
    v(r.m_posByte2);
    v(r.m_posHalfWord3);
    v.Skip(1);
    v(r.m_statusWord);
    v(r.m_latitude);
    v(r.m_longitude);
    v(r.m_height);
    v(r.m_speed);
    v(r.m_posWord1);
    v(r.m_inputStatusLow);
    v(r.m_speedPulses);
    v(r.m_posByte3);
    v(r.m_inputStatusHigh);
    v(r.m_triggerSubCode);
    v(r.m_triggerFlags);
    v(r.m_inputTriggerFlags);
    v.Skip(2);
    v(r.m_posByte4);
    v.Skip(1);
    v(r.m_accelX);
    v(r.m_accelY);
    v(r.m_accelZ);
    v(r.m_triggerDetail1);
    v(r.m_triggerDetail2);
    v(r.m_triggerDetail3);
    v.Skip(1);
    v(r.m_posValue1);
    v(r.m_posValue2);
    v(r.m_angularRate);
    v(r.m_sdCardId);
    v(r.m_deviceId);
}

} // namespace

size_t CPositionRec::Parse(const uint8_t* buffer, size_t bufferSize, size_t position)
{
    fieldwalk::Reader in(buffer, bufferSize, position);
    WalkFields(*this, in);
    ConvertTokyoToWgs84(m_latitude.GetSigned(), m_longitude.GetSigned(), m_height.Get());
    m_speedKmh = m_speed.Get() * 0.036;
    return in.in.Position();
}

size_t CPositionRec::Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const
{
    fieldwalk::Writer out(buffer, bufferSize, position);
    WalkFields(*this, out);
    return out.out.Position();
}

CDateTimeWF CPositionRec::GetDateTime() const
{
    const unsigned rate = m_frameRate.Get();
    const uint8_t sub = rate ? static_cast<uint8_t>(m_frameDateTime.GetU8(6) % rate) : 0;
    CDateTimeWF dt(m_frameDateTime);
    for (size_t i = 0; i < 6; ++i)
        if (dt.GetU8(i) != 0)
            return dt;
    for (size_t i = 0; i < 6; ++i)
        dt.SetU8(m_recorderDateTime.GetU8(i), i);
    dt.SetU8(sub, 6);
    return dt;
}

bool CPositionRec::ConvertTokyoToWgs84(int32_t latitude, int32_t longitude, int16_t height)
{
    const Wgs84Position wgs = ConvertTokyoUnitsToWgs84(latitude, longitude, height);
    m_wgsLatitude = wgs.latitude;
    m_wgsLongitude = wgs.longitude;
    return true;
}
