#pragma once
// The map page as the tests drive it: its scripts' answers, and the user's drag of the map.

#include "playback/map_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPoint>
#include <QTest>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace maptest {

// Runs the event loop until `done`. The limit only ends a hang: the web engine can take long to
// start and load the page on a machine busy with other work.
template <typename F>
inline bool WaitFor(F done, qint64 limitMs = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs a script of the page and waits for its answer.
inline QVariant RunScript(CMapView& map, const QString& script)
{
    QVariant answer;
    bool answered = false;
    EXPECT_TRUE(map.RunScript(script, [&](const QVariant& v) {
        answer = v;
        answered = true;
    }));
    EXPECT_TRUE(WaitFor([&] { return answered; }));
    return answer;
}

// A [latitude, longitude] answer of the page at the given place, to within half a unit of the six
// decimals the page receives.
inline bool IsAt(const QVariant& answer, double latitude, double longitude)
{
    const QVariantList p = answer.toList();
    return p.size() == 2 && std::abs(p[0].toDouble() - latitude) <= 5e-7 &&
           std::abs(p[1].toDouble() - longitude) <= 5e-7;
}

// Drags the map with the left button as the user does, by mouse events to the web view's input
// widget, and waits until the map has come to rest (Leaflet may glide on after the button is let
// go). The engine hands the page the moves of one frame as one; the map takes the first move of a
// drag only to start it, so the second move waits until the page has started the drag. On a busy
// machine the engine has been seen to lose the press: one the page has not taken for a drag within
// a few seconds is let go and made again.
inline void DragMap(CMapView& map)
{
    QWidget* input = map.View()->focusProxy();
    ASSERT_NE(input, nullptr);
    // Away from the marker in the middle, the zoom buttons and the attribution.
    const QPoint from(input->width() * 3 / 4, input->height() * 3 / 5);
    const QPoint start = from - QPoint(12, 7);
    const QPoint to = from - QPoint(120, 70);
    QVariant before;
    for (int attempt = 1;; ++attempt) {
        RunScript(map, QStringLiteral("window.dragStarted = false; window.dragSettled = false;"
                                      "map.once('dragstart', function () { dragStarted = true; });"
                                      "map.once('dragend', function () {"
                                      "  map.once('moveend', function () { dragSettled = true; }); })"));
        before = RunScript(map, QStringLiteral("MapCenter()"));
        QTest::mousePress(input, Qt::LeftButton, {}, from);
        QTest::mouseMove(input, start);
        if (WaitFor([&] { return RunScript(map, QStringLiteral("dragStarted")).toBool(); }, 5000))
            break;
        QTest::mouseRelease(input, Qt::LeftButton, {}, start);
        ASSERT_LT(attempt, 24) << "the page took no press on the map for a drag";
    }
    QTest::mouseMove(input, to);
    // The map follows on the page's next frame; a release before that would end the drag where it
    // began.
    EXPECT_TRUE(WaitFor([&] { return RunScript(map, QStringLiteral("MapCenter()")) != before; }));
    QTest::mouseRelease(input, Qt::LeftButton, {}, to);
    EXPECT_TRUE(WaitFor([&] { return RunScript(map, QStringLiteral("dragSettled")).toBool(); }));
}

} // namespace maptest
