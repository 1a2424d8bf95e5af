#pragma once
// Every message box of the program goes through ShowPrompt, so that one place decides how a
// message is shown and tests can record the messages and answer them without a modal loop.

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

struct CPromptCall {
    QString m_text;
    QString m_caption;
    QMessageBox::StandardButtons m_buttons = QMessageBox::Ok;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    bool m_topmost = false;
};

// Answers a prompt instead of showing it; returns the button "pressed".
using CPromptHandler = std::function<QMessageBox::StandardButton(const CPromptCall&)>;

// Shows a modal message box over `parent` (the active window when null) with plain text and
// returns the button that closed it; with a handler installed, returns the handler's answer.
// Every box shows the icon of its kind. A call that names none gets it from the box: a Yes/No
// question the question mark, a box titled "エラー" the error icon, any other notice the warning
// icon (a plain piece of information names QMessageBox::Information). The handler sees the icon
// the box would show.
QMessageBox::StandardButton ShowPrompt(QWidget* parent, const CPromptCall& call);
QMessageBox::StandardButton ShowPrompt(QWidget* parent, const QString& text, const QString& caption,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       QMessageBox::Icon icon = QMessageBox::NoIcon);

// Installs (or, with an empty function, removes) the handler; returns the previous one.
CPromptHandler SetPromptHandler(CPromptHandler handler);
