#include "records/position_rec.h"

#include <cmath>

CPositionRec::CPositionRec() : m_sdCardId(24, 932), m_deviceId(10, 932) {}

size_t CPositionRec::Parse(const uint8_t* buffer, size_t bufferSize, size_t position)
{
    CRecordReader r(buffer, bufferSize, position);
    r.Read(m_pictureType).Read(m_frameDateTime).Read(m_channel).Read(m_recorderDateTime);
    r.Read(m_cameraNumber).Read(m_resolutionCode).Read(m_posHalfWord1).Read(m_frameRateUnit);
    r.Read(m_frameRate).Read(m_posHalfWord2).Read(m_posByte1).Read(m_posByte2).Read(m_posHalfWord3);
    r.Skip(1);
    r.Read(m_statusWord).Read(m_latitude).Read(m_longitude).Read(m_height).Read(m_speed);
    r.Read(m_posWord1).Read(m_inputStatusLow).Read(m_speedPulses).Read(m_posByte3);
    r.Read(m_inputStatusHigh).Read(m_triggerSubCode).Read(m_triggerFlags).Read(m_inputTriggerFlags);
    r.Skip(2);
    r.Read(m_posByte4);
    r.Skip(1);
    r.Read(m_accelX).Read(m_accelY).Read(m_accelZ);
    r.Read(m_triggerDetail1).Read(m_triggerDetail2).Read(m_triggerDetail3);
    r.Skip(1);
    r.Read(m_posValue1).Read(m_posValue2).Read(m_angularRate).Read(m_sdCardId).Read(m_deviceId);

    ConvertTokyoToWgs84(m_latitude.GetSigned(), m_longitude.GetSigned(), m_height.Get());
    m_speedKmh = m_speed.Get() * 0.036;
    return r.Position();
}

size_t CPositionRec::Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const
{
    CRecordWriter w(buffer, bufferSize, position);
    w.Write(m_pictureType).Write(m_frameDateTime).Write(m_channel).Write(m_recorderDateTime);
    w.Write(m_cameraNumber).Write(m_resolutionCode).Write(m_posHalfWord1).Write(m_frameRateUnit);
    w.Write(m_frameRate).Write(m_posHalfWord2).Write(m_posByte1).Write(m_posByte2).Write(m_posHalfWord3);
    w.Skip(1);
    w.Write(m_statusWord).Write(m_latitude).Write(m_longitude).Write(m_height).Write(m_speed);
    w.Write(m_posWord1).Write(m_inputStatusLow).Write(m_speedPulses).Write(m_posByte3);
    w.Write(m_inputStatusHigh).Write(m_triggerSubCode).Write(m_triggerFlags).Write(m_inputTriggerFlags);
    w.Skip(2);
    w.Write(m_posByte4);
    w.Skip(1);
    w.Write(m_accelX).Write(m_accelY).Write(m_accelZ);
    w.Write(m_triggerDetail1).Write(m_triggerDetail2).Write(m_triggerDetail3);
    w.Skip(1);
    w.Write(m_posValue1).Write(m_posValue2).Write(m_angularRate).Write(m_sdCardId).Write(m_deviceId);
    return w.Position();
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
    constexpr double kDegToRad = 0.017453292519943295;
    constexpr double kRadToDeg = 57.29577951308232;

    const double phi = latitude / 600000.0 * kDegToRad;
    const double lambda = longitude / 600000.0 * kDegToRad;
    const double h = height * 0.001;

    // Bessel 1841 ellipsoid of the Tokyo datum.
    const double a = 6377397.155;
    const double b = 6356078.962818188;
    const double e2 = (a * a - b * b) / (a * a);
    const double sinPhi = std::sin(phi);
    const double n = a / std::sqrt(1.0 - e2 * sinPhi * sinPhi);

    // Geocentric coordinates, shifted to the WGS-84 centre.
    const double x = (n + h) * std::cos(phi) * std::cos(lambda) - 147.0;
    const double y = (n + h) * std::cos(phi) * std::sin(lambda) + 506.0;
    const double z = (n * (1.0 - e2) + h) * sinPhi + 687.0;

    // Back to geodetic coordinates on WGS-84 (Bowring).
    const double A = 6378137.0;
    const double B = 6356752.314245179;
    const double E2 = (A * A - B * B) / (A * A);
    const double E2p = (A * A - B * B) / (B * B);
    const double p = std::sqrt(x * x + y * y);
    const double theta = std::atan2(z * A, p * B);
    const double s = std::sin(theta);
    const double c = std::cos(theta);

    m_wgsLatitude = latitude == 0 ? 0.0 : std::atan2(z + E2p * B * s * s * s, p - E2 * A * c * c * c) * kRadToDeg;
    // The quadrant comes from both signs, so western and eastern hemispheres alike come out in
    // (-180, 180].
    m_wgsLongitude = longitude == 0 ? 0.0 : std::atan2(y, x) * kRadToDeg;
    return true;
}
