#include "platform/localtime.h"

#include <ctime>

bool LocalTimeToUnix(int year, int month, int day, int hour, int minute, int second, int64_t* out)
{
    tzset();
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    time_t v = mktime(&t);
    // mktime gives -1 both for failure and for 1969-12-31 23:59:59 UTC; either is before 1970.
    if (v < 0)
        return false;
    *out = static_cast<int64_t>(v);
    return true;
}

int TimeZoneBiasMinutes()
{
    tzset();
    // glibc's `timezone` is seconds west of UTC for standard time: the same sign as the bias.
    return static_cast<int>(timezone / 60);
}
