#include "app/skin_art.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <map>

namespace {

// One skinned control: its image ids by look (normal, pressed, hover, disabled, checked; 0 none),
// its size and its label. Where several controls share an image set they are listed together.
struct ButtonSkin {
    int controls[6];   // control ids, 0 ends the list
    int ids[5];
    int width;
    int height;
    const char* label; // UTF-8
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
    {{4010}, {40250, 40252, 40251, 40253, 0}, 54, 24, "<<"},
    {{4011}, {40260, 40262, 40261, 40263, 0}, 54, 24, "|<"},
    {{4012}, {40270, 40272, 40271, 40273, 0}, 54, 24, "<"},
    {{4013}, {40280, 40282, 40281, 40283, 0}, 54, 24, "||"},
    {{4014}, {40290, 40292, 40291, 40293, 0}, 54, 24, ">"},
    {{4015}, {40300, 40302, 40301, 40303, 0}, 54, 24, ">|"},
    {{4016}, {40310, 40312, 40311, 40313, 0}, 54, 24, ">>"},
    {{4000}, {40070, 40071, 40070, 40070, 40071}, 25, 24, "M"},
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
    {{3010, 3011, 3012, 3013}, {40340, 40342, 40341, 40343, 40341}, 40, 22, ""},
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
    {{1002}, {40060, 40060, 40061, 40060, 0}, 20, 20, "_"},
    {{1003}, {40062, 40062, 40063, 40062, 0}, 20, 20, "x"},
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

} // namespace

QColor SkinArtFill(SkinArtState state)
{
    switch (state) {
    case SKIN_PRESSED:
        return QColor(58, 58, 58);
    case SKIN_HOVER:
        return QColor(106, 106, 106);
    case SKIN_DISABLED:
        return QColor(40, 40, 40);
    case SKIN_CHECKED:
        return QColor(50, 50, 205);
    case SKIN_NORMAL:
    default:
        return QColor(82, 82, 82);
    }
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

QImage SkinArtImage(int id)
{
    const auto& table = ArtTable();
    const auto it = table.find(id);
    if (it == table.end()) {
        const QImage slider = SliderArtImage(id);
        return slider.isNull() ? SkinPanelArtImage(id) : slider;
    }
    const ButtonSkin& skin = *it->second.skin;
    const SkinArtState state = it->second.state;

    QImage image(skin.width, skin.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF frame(0.5, 0.5, skin.width - 1.0, skin.height - 1.0);
    const QColor fill = SkinArtFill(state);
    p.setPen(QPen(state == SKIN_PRESSED ? QColor(20, 20, 20) : QColor(140, 140, 140), 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(frame, 3.0, 3.0);

    const QString label = QString::fromUtf8(skin.label);
    if (!label.isEmpty()) {
        QFont font(QStringLiteral("IPAPGothic"));
        font.setPixelSize(skin.height >= 22 ? 12 : 11);
        p.setFont(font);
        p.setPen(state == SKIN_DISABLED ? QColor(100, 100, 100) : QColor(240, 240, 240));
        // Pressed art is shifted by one pixel so it reads as pushed in.
        const QRect textRect = state == SKIN_PRESSED ? QRect(1, 1, skin.width, skin.height)
                                                     : QRect(0, 0, skin.width, skin.height);
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, label);
    } else if (skin.controls[0] == 3010) {
        // The four corner buttons share one picture: a small camera, the one they move or choose.
        const QPointF at = state == SKIN_PRESSED ? QPointF(1, 1) : QPointF(0, 0);
        const QColor ink = state == SKIN_DISABLED ? QColor(100, 100, 100) : QColor(235, 235, 235);
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(12.5, 7.5, 15.0, 9.0).translated(at), 1.5, 1.5);
        p.drawRect(QRectF(16.5, 5.5, 5.0, 2.0).translated(at));
        p.drawEllipse(QRectF(17.0, 9.0, 6.0, 6.0).translated(at));
    }
    p.end();
    return image;
}

QPixmap SkinArtPixmap(int id)
{
    const QImage image = SkinArtImage(id);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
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
