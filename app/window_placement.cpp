#include "app/window_placement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

CScreenAreaProbe& Probe()
{
    static CScreenAreaProbe probe;
    return probe;
}

// The start of the range [low, high - extent], or low when the extent does not fit.
int Clamp(int v, int low, int high, int extent)
{
    return std::max(low, std::min(v, high - extent));
}

} // namespace

std::vector<CScreenArea> ScreenAreas()
{
    std::vector<CScreenArea> screens;
    if (Probe())
        screens = Probe()();
    else if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        screens.push_back({primary->geometry(), primary->availableGeometry()});
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen != primary)
                screens.push_back({screen->geometry(), screen->availableGeometry()});
    }
    if (screens.empty())
        screens.push_back({QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768)});
    return screens;
}

void SetScreenAreaProbe(CScreenAreaProbe probe)
{
    Probe() = std::move(probe);
}

const CScreenArea& ScreenAt(const std::vector<CScreenArea>& screens, QPoint point)
{
    for (const CScreenArea& screen : screens)
        if (screen.geometry.contains(point))
            return screen;
    return screens.front();
}

QRect VirtualArea(const std::vector<CScreenArea>& screens)
{
    QRect all;
    for (const CScreenArea& screen : screens)
        all |= screen.geometry;
    return all;
}

QPoint KeepInside(const QRect& frame, const QRect& area)
{
    return QPoint(Clamp(frame.x(), area.left(), area.x() + area.width(), frame.width()),
                  Clamp(frame.y(), area.top(), area.y() + area.height(), frame.height()));
}

CWindowPlace PlaceMainWindow(const std::optional<QPoint>& saved, QSize size, const std::vector<CScreenArea>& screens)
{
    const CScreenArea& screen = saved ? ScreenAt(screens, *saved) : screens.front();
    CWindowPlace place;
    if (screen.geometry.size() == size && screen.available.size() != size) {
        place.topLeft = screen.geometry.topLeft();
        place.fullScreen = true;
        return place;
    }
    const QRect& area = screen.available;
    const QPoint wanted = saved ? *saved
                                : QPoint(area.x() + (area.width() - size.width()) / 2,
                                         area.y() + (area.height() - size.height()) / 2);
    place.topLeft = KeepInside(QRect(wanted, size), area);
    return place;
}

QPoint PlaceBeside(const QRect& owner, QSize size, const std::vector<QRect>& avoid, const QRect& area)
{
    const int w = size.width();
    const int h = size.height();
    const QPoint candidates[] = {
        {owner.x() + owner.width(), owner.y()},                  // right, top edges level
        {owner.x() + owner.width(), owner.bottom() + 1 - h},     // right, bottom edges level
        {owner.x() - w, owner.y()},                              // left
        {owner.x() - w, owner.bottom() + 1 - h},
        {owner.x(), owner.bottom() + 1},                         // below
        {owner.right() + 1 - w, owner.bottom() + 1},
        {owner.x(), owner.y() - h},                              // above
        {owner.right() + 1 - w, owner.y() - h},
        {area.right() + 1 - w, area.bottom() + 1 - h},           // corners of the screen
        {area.x(), area.bottom() + 1 - h},
    };
    const auto clear = [&](const QRect& r, bool ofOwner) {
        if (ofOwner && r.intersects(owner))
            return false;
        return std::none_of(avoid.begin(), avoid.end(), [&](const QRect& a) { return r.intersects(a); });
    };
    const int besideCount = 8;
    for (int i = 0; i < static_cast<int>(std::size(candidates)); ++i) {
        const QRect r(candidates[i], size);
        if (area.contains(r) && clear(r, i < besideCount))
            return r.topLeft();
    }
    return KeepInside(QRect(candidates[besideCount], size), area);
}
