#include "app/window_placement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdint>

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

std::optional<QPoint> PlaceBeside(const QRect& owner, QSize size, const std::vector<QRect>& avoid, const QRect& area)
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
    };
    for (const QPoint& corner : candidates) {
        const QRect r(corner, size);
        if (area.contains(r) && !r.intersects(owner) &&
            std::none_of(avoid.begin(), avoid.end(), [&](const QRect& a) { return r.intersects(a); }))
            return corner;
    }
    return std::nullopt;
}

namespace {

// The largest size of `shape` inside `limit`.
QSize FitShape(QSize shape, QSize limit)
{
    int w = std::max(limit.width(), 1);
    int h = std::max(limit.height(), 1);
    if (shape.width() > 0 && shape.height() > 0) {
        const int64_t hForW = int64_t{w} * shape.height() / shape.width();
        if (hForW <= h)
            h = static_cast<int>(hForW);
        else
            w = static_cast<int>(int64_t{h} * shape.width() / shape.height());
    }
    return {std::max(w, 1), std::max(h, 1)};
}

// The parts of `regions` that `taken` leaves free: a region a rectangle cuts gives way to its
// parts left of, right of, above and below that rectangle.
std::vector<QRect> FreeParts(std::vector<QRect> regions, const std::vector<QRect>& taken)
{
    for (const QRect& t : taken) {
        if (t.isEmpty())
            continue;
        std::vector<QRect> parts;
        for (const QRect& r : regions) {
            if (!r.intersects(t)) {
                parts.push_back(r);
                continue;
            }
            for (const QRect& part : {QRect(r.topLeft(), QPoint(t.left() - 1, r.bottom())),
                                      QRect(QPoint(t.right() + 1, r.top()), r.bottomRight()),
                                      QRect(r.topLeft(), QPoint(r.right(), t.top() - 1)),
                                      QRect(QPoint(r.left(), t.bottom() + 1), r.bottomRight())})
                if (part.isValid())
                    parts.push_back(part);
        }
        regions = std::move(parts);
    }
    return regions;
}

// Windows of client sizes `sizes` in a row (or a column) inside `region`, as large as fits but
// no larger than their own size and at their `shapes`: the taller ones (the wider ones in a
// column) are made smaller first. The group stands at the region's top, centred on the picture as
// far as the region allows; none when even the smallest windows would not fit.
struct CGroup {
    int64_t area = 0;        // of the clients
    int64_t overPicture = 0; // of the main window's picture under them
    std::vector<QRect> frames;
};

CGroup Arrange(const std::vector<QSize>& sizes, const std::vector<QSize>& shapes, QSize margins, const QRect& region,
               bool row, const QRect& picture)
{
    // The clients with their heights (their widths in a column) held to `cap`.
    const auto clients = [&](int cap) {
        std::vector<QSize> held;
        for (size_t i = 0; i < sizes.size(); ++i)
            held.push_back(FitShape(shapes[i], row ? QSize(sizes[i].width(), std::min(sizes[i].height(), cap))
                                                   : QSize(std::min(sizes[i].width(), cap), sizes[i].height())));
        return held;
    };
    const auto length = [&](const std::vector<QSize>& held) {
        int sum = 0;
        for (const QSize& c : held)
            sum += row ? c.width() + margins.width() : c.height() + margins.height();
        return sum;
    };
    // The largest cap that fits, by halving.
    int low = 0;
    int high = row ? region.height() - margins.height() : region.width() - margins.width();
    int largest = 0;
    for (const QSize& s : sizes)
        largest = std::max(largest, row ? s.height() : s.width());
    high = std::min(high, largest);
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (length(clients(mid)) <= (row ? region.width() : region.height()))
            low = mid;
        else
            high = mid - 1;
    }
    if (low < 1)
        return {};
    const std::vector<QSize> held = clients(low);
    int groupW = 0;
    for (const QSize& c : held)
        groupW = row ? groupW + c.width() + margins.width() : std::max(groupW, c.width() + margins.width());
    const int centreX = picture.isEmpty() ? region.center().x() : picture.center().x();
    QPoint at(Clamp(centreX - groupW / 2, region.left(), region.x() + region.width(), groupW), region.top());
    CGroup group;
    for (const QSize& c : held) {
        group.frames.emplace_back(at, c + margins);
        group.area += int64_t{c.width()} * c.height();
        const QRect covered = group.frames.back() & picture;
        group.overPicture += int64_t{covered.width()} * covered.height();
        (row ? at.rx() : at.ry()) += row ? c.width() + margins.width() : c.height() + margins.height();
    }
    return group;
}

// The group that leaves the windows largest over the parts of `regions` that `taken` leaves free,
// the one over more of the picture among equals (the picture shows nothing while the cameras
// are in their windows); none when no part has room.
CGroup ArrangeInFreeParts(const std::vector<QSize>& sizes, const std::vector<QSize>& shapes, QSize margins,
                          const std::vector<QRect>& regions, const std::vector<QRect>& taken, const QRect& picture)
{
    CGroup best;
    for (const QRect& part : FreeParts(regions, taken))
        for (const bool row : {true, false}) {
            CGroup group = Arrange(sizes, shapes, margins, part, row, picture);
            if (group.area > best.area || (group.area == best.area && group.overPicture > best.overPicture))
                best = std::move(group);
        }
    return best;
}

} // namespace

std::vector<CCameraWindowPlace> PlaceCameraWindows(const std::vector<CCameraWindowRequest>& windows, QSize margins,
                                                   const COwnerWindow& owner, const QRect& area)
{
    std::vector<CCameraWindowPlace> places(windows.size());
    std::vector<bool> placed(windows.size(), false);
    std::vector<QRect> taken;
    const auto clear = [&](const QRect& r) {
        return std::none_of(taken.begin(), taken.end(), [&](const QRect& t) { return r.intersects(t); });
    };
    for (size_t i = 0; i < windows.size(); ++i) {
        const QRect frame(windows[i].at.value_or(QPoint()), windows[i].client + margins);
        if (windows[i].at && clear(frame)) {
            places[i].frame = frame;
            placed[i] = true;
            taken.push_back(frame);
        }
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        if (placed[i])
            continue;
        const QSize frame = windows[i].client + margins;
        if (const std::optional<QPoint> at = PlaceBeside(owner.frame, frame, taken, area)) {
            places[i].frame = QRect(*at, frame);
            placed[i] = true;
            taken.push_back(places[i].frame);
        }
    }

    // No room beside: over the main window below its title and menus, best over its picture
    // above its transport row; elsewhere where that would leave the windows less than half as
    // large, and over the transport row only where even that would.
    std::vector<size_t> over;
    std::vector<QSize> sizes;
    std::vector<QSize> shapes;
    for (size_t i = 0; i < windows.size(); ++i)
        if (!placed[i]) {
            over.push_back(i);
            shapes.push_back(windows[i].shape);
            sizes.push_back(FitShape(windows[i].shape, windows[i].client));
        }
    if (over.empty())
        return places;
    const int top = owner.picture.isEmpty() ? area.top() : std::max(area.top(), owner.picture.top());
    const QRect below(QPoint(area.left(), top), area.bottomRight());
    const QRect band = owner.transport.isEmpty() ? below
                                                 : below.intersected(QRect(QPoint(area.left(), top),
                                                                           QPoint(area.right(), owner.transport.top() - 1)));
    std::vector<QRect> takenAndTransport = taken;
    takenAndTransport.push_back(owner.transport);
    CGroup group = ArrangeInFreeParts(sizes, shapes, margins, {band}, taken, owner.picture);
    for (const CGroup& larger : {ArrangeInFreeParts(sizes, shapes, margins, {below}, takenAndTransport, owner.picture),
                                 ArrangeInFreeParts(sizes, shapes, margins, {below}, taken, owner.picture)})
        if (group.area * 4 < larger.area) // less than half as large, a quarter of the room
            group = larger;
    if (group.frames.empty()) // no room at all: side by side on the screen, whatever they cover
        group = Arrange(sizes, shapes, margins, area, true, owner.picture);
    for (size_t k = 0; k < over.size(); ++k) {
        places[over[k]].over = true;
        places[over[k]].frame = k < group.frames.size() ? group.frames[k] : QRect(area.topLeft(), sizes[k] + margins);
    }
    return places;
}
