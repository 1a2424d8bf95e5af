/*
 * Builds the right-click menus of the main and side picture panes from one CPictureMenuState
 * snapshot. BuildPictureMenu tests the client point against the pane rectangles and hands the
 * click to MainAreaMenu or SideAreaMenu. Each of those picks a menu table by view mode and
 * projection nibble and fills a fresh QMenu from it with FillMenu. It then greys, checks, removes
 * and retitles entries, either by command id or by top-level position in the table. CameraOf reads
 * the pane camera's 2-D state from the view transform, and the renderer helpers turn the sphere
 * renderer's view state and zooms into the limits used for greying. The caller owns each menu it
 * gets back.
 */
#include "videoarea/picture_menus.h"
#include "videoarea/picture_tools.h"

#include "render/sphere_renderer.h"
#include "render/view_transform.h"
#include "videoarea/menu_table.h"

#include <QAction>
#include <QMenu>

namespace picture_menus {

// ViewMode values the menus tell apart.
constexpr uint8_t VM_SPLIT16 = 2;
constexpr uint8_t VM_HISTORY = 3;
constexpr uint8_t VM_PIP = 4;
constexpr uint8_t VM_MULTI = 5;
constexpr uint8_t VM_SPLIT16_MULTI = 6;
constexpr uint8_t VM_BOTH_2D = 9;
constexpr uint8_t VM_2D_AND_360 = 10;
constexpr uint8_t VM_360_AND_2D = 11;
constexpr uint8_t VM_BOTH_360 = 12;
constexpr uint8_t VM_MULTI_360 = 13;
constexpr uint8_t VM_360_FULL = 14;
constexpr uint8_t VM_SEPARATE = 16;


// Upper limit of the sphere zoom in projections 6 and 14; a sphere zoom at or above it greys
// zoom-out.
constexpr float kPi = 3.1415927f;

// Submenu shared by both side menus; commands 555 to 560 are the ones MarkSideProjection checks by
// projection nibble.
const std::initializer_list<CMenuItemDef> kSurroundItems = {
    {555, "魚眼表示"},     {556, "拡大フラット表示"}, {557, "パノラマ表示"},
    {558, "リング型表示"}, {559, "ドーム型表示"},     {560, "180°VRパノラマ表示"},
};

// The greying below addresses top-level entries by their index in this list, separators included:
// 0 is the state line, 3 the screen operations, 5 zoom, 6 angle rotation and 7 the surround
// adjustment.
const std::initializer_list<CMenuItemDef> kMainMenu = {
    {500, "画像状態：正転　0°"},
    {},
    {501, "標準に戻す"},
    {0, "画面操作", {{502, "範囲拡大"}, {503, "移動"}, {504, "回転"}}},
    {0, "反転", {{505, "左右反転"}, {506, "上下反転"}}},
    {0, "拡大・縮小", {{508, "拡大"}, {509, "縮小"}}},
    {0, "回転(角度指定)", {{510, "時計回り"}, {511, "反時計回り"}}},
    {0, "周囲カメラ表示調整", {{514, "標準に戻す"}, {}, {512, "移動"}, {513, "大きさ"}}},
    {517, "NIGHTモード"},
    {516, "別ウィンドウで表示"},
};

// Index 7 is the surround submenu that SideAreaMenu removes when there is no 360-degree camera.
const std::initializer_list<CMenuItemDef> kSideMenu = {
    {520, "画像状態：正転　0°"},
    {},
    {521, "標準に戻す"},
    {0, "画面操作", {{522, "範囲拡大"}, {523, "移動"}, {524, "回転"}}},
    {0, "反転", {{525, "左右反転"}, {526, "上下反転"}}},
    {0, "拡大・縮小", {{527, "拡大"}, {528, "縮小"}}},
    {0, "回転(角度指定)", {{529, "時計回り"}, {530, "反時計回り"}}},
    {0, "周囲カメラ", kSurroundItems},
    {531, "複数カメラ表示に戻す"},
};

// Used for 360-degree side views unless the side projection is flat (nibble 0 or 2); it has no
// screen-operation or angle submenus.
const std::initializer_list<CMenuItemDef> kSideRendererMenu = {
    {520, "画像状態：正転　0°"},
    {},
    {521, "標準に戻す"},
    {0, "反転", {{525, "左右反転"}, {526, "上下反転"}}},
    {0, "拡大・縮小", {{527, "拡大"}, {528, "縮小"}}},
    {0, "周囲カメラ", kSurroundItems},
};

// Chosen when camera 1's nibble is 7; it adds the front-back flip 507, and its state line never
// shows an angle.
const std::initializer_list<CMenuItemDef> kTwoEyeMenu = {
    {500, "画像状態：正転"},
    {},
    {501, "標準に戻す"},
    {0, "反転", {{505, "左右反転"}, {506, "上下反転"}, {507, "前後反転"}}},
    {0, "拡大・縮小", {{508, "拡大"}, {509, "縮小"}}},
    {517, "NIGHTモード"},
    {516, "別ウィンドウで表示"},
};

// One camera's 2-D state: TransformCode, zoom scale, angle and the size of its source rectangle.
struct Camera {
    uint8_t code = 0;
    // Counts as zoomed in only above ZOOM_SCALE_ONE.
    int32_t zoom = 0;
    int32_t angle = 0;
    int32_t srcWidth = 0;
    int32_t srcHeight = 0;
};

// Camera 1 (0) or camera 2 (1, extra camera 0); camera 2 counts as all zeros when missing.
Camera CameraOf(const CViewTransform* t, int camera)
{
    // With no transform, or camera 2 asked for with no extra camera, the all-zero record comes
    // back: code 0, not zoomed and too small to zoom.
    Camera k;
    if (t == nullptr)
        return k;
    if (camera == 0) {
        k.code = t->GetTransformCode();
        k.zoom = t->m_zoomScale;
        k.angle = t->m_angle;
        k.srcWidth = t->GetSrcWidth();
        k.srcHeight = t->GetSrcHeight();
    } else if (t->m_extraCount != 0) {
        k.code = t->GetSubTransformCode(0);
        // Missing per-camera zoom or angle entries read as 0 instead of indexing an empty vector.
        k.zoom = t->m_subZoomScales.empty() ? 0 : t->m_subZoomScales[0];
        k.angle = t->m_subAngles.empty() ? 0 : t->m_subAngles[0];
        k.srcWidth = t->GetSubSrcWidth(0);
        k.srcHeight = t->GetSubSrcHeight(0);
    }
    return k;
}

// Camera 0 takes the low nibble and any other value the high one; e.g. projModes 0x72 gives 2 for
// camera 0 and 7 for camera 1.
uint8_t Nibble(const CPictureMenuState& s, int camera)
{
    return camera == 0 ? (s.projModes & 0x0F) : (s.projModes >> 4);
}

// The renderer's state bits for the menus. Only whether the angle is non-zero counts, so the
// angle is passed as that and never cut to a byte (256 degrees is a turn all the same).
uint8_t ViewState(const CSphereRenderer* renderer, uint8_t mode, uint8_t code, int32_t angle)
{
    return renderer != nullptr ? renderer->GetViewState(mode, code, angle != 0 ? 1 : 0) : 0;
}

// The orbit zoom as the zoom scale of a 2-D picture: 1024 fully out .. 8192 fully in.
int32_t OrbitLevel(const CSphereRenderer* renderer)
{
    // Four steps, with a smaller orbit meaning closer in: zo 1.7 gives 2048, 1.0 gives 4096 and
    // 0.05 gives 8192, while a missing renderer (1.5) gives 2048.
    const float zo = renderer != nullptr ? renderer->m_zoomOrbit : 1.5f;
    if (zo <= 0.1f)
        return 8192;
    if (zo >= 2.f)
        return 1024;
    if (zo >= 1.5f)
        return 2048;
    return 4096;
}

float SphereZoom(const CSphereRenderer* renderer)
{
    // The default of 1.2 lies between 0.1 and kPi, so a missing renderer greys neither zoom item.
    return renderer != nullptr ? renderer->m_zoomSphere : 1.2f;
}

bool Zoomed(const Camera& k)
{
    return k.zoom > ZOOM_SCALE_ONE || (k.code & TC_ZOOMED) != 0;
}

bool TooSmallToZoom(const Camera& k)
{
    // A source of 4 pixels wide or 3 high is enough on its own; e.g. width 4 with height 100
    // already counts.
    return k.srcWidth <= 4 || k.srcHeight <= 3;
}

// The first item's text; `withAngle` false gives the text without the angle.
QString StateText(bool mirrored, bool withAngle, int32_t angle)
{
    if (!withAngle)
        return QString::fromUtf8(mirrored ? "画像状態：反転" : "画像状態：正転");
    if (mirrored)
        return QString::fromUtf8("画像状態：反転  %1°").arg(angle == 0 ? 0 : 360 - angle);
    return QString::fromUtf8("画像状態：正転  %1°").arg(angle);
}

void SetStateItem(QMenu& menu, const QString& text)
{
    // Retitles entry 0 and makes it the menu's default action.
    SetMenuEntryText(menu, 0, text);
    menu.setDefaultAction(MenuEntryAt(menu, 0));
}

// The 2-D zoom items of the main picture: nothing to zoom out of at the standard size, nothing
// left to zoom into when the source is down to a few pixels.
void MainZoomItems(QMenu& menu, const Camera& k)
{
    // The two cases exclude each other, so at most one zoom item is greyed.
    if (!Zoomed(k))
        GreyMenuCommand(menu, 509);
    else if (TooSmallToZoom(k))
        GreyMenuCommand(menu, 508);
}

void MarkMainTool(QMenu& menu, uint8_t tool)
{
    // The rotate tool and the roll drag both mark rotate command 504.
    switch (tool) {
    case DT_RANGE_ZOOM: CheckMenuCommand(menu, 502); break;
    case DT_MOVE: CheckMenuCommand(menu, 503); break;
    case DT_ROTATE:
    case DT_ROLL_DRAG: CheckMenuCommand(menu, 504); break;
    default: break;
    }
}

// Returns null for the history and separate layouts before *menuId is written; otherwise *menuId
// becomes the two-eye or the main menu id.
std::unique_ptr<QMenu> MainAreaMenu(const CPictureMenuState& s, QWidget* parent, int* menuId, bool* cancelRangeZoom)
{
    const uint8_t vm = s.viewMode;
    if (vm == VM_HISTORY || vm == VM_SEPARATE)
        return nullptr;

    // Picks the camera the main pane shows: camera 2 when subInMainPane is 1 in picture-in-picture
    // and the 2-D-first two-picture views, camera 2 when mainCameraSel is set in the multi-camera
    // views, and camera 1 otherwise.
    int camera = 0;
    if (vm == VM_PIP || vm == VM_BOTH_2D || vm == VM_2D_AND_360)
        camera = s.subInMainPane == 1 ? 1 : 0;
    else if (vm == VM_MULTI || vm == VM_SPLIT16_MULTI || vm == VM_MULTI_360)
        camera = s.mainCameraSel != 0 ? 1 : 0;
    const Camera k = CameraOf(s.transform, camera);
    const uint8_t c = k.code;
    int32_t a = k.angle;

    // Compared with the whole tool byte, so a range zoom carrying the side-press or dragging bits
    // does not cancel.
    if (s.dragTool == DT_RANGE_ZOOM)
        *cancelRangeZoom = true;

    // The menu variant follows camera 1's nibble even when the pane shows camera 2.
    const uint8_t camera1Nibble = Nibble(s, 0);
    const bool twoEye = camera1Nibble == 7;
    *menuId = twoEye ? kPictureMenuTwoEye : kPictureMenuMain;
    auto menu = std::make_unique<QMenu>(parent);
    FillMenu(*menu, twoEye ? kTwoEyeMenu : kMainMenu);
    QMenu& m = *menu;

    const bool rendererView = vm == VM_360_AND_2D || vm == VM_BOTH_360 || vm == VM_360_FULL;
    // Move is unavailable for an even code or code 3 unless zoomed; in the renderer views, bit 3
    // of the renderer's view state keeps it available.
    const bool cannotMove = ((c & 1) == 0 || c == 3) && !Zoomed(k);
    if (cannotMove && !(rendererView && (ViewState(s.mainRenderer, camera1Nibble, c, a) & 8) != 0))
        GreyMenuCommand(m, 503);
    // The surround adjustment needs cameraLayout 2; it can also be greyed again further down.
    if (s.cameraLayout != 2)
        GreyMenuEntry(m, 7);

    // Only TC_MIRRORED of stateBits is read for the state line: the transform code for 2-D panes,
    // or the renderer's view state in the renderer views.
    uint8_t stateBits = c;
    // Stays -1 outside the renderer views, so the r == 7 test further down fails there.
    int r = -1;
    if (vm == VM_SPLIT16 || vm == VM_SPLIT16_MULTI) {
        if (vm == VM_SPLIT16_MULTI && s.playing) {
            GreyMenuCommand(m, 501);
            GreyMenuEntry(m, 5);
        }
        if (c == 0)
            GreyMenuCommand(m, 501);
        // Split tiles get no screen operations, angle rotation, surround adjustment or separate
        // window.
        for (int position : {3, 6, 7, 9})
            GreyMenuEntry(m, position);
        // A tile is only ever upright or upside down.
        if ((c & 1) != 0) {
            // E.g. angle 200 snaps to 180, and 45 or 300 snap to 0; at 0 with neither mirror nor
            // zoom there is nothing to reset.
            if (a >= 91 && a <= 270) {
                a = 180;
            } else {
                a = 0;
                if ((c & (TC_MIRRORED | TC_ZOOMED)) == 0)
                    GreyMenuCommand(m, 501);
            }
        }
        MainZoomItems(m, k);
    } else if (rendererView) {
        const int rendererCamera =
            vm == VM_360_FULL ? (s.mainCameraSel != 0 ? 1 : 0) : (s.subInMainPane == 1 ? 1 : 0);
        r = Nibble(s, rendererCamera);
        // Re-reads the angle from the renderer's camera, and the reset test and the state line
        // then use it.
        a = CameraOf(s.transform, rendererCamera).angle;
        const uint8_t v = ViewState(s.mainRenderer, static_cast<uint8_t>(r), c, a);
        // Reset is greyed when the view state is 0, or 3 with no angle.
        if (v == 0 || (v == 3 && a == 0))
            GreyMenuCommand(m, 501);
        const int32_t o = OrbitLevel(s.mainRenderer);
        // Greys screen operations, angle rotation and both picture-circle commands for the
        // projections below that take them away.
        auto otherProjection = [&m] {
            GreyMenuEntry(m, 3);
            GreyMenuEntry(m, 6);
            GreyMenuCommand(m, 512);
            GreyMenuCommand(m, 513);
        };
        switch (r) {
        // Zoom-out is greyed at level 2048 or less (orbit 1.5 and up) and zoom-in at 8192 (orbit
        // 0.1 or less); range zoom and the circle commands are always greyed, and move is greyed
        // once an angle is set.
        case 2:
            if (o <= 2048)
                GreyMenuCommand(m, 509);
            else if (o >= 8192)
                GreyMenuCommand(m, 508);
            GreyMenuCommand(m, 502);
            if (a != 0)
                GreyMenuCommand(m, 503);
            GreyMenuCommand(m, 512);
            GreyMenuCommand(m, 513);
            break;
        case 4:
        case 5:
            // Only level 1024 (orbit 2 or more) greys zoom-out here, which leaves one more step
            // out than projection 2 has.
            if (o <= 1024)
                GreyMenuCommand(m, 509);
            else if (o >= 8192)
                GreyMenuCommand(m, 508);
            otherProjection();
            break;
        case 6:
        case 14: {
            // The sphere zoom runs the other way: 0.1 or less greys zoom-in and kPi or more greys
            // zoom-out; the vertical flip 506 is always greyed.
            const float zs = SphereZoom(s.mainRenderer);
            if (zs <= 0.1f)
                GreyMenuCommand(m, 508);
            else if (zs >= kPi)
                GreyMenuCommand(m, 509);
            otherProjection();
            GreyMenuCommand(m, 506);
            break;
        }
        case 7:
            // Nibble 7 keeps its tools only in the 360 full view.
            if (vm != VM_360_FULL)
                otherProjection();
            break;
        default: otherProjection(); break;
        }
        stateBits = v;
    } else {
        // The same reset rule applied to the transform code: c 3 with angle 0 greys reset, while c
        // 3 with angle 90 keeps it.
        if (c == 0 || (c == 3 && a == 0))
            GreyMenuCommand(m, 501);
        MainZoomItems(m, k);
        // Odd or zoomed codes also grey the surround adjustment.
        if ((c & 1) != 0 || (c & TC_ZOOMED) != 0)
            GreyMenuEntry(m, 7);
    }

    // The picture-circle adjustment needs a 360-degree camera.
    if (!((vm == VM_360_FULL && r == 7) || (s.deviceFlags & 0xE00) == 0xA00 || s.surroundCamera != 0))
        GreyMenuEntry(m, 7);

    // Only the low five bits select the tool, so the side-press and drag flags don't stop the
    // mark.
    MarkMainTool(m, s.dragTool & 0x1F);

    // Nibbles 6, 7 and 14 show the state line without an angle.
    const bool plainNibble = camera1Nibble == 6 || camera1Nibble == 7 || camera1Nibble == 14;
    SetStateItem(m, StateText((stateBits & TC_MIRRORED) != 0, !plainNibble, a));

    // NIGHT mode is greyed outside cameraLayout 2 and checked inside it when nightView is set.
    if (s.cameraLayout != 2)
        GreyMenuCommand(m, 517);
    else if (s.nightView != 0)
        CheckMenuCommand(m, 517);
    if (s.separateWindowOpen != 0)
        GreyMenuCommand(m, 516);
    return menu;
}

// The 2-D greying shared by the side picture's menus of the both-2-D and 360-and-2-D views.
void Side2dItems(QMenu& m, const Camera& k)
{
    const uint8_t c = k.code;
    if (TooSmallToZoom(k))
        GreyMenuCommand(m, 527);
    // Move needs an odd code or a zoom; unlike in the main pane, code 3 does not grey it.
    if ((c & 1) == 0 && !Zoomed(k))
        GreyMenuCommand(m, 523);
    if (c == 0 || (c == 3 && k.angle == 0))
        GreyMenuCommand(m, 521);
    if (!Zoomed(k))
        GreyMenuCommand(m, 528);
    SetStateItem(m, StateText((c & TC_MIRRORED) != 0, true, k.angle));
}

// The mark of the side camera's projection; true when the projection has no 2-D state to tell.
bool MarkSideProjection(QMenu& m, uint8_t n)
{
    // Nibbles 0 and 2 return false so the state line stays; 3, 4, 5, 6 and 14 return true so the
    // caller drops command 520; any other nibble checks nothing.
    switch (n) {
    case 0: CheckMenuCommand(m, 555); return false;
    case 2: CheckMenuCommand(m, 556); return false;
    case 3: CheckMenuCommand(m, 557); return true;
    case 4: CheckMenuCommand(m, 558); return true;
    case 5: CheckMenuCommand(m, 559); return true;
    case 6:
    case 14: CheckMenuCommand(m, 560); return true;
    default: return false;
    }
}

std::unique_ptr<QMenu> SideAreaMenu(const CPictureMenuState& s, QWidget* parent, int* menuId, bool* cancelRangeZoom)
{
    const uint8_t vm = s.viewMode;
    // Only views 9 through 12 have a side picture; the both-2-D view also needs the low two bits
    // of the side pane state to be 2.
    if (vm < VM_BOTH_2D || vm > VM_BOTH_360)
        return nullptr;
    if (vm == VM_BOTH_2D && (s.sidePaneState & 3) != 2)
        return nullptr;

    // The side pane shows the camera the main pane doesn't: camera 1 when subInMainPane is 1,
    // camera 2 otherwise.
    const int camera = s.subInMainPane == 1 ? 0 : 1;
    const uint8_t n = Nibble(s, camera);
    const Camera k = CameraOf(s.transform, camera);
    const bool flatSide = n == 0 || n == 2;
    *menuId = vm == VM_BOTH_2D || flatSide ? kPictureMenuSide : kPictureMenuSideRenderer;
    auto menu = std::make_unique<QMenu>(parent);
    FillMenu(*menu, *menuId == kPictureMenuSide ? kSideMenu : kSideRendererMenu);
    QMenu& m = *menu;

    if (vm == VM_BOTH_2D) {
        Side2dItems(m, k);
        switch (s.dragTool & 0x1F) {
        case DT_RANGE_ZOOM: CheckMenuCommand(m, 522); break;
        case DT_MOVE: CheckMenuCommand(m, 523); break;
        case DT_ROTATE: CheckMenuCommand(m, 524); break;
        default: break;
        }
        // Without a 360-degree camera the surround submenu is removed and a range zoom in progress
        // is dropped; this is the only path that sets *cancelRangeZoom here.
        if ((s.deviceFlags & 0xE00) != 0xA00 && s.surroundCamera == 0) {
            if (s.dragTool == DT_RANGE_ZOOM)
                *cancelRangeZoom = true;
            RemoveMenuEntry(m, 7);
        } else {
            // Range zoom isn't offered for projection 2.
            if (n == 2)
                GreyMenuCommand(m, 522);
            if (MarkSideProjection(m, n))
                RemoveMenuCommand(m, 520);
        }
    } else if (vm == VM_360_AND_2D) {
        Side2dItems(m, k);
        if (MarkSideProjection(m, n))
            RemoveMenuCommand(m, 520);
    } else {
        // The side renderer shows this camera.
        const uint8_t c = k.code;
        const int32_t a = k.angle;
        // Uses the side renderer's view state and orbit, not the main renderer's.
        const uint8_t v = ViewState(s.sideRenderer, n, c, a);
        const int32_t o = OrbitLevel(s.sideRenderer);
        if (v == 0 || (v == 3 && a == 0))
            GreyMenuCommand(m, 521);
        // Move is greyed when the view state has neither bit 0 nor bit 3, unless the orbit is
        // fully in (level 8192).
        if ((v & 1) == 0 && (v & 8) == 0 && o <= 4096)
            GreyMenuCommand(m, 523);
        switch (n) {
        case 0: break;
        case 2:
        case 3:
            if (o <= 2048)
                GreyMenuCommand(m, 528);
            else if (o >= 8192)
                GreyMenuCommand(m, 527);
            if (n == 2)
                GreyMenuCommand(m, 522);
            break;
        case 4:
        case 5:
            if (o <= 1024)
                GreyMenuCommand(m, 528);
            else if (o >= 8192)
                GreyMenuCommand(m, 527);
            break;
        case 6:
        case 14: {
            const float zs = SphereZoom(s.sideRenderer);
            if (zs <= 0.1f)
                GreyMenuCommand(m, 527);
            else if (zs >= kPi)
                GreyMenuCommand(m, 528);
            GreyMenuCommand(m, 526);
            break;
        }
        default:
            GreyMenuEntry(m, 3);
            GreyMenuEntry(m, 6);
            break;
        }
        if (MarkSideProjection(m, n)) {
            // No state line and no separator above the first command.
            RemoveMenuCommand(m, 520);
            RemoveMenuEntry(m, 0);
        }
    }
    // A removed state line is no longer the default.
    if (m.defaultAction() != nullptr && !m.actions().contains(m.defaultAction()))
        m.setDefaultAction(nullptr);
    return menu;
}

} // namespace picture_menus

// Family bits 0x2000 widen the pane to x 1015, 0x3000 narrows it to x 45..505 and deepens it to y
// 758, and any other value gives 14..654 by 71..551; e.g. (700, 100) is inside only for 0x2000.
bool InPicturePaneArea(uint32_t deviceFlags, QPoint p)
{
    int left = 14, right = 654, bottom = 551;
    switch (deviceFlags & 0x3000) {
    case 0x2000: right = 1015; break;
    case 0x3000:
        left = 45;
        right = 505;
        bottom = 758;
        break;
    default: break;
    }
    return p.x() >= left && p.x() <= right && p.y() >= 71 && p.y() <= bottom;
}

bool InSidePaneArea(QPoint p)
{
    // One rectangle for every family; in the wide family it overlaps the picture pane over y
    // 431..551, and there the picture pane wins because it is tested first.
    return p.x() >= 665 && p.x() <= 1015 && p.y() >= 431 && p.y() <= 758;
}

std::unique_ptr<QMenu> BuildPictureMenu(const CPictureMenuState& state, QPoint client, QWidget* parent,
                                        int* menuId, bool* cancelRangeZoom)
{
    // Local results let either out-parameter be null, and id falls back to 0 whenever no menu is
    // built.
    int id = 0;
    bool cancel = false;
    std::unique_ptr<QMenu> menu;
    if (InPicturePaneArea(state.deviceFlags, client))
        menu = picture_menus::MainAreaMenu(state, parent, &id, &cancel);
    else if (InSidePaneArea(client))
        menu = picture_menus::SideAreaMenu(state, parent, &id, &cancel);
    if (menu == nullptr)
        id = 0;
    if (menuId != nullptr)
        *menuId = id;
    if (cancelRangeZoom != nullptr)
        *cancelRangeZoom = cancel;
    return menu;
}
