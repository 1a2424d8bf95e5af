#include "app/prompts.h"

#include <QApplication>

#include <utility>

namespace {

CPromptHandler& Handler()
{
    static CPromptHandler handler;
    return handler;
}

} // namespace

QMessageBox::StandardButton ShowPrompt(QWidget* parent, const CPromptCall& call)
{
    if (Handler())
        return Handler()(call);
    QMessageBox box(call.m_icon, call.m_caption, call.m_text, call.m_buttons,
                    parent != nullptr ? parent : QApplication::activeWindow());
    // Texts may carry names read from the medium: never let them be taken as markup.
    box.setTextFormat(Qt::PlainText);
    if (call.m_topmost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton ShowPrompt(QWidget* parent, const QString& text, const QString& caption,
                                       QMessageBox::StandardButtons buttons, QMessageBox::Icon icon)
{
    CPromptCall call;
    call.m_text = text;
    call.m_caption = caption;
    call.m_buttons = buttons;
    call.m_icon = icon;
    return ShowPrompt(parent, call);
}

CPromptHandler SetPromptHandler(CPromptHandler handler)
{
    return std::exchange(Handler(), std::move(handler));
}
