#include "platform/messages.h"

#include <QCoreApplication>
#include <QObject>

bool PostMessageTo(QObject* receiver, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (receiver == nullptr)
        return false;
    // postEvent takes ownership and is thread-safe; the event is dropped with the receiver if the
    // receiver goes before it is delivered.
    QCoreApplication::postEvent(receiver, new CMessageEvent(message, wParam, lParam));
    return true;
}

bool SendMessageTo(QObject* receiver, unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t* result)
{
    if (result != nullptr)
        *result = 0;
    if (receiver == nullptr)
        return false;
    CMessageEvent event(message, wParam, lParam);
    const bool handled = QCoreApplication::sendEvent(receiver, &event);
    if (result != nullptr)
        *result = event.result();
    return handled;
}
