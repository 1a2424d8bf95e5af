#pragma once
// The seek bar (control 1040) and the volume slider (control 1050). Both paint themselves from
// two skin images and report the mouse to their notification window (the main window) by posted
// messages; the owner keeps the playback state and repaints them from it, so these widgets hold
// drawing state only.
//
// Seek bar messages: UM_SEEKBAR (x in bar pixels, 1 pressed / 0 released) and UM_SEEKBAR_PAINTED
// (knob drawn at either end). Volume slider: UM_VOLUME (cursor x in slider pixels; the wParam
// carries a signed value, read it back as intptr_t since a drag may leave the slider on the left).
//
// Assistive tools see each as a slider whose value is the place of the knob last drawn, from 0 to
// KnobMax(); the seek bar counts as disabled while it does not react to the mouse.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <vector>

class CPSliderCtrl : public QWidget {
public:
    static constexpr int kDefaultBarWidth = 650;
    static constexpr int kHeight = 15;
    static constexpr int kMarkWidth = 4;
    // Bar image pixels of this colour let the fill and the marks show through.
    static constexpr QRgb kTransparentKey = 0xFF090404; // RGB(9, 4, 4)

    explicit CPSliderCtrl(QWidget* parent = nullptr);

    bool SetNotifyWindow(QObject* window);
    // Stores the images (not owned; they must outlive the control), bar width 650, and rescales
    // the current total.
    bool Init(const QImage* barImage, const QImage* knobImage);
    bool SetRange(uint32_t frameCount);
    // Replaces the marks by `count` frame numbers (null frames: no marks). The colours stay.
    bool SetMarks(const int32_t* frames, uint16_t count);
    // One kind byte per current mark; nothing without marks or kinds.
    bool SetMarkColors(const uint8_t* kinds);
    // Drops the marks and their colours and disables the bar.
    bool ClearMarks();
    // Paints the whole bar with the knob at x (bar pixels).
    bool DrawKnob(int x);
    // The knob's place as last drawn, and its place at the right end.
    int KnobX() const { return m_knobX; }
    int KnobMax() const { return std::max(0, m_barWidth - 10); }
    // Shows the bar's place in one colour, without bar or knob, until the next DrawKnob.
    void ShowPlain(const QColor& colour);

    // What the owner does with the bar's numbers, kept beside them so both sides agree and a
    // recording of 0 or 1 frames cannot underflow or divide by zero:
    // the frame a released value (UM_SEEKBAR wParam) stands for, min(count - 1, x * scaled >> 10);
    static uint32_t FrameFromSeekValue(intptr_t x, int32_t scaledTotal, uint32_t frameCount);
    // the knob x of a frame, (W - 10) * frame / (count - 1), 0 for a recording of one frame.
    int KnobFromFrame(uint32_t frame, uint32_t frameCount) const;

    // The last painted picture (what the control shows).
    const QImage& Picture() const { return m_picture; }

    // ---- Members (the owner sets m_enabled each time it paints; the seek handler reads
    // m_scaledTotal; the layouts may set m_barWidth) ----------------------------------------------
    QPointer<QObject> m_notifyWnd;
    uint8_t m_enabled = 0;
    uint8_t m_dragging = 0;
    int32_t m_barWidth = kDefaultBarWidth;
    int32_t m_totalFrames = 0;
    int32_t m_scaledTotal = 0;   // total frames x 1024 / bar width
    uint16_t m_markCount = 0;
    uint8_t m_marksAllocated = 0;
    std::vector<int32_t> m_markFrames;
    std::vector<int32_t> m_markX;
    std::vector<QRgb> m_markColors;  // empty: every mark yellow

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int KnobFromCursor(int x) const;
    void ShowPicture(const QImage& picture);
    void UpdateOpaque();
    void UpdateScaledTotal();

    QImage m_barKeyed;   // the bar image with its key colour turned transparent
    const QImage* m_barImage = nullptr;
    const QImage* m_knobImage = nullptr;
    QImage m_picture;
    int m_knobX = 0;
};

class CVolumeSlider : public QWidget {
public:
    static constexpr int kWidth = 66;
    static constexpr int kHeight = 15;

    explicit CVolumeSlider(QWidget* parent = nullptr);

    bool SetNotifyWindow(QObject* window);
    // Stores the images (not owned; they must outlive the control).
    bool SetBitmaps(const QImage* backImage, const QImage* knobImage);
    // Paints the slider with the knob at x (0 to 50).
    bool DrawKnob(int x);
    int KnobX() const { return m_knobX; }
    static int KnobMax() { return 50; }

    const QImage& Picture() const { return m_picture; }

    QPointer<QObject> m_notifyWnd;
    uint8_t m_dragging = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    const QImage* m_backImage = nullptr;
    const QImage* m_knobImage = nullptr;
    QImage m_picture;
    int m_knobX = 0;
};
