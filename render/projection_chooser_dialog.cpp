/*
 * Builds the projection chooser: six mode buttons and a close button laid out in dialog units,
 * with faces painted here from image numbers. The constructor creates and wires the buttons at the
 * standard layout. OnInitDialog runs on the first show unless the owner calls it earlier; it
 * applies the tall layout from m_deviceFlags, marks the button of the incoming m_mode and draws
 * every face at its final size. A click or Enter on a mode button stores that button's mode in
 * m_mode and accepts, while the close button rejects.
 */
#include "render/projection_chooser_dialog.h"

#include "widgets/skin_buttons.h"

#include <algorithm>

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QShowEvent>

namespace {

// Dialog units of this popup in pixels (the standard window is 601 x 603).
QRect Du(int x, int y, int w, int h)
{
    // Converts dialog units by x·2.25 rounded to nearest and y·2; for example Du(7, 22, 254, 41)
    // gives (16, 44, 572, 82).
    return QRect((x * 9 + 2) / 4, y * 2, (w * 9 + 2) / 4, h * 2);
}

// The tall layout needs both bits of the mask set; either bit alone still gives the standard
// layout.
constexpr uint32_t kFamilyMask = 0x3000;
constexpr uint32_t kFamilyTall = 0x3000;

// One mode button: object name, caption, top in dialog units, the mode it returns, and image
// numbers that ButtonFace splits into pictogram group (number / 10) and state (number % 10).
struct ModeButton {
    const char* id;
    const char* text;
    int y;
    uint8_t result;
    int image;     // normal image; +1 hover and selected, +2 pressed
    int tallImage; // 0: same as standard
};

// Buttons sit 46 dialog units apart and are 41 high; entry i here becomes m_modeButtons[i], and
// only the panorama and dome entries have a tall-layout image.
const ModeButton kButtons[6] = {
    {"32000", "魚眼表示", 22, 0, 40810, 0},
    {"32001", "拡大フラット表示", 68, 2, 40820, 0},
    {"32002", "パノラマ表示", 114, 3, 40830, 40860},
    {"32003", "リング型表示", 160, 4, 40840, 0},
    {"32004", "ドーム型表示", 206, 5, 40850, 40870},
    {"32005", "180°VRパノラマ表示", 252, 6, 40870, 0},
};

// Our own stand-in art: a flat face with a small pictogram chosen by the image number.
QPixmap ButtonFace(int imageId, QSize size, const QString& text)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the last digit picks the colour; for 40812 the state is 2 (pressed) and the pictogram
    // group is 4081 (fisheye).
    const int state = imageId % 10; // 0 normal, 1 hover/selected, 2 pressed
    const QColor face = state == 1 ? QColor(90, 140, 200) : state == 2 ? QColor(50, 90, 150) : QColor(70, 70, 80);
    p.setBrush(face);
    p.setPen(QPen(QColor(200, 200, 210), 1));
    p.drawRoundedRect(QRectF(pm.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    // The pictogram square is the button height less 12, at least 4 pixels, 8 pixels from the left
    // and centred vertically; an 82-pixel button gets a 70-pixel square at y 6.
    const int s = std::max(4, size.height() - 12);
    const QRect g(8, (size.height() - s) / 2, s, s);
    // Groups without a case, such as the close button's 4080, fall to the default cross.
    switch (imageId / 10) {
    case 4081: p.drawEllipse(g); break;                                        // fisheye
    case 4082: p.drawRect(g.adjusted(2, s / 6, -2, -s / 6)); break;            // flat
    case 4083:
    case 4086: p.drawRect(QRect(g.left(), g.top() + s / 3, s, s / 3)); break; // panorama strip
    case 4084: p.drawEllipse(g); p.drawEllipse(g.adjusted(s / 4, s / 4, -s / 4, -s / 4)); break; // ring
    case 4085: p.drawArc(g, 0, 180 * 16); p.drawLine(g.left(), g.center().y(), g.right(), g.center().y()); break; // dome
    case 4087: p.drawChord(g, 0, 180 * 16); break;                           // half sphere
    default: p.drawLine(g.topLeft(), g.bottomRight()); p.drawLine(g.topRight(), g.bottomLeft()); break; // close
    }
    // The caption beside the pictogram, where it fits whole.
    const QRect caption(g.right() + 10, 0, size.width() - g.right() - 16, size.height());
    if (!text.isEmpty() && p.fontMetrics().horizontalAdvance(text) <= caption.width()) {
        p.setPen(Qt::white);
        p.drawText(caption, Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    return pm;
}

} // namespace

CDXViewDLG::CDXViewDLG(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    const QRect whole = Du(0, 0, 267, 301);
    setFixedSize(whole.size());

    // Buttons start at the standard geometry with no faces, because OnInitDialog may still move or
    // resize them before anything is drawn.
    for (int i = 0; i < 6; ++i) {
        auto* b = new CImageTab(this);
        b->setText(QString::fromUtf8(kButtons[i].text));
        b->setObjectName(QString::fromLatin1(kButtons[i].id));
        b->setGeometry(Du(7, kButtons[i].y, 254, 41));
        // The returned mode is kept on the button so that Enter can map the focused button to the
        // same mode its click slot passes.
        b->setProperty("result", int(kButtons[i].result));
        m_modeButtons[i] = b;
    }
    m_closeButton = new CImageButton(this);
    m_closeButton->setText(QStringLiteral("終了"));
    m_closeButton->setObjectName(QStringLiteral("32006"));
    m_closeButton->setGeometry(Du(241, 3, 20, 11));

    connect(m_modeButtons[0], &QAbstractButton::clicked, this, &CDXViewDLG::OnFisheye);
    connect(m_modeButtons[1], &QAbstractButton::clicked, this, &CDXViewDLG::OnFlat);
    connect(m_modeButtons[2], &QAbstractButton::clicked, this, &CDXViewDLG::OnPanorama);
    connect(m_modeButtons[3], &QAbstractButton::clicked, this, &CDXViewDLG::OnRing);
    connect(m_modeButtons[4], &QAbstractButton::clicked, this, &CDXViewDLG::OnDome);
    connect(m_modeButtons[5], &QAbstractButton::clicked, this, &CDXViewDLG::OnHalfSphere);
    connect(m_closeButton, &QAbstractButton::clicked, this, &CDXViewDLG::reject);
}

CDXViewDLG::~CDXViewDLG() = default;

int CDXViewDLG::DoModal()
{
    // Every result other than Accepted reports 2, whether it came from the close button, Escape or
    // reject.
    return exec() == QDialog::Accepted ? 1 : 2;
}

bool CDXViewDLG::IsTallLayout() const { return (m_deviceFlags & kFamilyMask) == kFamilyTall; }

// Stores the three image numbers on the button and paints each face at the button's present size,
// so it must run after the final geometry is set.
void CDXViewDLG::SetImages(CImageButton* button, int normalId, int hoverId, int pressedId)
{
    button->setProperty("normalImage", normalId);
    button->setProperty("hoverImage", hoverId);
    button->setProperty("pressedImage", pressedId);
    const QSize size = button->size();
    const QString text = button->text();
    const QPixmap normal = ButtonFace(normalId, size, text);
    const QPixmap hover = ButtonFace(hoverId, size, text);
    const QPixmap pressed = ButtonFace(pressedId, size, text);
    // The current projection's button shows the hover face as its checked image.
    if (auto* tab = dynamic_cast<CImageTab*>(button))
        tab->SetBitmaps(normal, pressed, hover, normal, hover);
    else
        button->SetBitmaps(normal, pressed, hover, normal);
    button->update();
}

void CDXViewDLG::OnInitDialog()
{
    // Set first, so the show that follows an explicit call by the owner does not build the layout
    // a second time.
    m_initDone = true;
    const bool tall = IsTallLayout();
    // Each call starts again from the standard geometry and visibility, so a call after
    // m_deviceFlags changed undoes an earlier tall layout.
    for (int i = 0; i < 6; ++i) {
        m_modeButtons[i]->setGeometry(Du(7, kButtons[i].y, 254, 41));
        m_modeButtons[i]->setVisible(true);
    }
    if (tall) {
        m_modeButtons[3]->setVisible(false);
        // The dome button takes the ring button's standard slot: Du(7, 160, 254, 41) is (16, 320,
        // 572, 82).
        m_modeButtons[4]->setGeometry(16, 320, 572, 82);
        // The 180-degree button stays below the shortened window's edge.
        setFixedSize(601, 418);
    } else {
        setFixedSize(Du(0, 0, 267, 301).size());
    }
    int selected = -1;
    // Modes 0 and 1 both mark the first button; modes 2 to 6 mark index mode - 1.
    switch (m_mode) {
    case 0:
    case 1: selected = 0; break;
    case 2: selected = 1; break;
    case 3: selected = 2; break;
    case 4: selected = 3; break;
    case 5: selected = 4; break;
    case 6: selected = 5; break;
    default: break; // no projection of this chooser: nothing marked
    }
    // The faces are drawn for the buttons' final sizes.
    for (int i = 0; i < 6; ++i) {
        // In the tall layout the panorama uses 40860 and the dome 40870 in place of their standard
        // numbers; hover and pressed are the next two numbers.
        const int base = (tall && kButtons[i].tallImage) ? kButtons[i].tallImage : kButtons[i].image;
        SetImages(m_modeButtons[i], base, base + 1, base + 2);
        m_modeButtons[i]->SetChecked(i == selected ? 1 : 0);
        m_modeButtons[i]->update();
    }
    // The close button's group 4080 has no pictogram case, so its face shows the cross.
    SetImages(m_closeButton, 40800, 40801, 40802);
}

void CDXViewDLG::showEvent(QShowEvent* e)
{
    // Builds the layout only on the first show, before the base class makes the window visible.
    if (!m_initDone)
        OnInitDialog();
    QDialog::showEvent(e);
}

void CDXViewDLG::Choose(uint8_t mode)
{
    // m_mode is written before accept() so that it already holds the choice when exec() returns in
    // DoModal.
    m_mode = mode;
    accept();
}

void CDXViewDLG::OnFisheye() { Choose(0); }
void CDXViewDLG::OnFlat() { Choose(2); }
void CDXViewDLG::OnPanorama() { Choose(3); }
void CDXViewDLG::OnRing() { Choose(4); }
void CDXViewDLG::OnDome() { Choose(5); }
void CDXViewDLG::OnHalfSphere() { Choose(6); }

void CDXViewDLG::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter acts on the focused button only; anywhere else it must not close the popup.
        e->accept();
        QWidget* focus = focusWidget();
        if (focus == m_closeButton) {
            reject();
            return;
        }
        // The mode comes from the result property set in the constructor, so Enter gives the same
        // mode as clicking the focused button.
        for (CImageTab* b : m_modeButtons) {
            if (focus == b) {
                Choose(static_cast<uint8_t>(b->property("result").toInt()));
                return;
            }
        }
        return;
    }
    // Other keys, Escape among them, get QDialog's usual handling.
    QDialog::keyPressEvent(e);
}

void CDXViewDLG::paintEvent(QPaintEvent*)
{
    // Our own background in place of the skin picture: a dark panel with a light rim.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(40, 40, 48));
    p.setPen(QPen(QColor(150, 150, 165), 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}
