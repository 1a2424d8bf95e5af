#include "channel/gps_log_parser.h"

#include "platform/localtime.h"

#include <charconv>
#include <cmath>

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// Where the digits of a number start, after the blanks and the one sign that atoi and atof skip.
size_t SkipBlanksAndSign(std::string_view text, bool& negative)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    return i;
}

// The decimal integer at the start of text, as atoi reads it (blanks, sign, digits), wrapped to
// 32 bits instead of overflowing.
int32_t TextInt(std::string_view text)
{
    bool negative = false;
    size_t i = SkipBlanksAndSign(text, negative);
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// The decimal number at the start of text, as atof reads it; 0 for no number or a value that is
// not finite.
double TextDouble(std::string_view text)
{
    bool negative = false;
    const size_t i = SkipBlanksAndSign(text, negative);
    double v = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    if (i < text.size() && text[i] != '+' && text[i] != '-')
        std::from_chars(first, last, v, std::chars_format::fixed | std::chars_format::scientific);
    if (!std::isfinite(v))
        return 0;
    return negative ? -v : v;
}

int32_t FieldInt(const CUnitTypeString& field)
{
    const std::string bytes = field.GetBytes();
    return TextInt(bytes);
}

double FieldDouble(const CUnitTypeString& field)
{
    const std::string bytes = field.GetBytes();
    return TextDouble(bytes);
}

// The value of the two characters at `at`, as atoi reads them.
int TwoChars(std::string_view text, size_t at)
{
    return at + 2 <= text.size() ? TextInt(text.substr(at, 2)) : 0;
}

// hhmmss and ddmmyy, both with their two-character groups at `timeAt` and `dateAt`, taken as a
// local date-time of the years 2000 to 2098. Texts too short to hold all six groups are invalid.
bool BuildTime(std::string_view timeText, size_t timeAt, std::string_view dateText, size_t dateAt, CTime* out)
{
    if (timeText.size() < timeAt + 6 || dateText.size() < dateAt + 6)
        return false;
    const int hour = TwoChars(timeText, timeAt);
    const int minute = TwoChars(timeText, timeAt + 2);
    const int second = TwoChars(timeText, timeAt + 4);
    const int day = TwoChars(dateText, dateAt);
    const int month = TwoChars(dateText, dateAt + 2);
    const int year = TwoChars(dateText, dateAt + 4);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || day < 1 || day > 31 ||
        month < 1 || month > 12 || year < 0 || year > 98)
        return false;
    int64_t t = 0;
    if (!LocalTimeToUnix(2000 + year, month, day, hour, minute, second, &t))
        return false;
    *out = t;
    return true;
}

void SetText(CUnitTypeString& field, std::string_view text)
{
    field.Assign(text.data(), text.size());
}

// Position after the next `what` at or after pos; kNoField when there is none.
size_t SkipPast(std::string_view line, char what, size_t pos)
{
    if (pos >= line.size())
        return CGpsLogParser::kNoField;
    const size_t at = line.find(what, pos);
    return at == std::string_view::npos ? CGpsLogParser::kNoField : at + 1;
}

// The checksum after the first '*' at or after pos (or anywhere, when pos is past the fields).
std::string ChecksumAfterStar(std::string_view line, size_t pos)
{
    size_t star = line.find('*', pos < line.size() ? pos : 0);
    if (star == std::string_view::npos)
        return std::string();
    return CGpsLogParser::TakeChecksumText(line, star + 1);
}

} // namespace

CGpsLogParser::CGpsLogParser()
{
    for (auto& f : m_drl3Fields)
        f.Init(0);
    for (auto& f : m_drlFields)
        f.Init(0);
    for (auto& f : m_ggaFields)
        f.Init(0);
    for (auto& f : m_rmcFields)
        f.Init(0);
    for (auto& f : m_gsvFields)
        f.Init(0);
    for (auto& f : m_sharedFields)
        f.Init(0);
    SetText(m_drl3Fields[D3_ID], "$QZDRL3");
    SetText(m_drl3Fields[D3_CHECKSUM], std::string_view("\0\0", 2));
    SetText(m_drlFields[DR_ID], "$QZDRL");
    SetText(m_ggaFields[GG_ID], "$GPGGA");
    SetText(m_rmcFields[RM_ID], "$GPRMC");
    SetText(m_gsvFields[GS_ID], "$GPGSV");
    SetText(m_sharedFields[SH_SECOND], "1");
}

std::string_view CGpsLogParser::SentenceId(std::string_view line)
{
    const size_t comma = line.find(',');
    return comma == std::string_view::npos ? std::string_view() : line.substr(0, comma);
}

size_t CGpsLogParser::NextField(std::string_view line, CUnitTypeString& field, size_t start)
{
    if (start >= line.size())
        return kNoField;
    const size_t c = line.find(',', start);
    if (c == std::string_view::npos)
        return kNoField;
    if (c > start)
        SetText(field, line.substr(start, c - start));
    return c + 1;
}

std::string CGpsLogParser::TakeChecksumText(std::string_view line, size_t position)
{
    if (position <= line.size() && line.size() - position == 2)
        return std::string(line.substr(position, 2));
    return std::string();
}

bool CGpsLogParser::ConvertNmeaDegrees(double latitude, double longitude)
{
    auto convert = [](double v) {
        if (!std::isfinite(v))
            return 0.0;
        const double sign = v < 0 ? -1.0 : 1.0;
        const double w = std::fabs(v) * 0.01;
        const double d = std::floor(w);
        return sign * (d + (w - d) / 0.6);
    };
    m_latitude = convert(latitude);
    m_longitude = convert(longitude);
    return true;
}

void CGpsLogParser::TakePosition()
{
    if (m_fixQuality == 0)
    {
        m_latitude = 0;
        m_longitude = 0;
        return;
    }
    ConvertNmeaDegrees(FieldDouble(m_sharedFields[SH_LATITUDE]), FieldDouble(m_sharedFields[SH_LONGITUDE]));
    // The receiver gives magnitudes with hemisphere letters; south and west are negative degrees.
    const std::string ns = m_sharedFields[SH_NS].GetBytes();
    const std::string ew = m_sharedFields[SH_EW].GetBytes();
    if (ns == "S" || ns == "s")
        m_latitude = -std::fabs(m_latitude);
    if (ew == "W" || ew == "w")
        m_longitude = -std::fabs(m_longitude);
}

bool CGpsLogParser::GetDrlTime()
{
    const std::string time = m_drlFields[DR_TIME].GetBytes();
    const std::string date = m_drlFields[DR_DATE].GetBytes();
    CTime t = 0;
    if (!BuildTime(time, 0, date, 0, &t))
        return false;
    m_drlTime = t;
    return true;
}

bool CGpsLogParser::GetRmcTime()
{
    const std::string time = m_sharedFields[SH_UTC_TIME].GetBytes();
    const std::string date = m_rmcFields[RM_DATE].GetBytes();
    CTime t = 0;
    if (!BuildTime(time, 0, date, 0, &t))
    {
        m_rmcTime = 0;
        return false;
    }
    m_rmcTime = t - static_cast<CTime>(TimeZoneBiasMinutes()) * 60;
    return true;
}

bool CGpsLogParser::IsTimedDrlLine(std::string_view line)
{
    if (SentenceId(line) != "$QZDRL")
        return false;
    m_drlMode = line.size() > 9 ? static_cast<uint8_t>(TextInt(line.substr(9, 1))) : 0;
    size_t a = 0;
    for (int i = 0; i < 6; ++i)
    {
        a = line.find(',', i == 0 ? 0 : a + 1);
        if (a == std::string_view::npos)
            return false;
    }
    CTime t = 0;
    if (!BuildTime(line, a + 1, line, a + 8, &t))
        return false;
    m_drlTime = t;
    return true;
}

bool CGpsLogParser::ParseDrl3(std::string_view line)
{
    if (SentenceId(line) != "$QZDRL3")
        return false;
    CutDrl3Texts(line);
    return true;
}

size_t CGpsLogParser::CutDrl3Texts(std::string_view line)
{
    size_t p = NextField(line, m_drl3Fields[D3_ID], 0);
    p = NextField(line, m_sharedFields[SH_SECOND], p);
    p = NextField(line, m_drl3Fields[D3_TEXT1], p);
    return NextField(line, m_drl3Fields[D3_TEXT2], p);
}

void CGpsLogParser::ParseDrl3Full(std::string_view line)
{
    size_t p = CutDrl3Texts(line);
    p = NextField(line, m_drl3Fields[D3_ANGLE], p);
    p = NextField(line, m_drl3Fields[D3_X0], p);
    p = NextField(line, m_drl3Fields[D3_Y0], p);
    p = NextField(line, m_drl3Fields[D3_Z0], p);
    m_mountAngle = static_cast<int16_t>(FieldInt(m_drl3Fields[D3_ANGLE]));
    m_mountCos = std::cos(m_mountAngle * kDegreesToRadians);
    m_mountSin = std::sin(m_mountAngle * kDegreesToRadians);
    m_zeroX = static_cast<int16_t>(FieldInt(m_drl3Fields[D3_X0]));
    m_zeroY = static_cast<int16_t>(FieldInt(m_drl3Fields[D3_Y0]));
    m_zeroZ = static_cast<int16_t>(FieldInt(m_drl3Fields[D3_Z0]));
    p = SkipPast(line, ',', p);
    p = SkipPast(line, ',', p);
    size_t star = SkipPast(line, '*', p);
    SetText(m_drl3Fields[D3_CHECKSUM], star == kNoField ? std::string() : TakeChecksumText(line, star));
    m_parseState = 1;
}

bool CGpsLogParser::ParseDrl(std::string_view line, uint32_t tag)
{
    if (SentenceId(line) != "$QZDRL")
        return false;
    size_t p = NextField(line, m_drlFields[DR_ID], 0);
    p = NextField(line, m_sharedFields[SH_SECOND], p);
    p = NextField(line, m_drlFields[DR_MODE], p);
    m_drlMode = static_cast<uint8_t>(FieldInt(m_drlFields[DR_MODE]));
    p = NextField(line, m_drlFields[DR_X], p);
    p = NextField(line, m_drlFields[DR_Y], p);
    p = NextField(line, m_drlFields[DR_Z], p);
    const int16_t x = static_cast<int16_t>(FieldInt(m_drlFields[DR_X]));
    const int16_t y = static_cast<int16_t>(FieldInt(m_drlFields[DR_Y]));
    const int16_t z = static_cast<int16_t>(FieldInt(m_drlFields[DR_Z]));
    p = NextField(line, m_drlFields[DR_TIME], p);
    p = NextField(line, m_drlFields[DR_DATE], p);
    if (!GetDrlTime())
    {
        m_parseState = 0;
        return false;
    }
    p = NextField(line, m_drlFields[DR_INPUTS], p);
    m_extInputs = static_cast<uint8_t>(FieldInt(m_drlFields[DR_INPUTS]));
    p = NextField(line, m_drlFields[DR_PULSES], p);
    m_pulses = static_cast<uint16_t>(FieldInt(m_drlFields[DR_PULSES]));
    // Field 10 is one character directly before the '*'.
    if (p == kNoField || p + 1 >= line.size() || line[p + 1] != '*')
    {
        m_parseState = 0;
        return false;
    }
    if (m_zeroX == 0 && m_zeroZ == 0)
    {
        m_calX = x;
        m_calZ = z;
        m_calZRel = static_cast<int16_t>(z - 1000);
    }
    else
    {
        const int16_t dx = static_cast<int16_t>(x - m_zeroX);
        const int16_t dz = static_cast<int16_t>(z - m_zeroZ);
        // |dx|, |dz| < 32769, so the rotated values fit in 32 bits before they are cut to 16.
        m_calX = static_cast<int16_t>(static_cast<int32_t>(std::trunc(dx * m_mountCos - dz * m_mountSin)));
        m_calZ = static_cast<int16_t>(static_cast<int32_t>(std::trunc(dz * m_mountCos + dx * m_mountSin)));
        m_calZRel = m_calZ;
    }
    m_calY = m_zeroY != 0 ? static_cast<int16_t>(y - m_zeroY) : y;
    m_parseState = 2;
    m_sampleTag = tag;
    m_fixQuality = 0;
    m_latitude = 0;
    m_longitude = 0;
    m_rmcTime = 0;
    return true;
}

void CGpsLogParser::ParseGga(std::string_view line)
{
    size_t p = NextField(line, m_ggaFields[GG_ID], 0);
    p = NextField(line, m_sharedFields[SH_UTC_TIME], p);
    p = NextField(line, m_sharedFields[SH_LATITUDE], p);
    p = NextField(line, m_sharedFields[SH_NS], p);
    p = NextField(line, m_sharedFields[SH_LONGITUDE], p);
    p = NextField(line, m_sharedFields[SH_EW], p);
    p = NextField(line, m_ggaFields[GG_FIX], p);
    p = NextField(line, m_ggaFields[GG_SATELLITES], p);
    p = NextField(line, m_ggaFields[GG_HDOP], p);
    p = NextField(line, m_ggaFields[GG_ALTITUDE], p);
    m_fixQuality = static_cast<uint8_t>(FieldInt(m_ggaFields[GG_FIX]));
    p = SkipPast(line, ',', SkipPast(line, 'M', p));
    p = NextField(line, m_ggaFields[GG_GEOID], p);
    p = SkipPast(line, ',', SkipPast(line, 'M', p));
    p = NextField(line, m_ggaFields[GG_AGE], p);
    SetText(m_ggaFields[GG_CHECKSUM], ChecksumAfterStar(line, p));
    TakePosition();
}

void CGpsLogParser::ParseRmc(std::string_view line)
{
    size_t p = NextField(line, m_rmcFields[RM_ID], 0);
    p = NextField(line, m_sharedFields[SH_UTC_TIME], p);
    p = NextField(line, m_rmcFields[RM_STATUS], p);
    p = NextField(line, m_sharedFields[SH_LATITUDE], p);
    p = NextField(line, m_sharedFields[SH_NS], p);
    p = NextField(line, m_sharedFields[SH_LONGITUDE], p);
    p = NextField(line, m_sharedFields[SH_EW], p);
    p = NextField(line, m_rmcFields[RM_SPEED], p);
    p = NextField(line, m_rmcFields[RM_COURSE], p);
    p = NextField(line, m_rmcFields[RM_DATE], p);
    p = NextField(line, m_rmcFields[RM_MAGVAR], p);
    p = NextField(line, m_rmcFields[RM_MAGVAR_EW], p);
    p = NextField(line, m_rmcFields[RM_MODE], p);
    m_speedKnots = FieldDouble(m_rmcFields[RM_SPEED]);
    m_speedKmh = m_speedKnots * 1.852;
    m_course = FieldDouble(m_rmcFields[RM_COURSE]);
    GetRmcTime();
    SetText(m_rmcFields[RM_CHECKSUM], ChecksumAfterStar(line, p));
    TakePosition();
}

void CGpsLogParser::ParseGsv(std::string_view line)
{
    size_t p = NextField(line, m_gsvFields[GS_ID], 0);
    p = NextField(line, m_gsvFields[GS_MESSAGES], p);
    if (m_gsvCount == 0)
    {
        m_gsvCount = static_cast<uint8_t>(FieldInt(m_gsvFields[GS_MESSAGES]));
        m_gsvChecksums.assign(m_gsvCount, CUnitTypeString());
        m_satellites.assign(m_gsvCount, CSatInfo());
        m_gsvAllocated = true;
    }
    CUnitTypeString messageNumber;
    p = NextField(line, messageNumber, p);
    p = NextField(line, m_gsvFields[GS_IN_VIEW], p);
    p = NextField(line, m_gsvFields[GS_SAT_NUMBER], p);
    p = NextField(line, m_gsvFields[GS_ELEVATION], p);
    p = NextField(line, m_gsvFields[GS_AZIMUTH], p);
    p = NextField(line, m_gsvFields[GS_SNR], p);
    const int n = FieldInt(messageNumber);
    if (n >= 1 && n <= m_gsvCount && static_cast<size_t>(n) <= m_gsvChecksums.size())
        SetText(m_gsvChecksums[n - 1], ChecksumAfterStar(line, p));
}

int CGpsLogParser::ParseSentence(std::string_view line, uint32_t tag)
{
    if (line.empty())
        return 0;
    const std::string_view id = SentenceId(line);
    if (id == "$QZDRL3")
    {
        ParseDrl3Full(line);
        return 1;
    }
    if (id == "$QZDRL")
    {
        if (m_parseState != 1)
            return 0;
        ParseDrl(line, tag);
        return 1;
    }
    if (id == "$GPGGA")
        ParseGga(line);
    else if (id == "$GPRMC")
        ParseRmc(line);
    else if (id == "$GPGSV")
        ParseGsv(line);
    return 1;
}
