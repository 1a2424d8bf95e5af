/*
 * Builds and runs the card-password dialog: a fixed-size modal form with a wrapped prompt, a
 * masked entry and OK and Cancel buttons. The caller fills m_storedPassword through
 * ReadStoredPassword, runs DoModal, and on kResultOk calls CompareEntry. accept copies the field
 * into m_entry and clears the field, so the text is kept only in m_entry. A UM_SOURCE_REMOVED
 * event ends the run the way Cancel does. The destructor wipes the entry and both stored values.
 */
#include "app/password_dialog.h"

#include "app/control_fonts.h"
#include "platform/messages.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <string.h>

CPasswdDLG::CPasswdDLG(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("パスワード"));
    setModal(true);
    setFont(DialogFont());
    // 158 x 77 dialog units at two pixels per unit for this font.
    setFixedSize(316, 154);

    m_promptStatic = new QLabel(QStringLiteral("SDカードのパスワードを入力してください"), this);
    m_promptStatic->setObjectName(QStringLiteral("18100"));
    m_promptStatic->setTextFormat(Qt::PlainText);
    m_promptStatic->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_promptStatic->setWordWrap(true);
    m_promptStatic->setGeometry(12, 12, 292, 40);

    // Masked input; Qt's password mode also refuses copy, cut and drag of the text.
    m_entryEdit = new QLineEdit(this);
    m_entryEdit->setObjectName(QStringLiteral("18010"));
    m_entryEdit->setEchoMode(QLineEdit::Password);
    m_entryEdit->setGeometry(12, 62, 292, 28);

    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("1"));
    m_okButton->setDefault(true);
    m_okButton->setGeometry(12, 114, 100, 28);
    connect(m_okButton, &QPushButton::clicked, this, &CPasswdDLG::accept);

    m_cancelButton = new QPushButton(QStringLiteral("キャンセル"), this);
    m_cancelButton->setObjectName(QStringLiteral("2"));
    // OK is the default button, so Return in the entry accepts; Cancel is kept from becoming the
    // default when it has the focus.
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setGeometry(204, 114, 100, 28);
    connect(m_cancelButton, &QPushButton::clicked, this, &CPasswdDLG::reject);

    setTabOrder(m_entryEdit, m_okButton);
    setTabOrder(m_okButton, m_cancelButton);
}

CPasswdDLG::~CPasswdDLG()
{
    ClearEntryEdit();
    WipeString(m_entry);
    // explicit_bzero is not dropped as a dead store, so the stored values really are cleared
    // before the object goes away.
    explicit_bzero(&m_storedPassword, sizeof m_storedPassword);
    explicit_bzero(&m_storedPasswordCopy, sizeof m_storedPasswordCopy);
}

uint8_t CPasswdDLG::ReadStoredPassword(const std::string& path, uint8_t family)
{
    CStoredPassword stored;
    const uint8_t result = ReadMediumPassword(path, family, &stored);
    // The values are copied whatever the result, so after a result of 0 m_diagnostic holds the
    // code to show.
    m_storedPassword = stored.m_storedPassword;
    m_storedPasswordCopy = stored.m_storedPasswordCopy;
    m_diagnostic = stored.m_diagnostic;
    return result;
}

int CPasswdDLG::DoModal()
{
    return exec();
}

bool CPasswdDLG::CompareEntry()
{
    const bool right = PasswordEntryMatches(m_entry, m_storedPassword);
    // The entry is wiped whatever the answer, so it lasts only until the first comparison.
    WipeString(m_entry);
    return right;
}

void CPasswdDLG::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        // The previous entry is wiped before the field's text replaces it.
        WipeString(m_entry);
        m_entry = m_entryEdit->text().toStdString();
        m_prompt = m_promptStatic->text();
    } else {
        m_promptStatic->setText(m_prompt);
        m_entryEdit->setText(QString::fromStdString(m_entry));
    }
}

void CPasswdDLG::OnSourceRemoved()
{
    reject();
}

void CPasswdDLG::accept()
{
    DoDataExchange(true);
    // The entry lives on in m_entry only, for the caller's comparison.
    ClearEntryEdit();
    done(kResultOk);
}

void CPasswdDLG::reject()
{
    ClearEntryEdit();
    done(kResultCancel);
}

bool CPasswdDLG::event(QEvent* e)
{
    // The posted message number is compared with Qt's event type as an unsigned value.
    if (static_cast<unsigned>(e->type()) == UM_SOURCE_REMOVED) {
        OnSourceRemoved();
        return true;
    }
    return QDialog::event(e);
}

void CPasswdDLG::showEvent(QShowEvent* e)
{
    // Shows m_prompt and m_entry each time the dialog appears, then puts the focus in the entry so
    // typing starts there.
    DoDataExchange(false);
    m_entryEdit->setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(e);
}

void CPasswdDLG::ClearEntryEdit()
{
    if (m_entryEdit == nullptr)
        return;
    m_entryEdit->clear();
}
