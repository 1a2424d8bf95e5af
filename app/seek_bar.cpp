#include "app/seek_bar.h"

#include "app/value_accessible.h"
#include "platform/messages.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

constexpr QRgb kFillColor = qRgb(255, 0, 0);
constexpr QRgb kDefaultMarkColor = qRgb(255, 255, 0);

// Colour of an event mark by the event kind the data set reports for it.
QRgb MarkColorForKind(uint8_t kind)
{
    switch (kind) {
    case 10: return qRgb(10, 255, 10);
    case 11: return qRgb(140, 10, 255);
    case 12: return qRgb(10, 10, 255);
    case 13: return qRgb(255, 180, 10);
    case 14: return qRgb(10, 210, 255);
    default: return kDefaultMarkColor;
    }
}

int CursorX(const QMouseEvent* e)
{
    return static_cast<int>(std::floor(e->position().x()));
}

uintptr_t SignedParam(int value)
{
    return static_cast<uintptr_t>(static_cast<intptr_t>(value));
}

// ---- What assistive tools see ----------------------------------------------------------------------

// A slider whose value is the knob's place. Only the mouse and the owner move the knob: a value
// set from outside is not taken.
template <class Slider>
class KnobSliderAccessible : public CValueAccessible {
public:
    explicit KnobSliderAccessible(Slider* slider) : CValueAccessible(slider, QAccessible::Slider) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if constexpr (std::is_same_v<Slider, CPSliderCtrl>)
            s.disabled = s.disabled || Knob()->m_enabled == 0;
        return s;
    }

    QVariant currentValue() const override { return Knob()->KnobX(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return Knob()->KnobMax(); }
    QVariant minimumValue() const override { return 0; }

private:
    Slider* Knob() const { return static_cast<Slider*>(widget()); }
};

// The sliders have no meta-object of their own: they are asked for as QWidget.
QAccessibleInterface* SliderAccessibleFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QWidget"))
        return nullptr;
    if (auto* bar = dynamic_cast<CPSliderCtrl*>(object))
        return new KnobSliderAccessible<CPSliderCtrl>(bar);
    if (auto* volume = dynamic_cast<CVolumeSlider*>(object))
        return new KnobSliderAccessible<CVolumeSlider>(volume);
    return nullptr;
}

void InstallSliderAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&SliderAccessibleFactory);
        return true;
    }();
    (void)installed;
}

// Keeps the knob's place and tells assistive tools when it moved.
void NoteKnob(QWidget* slider, int& knobX, int x)
{
    if (x == knobX)
        return;
    knobX = x;
    NotifyValueChanged(slider, x);
}

} // namespace

// ---- Seek bar ------------------------------------------------------------------------------------

CPSliderCtrl::CPSliderCtrl(QWidget* parent) : QWidget(parent)
{
    InstallSliderAccessibility();
    setObjectName(QStringLiteral("1040"));
    resize(kDefaultBarWidth + 3, kHeight);
}

bool CPSliderCtrl::SetNotifyWindow(QObject* window)
{
    m_notifyWnd = window;
    return true;
}

bool CPSliderCtrl::Init(const QImage* barImage, const QImage* knobImage)
{
    m_barImage = barImage;
    m_knobImage = knobImage;
    m_barKeyed = QImage();
    if (barImage != nullptr && !barImage->isNull()) {
        // The colour key becomes alpha once here, instead of a keyed copy on every paint.
        m_barKeyed = barImage->convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < m_barKeyed.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(m_barKeyed.scanLine(y));
            for (int x = 0; x < m_barKeyed.width(); ++x)
                if ((row[x] & 0x00FFFFFFu) == (kTransparentKey & 0x00FFFFFFu))
                    row[x] = 0;
        }
    }
    m_barWidth = kDefaultBarWidth;
    UpdateScaledTotal();
    return true;
}

void CPSliderCtrl::UpdateScaledTotal()
{
    // 64-bit, and limited to what the member holds: a frame count from the medium may be huge,
    // and a width set to 0 by a layout must not divide.
    if (m_barWidth <= 0) {
        m_scaledTotal = 0;
        return;
    }
    const int64_t scaled = static_cast<int64_t>(static_cast<uint32_t>(m_totalFrames)) * 1024 / m_barWidth;
    m_scaledTotal = static_cast<int32_t>(std::min<int64_t>(scaled, INT32_MAX));
}

bool CPSliderCtrl::SetRange(uint32_t frameCount)
{
    m_totalFrames = static_cast<int32_t>(std::min<uint32_t>(frameCount, INT32_MAX));
    UpdateScaledTotal();
    return true;
}

bool CPSliderCtrl::SetMarks(const int32_t* frames, uint16_t count)
{
    m_markFrames.clear();
    m_markX.clear();
    m_marksAllocated = 0;
    m_markCount = 0;
    if (frames == nullptr)
        return true;
    m_markFrames.assign(frames, frames + count);
    m_markX.resize(count);
    // A 4-pixel mark still lies inside the bar at W - 5; marks before the start or past the end
    // (frame numbers come from the medium) are pinned to the ends.
    const int64_t last = std::max<int64_t>(0, static_cast<int64_t>(m_barWidth) - 5);
    for (uint16_t i = 0; i < count; ++i) {
        int64_t x = 0;
        if (m_totalFrames > 0)
            x = static_cast<int64_t>(m_markFrames[i]) * m_barWidth / m_totalFrames;
        m_markX[i] = static_cast<int32_t>(std::clamp<int64_t>(x, 0, last));
    }
    m_markCount = count;
    m_marksAllocated = 1;
    return true;
}

bool CPSliderCtrl::SetMarkColors(const uint8_t* kinds)
{
    if (m_markCount == 0 || kinds == nullptr)
        return true;
    m_markColors.resize(m_markCount);
    for (uint16_t i = 0; i < m_markCount; ++i)
        m_markColors[i] = MarkColorForKind(kinds[i]);
    return true;
}

bool CPSliderCtrl::ClearMarks()
{
    m_markFrames.clear();
    m_markX.clear();
    m_markColors.clear();
    m_marksAllocated = 0;
    m_markCount = 0;
    m_enabled = 0;
    return true;
}

bool CPSliderCtrl::DrawKnob(int x)
{
    const int barWidth = std::max(0, m_barWidth);
    QImage picture(barWidth + 3, kHeight, QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        QPainter painter(&picture);
        if (m_enabled) {
            painter.fillRect(0, 0, barWidth, kHeight, QColor::fromRgb(kFillColor));
            // New marks keep the colours set for the old ones; a mark without one is yellow.
            for (size_t i = 0; i < m_markX.size(); ++i) {
                const QRgb c = i < m_markColors.size() ? m_markColors[i] : kDefaultMarkColor;
                painter.fillRect(m_markX[i], 0, kMarkWidth, kHeight, QColor::fromRgb(c));
            }
        }
        if (!m_barKeyed.isNull())
            painter.drawImage(QPoint(0, 0), m_barKeyed, QRect(0, 0, picture.width(), kHeight));
        if (m_enabled && m_knobImage != nullptr && !m_knobImage->isNull())
            painter.drawImage(QPoint(x, 0), *m_knobImage);
    }
    // Playback redraws the bar for every frame; most frames leave the knob where it was.
    ShowPicture(picture);
    NoteKnob(this, m_knobX, x);
    // The owner moves the focus when the shown frame reaches either end. The right end is the
    // last knob position of this bar's width (640 for the standard 650-pixel bar).
    if (x == 0 || x == m_barWidth - 10)
        PostMessageTo(m_notifyWnd.data(), UM_SEEKBAR_PAINTED, 0, 0);
    return true;
}

uint32_t CPSliderCtrl::FrameFromSeekValue(intptr_t x, int32_t scaledTotal, uint32_t frameCount)
{
    if (frameCount == 0 || x <= 0 || scaledTotal <= 0)
        return 0;
    const uint64_t frame = (static_cast<uint64_t>(x) * static_cast<uint64_t>(scaledTotal)) >> 10;
    return static_cast<uint32_t>(std::min<uint64_t>(frame, frameCount - 1));
}

int CPSliderCtrl::KnobFromFrame(uint32_t frame, uint32_t frameCount) const
{
    if (frameCount <= 1 || m_barWidth <= 10)
        return 0;
    const uint64_t f = std::min<uint64_t>(frame, frameCount - 1);
    return static_cast<int>(f * static_cast<uint64_t>(m_barWidth - 10) / (frameCount - 1));
}

int CPSliderCtrl::KnobFromCursor(int x) const
{
    if (x < 8)
        return 0;
    if (x > m_barWidth - 12)
        return m_barWidth - 12;
    return x - 8;
}

void CPSliderCtrl::ShowPlain(const QColor& colour)
{
    QImage plain(std::max(0, m_barWidth) + 3, kHeight, QImage::Format_RGB32);
    plain.fill(colour);
    ShowPicture(plain);
}

void CPSliderCtrl::ShowPicture(const QImage& picture)
{
    if (picture == m_picture)
        return;
    m_picture = picture;
    UpdateOpaque();
    update();
}

void CPSliderCtrl::UpdateOpaque()
{
    // A picture over the whole bar hides the window beneath, which then need not paint there.
    setAttribute(Qt::WA_OpaquePaintEvent, m_picture.width() >= width() && m_picture.height() >= height());
}

void CPSliderCtrl::resizeEvent(QResizeEvent*)
{
    UpdateOpaque();
}

void CPSliderCtrl::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_picture);
}

void CPSliderCtrl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_enabled)
        return;
    m_dragging = 1; // the press grabs the mouse until the release
    const int k = KnobFromCursor(CursorX(e));
    PostMessageTo(m_notifyWnd.data(), UM_SEEKBAR, SignedParam(k), 1);
    DrawKnob(k);
}

void CPSliderCtrl::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_enabled || !m_dragging)
        return;
    DrawKnob(KnobFromCursor(CursorX(e)));
}

void CPSliderCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const bool wasDragging = m_dragging != 0;
    m_dragging = 0;
    if (!m_enabled || !wasDragging)
        return;
    // The released value is the cursor itself; at the right end the whole width, which the owner
    // turns into the last frame.
    const int x = CursorX(e);
    int v = x;
    if (x < 9)
        v = 0;
    else if (x > m_barWidth - 12)
        v = m_barWidth;
    PostMessageTo(m_notifyWnd.data(), UM_SEEKBAR, SignedParam(v), 0);
}

// ---- Volume slider -------------------------------------------------------------------------------

CVolumeSlider::CVolumeSlider(QWidget* parent) : QWidget(parent)
{
    InstallSliderAccessibility();
    setObjectName(QStringLiteral("1050"));
    resize(kWidth, kHeight);
}

bool CVolumeSlider::SetNotifyWindow(QObject* window)
{
    m_notifyWnd = window;
    return true;
}

bool CVolumeSlider::SetBitmaps(const QImage* backImage, const QImage* knobImage)
{
    m_backImage = backImage;
    m_knobImage = knobImage;
    return true;
}

bool CVolumeSlider::DrawKnob(int x)
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        QPainter painter(&picture);
        if (m_backImage != nullptr && !m_backImage->isNull())
            painter.drawImage(QPoint(0, 0), *m_backImage);
        if (m_knobImage != nullptr && !m_knobImage->isNull())
            painter.drawImage(QPoint(x, 0), *m_knobImage);
    }
    if (picture != m_picture) {
        m_picture = picture;
        update();
    }
    NoteKnob(this, m_knobX, x);
    return true;
}

namespace {

int VolumeKnobFromCursor(int x)
{
    if (x < 8)
        return 0;
    if (x > 58)
        return 50;
    return x - 8;
}

} // namespace

void CVolumeSlider::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_picture);
}

void CVolumeSlider::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_dragging = 1;
    const int x = CursorX(e);
    DrawKnob(VolumeKnobFromCursor(x));
    PostMessageTo(m_notifyWnd.data(), UM_VOLUME, SignedParam(x), 0);
}

void CVolumeSlider::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_dragging)
        return;
    const int x = CursorX(e);
    DrawKnob(VolumeKnobFromCursor(x));
    PostMessageTo(m_notifyWnd.data(), UM_VOLUME, SignedParam(x), 0);
}

void CVolumeSlider::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    PostMessageTo(m_notifyWnd.data(), UM_VOLUME, SignedParam(CursorX(e)), 0);
    m_dragging = 0;
}
