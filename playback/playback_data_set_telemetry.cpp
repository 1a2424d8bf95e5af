// The telemetry of the current frame: reading it from the component of the recording's format,
// the speed and pulse-speed arithmetic, the value texts the painting code draws, the map's
// moved test and the log recordings' clock texts.

#include "playback/playback_data_set.h"

#include "platform/codepage.h"
#include "playback/playback_data_set_util.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr double kKnotsPerKmh = 0.539956803;
constexpr float kPulseFactor = 5.65149f;
constexpr double kKmhPerKnot = 1.852;

// Texts of the painting code, kept in code page 932 like every other text of the data set.
struct TelemetryTexts {
    std::string degree = Utf8ToCp932("°");
    std::string noHeading = Utf8ToCp932("[―]");
    std::string compass[8] = {Utf8ToCp932("[北]"), Utf8ToCp932("[北東]"), Utf8ToCp932("[東]"),
                              Utf8ToCp932("[南東]"), Utf8ToCp932("[南]"), Utf8ToCp932("[南西]"),
                              Utf8ToCp932("[西]"), Utf8ToCp932("[北西]")};
};

const TelemetryTexts& Texts()
{
    static const TelemetryTexts texts;
    return texts;
}

// The low 16 bits of a truncated value; values a recorder cannot mean (NaN, beyond 64 bits) give 0.
uint16_t TruncateLow16(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18)
        return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(value));
}

// Degrees, minutes and seconds of one coordinate. Negative coordinates are printed by their
// magnitude and told apart by the hemisphere letter, so the minutes and seconds never carry a sign.
std::string FormatCoordinate(double value, bool leadingBlank, char positive, char negative)
{
    const double magnitude = std::fabs(value);
    const int d = static_cast<int>(magnitude);
    const double m = (magnitude - d) * 60.0;
    const int mi = static_cast<int>(m);
    const double s = (m - mi) * 60.0;
    char text[64];
    std::snprintf(text, sizeof text, "%s%0d", leadingBlank ? " " : "", d);
    std::string out = text;
    out += Texts().degree;
    std::snprintf(text, sizeof text, "%02d'%05.2f\"%c", mi, s, value < 0 ? negative : positive);
    out += text;
    return out;
}

std::string TimeOrDashes(CTime time, bool zeroKeepsDashes)
{
    if (zeroKeepsDashes && time == 0)
        return "----.--.-- --:--:--";
    return FormatLocalTime(time, "%Y.%m.%d %H:%M:%S");
}

} // namespace

// ---- Arithmetic ----------------------------------------------------------------------------------

uint16_t CPlaybackDataSet::SpeedOf(double kmh) const
{
    return TruncateLow16(m_knots == 1 ? kmh * kKnotsPerKmh : kmh);
}

uint16_t CPlaybackDataSet::PulseSpeedOf(uint16_t count, uint8_t divisor) const
{
    if (divisor == 0)
        return 0;
    const float v = static_cast<float>(count) * kPulseFactor;
    if (m_knots == 1)
        return TruncateLow16(static_cast<double>(v) * kKnotsPerKmh / divisor);
    return TruncateLow16(static_cast<double>(v / static_cast<float>(divisor)));
}

// ---- Reading a frame -----------------------------------------------------------------------------

void CPlaybackDataSet::BlockHeaderValues(FrameValues& v) const
{
    const CSectorHeaderRec& h = m_player.m_header;
    const CPositionRec& p = h.m_position;
    v.time = h.GetFrameTime(m_player.m_timeArea, m_player.m_timeOffset);
    v.gpsValid = (p.m_statusWord.Get() & 0x01) != 0 ? 1 : 0;
    v.latitude = p.m_wgsLatitude;
    v.longitude = p.m_wgsLongitude;
    v.heading = 0.0;
    v.speedKmh = p.m_speedKmh;
    v.pulseCount = p.m_speedPulses.Get();
    v.pulseDivisor = m_player.m_pulseDivisor;
    v.accel[0] = p.m_accelX.Get();
    v.accel[1] = p.m_accelY.Get();
    v.accel[2] = p.m_accelZ.Get();
    v.inputStatus = static_cast<uint16_t>((p.m_inputStatusHigh.Get() << 8) | p.m_inputStatusLow.Get());
    v.angularRate = p.m_angularRate.Get();
}

bool CPlaybackDataSet::ReadFrameValues(uint32_t i, uint8_t format, FrameValues& v)
{
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT: {
        if (!m_player.ReadFrameHeader(i))
            return false;
        BlockHeaderValues(v);
        return true;
    }
    case RF_BLOCK_LOG: {
        m_logPlayer.LoadFrameRecord(i);
        const CLogRec& r = m_logPlayer.m_record;
        v.time = r.m_recordTime;
        v.gpsValid = (r.m_gpsState.Get() & 0x02) != 0 ? 1 : 0;
        v.latitude = r.m_wgsLatitude;
        v.longitude = r.m_wgsLongitude;
        v.heading = r.m_headingDeg;
        v.speedKmh = r.m_speedKmh;
        v.pulseCount = r.m_pulseCount.Get();
        v.pulseDivisor = m_logPlayer.m_pulseDivisor;
        for (int axis = 0; axis < 3; ++axis)
            v.accel[axis] = r.AccelMilliG(axis);
        v.inputStatus = static_cast<uint16_t>(r.ExtInputStatus());
        v.angularRate = r.m_angularRate.Get();
        return true;
    }
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT: {
        m_channelReader.ReadFrameHeader(i);
        m_channelReader.OpenDecoder();
        const CFrameInfoRec& f = m_channelReader.m_frameInfo;
        v.time = f.m_frameTime.GetTimeFromUtc();
        v.gpsValid = f.m_gpsValid != 0 ? 1 : 0;
        v.latitude = f.m_latitudeDeg;
        v.longitude = f.m_longitudeDeg;
        v.heading = 0.0;
        v.speedKmh = f.m_gpsSpeed;
        v.pulseCount = f.m_speedPulses;
        v.pulseDivisor = ChannelPulseDivisor(m_folderStore.m_settings.m_carPulses);
        v.accel[0] = f.m_calX;
        v.accel[1] = f.m_calY;
        v.accel[2] = static_cast<int16_t>(f.m_calZ - 1000);
        v.inputStatus = f.m_extInputs;
        v.angularRate = 0;
        return true;
    }
    case RF_CHANNEL_LOG: {
        m_channelLogReader.ReadLogSample(i);
        const CGpsLogParser& s = m_channelLogReader.m_parser;
        v.gpsValid = s.m_fixQuality != 0 ? 1 : 0;
        v.time = v.gpsValid ? s.m_rmcTime : s.m_drlTime;
        v.latitude = s.m_latitude;
        v.longitude = s.m_longitude;
        v.heading = s.m_course;
        v.speedKmh = s.m_speedKnots * kKmhPerKnot;
        v.pulseCount = s.m_pulses;
        v.pulseDivisor = ChannelPulseDivisor(m_folderStore.m_settings.m_carPulses);
        v.accel[0] = s.m_calX;
        v.accel[1] = s.m_calY;
        v.accel[2] = s.m_calZRel;
        v.inputStatus = s.m_extInputs;
        v.angularRate = 0;
        return true;
    }
    default:
        return false;
    }
}

void CPlaybackDataSet::ApplyFrameValuesLocked(const FrameValues& v, uint8_t format, bool sensors, bool positionChange)
{
    m_frameTime = v.time;
    m_gpsValid = v.gpsValid;
    m_speedKmh = v.speedKmh;
    m_pulseCount = v.pulseCount;
    m_pulseDivisor = v.pulseDivisor;
    FormatPositionLocked(v.latitude, SpeedOf(v.speedKmh), format, v.longitude, v.heading);
    m_pulseSpeedText = std::to_string(PulseSpeedOf(v.pulseCount, v.pulseDivisor));
    if (sensors) {
        FormatAccelerationLocked(v.accel[0], v.accel[1], v.accel[2]);
        FormatAngularRateLocked(v.angularRate);
    }
    if (positionChange && m_gpsValid == 1) {
        // A coordinate that is not a number never equals anything, so it counts as moved.
        if (m_latitude != m_prevLatitude || m_longitude != m_prevLongitude)
            m_positionFlags = 1;
        m_prevLatitude = m_latitude;
        m_prevLongitude = m_longitude;
    }
    if ((m_deviceFlags & 0x38) != 0)
        m_inputStatus = v.inputStatus;
}

void CPlaybackDataSet::ApplyEmptyTelemetry(uint8_t format)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    ApplyFrameValuesLocked(FrameValues(), format, true, true);
}

void CPlaybackDataSet::ApplyPlayerHeaderTelemetry(uint8_t format)
{
    FrameValues v;
    const bool valid = m_player.m_header.IsValid();
    if (valid)
        BlockHeaderValues(v);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (valid)
        ApplyFrameValuesLocked(v, format, true, true);
    else
        m_gpsValid = 0; // the texts stay those of the frame before; its position does not
}

void CPlaybackDataSet::FetchFrameTelemetry(uint32_t i, uint8_t format)
{
    FrameValues v;
    if (!ReadFrameValues(i, format, v)) {
        // A block-stream header that cannot be read: the frame shows no fix and no values.
        v = FrameValues();
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    ApplyFrameValuesLocked(v, format, true, true);
}

// ---- Fetches -------------------------------------------------------------------------------------

bool CPlaybackDataSet::FetchTelemetry(uint32_t i, uint8_t format)
{
    if (i >= m_frameCount || !IsKnownFormat(format))
        return false;
    FrameValues v;
    if (!ReadFrameValues(i, format, v))
        return false;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    ApplyFrameValuesLocked(v, format, true, true);
    return true;
}

int32_t CPlaybackDataSet::FetchTelemetryFast(uint32_t i, uint8_t format, uint32_t /*unused*/, uint32_t* frameRef)
{
    if (i >= m_frameCount || !IsKnownFormat(format))
        return 0;
    if (frameRef != nullptr)
        *frameRef = i;

    int32_t size = 0;
    bool keyFrame = true;
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT: {
        const bool cam2 = m_player.m_recordedCameras == RECORDED_CAMERA_2;
        const uint16_t distance = cam2 ? m_player.m_cam2KeyDistance.Get(i) : m_player.m_keyDistance.Get(i);
        const uint32_t bytes = cam2 ? m_player.m_cam2Size.Acquire(i) : m_player.m_frameSize.Acquire(i);
        keyFrame = distance == 0;
        if (distance == 0)
            size = static_cast<int32_t>(bytes);
        else if (distance == UNKNOWN_KEY_DISTANCE)
            size = -1;
        break;
    }
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT: {
        // The channel reader indexes every frame when it loads, so there is no "not yet" here.
        keyFrame = i < m_channelReader.m_keyDistance.size() && m_channelReader.m_keyDistance[i] == 0;
        if (keyFrame)
            size = i < m_channelReader.m_frameSize.size() ? static_cast<int32_t>(m_channelReader.m_frameSize[i]) : 0;
        break;
    }
    case RF_BLOCK_LOG:
        size = i < m_logPlayer.m_picSize.size() ? static_cast<int32_t>(m_logPlayer.m_picSize[i]) : 0;
        break;
    case RF_CHANNEL_LOG:
        size = i < m_channelLogReader.m_frameSize.size() ? static_cast<int32_t>(m_channelLogReader.m_frameSize[i]) : 0;
        break;
    default:
        break;
    }

    FrameValues v;
    const bool read = ReadFrameValues(i, format, v);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!read) {
        const CTime keep = m_frameTime;
        v = FrameValues();
        v.time = keep;
    }
    ApplyFrameValuesLocked(v, format, false, keyFrame);
    return size;
}

bool CPlaybackDataSet::ReadTimeAndPosition(uint32_t i, uint8_t format)
{
    if (i >= m_frameCount || !IsKnownFormat(format))
        return false;
    FrameValues v;
    const bool read = ReadFrameValues(i, format, v);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!read) {
        m_gpsValid = 0;
        return true;
    }
    m_frameTime = v.time;
    m_latitude = v.latitude;
    m_longitude = v.longitude;
    m_gpsValid = v.gpsValid;
    return true;
}

uint8_t CPlaybackDataSet::FetchTelemetryAfterJump(uint32_t i, uint8_t format)
{
    if (i >= m_frameCount || !IsKnownFormat(format))
        return 0;
    if (format == RF_BLOCK_NORMAL || format == RF_BLOCK_EVENT) {
        const uint8_t r = m_player.LoadSegmentIndexOfFrame(i);
        if (r != 1)
            return r;
    }
    return FetchTelemetry(i, format) ? 1 : 0;
}

bool CPlaybackDataSet::BuildEventMarks(uint8_t format)
{
    if (format == RF_BLOCK_NORMAL || format == RF_BLOCK_EVENT) {
        m_markCount = static_cast<uint16_t>(std::min<size_t>(m_player.GetEventCount(), 0xFFFF));
        if (m_markCount != 0)
            BuildBlockMarks();
    }
    return true;
}

bool CPlaybackDataSet::CheckGpsAvailable(uint8_t format)
{
    uint8_t hasGps = 0;
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT:
        hasGps = m_player.m_hasGps;
        break;
    case RF_BLOCK_LOG:
        hasGps = m_logPlayer.m_hasGps;
        break;
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT:
        hasGps = m_channelReader.m_hasGps ? 1 : 0;
        break;
    case RF_CHANNEL_LOG:
        hasGps = m_channelLogReader.m_hasGps ? 1 : 0;
        break;
    default:
        return false;
    }
    if (hasGps != 0) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_positionFlags |= 0x10;
    }
    return true;
}

bool CPlaybackDataSet::UpdatePosition(uint8_t format)
{
    const double* position = nullptr;
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT:
        position = m_player.m_position;
        break;
    case RF_BLOCK_LOG:
        position = m_logPlayer.m_position;
        break;
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT:
        position = m_channelReader.m_firstPosition;
        break;
    case RF_CHANNEL_LOG:
        position = m_channelLogReader.m_firstPosition;
        break;
    default:
        return false;
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_latitude = position[0];
    m_longitude = position[1];
    return true;
}

std::string CPlaybackDataSet::FormatDeviceTime(uint8_t format) const
{
    if (format == RF_BLOCK_LOG)
        return TimeOrDashes(m_logPlayer.m_record.m_deviceDateTime.GetTime(), false);
    if (format == RF_CHANNEL_LOG) {
        const CGpsLogParser& s = m_channelLogReader.m_parser;
        return TimeOrDashes(s.m_fixQuality != 0 ? s.m_rmcTime : s.m_drlTime, false);
    }
    return "----.--.-- --:--:--";
}

std::string CPlaybackDataSet::FormatGpsTime(uint8_t format) const
{
    if (format == RF_BLOCK_LOG)
        return TimeOrDashes(m_logPlayer.m_record.m_gpsTime.GetTime(), true);
    if (format == RF_CHANNEL_LOG)
        return TimeOrDashes(m_channelLogReader.m_parser.m_rmcTime, true);
    return "----.--.-- --:--:--";
}

// ---- Value texts ---------------------------------------------------------------------------------

bool CPlaybackDataSet::SetKnots(uint8_t on)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The texts of the frame taken so far are made in the unit it was taken in.
    MakePositionTextsLocked();
    m_knots = on;
    // The shown frame's speeds in the new unit now, not only from the next frame on.
    if (!m_gpsSpeedText.empty() && m_gpsSpeedText != "--")
        m_gpsSpeedText = std::to_string(SpeedOf(m_speedKmh));
    if (!m_pulseSpeedText.empty())
        m_pulseSpeedText = std::to_string(PulseSpeedOf(m_pulseCount, m_pulseDivisor));
    return true;
}

bool CPlaybackDataSet::FormatPosition(double latitude, uint16_t speed, uint8_t format, double longitude, double heading)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    FormatPositionLocked(latitude, speed, format, longitude, heading);
    MakePositionTextsLocked();
    return true;
}

void CPlaybackDataSet::FormatPositionLocked(double latitude, uint16_t speed, uint8_t format, double longitude,
                                            double heading)
{
    PositionTextInputs in;
    in.heading = heading;
    in.speed = speed;
    if (m_gpsValid == 1) {
        in.fix = true;
        in.latitude = latitude;
        in.longitude = longitude;
        if (latitude != 0.0)
            m_latitude = latitude;
        if (longitude != 0.0)
            m_longitude = longitude;
    } else {
        // No fix: a normal or event recording keeps showing the last position it had; a log shows
        // the placeholders whenever the sample itself has no position.
        const bool log = (format & 0x0F) == 4;
        in.latitude = log ? latitude : m_latitude;
        in.longitude = log ? longitude : m_longitude;
    }
    m_pendingPositionTexts = in;
}

void CPlaybackDataSet::MakePositionTextsLocked() const
{
    if (!m_pendingPositionTexts)
        return;
    const PositionTextInputs in = *m_pendingPositionTexts;
    m_pendingPositionTexts.reset();
    if (in.fix) {
        if (in.latitude != 0.0)
            m_latitudeText = FormatCoordinate(in.latitude, true, 'N', 'S');
        if (in.longitude != 0.0)
            m_longitudeText = FormatCoordinate(in.longitude, false, 'E', 'W');
        m_headingText = FormatCompass(in.heading);
        m_gpsSpeedText = std::to_string(in.speed);
        return;
    }
    if (in.latitude == 0.0)
        m_latitudeText = " --" + Texts().degree + "--'--.--\" ";
    if (in.longitude == 0.0)
        m_longitudeText = "---" + Texts().degree + "--'--.--\" ";
    m_headingText = Texts().noHeading;
    m_gpsSpeedText = "--";
}

std::string CPlaybackDataSet::FormatCompass(double heading)
{
    static const double bounds[7] = {67.5, 112.5, 157.5, 202.5, 247.5, 292.5, 337.5};
    if (!(heading >= 22.5) || heading >= 337.5)
        return Texts().compass[0];
    int sector = 1;
    while (sector < 7 && heading >= bounds[sector - 1])
        ++sector;
    return Texts().compass[sector];
}

bool CPlaybackDataSet::FormatAcceleration(int16_t x, int16_t y, int16_t z)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    FormatAccelerationLocked(x, y, z);
    return true;
}

void CPlaybackDataSet::FormatAccelerationLocked(int16_t x, int16_t y, int16_t z)
{
    const int16_t values[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
        const int v = values[a];
        const int w = v < 0 ? -v : v; // int: -32768 has a magnitude here
        char text[32];
        std::snprintf(text, sizeof text, v < 0 ? "-%d.%d%d" : " %d.%d%d", w / 1000, (w / 100) % 10, (w / 10) % 10);
        m_accelText[a] = text;
    }
}

bool CPlaybackDataSet::FormatAngularRate(int16_t value)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    FormatAngularRateLocked(value);
    return true;
}

void CPlaybackDataSet::FormatAngularRateLocked(int16_t value)
{
    const int v = value;
    char text[32];
    if (v == 0) {
        m_angularRateText = '0';
        return;
    }
    const int w = v < 0 ? -v : v;
    if (v > 0) {
        if (w <= 9)
            std::snprintf(text, sizeof text, " 0.%d", w);
        else if (w <= 100)
            std::snprintf(text, sizeof text, " %d.%d", w / 10, w % 10);
        else if (w <= 1000)
            std::snprintf(text, sizeof text, " %d%d.%d", w / 100, (w / 10) % 10, w % 10);
        else
            std::snprintf(text, sizeof text, " %d%d%d.%d", w / 1000, (w / 100) % 10, (w / 10) % 10, w % 10);
    } else {
        if (w <= 9)
            std::snprintf(text, sizeof text, "-  0.%d", w);
        else if (w <= 100)
            std::snprintf(text, sizeof text, "-  %d.%d", w / 10, w % 10);
        else if (w <= 1000)
            std::snprintf(text, sizeof text, "- %d%d.%d", w / 100, (w / 10) % 10, w % 10);
        else
            std::snprintf(text, sizeof text, "-%d%d%d.%d", w / 1000, (w / 100) % 10, (w / 10) % 10, w % 10);
    }
    m_angularRateText = text;
}
