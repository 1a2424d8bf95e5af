/*
 * Implements the playback rules as table lookups keyed by a speed index taken from the play state,
 * so the forward and reverse states of one speed share a period, a multiplier and a label. The
 * fast-button cycles and the repaint divisor are built on the same helpers.
 */
#include "app/transport_rules.h"

namespace {

// Forward speed index 1..6 of a state, 0 when it is no speed.
unsigned SpeedIndex(uint8_t state)
{
    if (state >= PS_FORWARD_HALF && state <= PS_FORWARD_X16)
        return state;
    // A reverse state is its forward speed times 16, so dividing by 16 gives the same index; the
    // modulo turns away values inside the reverse range that are not a multiple, so 40 gives 0.
    if (state >= PS_REVERSE_HALF && state <= PS_REVERSE_X16 && state % 16 == 0)
        return state / 16u;
    return 0;
}

} // namespace

bool IsForwardState(uint8_t state)
{
    return state >= PS_FORWARD_HALF && state <= PS_FORWARD_X16;
}

bool IsReverseState(uint8_t state)
{
    // PS_STOPPED and unknown values have index 0, so they count as neither direction.
    return !IsForwardState(state) && SpeedIndex(state) != 0;
}

int8_t KeyReadAheadDirection(uint8_t state)
{
    if (IsReverseState(state))
        return -1;
    return state == PS_FORWARD_X4 || state == PS_FORWARD_X8 || state == PS_FORWARD_X16 ? 1 : 0;
}

unsigned BasePeriodMs(uint8_t state)
{
    static const unsigned kPeriods[7] = {0, 2000, 1000, 500, 250, 125, 63};
    // Index 0 maps to 0, so the stopped state and unknown values get no period.
    return kPeriods[SpeedIndex(state)];
}

unsigned PlayPeriodMs(uint8_t state, uint16_t timeScale, uint8_t frameRate)
{
    const unsigned base = BasePeriodMs(state);
    if (base == 0)
        return 0;
    if (timeScale != 1)
        return base;
    const unsigned rate = frameRate == 0 ? 1u : frameRate;
    // For example, x1 at 15 frames per second gives 1000 / 15 = 66 ms, and x16 at 100 frames per
    // second gives 63 / 100 = 0, which is raised to 1.
    const unsigned period = base / rate;
    return period == 0 ? 1u : period;
}

uint32_t SpeedMultiplier(uint8_t state)
{
    static const uint32_t kMultipliers[7] = {0, 1, 1, 2, 4, 8, 16};
    return kMultipliers[SpeedIndex(state)];
}

const char* SpeedLabel(uint8_t state)
{
    static const char* const kLabels[7] = {"", "x0.5", "x1", "x2", "x4", "x8", "x16"};
    return kLabels[SpeedIndex(state)];
}

uint8_t NextFastForwardState(uint8_t state)
{
    switch (state) {
    case PS_FORWARD_X2: return PS_FORWARD_X4;
    case PS_FORWARD_X4: return PS_FORWARD_X8;
    case PS_FORWARD_X8: return PS_FORWARD_X16;
    // Any state outside the cycle, including reverse and stopped, starts fast forward at x2; x16
    // wraps back to x2.
    default: return PS_FORWARD_X2;
    }
}

uint8_t NextFastRewindState(uint8_t state)
{
    switch (state) {
    case PS_REVERSE_X2: return PS_REVERSE_X4;
    case PS_REVERSE_X4: return PS_REVERSE_X8;
    case PS_REVERSE_X8: return PS_REVERSE_X16;
    default: return PS_REVERSE_X2;
    }
}

uint32_t RepaintDivisor(uint8_t state, uint8_t storageMode, uint16_t timeScale, uint8_t frameRate,
                        uint8_t recordingFormat)
{
    // A divisor above 1 needs storage mode 1, time scale 1 and a format whose low four bits are
    // not 4, all at once.
    if (storageMode != 1 || timeScale != 1 || (recordingFormat & 0x0F) == 4)
        return 1;
    const uint32_t rate = frameRate == 0 ? 1u : frameRate;
    uint32_t t = 30u / rate;
    if (t == 0)
        t = 1; // above 30 frames per second every frame would be its own repaint
    const uint32_t multiplier = SpeedMultiplier(state);
    // For example, x16 at 15 fps gives t = 2 and a divisor of 8; x2 at 30 fps gives t = 1 and a
    // divisor of 2; x0.5 at 10 fps gives 1 / 3 = 0, which is raised to 1. With multiplier 0
    // (stopped or an unknown state) the divisor is t itself.
    const uint32_t d = multiplier == 0 ? t : multiplier / t;
    return d == 0 ? 1u : d;
}
