#pragma once
// Small helpers shared by the data set's source files (not part of its interface).

#include "records/unit_type.h"

#include <cstdint>
#include <string>

// Local date-time text of `time` by a strftime pattern; the pattern's digits for a time the
// machine cannot convert are zeros rather than garbage.
std::string FormatLocalTime(CTime time, const char* pattern);

// Pulse divisor of a channel-folder recorder's car-pulse setting: 1 counts as 2.
inline uint8_t ChannelPulseDivisor(uint8_t setting)
{
    return setting == 1 ? 2 : setting;
}
