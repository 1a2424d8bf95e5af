/*
 * Builds a fixed-size modal dialog that asks for a rotation angle in a digits-only box of up to
 * three characters, with up and down arrows beside it. The arrows and the Up and Down keys go
 * through Step, which reads the box via SpinPosition and LeadingNumber, moves within 1..359 and
 * writes the number back. m_spinPos remembers the last in-range position. OK and Enter reach OnOK
 * through accept, which leaves the typed number in m_resultAngle; Cancel and Escape reach OnCancel
 * through reject. A UM_SOURCE_REMOVED event closes the dialog with -1.
 */
#include "render/rotation_dialog.h"

#include "platform/messages.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace {
constexpr int kSpinMin = 1;
constexpr int kSpinMax = 359;
constexpr int kSpinStart = 180;
constexpr int kMaxChars = 3;

// The layout is given in dialog units of the 12-point UI font: 2.25 pixels across, 2 down.
QRect Du(int x, int y, int w, int h)
{
    // Rounds 2.25 × x to the nearest pixel: the dialog's 150 × 77 units become (1350 + 2) / 4 =
    // 338 by 154 pixels.
    return QRect((x * 9 + 2) / 4, y * 2, (w * 9 + 2) / 4, h * 2);
}
} // namespace

CRotationDLG::CRotationDLG(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("画像回転"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(Du(0, 0, 150, 77).size());

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setGeometry(Du(6, 57, 50, 14));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    m_cancel->setGeometry(Du(94, 57, 50, 14));
    // Only OK answers Enter, so Enter always runs accept and then OnOK.
    m_cancel->setAutoDefault(false);

    auto* prompt = new QLabel(QStringLiteral("現在の角度からの回転角度を入力してください。"), this);
    prompt->setGeometry(Du(6, 10, 135, 14));
    prompt->setWordWrap(true);
    auto* unit = new QLabel(QStringLiteral("度  (1～359)"), this);
    unit->setGeometry(Du(95, 33, 48, 11));

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("30001"));
    m_edit->setGeometry(Du(23, 30, 60, 14));
    m_edit->setMaxLength(kMaxChars);
    // The validator admits digits only, and also accepts an empty box.
    m_edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), m_edit));

    // Up-down arrows next to the edit box; unlike a spin box they never clamp what was typed.
    auto* spin = new QWidget(this);
    spin->setObjectName(QStringLiteral("30000"));
    spin->setGeometry(Du(82, 30, 8, 14));
    m_up = new QToolButton(spin);
    m_up->setObjectName(QStringLiteral("30000up"));
    m_up->setArrowType(Qt::UpArrow);
    m_up->setGeometry(0, 0, spin->width(), spin->height() / 2);
    m_down = new QToolButton(spin);
    m_down->setObjectName(QStringLiteral("30000down"));
    m_down->setArrowType(Qt::DownArrow);
    // The lower arrow takes the remainder, so an odd height loses no pixel; here 28 pixels split
    // into 14 and 14.
    m_down->setGeometry(0, spin->height() / 2, spin->width(), spin->height() - spin->height() / 2);

    connect(m_ok, &QPushButton::clicked, this, &CRotationDLG::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CRotationDLG::reject);
    connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });

    OnInitDialog();
}

CRotationDLG::~CRotationDLG() = default;

void CRotationDLG::OnInitDialog()
{
    m_spinPos = kSpinStart;
    m_edit->setText(QString::number(m_spinPos));
    m_edit->setFocus();
    m_edit->selectAll(); // typing replaces the proposed angle
}

int CRotationDLG::DoModal()
{
    return exec() == QDialog::Accepted ? 1 : 2;
}

int32_t CRotationDLG::LeadingNumber(const QString& text)
{
    int32_t n = 0;
    for (QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            break;
        // Keeps n * 10 plus a digit within int32_t for text of any length.
        if (n > 100000) // more digits than the box can hold: stop growing
            break;
        n = n * 10 + (ch.unicode() - '0');
    }
    return n;
}

// The arrows' position follows the number in the box while it lies in their range.
int32_t CRotationDLG::SpinPosition() const
{
    const int32_t typed = LeadingNumber(m_edit->text());
    // An empty box, 0, or anything above 359 falls back to the last position; for example, "400"
    // with position 180 gives 180.
    if (!m_edit->text().isEmpty() && typed >= kSpinMin && typed <= kSpinMax)
        return typed;
    return m_spinPos;
}

void CRotationDLG::Step(int delta)
{
    int32_t pos = SpinPosition();
    // Only an m_spinPos of 0 lies outside the range here; it snaps to 1 without stepping.
    // Otherwise 359 up stays 359 and 1 down stays 1.
    if (pos < kSpinMin)
        pos = kSpinMin;
    else if (pos > kSpinMax)
        pos = kSpinMax;
    else
        pos = std::clamp(pos + delta, kSpinMin, kSpinMax);
    m_spinPos = pos;
    m_edit->setText(QString::number(pos));
}

void CRotationDLG::OnOK()
{
    m_resultAngle = SpinPosition();
    const int32_t typed = LeadingNumber(m_edit->text());
    // The result follows the typed text even out of range: "" or "0" give 0, "400" gives 400, and
    // "45" gives 45.
    if (typed < kSpinMin)
        m_resultAngle = 0;
    else if (typed > kSpinMax)
        m_resultAngle = typed;
    m_angleText = m_edit->text();
    if (m_angleText.size() > kMaxChars) // the box already refuses a fourth character
        return;
    QDialog::accept();
}

void CRotationDLG::OnCancel()
{
    // Afterwards SpinPosition reports 0 unless the box holds a number in 1..359.
    m_spinPos = 0;
    QDialog::reject();
}

void CRotationDLG::OnSourceRemoved()
{
    // Calls QDialog::reject directly rather than OnCancel, so m_spinPos is kept; DoModal still
    // returns 2.
    m_resultAngle = -1;
    QDialog::reject();
}

// The buttons, Enter and Escape all reach OnOK or OnCancel through these two overrides.
void CRotationDLG::accept() { OnOK(); }

void CRotationDLG::reject() { OnCancel(); }

void CRotationDLG::keyPressEvent(QKeyEvent* e)
{
    // Arrow keys in the box move the position like the arrows.
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
        Step(e->key() == Qt::Key_Up ? 1 : -1);
        // The key is consumed here and does not reach the base dialog.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool CRotationDLG::event(QEvent* e)
{
    if (e->type() == static_cast<QEvent::Type>(UM_SOURCE_REMOVED)) {
        OnSourceRemoved();
        // A sender that waits for an answer receives 0.
        if (auto* m = dynamic_cast<CMessageEvent*>(e))
            m->setResult(0);
        return true;
    }
    return QDialog::event(e);
}
