#pragma once
// The numbers of playback: the play states with their timer periods and speed labels, the steps
// of the fast-forward and fast-rewind buttons, and how often a tick repaints. Pure functions, so
// that the transport, its tests and the benchmark agree on them.

#include <cstdint>

// PlayState: 0 stopped; forward states are the speeds x0.5 to x16, reverse states the same speed
// times 16.
enum PlayState : uint8_t {
    PS_STOPPED = 0,
    PS_FORWARD_HALF = 1,
    PS_FORWARD_X1 = 2,
    PS_FORWARD_X2 = 3,
    PS_FORWARD_X4 = 4,
    PS_FORWARD_X8 = 5,
    PS_FORWARD_X16 = 6,
    PS_REVERSE_HALF = 16,
    PS_REVERSE_X1 = 32,
    PS_REVERSE_X2 = 48,
    PS_REVERSE_X4 = 64,
    PS_REVERSE_X8 = 80,
    PS_REVERSE_X16 = 96,
};

// AudioState: the hand-shake between the play command and the sound's muted pre-roll.
enum AudioState : uint8_t {
    AS_IDLE = 0,     // no start of sound pending
    AS_OPENED = 1,   // a load opened the sound; it has not started yet
    AS_STARTING = 2, // play started the pre-roll and waits for UM_AUDIO_PRIMED
    AS_SEEKED = 3,   // a seek restarted the pre-roll
};

bool IsForwardState(uint8_t state);
bool IsReverseState(uint8_t state);
// The period of a speed at x1 real time: 2000, 1000, 500, 250, 125, 63 ms for x0.5 .. x16 (either
// direction); 0 for the stopped state and any other value.
unsigned BasePeriodMs(uint8_t state);
// The timer period of a state: for real-time recordings (time scale 1) the base period divided
// by the frame rate, for time-lapse recordings the base period itself. A frame rate of 0 counts
// as 1 and the period is never below 1 ms, so every speed of every recording gets a timer.
unsigned PlayPeriodMs(uint8_t state, uint16_t timeScale, uint8_t frameRate);
// Speed multiplier used by the repaint divisor: 1, 1, 2, 4, 8, 16 (x0.5 counts as 1); 0 for the
// stopped state and any other value.
uint32_t SpeedMultiplier(uint8_t state);
// "x0.5" .. "x16"; empty for the stopped state.
const char* SpeedLabel(uint8_t state);
// The fast-forward button: x2 -> x4 -> x8 -> x16 -> x2, any other state x2.
uint8_t NextFastForwardState(uint8_t state);
// The fast-rewind button: the same on the reverse states.
uint8_t NextFastRewindState(uint8_t state);
// The direction in which fast play decodes the next key frame ahead: +1 at x4 to x16 forward, -1
// at every reverse speed (the ticks that show only the frames that decode alone), 0 otherwise.
int8_t KeyReadAheadDirection(uint8_t state);
// Every how many frames a tick repaints: 1, except for real-time JPEG recordings that are not
// logs, where the divisor keeps the repaints (each one a JPEG decode) near 30 per second:
// multiplier / (30 / frame rate), at least 1. A frame rate of 0 or above 30 never divides by 0.
uint32_t RepaintDivisor(uint8_t state, uint8_t storageMode, uint16_t timeScale, uint8_t frameRate,
                        uint8_t recordingFormat);
