#pragma once
// The password dialog of the open command: asks for the card password of a protected medium.
//
// Use (on the stack of the open command): construct with the main window as parent, call
// ReadStoredPassword(path, family); when it returns STORED_PASSWORD_SET run DoModal(); a result
// of 2 (Cancel, or the medium was removed meanwhile) ends the open quietly; otherwise
// CompareEntry() says whether the entry is the password. The result 0 of ReadStoredPassword
// comes with m_diagnostic, the code shown after "有効なSDカードではありません。".
//
// The entry is a masked field; the entry and the stored value are never logged or shown, and
// they are wiped by CompareEntry() and by the destructor.

#include "app/card_password.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <string>

class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

class CPasswdDLG : public QDialog {
public:
    // Results of the modal run.
    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

    explicit CPasswdDLG(QWidget* parent = nullptr);
    ~CPasswdDLG() override;
    CPasswdDLG(const CPasswdDLG&) = delete;
    CPasswdDLG& operator=(const CPasswdDLG&) = delete;

    // Reads the stored password of the chosen medium (path, SourceFamily) into m_storedPassword,
    // m_storedPasswordCopy and m_diagnostic: 0 unreadable or refused card, 1 no password,
    // 2 channel-folder medium without a readable settings file, 3 a password is set.
    uint8_t ReadStoredPassword(const std::string& path, uint8_t family);

    // Runs the dialog modally: kResultOk (the entry is in m_entry) or kResultCancel.
    int DoModal();

    // True when m_entry is the password of m_storedPassword. Wipes m_entry either way.
    bool CompareEntry();

    // Moves the texts between the controls and the members: false shows m_prompt and m_entry,
    // true takes the controls' texts into them.
    void DoDataExchange(bool saveAndValidate);

    // The medium went away while the dialog is open: ends it as Cancel does.
    void OnSourceRemoved();

    std::string m_entry;     // text of the entry (UTF-8); empty at the start
    QString m_prompt = QStringLiteral("SDカードのパスワードを入力してください。");
    std::string m_diagnostic;
    uint16_t m_storedPassword = 0;
    uint16_t m_storedPasswordCopy = 0;

    // The controls, for the owner's tests and focus handling.
    QLabel* PromptStatic() const { return m_promptStatic; }
    QLineEdit* EntryEdit() const { return m_entryEdit; }

    void accept() override;
    void reject() override;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void ClearEntryEdit();

    QLabel* m_promptStatic = nullptr;
    QLineEdit* m_entryEdit = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
