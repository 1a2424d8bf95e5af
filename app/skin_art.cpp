#include "app/skin_art.h"

#include <QFont>
#include <QPainter>
#include <QString>

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <map>

namespace {

// What a button shows besides its plate: its caption, or a drawn symbol.
enum ButtonIcon : uint8_t {
    ICON_LABEL,         // the label text
    ICON_FAST_REWIND,   // two triangles to the left
    ICON_PREV_FRAME,    // a bar and a triangle to the left
    ICON_REVERSE,       // a triangle to the left
    ICON_STOP,          // two bars
    ICON_PLAY,          // a triangle to the right
    ICON_NEXT_FRAME,    // a triangle to the right and a bar
    ICON_FAST_FORWARD,  // two triangles to the right
    ICON_SPEAKER,       // a speaker; crossed out in the set's checked image
    ICON_CAMERA,        // a small camera; a camera button adds the corner it stands for
    ICON_MINIMISE,      // a bar at the foot
    ICON_CLOSE,         // a cross
};

// One skinned control: its image ids by look (normal, pressed, hover, disabled, checked; 0 none),
// its size and its label. Where several controls share an image set they are listed together.
struct ButtonSkin {
    int controls[6];   // control ids, 0 ends the list
    int ids[5];
    int width;
    int height;
    const char* label; // UTF-8
    ButtonIcon icon = ICON_LABEL;
};

// Sizes of the list tabs, list buttons, transport, mute, graph-scale, night and search buttons
// are those of the main window's layouts; the rest are our own.
const ButtonSkin kButtons[] = {
    {{7000}, {40100, 40102, 40101, 40103, 0}, 90, 22, "ファイル"},
    {{7001}, {40110, 40112, 40111, 40113, 0}, 90, 22, "表示"},
    {{7002}, {40120, 40122, 40121, 40123, 0}, 90, 22, "再生"},
    {{7003}, {40130, 40132, 40131, 40133, 0}, 90, 22, "ツール"},
    {{7004}, {40140, 40142, 40141, 40143, 0}, 130, 22, "インフォメーション"},
    {{8000}, {40150, 40152, 40151, 40153, 0}, 80, 24, "開く"},
    {{8001}, {40160, 40162, 40161, 40163, 0}, 80, 24, "表示"},
    {{8009}, {40240, 40242, 40241, 40243, 0}, 100, 24, "ホームページ"},
    {{8016}, {40244, 40246, 40245, 40247, 0}, 100, 24, "別ウィンドウ"},
    {{4010}, {40250, 40252, 40251, 40253, 0}, 54, 24, "", ICON_FAST_REWIND},
    {{4011}, {40260, 40262, 40261, 40263, 0}, 54, 24, "", ICON_PREV_FRAME},
    {{4012}, {40270, 40272, 40271, 40273, 0}, 54, 24, "", ICON_REVERSE},
    {{4013}, {40280, 40282, 40281, 40283, 0}, 54, 24, "", ICON_STOP},
    {{4014}, {40290, 40292, 40291, 40293, 0}, 54, 24, "", ICON_PLAY},
    {{4015}, {40300, 40302, 40301, 40303, 0}, 54, 24, "", ICON_NEXT_FRAME},
    {{4016}, {40310, 40312, 40311, 40313, 0}, 54, 24, "", ICON_FAST_FORWARD},
    {{4000}, {40070, 40071, 40070, 40070, 40071}, 25, 24, "", ICON_SPEAKER},
    {{1070}, {40510, 40512, 40511, 40513, 0}, 103, 23, "読み込み"},
    {{1071}, {40520, 40522, 40521, 40520, 0}, 103, 23, "閉じる"},
    {{1024}, {40560, 40551, 40561, 40562, 40550}, 130, 23, "トリガ表示"},
    {{1110}, {40530, 40532, 40531, 40533, 0}, 77, 23, "全てを選択"},
    {{1111}, {40540, 40542, 40541, 40540, 0}, 77, 23, "選択を解除"},
    {{1072}, {40650, 40652, 40651, 40653, 0}, 77, 23, "並び替え"},
    {{1020}, {40571, 40573, 40572, 40574, 40570}, 103, 21, "常時録画"},
    {{1021}, {40581, 40583, 40582, 40584, 40580}, 103, 21, "イベント記録"},
    {{1022}, {40591, 40593, 40592, 40594, 40590}, 103, 21, "履歴記録"},
    {{1023}, {40600, 40600, 40600, 40600, 0}, 112, 21, "読み込み済み"},
    {{3000}, {40321, 40323, 40322, 40321, 40322}, 60, 22, "Single"},
    {{3001}, {40330, 40332, 40331, 40330, 40331}, 60, 22, "16分割"},
    {{3010, 3011, 3012, 3013}, {40340, 40342, 40341, 40343, 40341}, 40, 22, "", ICON_CAMERA},
    {{3020}, {40350, 40352, 40351, 40350, 40351}, 54, 22, "Global"},
    {{3021}, {40360, 40362, 40361, 40360, 40361}, 54, 22, "Flat"},
    {{3022}, {40370, 40372, 40371, 40370, 40371}, 54, 22, "Pano"},
    {{3023}, {40380, 40382, 40381, 40380, 40381}, 54, 22, "Ring"},
    {{3024}, {40390, 40392, 40391, 40390, 40391}, 54, 22, "Dome"},
    {{3034}, {40450, 40452, 40451, 40450, 40451}, 54, 22, "VRpn"},
    {{3030}, {40410, 40412, 40411, 40413, 40411}, 80, 22, "魚眼"},
    {{3031}, {40420, 40422, 40421, 40423, 40421}, 80, 22, "拡大フラット"},
    {{3032}, {40430, 40432, 40431, 40433, 40431}, 80, 22, "2画面"},
    {{3033}, {40440, 40442, 40441, 40443, 40441}, 80, 22, "VR"},
    {{3025}, {40400, 40402, 40401, 40403, 40401}, 54, 22, "S<->M"},
    {{1185}, {40660, 40662, 40661, 40660, 40661}, 69, 24, "NIGHT"},
    {{1189}, {40663, 40665, 40664, 40663, 40664}, 69, 24, "NIGHT"},
    {{6020}, {40611, 40612, 40610, 40611, 0}, 315, 23, "検索"},
    {{5020}, {40620, 40622, 40621, 40623, 0}, 18, 23, "+"},
    {{5021}, {40630, 40632, 40631, 40633, 0}, 18, 20, "="},
    {{5022}, {40640, 40642, 40641, 40643, 0}, 18, 23, "-"},
    {{1002}, {40060, 40060, 40061, 40060, 0}, 20, 20, "", ICON_MINIMISE},
    {{1003}, {40062, 40062, 40063, 40062, 0}, 20, 20, "", ICON_CLOSE},
};

struct ArtEntry {
    const ButtonSkin* skin;
    SkinArtState state;
};

// Image id -> the set it belongs to and the look it was first named for.
const std::map<int, ArtEntry>& ArtTable()
{
    static const std::map<int, ArtEntry> table = [] {
        std::map<int, ArtEntry> t;
        for (const ButtonSkin& skin : kButtons)
            for (int s = 0; s < 5; ++s)
                if (skin.ids[s] != 0)
                    t.emplace(skin.ids[s], ArtEntry{&skin, static_cast<SkinArtState>(s)});
        return t;
    }();
    return table;
}

// Slider art: seek bars (their track is the key colour RGB(9, 4, 4), which the seek bar turns
// transparent so its fill and marks show through), the knob and the volume wedge.
QImage SliderArtImage(int id)
{
    const QColor key(9, 4, 4);
    switch (id) {
    case 40004: // seek bar, standard width
    case 40007: { // seek bar of the tall layout
        const int w = id == 40004 ? 653 : 480;
        QImage image(w, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(61, 61, 61));
        QPainter p(&image);
        p.setPen(QColor(120, 120, 120));
        p.drawRect(1, 4, w - 3, 7);
        p.fillRect(2, 5, w - 4, 6, key);
        return image;
    }
    case 40005: { // knob
        QImage image(15, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QColor(40, 40, 40));
        p.setBrush(QColor(220, 220, 220));
        p.drawRoundedRect(QRectF(1.5, 0.5, 12.0, 15.0), 3.0, 3.0);
        return image;
    }
    case 40006: { // volume background: a wedge rising to the right
        QImage image(66, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 110, 110));
        const QPointF wedge[3] = {QPointF(2, 14), QPointF(64, 14), QPointF(64, 2)};
        p.drawPolygon(wedge, 3);
        return image;
    }
    default:
        return QImage();
    }
}

// The colours of one look: the face, the bevel above and left, the bevel below and right, and the
// ink of the label or symbol, shifted by a pixel when the button is pushed in.
struct Look {
    QColor fill;
    QColor upper;
    QColor lower;
    QColor ink;
    int shift;
};

// Every look differs from the others in its face by a wide step, so the state reads at a glance:
// hover lifts the face, pressed sinks it (dark, its bevel turned over), disabled flattens it and
// dims the ink, checked turns it the window's accent blue.
Look LookOf(SkinArtState state)
{
    switch (state) {
    case SKIN_PRESSED:
        return {QColor(36, 36, 36), QColor(16, 16, 16), QColor(70, 70, 70), QColor(215, 215, 215), 1};
    case SKIN_HOVER:
        return {QColor(122, 122, 122), QColor(176, 176, 176), QColor(84, 84, 84), QColor(255, 255, 255), 0};
    case SKIN_DISABLED:
        return {QColor(52, 52, 52), QColor(60, 60, 60), QColor(46, 46, 46), QColor(110, 110, 110), 0};
    case SKIN_CHECKED:
        return {QColor(50, 50, 205), QColor(120, 120, 245), QColor(28, 28, 130), QColor(255, 255, 255), 0};
    case SKIN_NORMAL:
    default:
        return {QColor(82, 82, 82), QColor(124, 124, 124), QColor(56, 56, 56), QColor(236, 236, 236), 0};
    }
}

void Polygon(QPainter& p, std::initializer_list<QPointF> points)
{
    p.drawPolygon(std::data(points), static_cast<int>(points.size()));
}

// The transport symbols, drawn around the centre c, 10 pixels high.
void TransportIcon(QPainter& p, ButtonIcon icon, QPointF c)
{
    const auto right = [&](qreal x) { Polygon(p, {c + QPointF(x, -5), c + QPointF(x + 8, 0), c + QPointF(x, 5)}); };
    const auto left = [&](qreal x) { Polygon(p, {c + QPointF(x, -5), c + QPointF(x - 8, 0), c + QPointF(x, 5)}); };
    const auto bar = [&](qreal x, qreal w) { p.drawRect(QRectF(c + QPointF(x, -5), QSizeF(w, 10))); };
    switch (icon) {
    case ICON_FAST_REWIND: left(0); left(8); break;
    case ICON_PREV_FRAME: bar(-6, 2); left(5); break;
    case ICON_REVERSE: left(4); break;
    case ICON_STOP: bar(-5, 3); bar(2, 3); break;
    case ICON_PLAY: right(-4); break;
    case ICON_NEXT_FRAME: right(-5); bar(4, 2); break;
    case ICON_FAST_FORWARD: right(-8); right(0); break;
    default: break;
    }
}

// A speaker; `muted` crosses it out in red in place of its sound waves.
void SpeakerIcon(QPainter& p, const QColor& ink, bool muted, QPointF at)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRect(QRectF(at + QPointF(5, 9), QSizeF(3, 6)));
    Polygon(p, {at + QPointF(8, 9), at + QPointF(12, 5.5), at + QPointF(12, 18.5), at + QPointF(8, 15)});
    p.setBrush(Qt::NoBrush);
    if (muted) {
        p.setPen(QPen(QColor(255, 60, 60), 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(at + QPointF(15, 9), at + QPointF(21, 15));
        p.drawLine(at + QPointF(21, 9), at + QPointF(15, 15));
    } else {
        p.setPen(QPen(ink, 1.3, Qt::SolidLine, Qt::RoundCap));
        for (const qreal r : {3.5, 6.5})
            p.drawArc(QRectF(at + QPointF(12 - r, 12 - r), QSizeF(2 * r, 2 * r)), -45 * 16, 90 * 16);
    }
}

// A small camera; with a corner (0 upper left, 1 upper right, 2 lower left, 3 lower right) it
// stands beside a two-by-two grid whose cell of that corner is filled: the place of the picture
// the button moves or chooses.
void CameraIcon(QPainter& p, const QColor& ink, int corner, QPointF at)
{
    const QPointF body = at + QPointF(corner < 0 ? 12.5 : 5.5, 7.5);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(body, QSizeF(15.0, 9.0)), 1.5, 1.5);
    p.drawRect(QRectF(body + QPointF(4, -2), QSizeF(5.0, 2.0)));
    p.drawEllipse(QRectF(body + QPointF(4.5, 1.5), QSizeF(6.0, 6.0)));
    if (corner < 0)
        return;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(ink);
    for (int cell = 0; cell < 4; ++cell) {
        const QPoint origin = (at + QPointF(24 + 7 * (cell % 2), 5 + 7 * (cell / 2))).toPoint();
        if (cell == corner)
            p.fillRect(QRect(origin, QSize(5, 5)), ink);
        else
            p.drawRect(QRect(origin, QSize(4, 4)));
    }
    p.setRenderHint(QPainter::Antialiasing, true);
}

// One button image: an opaque plate with a dark edge and a bevel, and its label or symbol. The
// plate fills the whole control, so no background of the control shows at its edges.
QImage ButtonImage(const ButtonSkin& skin, SkinArtState state, bool checkedImage, int corner)
{
    const int w = skin.width;
    const int h = skin.height;
    const Look look = LookOf(state);
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(22, 22, 22));
    QPainter p(&image);
    p.fillRect(1, 1, w - 2, h - 2, look.fill);
    p.fillRect(1, 1, w - 2, 1, look.upper);
    p.fillRect(1, 1, 1, h - 2, look.upper);
    p.fillRect(1, h - 2, w - 2, 1, look.lower);
    p.fillRect(w - 2, 1, 1, h - 2, look.lower);
    p.setRenderHint(QPainter::Antialiasing, true);

    const QPointF at(look.shift, look.shift);
    switch (skin.icon) {
    case ICON_LABEL: {
        QFont font(QStringLiteral("IPAPGothic"));
        font.setPixelSize(h >= 22 ? 12 : 11);
        p.setFont(font);
        p.setPen(look.ink);
        p.drawText(QRectF(at, QSizeF(w, h)), Qt::AlignCenter | Qt::TextSingleLine, QString::fromUtf8(skin.label));
        break;
    }
    case ICON_SPEAKER: SpeakerIcon(p, look.ink, checkedImage, at); break;
    case ICON_CAMERA: CameraIcon(p, look.ink, corner, at); break;
    case ICON_MINIMISE: p.fillRect(QRectF(at + QPointF(6, 13), QSizeF(8, 2)), look.ink); break;
    case ICON_CLOSE:
        p.setPen(QPen(look.ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(at + QPointF(6, 6), at + QPointF(14, 14));
        p.drawLine(at + QPointF(14, 6), at + QPointF(6, 14));
        break;
    default:
        p.setPen(Qt::NoPen);
        p.setBrush(look.ink);
        TransportIcon(p, skin.icon, at + QPointF(w / 2, h / 2));
        break;
    }
    p.end();
    return image;
}

} // namespace

QColor SkinArtFill(SkinArtState state)
{
    return LookOf(state).fill;
}

QSize SkinArtSize(int id)
{
    const auto& table = ArtTable();
    const auto it = table.find(id);
    if (it == table.end()) {
        const QSize panel = SkinPanelArtSize(id);
        return panel.isValid() ? panel : SliderArtImage(id).size();
    }
    return QSize(it->second.skin->width, it->second.skin->height);
}

QImage SkinArtImage(int id, int controlId)
{
    const auto& table = ArtTable();
    const auto it = table.find(id);
    if (it == table.end()) {
        const QImage slider = SliderArtImage(id);
        return slider.isNull() ? SkinPanelArtImage(id) : slider;
    }
    const ButtonSkin& skin = *it->second.skin;
    // A camera button shows which corner it stands for; the set is shared by the four.
    int corner = -1;
    if (skin.icon == ICON_CAMERA)
        for (int c = 0; c < 4; ++c)
            if (controlId != 0 && skin.controls[c] == controlId)
                corner = c;
    return ButtonImage(skin, it->second.state, id == skin.ids[4], corner);
}

QPixmap SkinArtPixmap(int id, int controlId)
{
    const QImage image = SkinArtImage(id, controlId);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QImage SkinTextPlate(QSize size, const QColor& text)
{
    // Relative luminance of a colour; the contrast of two is (lighter + 0.05) / (darker + 0.05).
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const QColor dark(14, 14, 14);
    const QColor light(228, 229, 238);
    const double l = luminance(text);
    const bool onDark = (l + 0.05) / (luminance(dark) + 0.05) >= (luminance(light) + 0.05) / (l + 0.05);

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(62, 62, 62));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(onDark ? dark : light);
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 3.0, 3.0);
    return image;
}

bool SkinArtIdsOfControl(int controlId, int ids[5])
{
    if (ids == nullptr)
        return false;
    for (const ButtonSkin& skin : kButtons)
        for (int c = 0; c < 6 && skin.controls[c] != 0; ++c)
            if (skin.controls[c] == controlId) {
                for (int s = 0; s < 5; ++s)
                    ids[s] = skin.ids[s];
                return true;
            }
    return false;
}
