#pragma once
// Frames the main window painted while it plays: paint events of its picture pane that show a frame
// other than the one painted last. A tick's request to repaint is not a paint (requests made while
// one waits are merged), so figures per shown frame divide by these.

#include "app/main_window.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <cstdint>

namespace bench {

class PaintedFrames : public QObject {
public:
    explicit PaintedFrames(CTarnwick_MFCDlg& window) : m_window(window)
    {
        // The pane the pictures are painted in; the window paints it from its own filter, which
        // runs after this one.
        if (QWidget* pane = window.findChild<QWidget*>(QStringLiteral("1010")))
            pane->installEventFilter(this);
    }
    uint32_t Count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const uint32_t frame = m_window.m_frameIndex.load();
            if (!m_any || frame != m_last)
                ++m_count;
            m_any = true;
            m_last = frame;
        }
        return false;
    }

private:
    CTarnwick_MFCDlg& m_window;
    uint32_t m_count = 0;
    uint32_t m_last = 0;
    bool m_any = false;
};

} // namespace bench
