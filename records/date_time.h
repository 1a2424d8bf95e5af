#pragma once
// Verified date-time conversions of the recorder's date fields.

#include "records/unit_type.h"

// The date-time taken as local time of the machine's zone (daylight saving decided by the zone)
// as seconds since 1970. Accepted only for 1970 <= year <= 3000, 1 <= month <= 12,
// 1 <= day <= 31, hour 0-23, minute 0-59, second 0-59; the day is not compared with the month's
// length (31 April is 1 May). A refused or unrepresentable date gives 0.
CTime MakeCheckedTime(int year, int month, int day, int hour, int minute, int second);

// The same check, the date-time taken as UTC: the instant it names, independent of the zone.
CTime MakeCheckedUtcTime(int year, int month, int day, int hour, int minute, int second);

// The clock correction of the block stream: `base` moved by `offset` seconds. A base of 0 (no
// time) stays 0; a sum that is not positive or does not fit gives the base unchanged.
CTime AddTimeOffset(CTime base, int64_t offset);
