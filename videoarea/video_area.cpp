// The first half of the main window's paint: the video area of every ViewMode.

#include "videoarea/video_area.h"

#include "playback/playback_data_set.h"
#include "render/sphere_renderer.h"
#include "render/stored_picture.h"
#include "render/view_transform.h"

#include <QFile>
#include <QFont>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include <fontconfig/fontconfig.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int kSlotMainPip = 0;   // main pane of VM_PIP, VM_BOTH_2D, VM_2D_AND_360
constexpr int kSlotMainMulti = 1; // main pane of VM_MULTI, VM_MULTI_360
constexpr int kSlotInset = 2;
constexpr int kSlotSide = 3;

constexpr QSize kSideSize(349, 263);

uint32_t Family(uint32_t deviceFlags)
{
    return deviceFlags & 0x3000u;
}

// Largest picture the painting scales a decoded JPEG to (64 MiB of 32-bit pixels).
constexpr int64_t kMaxShownPixels = int64_t(16) << 20;

// Copies the source rectangle of `src` onto the destination rectangle, scaled; a negative
// destination width mirrors and a negative height flips, the rectangle then lying left of (above)
// dx (dy). Parts of the source outside the picture draw nothing.
void StretchBlt(QPainter& p, const QImage& src, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh,
                bool smooth)
{
    if (src.isNull() || sw == 0 || sh == 0 || dw == 0 || dh == 0)
        return;
    const QRect source(sw > 0 ? sx : sx + sw, sh > 0 ? sy : sy + sh, std::abs(sw), std::abs(sh));
    const bool mirrorX = (dw < 0) != (sw < 0);
    const bool mirrorY = (dh < 0) != (sh < 0);
    const QRect dest(dw > 0 ? dx : dx + dw, dh > 0 ? dy : dy + dh, std::abs(dw), std::abs(dh));
    if (!mirrorX && !mirrorY && dest.size() == source.size() &&
        CVideoArea::CopyPictureRows(p, src, dest.topLeft(), source))
        return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    QTransform t;
    t.translate(dest.x() + (mirrorX ? dest.width() : 0), dest.y() + (mirrorY ? dest.height() : 0));
    t.scale(mirrorX ? -1 : 1, mirrorY ? -1 : 1);
    p.setWorldTransform(t);
    p.drawImage(QRectF(0, 0, dest.width(), dest.height()), src, QRectF(source));
    p.restore();
}

// Draws the source rectangle onto the parallelogram of three points (upper left, upper right,
// lower left) of the canvas.
void PlgBlt(QImage& canvas, const QImage& src, int sx, int sy, int sw, int sh, const VtPoint* points)
{
    if (src.isNull() || canvas.isNull() || points == nullptr || sw == 0 || sh == 0)
        return;
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QTransform t((points[1].x - points[0].x) / double(sw), (points[1].y - points[0].y) / double(sw),
                       (points[2].x - points[0].x) / double(sh), (points[2].y - points[0].y) / double(sh),
                       points[0].x, points[0].y);
    p.setWorldTransform(t);
    p.drawImage(QPointF(0, 0), src, QRectF(sx, sy, sw, sh));
}

#if defined(__x86_64__) || defined(__i386__)
// The leading pixels of a BGR24 row as RGB32, four at a time with a byte shuffle; the count done,
// which stops where a 16-byte read would pass the row's last pixel. Processors without SSSE3 do
// none (the caller converts every pixel).
__attribute__((target("ssse3"))) int ConvertRowSsse3(const uchar* in, QRgb* out, int width)
{
    // B G R of four pixels into the low three bytes of four words, the top byte opaque.
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; (i + 4) * 3 + 4 <= width * 3; i += 4, in += 12, out += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_shuffle_epi8(bytes, order), opaque));
    }
    return i;
}

int ConvertRowFast(const uchar* in, QRgb* out, int width)
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3 ? ConvertRowSsse3(in, out, width) : 0;
}
#else
int ConvertRowFast(const uchar*, QRgb*, int) { return 0; }
#endif

void PlainCopy(QPainter& p, const QImage& src, int x, int y, int w, int h)
{
    if (src.isNull() || w <= 0 || h <= 0)
        return;
    if (!CVideoArea::CopyPictureRows(p, src, QPoint(x, y), QRect(0, 0, w, h)))
        p.drawImage(QPoint(x, y), src, QRect(0, 0, w, h));
}

QImage NewSurface(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

const QImage& NoPicture(const CVideoAreaState& s, int which)
{
    static const QImage none;
    return s.noPicture ? s.noPicture(which) : none;
}

// The family's no-picture image of a whole pane.
const QImage& FamilyNoPicture(const CVideoAreaState& s)
{
    switch (Family(s.deviceFlags)) {
    case FAMILY_WIDE: return NoPicture(s, NP_WIDE);
    case FAMILY_TALL: return NoPicture(s, NP_TALL);
    default: return NoPicture(s, NP_MAIN);
    }
}

void SetShown(const CVideoAreaState& s, int id, bool shown)
{
    if (!s.control)
        return;
    if (QWidget* w = s.control(id); w != nullptr && w->isVisibleTo(w->parentWidget()) != shown)
        w->setVisible(shown);
}

uint8_t Nibble(const CVideoAreaState& s, int camera)
{
    return camera == 0 ? static_cast<uint8_t>(s.projModes & 0x0F) : static_cast<uint8_t>(s.projModes >> 4);
}

// The frame counter's text for the frame the state shows.
QString CounterText(const CVideoAreaState& s)
{
    const CPlaybackDataSet& d = *s.dataSet;
    return CVideoArea::FrameCounterText(s.frameIndex, d.GetFrameCount(), d.GetTimeScale(), d.GetFrameRate(),
                                        d.HasAudio());
}

const QColor kTextBorder(0, 0, 0);
const QColor kTextFace(0xC0, 0xC0, 0xC0);

// The grey text with a black border of one em size and pen width, drawn from pictures of its
// characters. A character's border and face are painted once for each place within a pixel it
// takes (in 64ths), as coverage pictures; a text lays all its borders, then all its faces, as the
// path of the whole text paints them. Where two characters' border pictures meet, one soft edge
// laid over the other is not the coverage of the two outlines together (it can be off by a quarter
// of the way to black): there the outlines of all characters that reach the area are stroked
// together, once for each such group and place, and that patch replaces what the pictures gave.
class OutlinedGlyphs {
public:
    OutlinedGlyphs(int emSize, int penWidth) : m_penWidth(penWidth)
    {
        m_font.setFamily(QStringLiteral("Arial"));
        m_font.setPixelSize(emSize);
        m_ascent = QFontMetricsF(m_font).ascent();
        m_raw = CVideoArea::OutlinedTextFace(m_font);
    }

    const QFont& Font() const { return m_font; }
    qreal Ascent() const { return m_ascent; }

    // Draws `text` with its base line starting at `origin`; false, drawing nothing, when a
    // character has no glyph of its own in the font (the caller then draws the text's path).
    bool Draw(QPainter& painter, const QString& text, QPointF origin)
    {
        if (!m_raw.isValid() || !painter.transform().isIdentity())
            return false;
        Placed placed[32];
        if (text.size() > qsizetype(std::size(placed)))
            return false;
        qreal x = origin.x();
        const int y = int(std::floor(origin.y()));
        const int fy = int(std::lround((origin.y() - y) * 64));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const Character* c = CharacterOf(text[i]);
            if (c == nullptr)
                return false;
            const int left = int(std::floor(x));
            const Glyph& g = GlyphOf(c->glyph, int(std::lround((x - left) * 64)), fy);
            placed[i] = {&g, QPoint(left, y) + g.offset};
            x += c->advance;
        }
        LayBorders(painter, placed, text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            painter.drawImage(placed[i].at, placed[i].glyph->face);
        return true;
    }

private:
    struct Character {
        quint32 glyph = 0;
        qreal advance = 0;
    };
    struct Glyph {
        QImage border, face;
        QPoint offset; // of the pictures' corner from the pixel the glyph's origin lies in
        QPainterPath outline; // from that pixel
    };
    struct Placed {
        const Glyph* glyph;
        QPoint at;
        QRect Rect() const { return QRect(at, glyph->border.size()); }
    };
    // A patch's key: its area, and each character whose picture reaches the area with that
    // picture's corner, both from the corner of the first of the two pictures that meet there.
    using PatchKey = std::pair<std::array<int, 4>, std::vector<std::tuple<const Glyph*, int, int>>>;

    // Lays the borders of the placed characters: their pictures, and where two of them meet, the
    // borders of all characters that reach there stroked together.
    void LayBorders(QPainter& painter, const Placed* placed, qsizetype count)
    {
        QRect all;
        bool meet = false;
        for (qsizetype i = 0; i < count; ++i) {
            for (qsizetype j = 0; j < i && !meet; ++j)
                meet = placed[i].Rect().intersects(placed[j].Rect());
            all |= placed[i].Rect();
        }
        if (!meet) {
            for (qsizetype i = 0; i < count; ++i)
                painter.drawImage(placed[i].at, placed[i].glyph->border);
            return;
        }
        QImage borders(all.size(), QImage::Format_ARGB32_Premultiplied);
        borders.fill(Qt::transparent);
        QPainter p(&borders);
        p.translate(-all.topLeft());
        for (qsizetype i = 0; i < count; ++i)
            p.drawImage(placed[i].at, placed[i].glyph->border);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (qsizetype i = 0; i < count; ++i)
            for (qsizetype j = i + 1; j < count; ++j) {
                const QRect both = placed[i].Rect() & placed[j].Rect();
                if (both.isEmpty())
                    continue;
                const QRect area = both.translated(-placed[i].at);
                PatchKey key{{area.x(), area.y(), area.width(), area.height()}, {}};
                for (qsizetype k = 0; k < count; ++k)
                    if (placed[k].Rect().intersects(both)) {
                        const QPoint from = placed[k].at - placed[i].at;
                        key.second.emplace_back(placed[k].glyph, from.x(), from.y());
                    }
                p.drawImage(both.topLeft(), PatchOf(key));
            }
        p.end();
        painter.drawImage(all.topLeft(), borders);
    }

    const QImage& PatchOf(const PatchKey& key)
    {
        auto it = m_patches.find(key);
        if (it != m_patches.end())
            return it->second;
        const auto& [x, y, width, height] = key.first;
        QPainterPath outlines;
        for (const auto& [glyph, fromX, fromY] : key.second)
            outlines.addPath(glyph->outline.translated(QPoint(fromX - x, fromY - y) - glyph->offset));
        QImage patch(width, height, QImage::Format_ARGB32_Premultiplied);
        patch.fill(Qt::transparent);
        QPainter p(&patch);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.strokePath(outlines, QPen(kTextBorder, m_penWidth));
        p.end();
        return m_patches.emplace(key, std::move(patch)).first->second;
    }

    const Character* CharacterOf(QChar ch)
    {
        auto it = m_characters.find(ch.unicode());
        if (it == m_characters.end()) {
            Character c;
            const QList<quint32> glyphs = m_raw.glyphIndexesForString(QString(ch));
            if (glyphs.size() == 1 && glyphs[0] != 0) {
                c.glyph = glyphs[0];
                const QList<QPointF> advances = m_raw.advancesForGlyphIndexes(glyphs);
                c.advance = advances.isEmpty() ? 0 : advances[0].x();
            }
            it = m_characters.emplace(ch.unicode(), c).first;
        }
        return it->second.glyph != 0 ? &it->second : nullptr;
    }

    const Glyph& GlyphOf(quint32 glyph, int fx, int fy)
    {
        const uint64_t key = (uint64_t(glyph) << 16) | uint64_t(fx << 8) | uint64_t(fy);
        auto it = m_glyphs.find(key);
        if (it != m_glyphs.end())
            return it->second;
        QPainterPath path = m_raw.pathForGlyph(glyph).translated(fx / 64.0, fy / 64.0);
        path.setFillRule(Qt::OddEvenFill);
        const QRect box = path.boundingRect().toAlignedRect().adjusted(-m_penWidth, -m_penWidth, m_penWidth, m_penWidth);
        Glyph g;
        g.offset = box.topLeft();
        g.outline = path;
        auto paint = [&](QImage& image, bool border) {
            image = QImage(box.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.translate(-box.topLeft());
            if (border)
                p.strokePath(path, QPen(kTextBorder, m_penWidth));
            else
                p.fillPath(path, kTextFace);
        };
        paint(g.border, true);
        paint(g.face, false);
        return m_glyphs.emplace(key, std::move(g)).first->second;
    }

    QFont m_font;
    QRawFont m_raw;
    qreal m_ascent = 0;
    int m_penWidth;
    std::map<char16_t, Character> m_characters;
    std::map<uint64_t, Glyph> m_glyphs;
    std::map<PatchKey, QImage> m_patches;
};

} // namespace

QString CVideoArea::FrameCounterText(uint32_t frameIndex, uint32_t frameCount, uint16_t timeScale, uint8_t frameRate,
                                     uint8_t hasAudio)
{
    uint32_t n = 1;
    uint32_t r = 0;
    if (hasAudio == 1) {
        // A rate above the scale, or none, must not make the step 0 frames wide.
        n = timeScale == 1 ? 1 : std::max<uint32_t>(1, timeScale / std::max<uint32_t>(1, frameRate));
        r = timeScale != 0 && frameCount % timeScale != 0 ? 1 : 0;
    }
    return QString::asprintf("%u/%u", frameIndex / n + 1, frameCount / n + r);
}

int CVideoArea::FrameCounterY(uint8_t viewMode, uint8_t subCorner, uint8_t sidePaneState)
{
    if ((viewMode == VM_PIP || viewMode == VM_BOTH_2D) && (subCorner == 2 || subCorner == 3) &&
        (sidePaneState & 3) != PANEL_SIDE_PANE)
        return 10;
    return 455;
}

QSize CVideoArea::PaneSize(uint32_t deviceFlags)
{
    switch (Family(deviceFlags)) {
    case FAMILY_WIDE: return QSize(1000, 480);
    case FAMILY_TALL: return QSize(485, 690);
    default: return QSize(640, 480);
    }
}

QSize CVideoArea::HistorySize(uint32_t deviceFlags)
{
    switch (Family(deviceFlags)) {
    case FAMILY_WIDE: return QSize(640, 270);
    case FAMILY_TALL: return QSize(243, 345);
    default: return QSize(320, 240);
    }
}

QRawFont CVideoArea::OutlinedTextFace(const QFont& font)
{
    const QRawFont shared = QRawFont::fromFont(font);
    if (!shared.isValid())
        return shared;
    // The face Qt shares with every other text of the program gives outlines hinted as the text it
    // drew before left the face, up to a 64th of a pixel apart from one run to the next. The file
    // fontconfig matches to the face's family and style (where a family is installed as more than
    // one file, not always the one Qt draws with), loaded for these texts alone, always gives the
    // same outlines.
    QString file;
    FcPattern* pattern = FcPatternCreate();
    const QByteArray family = shared.familyName().toUtf8(), style = shared.styleName().toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* path = nullptr;
        int index = 0;
        // A loaded file gives its first face only.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
            (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch || index == 0))
            file = QString::fromUtf8(reinterpret_cast<const char*>(path));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    QFile data(file);
    if (file.isEmpty() || !data.open(QIODevice::ReadOnly))
        return shared;
    const QRawFont own(data.readAll(), font.pixelSize(), QFont::PreferNoHinting);
    if (!own.isValid() || own.familyName() != shared.familyName() || own.styleName() != shared.styleName())
        return shared;
    return own;
}

void CVideoArea::DrawOutlinedText(QPainter& painter, const QString& text, const QRect& layout, int emSize,
                                  int penWidth)
{
    // The texts change with every frame but are made of a few characters: each character's border
    // and face are drawn once per size and place within a pixel, then laid onto the surface.
    static std::map<std::pair<int, int>, OutlinedGlyphs> sizes;
    auto it = sizes.find({emSize, penWidth});
    if (it == sizes.end())
        it = sizes.try_emplace({emSize, penWidth}, emSize, penWidth).first;
    OutlinedGlyphs& glyphs = it->second;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(layout.adjusted(-penWidth, -penWidth, penWidth, penWidth));
    const QPointF origin(layout.left(), layout.top() + glyphs.Ascent());
    if (!glyphs.Draw(painter, text, origin)) {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addText(origin, glyphs.Font(), text);
        painter.strokePath(path, QPen(kTextBorder, penWidth));
        painter.fillPath(path, kTextFace);
    }
    painter.restore();
}

namespace {

// Converts the `part` of a BGR24 picture placed at `at` into the RGB32 canvas, within `limit`
// (canvas coordinates); source pixels outside the picture draw nothing.
void ConvertPart(QImage& canvas, const QImage& src, const QPoint& at, const QRect& part, const QRect& limit)
{
    const QRect source = part & src.rect();
    const QPoint place = at + (source.topLeft() - part.topLeft());
    const QRect target = QRect(place, source.size()) & limit & canvas.rect();
    const QPoint from = source.topLeft() + (target.topLeft() - place);
    for (int row = 0; row < target.height(); ++row) {
        const uchar* in = src.constScanLine(from.y() + row) + 3 * from.x();
        auto* out = reinterpret_cast<QRgb*>(canvas.scanLine(target.y() + row)) + target.x();
        int i = ConvertRowFast(in, out, target.width());
        in += 3 * i;
        // Four pixels from three little-endian words: B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3.
        for (; Q_BYTE_ORDER == Q_LITTLE_ENDIAN && i + 4 <= target.width(); i += 4, in += 12) {
            uint32_t a, b, c;
            std::memcpy(&a, in, 4);
            std::memcpy(&b, in + 4, 4);
            std::memcpy(&c, in + 8, 4);
            out[i] = 0xFF000000u | (a & 0xFFFFFFu);
            out[i + 1] = 0xFF000000u | (a >> 24) | ((b & 0xFFFFu) << 8);
            out[i + 2] = 0xFF000000u | (b >> 16) | ((c & 0xFFu) << 16);
            out[i + 3] = 0xFF000000u | (c >> 8);
        }
        for (; i < target.width(); ++i, in += 3)
            out[i] = qRgb(in[2], in[1], in[0]);
    }
}

bool PaintsPlainly(const QPainter& p)
{
    return !p.hasClipping() && p.opacity() == 1.0 && p.compositionMode() == QPainter::CompositionMode_SourceOver;
}

} // namespace

bool CVideoArea::CopyPictureRows(QPainter& p, const QImage& src, const QPoint& at, const QRect& part)
{
    auto* canvas = dynamic_cast<QImage*>(p.device());
    if (src.format() != QImage::Format_BGR888 || canvas == nullptr || canvas->format() != QImage::Format_RGB32 ||
        !canvas->isDetached() || !p.transform().isIdentity() || !PaintsPlainly(p))
        return false;
    ConvertPart(*canvas, src, at, part, canvas->rect());
    return true;
}

bool CVideoArea::CopyPictureRowsToWindow(QPainter& p, const QImage& src, const QPoint& at, const QRect& part)
{
    // A widget's painter paints into its window's backing store image, moved to the widget's
    // place and held to the region being painted.
    QPaintEngine* engine = p.paintEngine();
    if (src.format() != QImage::Format_BGR888 || engine == nullptr || engine->type() != QPaintEngine::Raster ||
        !PaintsPlainly(p) || !p.transform().isIdentity())
        return false;
    auto* store = dynamic_cast<QImage*>(engine->paintDevice());
    const QTransform& toStore = p.deviceTransform();
    // Opaque pixels are the same words in a premultiplied store as in an RGB32 one.
    if (store == nullptr ||
        (store->format() != QImage::Format_RGB32 && store->format() != QImage::Format_ARGB32_Premultiplied) ||
        store->devicePixelRatio() != 1.0 ||
        !store->isDetached() || toStore.type() != QTransform::TxTranslate || toStore.dx() != std::floor(toStore.dx()) ||
        toStore.dy() != std::floor(toStore.dy()))
        return false;
    const QPoint offset(int(toStore.dx()), int(toStore.dy()));
    const QRect widget = p.window().translated(offset);
    const QRegion painted = engine->systemClip().isEmpty() ? QRegion(widget) : engine->systemClip() & widget;
    for (const QRect& r : painted)
        ConvertPart(*store, src, at + offset, part, r);
    return true;
}

void CVideoArea::Clear()
{
    m_direct = DirectPane();
    m_pane = QImage();
    m_history = QImage();
    m_side = QImage();
    m_historyGraph = QImage();
    m_cursorPane = HistoryPane();
    m_erasePane = HistoryPane();
}

CVideoArea::Camera CVideoArea::CameraPicture(const CVideoAreaState& s, int camera) const
{
    Camera c;
    if (s.dataSet == nullptr)
        return c;
    const CPlaybackDataSet& d = *s.dataSet;
    c.bitmap = camera == 0 ? d.GetPictureBitmap() : d.GetCameraPictureBitmap(0);
    if (c.bitmap.isNull()) {
        // A picture kept as its stored JPEG is shown like a decoded one: at the size the data set
        // gives the camera (a 320 x 240 camera 1 fills the 640 x 480 pane, camera 2 the inset).
        // A size beyond any pane keeps the picture's own. The repaints of a frame decode it once.
        const QSize shown = camera == 0 ? QSize(d.GetPictureWidth(), d.GetPictureHeight())
                                        : QSize(d.GetCameraPictureWidth(0), d.GetCameraPictureHeight(0));
        const bool fits = int64_t(shown.width()) * shown.height() <= kMaxShownPixels;
        const QByteArray jpeg = camera == 0 ? d.GetPictureJpeg() : d.GetCameraPictureJpeg(0);
        c.bitmap = m_storedCameras[camera == 0 ? 0 : 1].Fitted(jpeg, fits ? shown : QSize());
    }
    c.present = !c.bitmap.isNull();
    c.width = c.bitmap.width();
    c.height = c.bitmap.height();
    return c;
}

void CVideoArea::PlaceCamera(const CVideoAreaState& s, QPainter& painter, QImage& canvas, int camera,
                             const Camera& pic, int slot, int ox, int oy, bool clearCanvas, bool smooth) const
{
    const CViewTransform& vt = *s.viewTransform;
    const bool sub = camera != 0;
    const uint8_t t = sub ? vt.GetSubTransformCode(0) : vt.GetTransformCode();
    const int W = pic.width;
    const int H = pic.height;
    if (!pic.present || W <= 0 || H <= 0)
        return;

    if (slot == kSlotSide) {
        if (t == 2 || t == 3 || t == 4 || t == 6 || t == 7) {
            ox = 16;
            oy = 15;
        } else {
            ox = 0;
            oy = 0;
        }
    }

    if (t == 0 || t > 15) {
        switch (slot) {
        case kSlotMainPip:
            if (!sub)
                PlainCopy(painter, pic.bitmap, 0, 240 - H / 2, 640, H);
            else {
                const int h2 = H * 640 / W;
                PlainCopy(painter, pic.bitmap, 0, 240 - h2 / 2, W, h2);
            }
            break;
        case kSlotMainMulti:
            PlainCopy(painter, pic.bitmap, 0, 240 - H / 2, W, H);
            break;
        case kSlotInset: {
            const int h2 = H * 320 / W;
            PlainCopy(painter, pic.bitmap, ox, oy + 120 - h2 / 2, 320, sub ? 240 : h2);
            break;
        }
        case kSlotSide: {
            const int h2 = H * 320 / W;
            PlainCopy(painter, pic.bitmap, 16, 135 - h2 / 2, 320, sub && s.viewMode == VM_BOTH_2D ? 240 : h2);
            break;
        }
        default:
            break;
        }
        return;
    }

    const int sx = sub ? vt.GetSubSrcLeft(0) : vt.GetSrcLeft();
    const int sy = sub ? vt.GetSubSrcTop(0) : vt.GetSrcTop();
    const int sw = sub ? vt.GetSubSrcWidth(0) : vt.GetSrcWidth();
    const int sh = sub ? vt.GetSubSrcHeight(0) : vt.GetSrcHeight();
    const int dx = (sub ? vt.GetSubDestX(0) : vt.GetDestX()) + ox;
    const int dy = (sub ? vt.GetSubDestY(0) : vt.GetDestY()) + oy;
    const int dw = sub ? vt.GetSubDestWidth(0) : vt.GetDestWidth();
    const int dh = sub ? vt.GetSubDestHeight(0) : vt.GetDestHeight();
    if ((t & 3) == TC_ANY_ANGLE) {
        if (clearCanvas)
            canvas.fill(Qt::black);
        PlgBlt(canvas, pic.bitmap, sx, sy, sw, sh, sub ? vt.GetSubPlgPoints(0) : vt.GetPlgPoints());
        StretchBlt(painter, canvas, sub ? vt.GetSubCanvasX(0) : vt.GetCanvasX(), sub ? vt.GetSubCanvasY(0) : vt.GetCanvasY(),
                   sub ? vt.GetSubCanvasWidth(0) : vt.GetCanvasWidth(),
                   sub ? vt.GetSubCanvasHeight(0) : vt.GetCanvasHeight(), dx, dy, dw, dh, smooth);
        return;
    }
    StretchBlt(painter, pic.bitmap, sx, sy, sw, sh, dx, dy, dw, dh, smooth);
}

void CVideoArea::DrawCounter(const CVideoAreaState& s, QPainter& painter, int y) const
{
    DrawCounterText(painter, CounterText(s), y);
}

void CVideoArea::DrawRenderer(CSphereRenderer* renderer, uint8_t mode, const Camera& picture) const
{
    if (renderer != nullptr && picture.present)
        renderer->Draw(mode, picture.bitmap, picture.width, picture.height);
}

CVideoArea::Camera CVideoArea::SinglePicture(const CPlaybackDataSet& d)
{
    // The single views hold the frame's encoded picture; a recording whose player hands out
    // decoded pictures shows those the same way. The repaints of a frame decode it once.
    Camera c;
    if (const QByteArray jpeg = d.GetPictureJpeg(); !jpeg.isEmpty()) {
        c.present = true;
        c.bitmap = m_storedFrame.Fitted(jpeg, QSize());
    } else {
        c.bitmap = d.GetPictureBitmap();
        c.present = !c.bitmap.isNull();
    }
    c.width = c.bitmap.width();
    c.height = c.bitmap.height();
    return c;
}

bool CVideoArea::CopiesOverPane(const QImage& picture, const QRect& source, const QRect& dest, const QSize& pane)
{
    // An unscaled, unmirrored copy of decoded rows writes every pixel of its target (StretchBlt,
    // PlainCopy).
    return picture.format() == QImage::Format_BGR888 && source.width() > 0 && source.height() > 0 &&
           source.size() == dest.size() && picture.rect().contains(source) && dest.contains(QRect(QPoint(0, 0), pane));
}

bool CVideoArea::CoversPane(const CVideoAreaState& s, bool single, int camera, const Camera& pic, const QSize& pane,
                            QPoint* at, QRect* part)
{
    const CViewTransform& vt = *s.viewTransform;
    const bool sub = !single && camera != 0;
    const uint8_t t = sub ? vt.GetSubTransformCode(0) : vt.GetTransformCode();
    if (!pic.present)
        return false;
    QRect source, dest;
    if (!single && (t == 0 || t > 15)) {
        // The multi views copy an unzoomed picture as it is, centred on the pane's height.
        source = QRect(0, 0, pic.width, pic.height);
        dest = QRect(0, 240 - pic.height / 2, pic.width, pic.height);
    } else if ((t & 3) == TC_ANY_ANGLE) {
        return false;
    } else {
        source = sub ? QRect(vt.GetSubSrcLeft(0), vt.GetSubSrcTop(0), vt.GetSubSrcWidth(0), vt.GetSubSrcHeight(0))
                     : QRect(vt.GetSrcLeft(), vt.GetSrcTop(), vt.GetSrcWidth(), vt.GetSrcHeight());
        dest = sub ? QRect(vt.GetSubDestX(0), vt.GetSubDestY(0), vt.GetSubDestWidth(0), vt.GetSubDestHeight(0))
                   : QRect(vt.GetDestX(), vt.GetDestY(), vt.GetDestWidth(), vt.GetDestHeight());
    }
    if (!CopiesOverPane(pic.bitmap, source, dest, pane))
        return false;
    if (at != nullptr)
        *at = dest.topLeft();
    if (part != nullptr)
        *part = source;
    return true;
}

void CVideoArea::ComposeSingle(const CVideoAreaState& s, QPainter& painter, bool smooth, const Camera& single)
{
    const CViewTransform& vt = *s.viewTransform;
    const QImage& picture = single.bitmap;
    if (!single.present) {
        painter.drawImage(QPoint(0, 0), FamilyNoPicture(s));
        return;
    }
    if (!picture.isNull()) {
        if ((vt.GetTransformCode() & 3) == TC_ANY_ANGLE) {
            if (m_mainCanvas.isNull())
                m_mainCanvas = NewSurface(QSize(800, 800));
            PlgBlt(m_mainCanvas, picture, vt.GetSrcLeft(), vt.GetSrcTop(), vt.GetSrcWidth(), vt.GetSrcHeight(),
                   vt.GetPlgPoints());
            StretchBlt(painter, m_mainCanvas, vt.GetCanvasX(), vt.GetCanvasY(), vt.GetCanvasWidth(),
                       vt.GetCanvasHeight(), vt.GetDestX(), vt.GetDestY(), vt.GetDestWidth(), vt.GetDestHeight(),
                       smooth);
        } else {
            StretchBlt(painter, picture, vt.GetSrcLeft(), vt.GetSrcTop(), vt.GetSrcWidth(), vt.GetSrcHeight(),
                       vt.GetDestX(), vt.GetDestY(), vt.GetDestWidth(), vt.GetDestHeight(), smooth);
        }
    }
    DrawCounter(s, painter, 455);
}

void CVideoArea::ComposeSplit16(const CVideoAreaState& s, QPainter& painter, bool smooth)
{
    const CPlaybackDataSet& d = *s.dataSet;
    const CViewTransform& vt = *s.viewTransform;
    for (int i = 0; i < 16; ++i) {
        const int x = (i % 4) * 160;
        const int y = (i / 4) * 120;
        const uint8_t slot = static_cast<uint8_t>((s.tileSlots != nullptr ? s.tileSlots[i] : d.GetTileSlot(i)) & 15);
        if (d.GetCameraPictureSize(slot) == 0) {
            painter.drawImage(QPoint(x, y), NoPicture(s, NP_TILE));
            continue;
        }
        // A stored picture is decoded once per slot: a step, which fills one slot, decodes one.
        QImage tile = d.GetCameraPictureBitmap(slot);
        if (tile.isNull())
            tile = m_storedTiles[slot].Fitted(d.GetCameraPictureJpeg(slot), QSize());
        StretchBlt(painter, tile, vt.GetSrcLeft(), vt.GetSrcTop(), vt.GetSrcWidth(), vt.GetSrcHeight(),
                   x + vt.GetDestX(), y + vt.GetDestY(), vt.GetDestWidth(), vt.GetDestHeight(), smooth);
        const QString number = QString::number(int64_t(s.frameIndex) - int64_t(s.tileOffset) + i + 1);
        DrawOutlinedText(painter, number, TileNumberRect(static_cast<int>(number.size()) + 1, x, y), 11, 4);
    }
}

void CVideoArea::ComposeSplit16Multi(const CVideoAreaState& s, QPainter& painter, bool smooth)
{
    const CPlaybackDataSet& d = *s.dataSet;
    const CViewTransform& vt = *s.viewTransform;
    const bool sub = s.mainCameraSel != 0;
    const uint8_t t = sub ? vt.GetSubTransformCode(0) : vt.GetTransformCode();
    for (int i = 0; i < 16; ++i) {
        const int x = (i % 4) * 160;
        const int y = (i / 4) * 120;
        const uint8_t slot = static_cast<uint8_t>(d.GetTileSlot(static_cast<uint8_t>(i)) & 15);
        if (d.GetCameraPictureSize(slot) == 0) {
            painter.drawImage(QPoint(x, y), NoPicture(s, NP_TILE));
            continue;
        }
        const QImage tile = d.GetCameraPictureBitmap(slot);
        if (t == 0 || t == 3 || t == 7 || t == 11 || t > 14) {
            // Each tile is centred by its own picture's size.
            PlainCopy(painter, tile, x, y + 60 - tile.height() / 2, tile.width(), tile.height());
        } else {
            StretchBlt(painter, tile, sub ? vt.GetSubSrcLeft(0) : vt.GetSrcLeft(), sub ? vt.GetSubSrcTop(0) : vt.GetSrcTop(),
                       sub ? vt.GetSubSrcWidth(0) : vt.GetSrcWidth(), sub ? vt.GetSubSrcHeight(0) : vt.GetSrcHeight(),
                       x + (sub ? vt.GetSubDestX(0) : vt.GetDestX()), y + (sub ? vt.GetSubDestY(0) : vt.GetDestY()),
                       sub ? vt.GetSubDestWidth(0) : vt.GetDestWidth(), sub ? vt.GetSubDestHeight(0) : vt.GetDestHeight(),
                       smooth);
        }
        const QString number = QString::number(int64_t(s.frameIndex) - int64_t(s.tileOffset) + i + 1);
        DrawOutlinedText(painter, number, TileNumberRect(static_cast<int>(number.size()) + 1, x, y), 11, 4);
    }
}

void CVideoArea::ComposeHistory(const CVideoAreaState& s)
{
    const CPlaybackDataSet& d = *s.dataSet;
    const uint32_t family = Family(s.deviceFlags);
    if (family == FAMILY_WIDE || family == FAMILY_TALL) {
        const QImage bitmap = d.GetPictureBitmap();
        if (!bitmap.isNull()) {
            SetShown(s, 6000, false);
            SetShown(s, 1011, true);
            if (s.mainRenderer != nullptr)
                s.mainRenderer->Draw(family == FAMILY_WIDE ? 7 : 9, bitmap, d.GetFrameWidth(), d.GetFrameHeight());
        } else {
            SetShown(s, 6000, true);
            SetShown(s, 1011, false);
            m_history = NewSurface(HistorySize(s.deviceFlags));
            QPainter p(&m_history);
            p.drawImage(QPoint(0, 0), NoPicture(s, family == FAMILY_WIDE ? NP_HISTORY_WIDE : NP_HISTORY_TALL));
        }
    } else {
        m_history = NewSurface(HistorySize(s.deviceFlags));
        QPainter p(&m_history);
        if (const QByteArray jpeg = d.GetPictureJpeg(); !jpeg.isEmpty()) {
            const QImage& picture = m_storedFrame.Fitted(jpeg, QSize());
            if (!picture.isNull() && picture.width() > 0) {
                const int h2 = picture.height() * 320 / picture.width();
                StretchBlt(p, picture, 0, 0, picture.width(), picture.height(), 0, 120 - h2 / 2, 320, h2, true);
            }
            const QString text = CounterText(s);
            DrawOutlinedText(p, text, HistoryCounterRect(static_cast<int>(text.size()) + 1), 15, 3);
        } else {
            p.drawImage(QPoint(0, 0), NoPicture(s, NP_INSET));
        }
    }
    if (s.graph != nullptr) {
        s.graph->PaintHistoryGraph(m_historyGraph, m_cursorPane, m_erasePane, s.frameIndex, s.deviceFlags);
        if (s.control) {
            for (auto [id, pane] : {std::pair<int, const HistoryPane*>{6101, &m_cursorPane}, {6102, &m_erasePane}}) {
                if (QWidget* w = s.control(id)) {
                    // A strip the graph does not show keeps the place the window gave it.
                    if (pane->visible && w->geometry() != pane->geometry)
                        w->setGeometry(pane->geometry);
                    w->update();
                }
            }
            if (QWidget* w = s.control(6100))
                w->update();
        }
    }
}

void CVideoArea::Paint(const CVideoAreaState& s)
{
    // The pane is composed for every frame played: the last one's surface is filled again rather
    // than a new one allocated.
    QImage lastPane = std::move(m_pane);
    m_pane = QImage();
    m_direct = DirectPane();
    m_history = QImage();
    m_side = QImage();
    m_mainCanvas = QImage();
    m_sideCanvas = QImage();
    if (s.dataSet == nullptr || s.viewTransform == nullptr)
        return;
    const CPlaybackDataSet& d = *s.dataSet;
    const CViewTransform& vt = *s.viewTransform;

    uint8_t mode = s.viewMode;
    if (mode == 0 || mode == 15 || mode > VM_SEPARATE)
        mode = VM_SINGLE;
    // The 16-split's tiles keep their decoded pictures only while it is shown: sixteen of the
    // largest pictures a card may hold are far more memory than any other view keeps.
    if (mode != VM_SPLIT16 && mode != VM_SPLIT16_OF_7)
        std::fill(std::begin(m_storedTiles), std::end(m_storedTiles), CStoredPicture());
    const bool paneBuffer = mode != VM_HISTORY && mode != VM_360_AND_2D && mode != VM_BOTH_360 && mode != VM_360_FULL;
    const bool smoothPane = !(s.catchingUp != 0 || mode == VM_SPLIT16);
    const uint8_t sidePane = s.sidePaneState & 3;
    const int mainCamera = s.subInMainPane == 1 ? 1 : 0;
    const int otherCamera = 1 - mainCamera;

    // The single and multi views show one picture, fetched once here: one copied unscaled over the
    // whole pane goes straight to the window (DirectPane).
    const bool singleView = mode == VM_SINGLE || mode == VM_SINGLE_OF_MULTI;
    const bool multiView = mode == VM_MULTI || mode == VM_MULTI_360;
    const int multiCamera = s.mainCameraSel != 0 ? 1 : 0;
    const Camera first = singleView  ? SinglePicture(d)
                         : multiView ? CameraPicture(s, multiCamera)
                                     : Camera();
    if (paneBuffer) {
        const QSize size = PaneSize(s.deviceFlags);
        QPoint at;
        QRect part;
        if (CoversPane(s, singleView, multiCamera, first, size, &at, &part)) {
            // The pane control takes the picture to the window itself; the last surface stays for
            // the pane when it is asked for.
            m_pane = std::move(lastPane);
            m_direct = DirectPane{first.bitmap, at, part, CounterText(s), size, true, false};
            if (s.control)
                if (QWidget* w = s.control(1010))
                    w->update();
            return;
        }
        if (lastPane.size() == size && lastPane.format() == QImage::Format_RGB32) {
            m_pane = std::move(lastPane);
            m_pane.fill(Qt::black);
        } else {
            m_pane = NewSurface(size);
        }
        if ((vt.GetTransformCode() & 1) != 0 || (d.GetSubCameraCount() > 0 && (vt.GetSubTransformCode(0) & 1) != 0))
            m_mainCanvas = NewSurface(QSize(800, 800));
    }
    QPainter pane;
    if (paneBuffer)
        pane.begin(&m_pane);

    auto placeMain = [&](int camera, int slot, const Camera* fetched = nullptr) {
        const Camera pic = fetched != nullptr ? *fetched : CameraPicture(s, camera);
        if (!pic.present) {
            pane.drawImage(QPoint(0, 0), NoPicture(s, NP_MAIN));
            return;
        }
        PlaceCamera(s, pane, m_mainCanvas, camera, pic, slot, 0, 0, false, smoothPane);
    };
    auto placeSide = [&](int camera, bool clearCanvas) {
        // The window's own side picture takes the pane over from the side renderer, whose last
        // frame would otherwise stay on top of it.
        if (s.sideRenderer != nullptr)
            if (QWidget* presenter = s.sideRenderer->GetPresenter())
                presenter->hide();
        m_side = NewSurface(kSideSize);
        if (m_sideCanvas.isNull())
            m_sideCanvas = NewSurface(QSize(400, 400));
        QPainter side(&m_side);
        const Camera pic = CameraPicture(s, camera);
        if (!pic.present) {
            side.drawImage(QPoint(0, 0), NoPicture(s, NP_SIDE), QRect(QPoint(0, 35), kSideSize));
            return;
        }
        PlaceCamera(s, side, m_sideCanvas, camera, pic, kSlotSide, 0, 0, clearCanvas, true);
    };

    switch (mode) {
    case VM_SPLIT16:
    case VM_SPLIT16_OF_7:
        ComposeSplit16(s, pane, smoothPane);
        break;
    case VM_SPLIT16_MULTI:
        ComposeSplit16Multi(s, pane, smoothPane);
        break;
    case VM_HISTORY:
        ComposeHistory(s);
        break;
    case VM_PIP: {
        static const QPoint corners[4] = {{0, 0}, {320, 0}, {0, 240}, {320, 240}};
        const QPoint c = corners[s.subCorner <= 3 ? s.subCorner : 0];
        placeMain(mainCamera, kSlotMainPip);
        const Camera inset = CameraPicture(s, otherCamera);
        if (!inset.present)
            pane.drawImage(c, NoPicture(s, NP_INSET));
        else
            PlaceCamera(s, pane, m_mainCanvas, otherCamera, inset, kSlotInset, c.x(), c.y(), true, smoothPane);
        DrawCounter(s, pane, FrameCounterY(mode, s.subCorner, s.sidePaneState));
        break;
    }
    case VM_MULTI:
    case VM_MULTI_360:
        placeMain(multiCamera, kSlotMainMulti, &first);
        DrawCounter(s, pane, 455);
        break;
    case VM_BOTH_2D:
        placeMain(mainCamera, kSlotMainPip);
        if (sidePane == PANEL_SIDE_PANE)
            placeSide(otherCamera, true);
        DrawCounter(s, pane, FrameCounterY(mode, s.subCorner, s.sidePaneState));
        break;
    case VM_2D_AND_360:
        placeMain(mainCamera, kSlotMainPip);
        DrawRenderer(s.sideRenderer, Nibble(s, otherCamera), CameraPicture(s, otherCamera));
        DrawCounter(s, pane, 455);
        break;
    case VM_360_AND_2D:
        if ((vt.GetTransformCode() & 1) != 0 || (d.GetSubCameraCount() > 0 && (vt.GetSubTransformCode(0) & 1) != 0))
            m_sideCanvas = NewSurface(QSize(400, 400));
        DrawRenderer(s.mainRenderer, Nibble(s, mainCamera), CameraPicture(s, mainCamera));
        placeSide(otherCamera, false);
        break;
    case VM_BOTH_360:
        DrawRenderer(s.mainRenderer, Nibble(s, mainCamera), CameraPicture(s, mainCamera));
        DrawRenderer(s.sideRenderer, Nibble(s, otherCamera), CameraPicture(s, otherCamera));
        break;
    case VM_360_FULL: {
        const int camera = s.mainCameraSel != 0 ? 1 : 0;
        DrawRenderer(s.mainRenderer, Nibble(s, camera), CameraPicture(s, camera));
        break;
    }
    case VM_SEPARATE:
        pane.drawImage(QPoint(0, 0), FamilyNoPicture(s));
        DrawCounter(s, pane, 455);
        break;
    default:
        ComposeSingle(s, pane, smoothPane, first);
        break;
    }
    if (pane.isActive())
        pane.end();

    if (s.control) {
        for (int id : {1010, 6000, 1063}) {
            const QImage& image = id == 1010 ? m_pane : id == 6000 ? m_history : m_side;
            if (!image.isNull())
                if (QWidget* w = s.control(id))
                    w->update();
        }
    }
}

const QImage& CVideoArea::PaneImage() const
{
    if (m_direct.valid && !m_direct.composed)
        ComposeDirectPane();
    return m_pane;
}

void CVideoArea::DrawCounterText(QPainter& painter, const QString& text, int y)
{
    DrawOutlinedText(painter, text, FrameCounterRect(static_cast<int>(text.size()) + 1, y), 21, 4);
}

void CVideoArea::ComposeDirectPane() const
{
    // The picture writes every pixel of the pane: the last surface is written over as it is.
    if (m_pane.size() != m_direct.paneSize || m_pane.format() != QImage::Format_RGB32)
        m_pane = QImage(m_direct.paneSize, QImage::Format_RGB32);
    QPainter p(&m_pane);
    if (!CopyPictureRows(p, m_direct.picture, m_direct.at, m_direct.part))
        p.drawImage(m_direct.at, m_direct.picture, m_direct.part);
    DrawCounterText(p, m_direct.counter, 455);
    m_direct.composed = true;
}

bool CVideoArea::PaintControl(int id, QPainter& painter) const
{
    const HistoryPane* historyPane = nullptr;
    if (id == 1010 && m_direct.valid) {
        if (!m_direct.composed && CopyPictureRowsToWindow(painter, m_direct.picture, m_direct.at, m_direct.part)) {
            DrawCounterText(painter, m_direct.counter, 455);
            return true;
        }
        PaneImage();
    }
    switch (id) {
    case 1010:
    case 6000:
    case 1063:
    case 6100: {
        const QImage& image = id == 1010 ? m_pane : id == 6000 ? m_history : id == 1063 ? m_side : m_historyGraph;
        if (image.isNull())
            return false;
        painter.drawImage(QPoint(0, 0), image);
        return true;
    }
    case 6101: historyPane = &m_cursorPane; break;
    case 6102: historyPane = &m_erasePane; break;
    default: return false;
    }
    if (historyPane->visible && !historyPane->picture.isNull())
        painter.drawImage(QPoint(0, 0), historyPane->picture);
    return true;
}
