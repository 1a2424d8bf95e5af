#pragma once
// Local-time conversions of the machine's time zone (TZ), as the recorder's date fields need them.

#include <cstdint>

// The local date-time taken with the zone's own daylight-saving rule and turned into seconds
// since 1970-01-01 00:00 UTC. Fields beyond their range carry over as mktime does (31 April is
// 1 May). Returns false when the result cannot be represented or lies before 1970.
bool LocalTimeToUnix(int year, int month, int day, int hour, int minute, int second, int64_t* out);

// Minutes by which UTC lies ahead of the zone's local standard time (Tokyo: -540, Berlin: -60).
int TimeZoneBiasMinutes();
