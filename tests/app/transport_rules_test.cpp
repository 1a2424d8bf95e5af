// The numbers of playback: timer periods by speed and recording, the speed buttons' cycles and
// how often a tick repaints, with the frame rates a medium may claim (0 and above 30).

#include "app/transport_rules.h"

#include <gtest/gtest.h>

namespace {

// Forward and reverse share one period and label per speed; a real-time recording (scale 1)
// derives its period from the frame rate, while a time-lapse recording starts from 1000 ms at x1.
TEST(TransportRules, PeriodsOfRealTimeAndTimeLapseRecordings)
{
    const uint8_t forward[] = {PS_FORWARD_HALF, PS_FORWARD_X1, PS_FORWARD_X2,
                               PS_FORWARD_X4,   PS_FORWARD_X8, PS_FORWARD_X16};
    const uint8_t reverse[] = {PS_REVERSE_HALF, PS_REVERSE_X1, PS_REVERSE_X2,
                               PS_REVERSE_X4,   PS_REVERSE_X8, PS_REVERSE_X16};
    // At 30 frames per second the fraction is dropped: 1000 / 30 = 33 at x1, 1000 / 60 = 16 at x2,
    // 2000 / 30 = 66 at x0.5 and 1000 / 480 = 2 at x16.
    const unsigned at30[] = {66, 33, 16, 8, 4, 2};
    // At x16, 1000 / 16 = 62.5 is expected as 63, so time-lapse periods round instead of
    // truncating.
    const unsigned lapse[] = {2000, 1000, 500, 250, 125, 63};
    const char* labels[] = {"x0.5", "x1", "x2", "x4", "x8", "x16"};
    for (int i = 0; i < 6; ++i) {
        for (uint8_t state : {forward[i], reverse[i]}) {
            EXPECT_EQ(PlayPeriodMs(state, 1, 30), at30[i]) << int(state);
            EXPECT_EQ(PlayPeriodMs(state, 60, 30), lapse[i]) << int(state);
            // A scale of 3600 at 15 frames per second gives the same periods as a scale of 60 at
            // 30, so neither the scale's size nor the rate enters a time-lapse period.
            EXPECT_EQ(PlayPeriodMs(state, 3600, 15), lapse[i]) << int(state);
            EXPECT_STREQ(SpeedLabel(state), labels[i]);
        }
        EXPECT_TRUE(IsForwardState(forward[i]));
        EXPECT_TRUE(IsReverseState(reverse[i]));
    }
    EXPECT_EQ(PlayPeriodMs(PS_STOPPED, 1, 30), 0u);
    EXPECT_STREQ(SpeedLabel(PS_STOPPED), "");
    // 17 lies outside every forward and reverse state.
    EXPECT_FALSE(IsForwardState(PS_STOPPED) || IsReverseState(PS_STOPPED) || IsReverseState(17));
    // A rate of 0 counts as 1; a rate too high for x16 still gets a 1 ms timer.
    EXPECT_EQ(PlayPeriodMs(PS_FORWARD_X1, 1, 0), 1000u);
    // 1000 / 120 / 16 is about 0.5 and would truncate to 0; the period is held at 1 ms instead.
    EXPECT_EQ(PlayPeriodMs(PS_FORWARD_X16, 1, 120), 1u);
}

// Each button steps x2, x4, x8, x16 in its own direction; any other state, x16 itself, stopped,
// slower speeds and the opposite direction included, restarts at x2.
TEST(TransportRules, SpeedButtonsCycle)
{
    EXPECT_EQ(NextFastForwardState(PS_FORWARD_X2), PS_FORWARD_X4);
    EXPECT_EQ(NextFastForwardState(PS_FORWARD_X8), PS_FORWARD_X16);
    for (uint8_t other : {PS_STOPPED, PS_FORWARD_HALF, PS_FORWARD_X1, PS_FORWARD_X16, PS_REVERSE_X4})
        EXPECT_EQ(NextFastForwardState(other), PS_FORWARD_X2) << int(other);
    EXPECT_EQ(NextFastRewindState(PS_REVERSE_X2), PS_REVERSE_X4);
    EXPECT_EQ(NextFastRewindState(PS_REVERSE_X8), PS_REVERSE_X16);
    for (uint8_t other : {PS_STOPPED, PS_REVERSE_X1, PS_REVERSE_X16, PS_FORWARD_X4})
        EXPECT_EQ(NextFastRewindState(other), PS_REVERSE_X2) << int(other);
}

// Forward play reads key frames ahead only from x4 up, every reverse speed reads backward, and the
// rest, unknown values 7 and 17 included, read none.
TEST(TransportRules, KeyFramesAreReadAheadInTheDirectionOfFastPlay)
{
    for (uint8_t state : {PS_FORWARD_X4, PS_FORWARD_X8, PS_FORWARD_X16})
        EXPECT_EQ(KeyReadAheadDirection(state), 1) << int(state);
    for (uint8_t state : {PS_REVERSE_HALF, PS_REVERSE_X1, PS_REVERSE_X2, PS_REVERSE_X4, PS_REVERSE_X8, PS_REVERSE_X16})
        EXPECT_EQ(KeyReadAheadDirection(state), -1) << int(state);
    // Each element is cast so that the braced list has a single type for the loop variable.
    for (uint8_t state : {uint8_t(PS_STOPPED), uint8_t(PS_FORWARD_HALF), uint8_t(PS_FORWARD_X1), uint8_t(PS_FORWARD_X2),
                          uint8_t(17), uint8_t(7)})
        EXPECT_EQ(KeyReadAheadDirection(state), 0) << int(state);
}

// The divisor tells on how many ticks one repaints; coded video, time lapse and logs repaint on
// each tick.
TEST(TransportRules, OnlyRealTimeJpegRecordingsSkipRepaints)
{
    struct Case {
        uint8_t state, storage;
        uint16_t scale;
        uint8_t rate, format;
        uint32_t divisor;
    };
    // The expected values fit the speed multiple divided by 30 / rate, with each part held at no
    // less than 1. At rate 15, x4 gives 4 / 2 = 2. At 60, 30 / 60 = 0 becomes 1, so x8 keeps 8. At
    // 0 the rate becomes 1 and 8 / 30 = 0 becomes 1.
    const Case cases[] = {
        {PS_FORWARD_HALF, 1, 1, 30, 17, 1}, {PS_FORWARD_X1, 1, 1, 30, 17, 1}, {PS_FORWARD_X2, 1, 1, 30, 17, 2},
        {PS_FORWARD_X8, 1, 1, 30, 17, 8},   {PS_REVERSE_X16, 1, 1, 30, 18, 16},
        {PS_FORWARD_X2, 1, 1, 15, 17, 1},   {PS_FORWARD_X4, 1, 1, 15, 33, 2}, {PS_FORWARD_X16, 1, 1, 15, 17, 8},
        {PS_FORWARD_X8, 2, 1, 30, 17, 1},   // coded video
        {PS_FORWARD_X8, 1, 60, 30, 17, 1},  // time lapse
        {PS_FORWARD_X8, 1, 1, 30, 20, 1},   // a log
        {PS_FORWARD_X8, 1, 1, 60, 17, 8},   // above 30 frames per second: no division by zero
        {PS_FORWARD_X8, 1, 1, 0, 17, 1},    // rate 0 counts as 1
        {PS_STOPPED, 1, 1, 10, 17, 3},     // no speed: 30 / rate
    };
    for (const Case& c : cases)
        EXPECT_EQ(RepaintDivisor(c.state, c.storage, c.scale, c.rate, c.format), c.divisor)
            << int(c.state) << " " << int(c.rate);
}

} // namespace
