#include "records/date_time.h"

#include "platform/localtime.h"

namespace {

bool FieldsAccepted(int year, int month, int day, int hour, int minute, int second)
{
    return year >= 1970 && year <= 3000 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
           hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian). Linear in the day, so a day
// beyond the end of its month carries into the next one.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

CTime MakeCheckedTime(int year, int month, int day, int hour, int minute, int second)
{
    if (!FieldsAccepted(year, month, day, hour, minute, second))
        return 0;
    int64_t t = 0;
    if (!LocalTimeToUnix(year, month, day, hour, minute, second, &t))
        return 0;
    return t;
}

CTime MakeCheckedUtcTime(int year, int month, int day, int hour, int minute, int second)
{
    if (!FieldsAccepted(year, month, day, hour, minute, second))
        return 0;
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

CTime AddTimeOffset(CTime base, int64_t offset)
{
    if (base == 0)
        return 0;
    CTime sum = 0;
    if (__builtin_add_overflow(base, offset, &sum) || sum <= 0)
        return base;
    return sum;
}

// ---- the layouts ----

namespace {

// The six date bytes that CDateTimeWF and CDateTimeMN share: year - 2000, month, day, hour,
// minute, second.
void SetDateBytes(CUnitType& f, int year, int month, int day, int hour, int minute, int second)
{
    f.SetU8(static_cast<uint8_t>(year - 2000), 0);
    f.SetU8(static_cast<uint8_t>(month), 1);
    f.SetU8(static_cast<uint8_t>(day), 2);
    f.SetU8(static_cast<uint8_t>(hour), 3);
    f.SetU8(static_cast<uint8_t>(minute), 4);
    f.SetU8(static_cast<uint8_t>(second), 5);
}

CTime DateBytesTime(const CUnitType& f)
{
    return MakeCheckedTime(f.GetU8(0) + 2000, f.GetU8(1), f.GetU8(2), f.GetU8(3), f.GetU8(4), f.GetU8(5));
}

} // namespace

void CDateTimeWF::Set(int year, int month, int day, int hour, int minute, int second, int frame)
{
    SetDateBytes(*this, year, month, day, hour, minute, second);
    SetU8(static_cast<uint8_t>(frame), 6);
}

CTime CDateTimeWF::GetTime() const
{
    return DateBytesTime(*this);
}

CTime CDateTimeWF::GetTimeFromUtc() const
{
    // Taken as UTC directly rather than as local time shifted by the standard bias: the shift
    // would be an hour off whenever daylight saving applies, and would turn a refused date into
    // a plausible-looking time.
    return MakeCheckedUtcTime(GetU8(0) + 2000, GetU8(1), GetU8(2), GetU8(3), GetU8(4), GetU8(5));
}

void CDateTimeMN::Set(int year, int month, int day, int hour, int minute, int second)
{
    SetDateBytes(*this, year, month, day, hour, minute, second);
}

CTime CDateTimeMN::GetTime() const
{
    return DateBytesTime(*this);
}

void CDateTimeWM::Set(int year, int month, int day, int hour, int minute, int second)
{
    SetU16(static_cast<uint16_t>(year), 0);
    SetU16(static_cast<uint16_t>(month), 2);
    SetU16(static_cast<uint16_t>(day), 6);
    SetU16(static_cast<uint16_t>(hour), 8);
    SetU16(static_cast<uint16_t>(minute), 10);
    SetU16(static_cast<uint16_t>(second), 12);
}

CTime CDateTimeWM::GetTime() const
{
    // Day of week (offset 4) and milliseconds (14) are not interpreted.
    return MakeCheckedTime(GetU16(0), GetU16(2), GetU16(6), GetU16(8), GetU16(10), GetU16(12));
}

void CGPSTimeWR::Set(int year, int month, int day, int hour, int minute, int second)
{
    SetU16(static_cast<uint16_t>(year), 0);
    SetU8(static_cast<uint8_t>(month), 2);
    SetU8(static_cast<uint8_t>(day), 3);
    SetU8(static_cast<uint8_t>(hour), 4);
    SetU8(static_cast<uint8_t>(minute), 5);
    SetU8(static_cast<uint8_t>(second), 6);
}

CTime CGPSTimeWR::GetTime() const
{
    return MakeCheckedTime(GetU16(0), GetU8(2), GetU8(3), GetU8(4), GetU8(5), GetU8(6));
}
