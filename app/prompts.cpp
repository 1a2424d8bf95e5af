#include "app/prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>

#include <utility>

namespace {

CPromptHandler& Handler()
{
    static CPromptHandler handler;
    return handler;
}

QMessageBox::Icon KindIcon(const CPromptCall& call)
{
    if (call.m_icon != QMessageBox::NoIcon)
        return call.m_icon;
    if (call.m_buttons.testFlag(QMessageBox::Yes) && call.m_buttons.testFlag(QMessageBox::No))
        return QMessageBox::Question;
    if (call.m_caption == QString::fromUtf8("エラー"))
        return QMessageBox::Critical;
    return QMessageBox::Warning;
}

} // namespace

QMessageBox::StandardButton ShowPrompt(QWidget* parent, const CPromptCall& given)
{
    CPromptCall call = given;
    call.m_icon = KindIcon(given);
    if (Handler())
        return Handler()(call);
    QMessageBox box(call.m_icon, call.m_caption, call.m_text, call.m_buttons,
                    parent != nullptr ? parent : QApplication::activeWindow());
    // Texts may carry names read from the medium: never let them be taken as markup.
    box.setTextFormat(Qt::PlainText);
    // Buttons carry their text alone, like those of every other dialog of the program (the style
    // would add pictures to the standard buttons).
    for (QAbstractButton* button : box.buttons())
        button->setIcon(QIcon());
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
