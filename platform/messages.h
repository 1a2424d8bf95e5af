#pragma once
// Messages that cross threads and windows. Each number is also the Qt event type that carries it
// (all lie in Qt's user range), with the two parameters in the event.

#include <QEvent>
#include <cstdint>

class QObject;

constexpr unsigned UM_SEEKBAR = 0x501;
constexpr unsigned UM_VOLUME = 0x502;
constexpr unsigned UM_WORKER_ABORT = 0x504;
constexpr unsigned UM_SEEKBAR_PAINTED = 0x505;
constexpr unsigned UM_PROGRESS_POS = 0x600;
constexpr unsigned UM_PROGRESS_DONE = 0x601;
constexpr unsigned UM_PROGRESS_FAIL = 0x602;
constexpr unsigned UM_PROGRESS_MESSAGE = 0x603;
constexpr unsigned UM_PROGRESS_STEP = 0x604;
constexpr unsigned UM_MAP_LOADED = 0x605;
constexpr unsigned UM_NETDRIVE_LOST = 0x606;
constexpr unsigned UM_PROGRESS_CANCELABLE = 0x607;
constexpr unsigned UM_SERIES_BLOCK = 0x702;
constexpr unsigned UM_SERIES_DONE = 0x703;
constexpr unsigned UM_AUDIO_PRIMED = 0x801;
constexpr unsigned UM_AUDIO_CLOSED = 0x803;
constexpr unsigned UM_SHELL_CHANGE = 0x901;
constexpr unsigned UM_SOURCE_REMOVED = 0x902;

// A window message: its number is the event type.
class CMessageEvent : public QEvent {
public:
    CMessageEvent(unsigned message, uintptr_t wParam, intptr_t lParam)
        : QEvent(static_cast<QEvent::Type>(message)), m_wParam(wParam), m_lParam(lParam) {}
    unsigned message() const { return static_cast<unsigned>(type()); }
    uintptr_t wParam() const { return m_wParam; }
    intptr_t lParam() const { return m_lParam; }
    // The answer of a handler to a sent message (0 unless the handler sets one).
    void setResult(intptr_t result) { m_result = result; }
    intptr_t result() const { return m_result; }

private:
    uintptr_t m_wParam;
    intptr_t m_lParam;
    intptr_t m_result = 0;
};

// Queues the message for the receiver's thread; safe from any thread. False when there is no receiver.
bool PostMessageTo(QObject* receiver, unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);

// Delivers the message at once on the calling thread (which must be the receiver's) and returns
// what the receiver's event() returned (QObject's own event() returns true for every message
// number, so false means a handler refused it). The handler's setResult() value lands in *result.
// False when there is no receiver.
bool SendMessageTo(QObject* receiver, unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0,
                   intptr_t* result = nullptr);
