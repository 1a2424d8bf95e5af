/*
 * Shows one camera of the playback data set (index 0 or 1) in a non-modal window through its own
 * sphere renderer, sized to that camera's aspect and placed beside the main window. Setup must run
 * first: it stores pointers into the owner's state (view transform, shared projection byte, frame
 * index, position and rectangle slots), and OnInitDialog then sizes the client, creates the
 * renderer device at the camera's own size and carries the transform into it. Paint events of the
 * main window reach DrawPicture through an event filter. Drags, the wheel and the context menu
 * change the shared view transform and the renderer together. Closing writes the place back to the
 * slots, hands the renderer and saved state to the owner, then deletes the window later.
 */
#include "app/separate_window.h"
#include "videoarea/picture_tools.h"

#include "app/main_window.h"
#include "app/prompts.h"
#include "app/window_placement.h"
#include "playback/playback_data_set.h"
#include "render/rotation_dialog.h"
#include "render/view_transform.h"
#include "videoarea/menu_table.h"
#include "videoarea/video_area_state.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

constexpr float kPi = 3.1415927f;
// Bits of m_tool set while a drag runs: StartDrag sets 0x40, mouseMoveEvent tests both, and the
// release clears both; the low five bits (0x1F) hold the tool and the top bit 0x80 is kept by the
// menu commands.
constexpr uint8_t kDragBits = 0x60;
// Room the window manager's frame and title take from the desktop's height, and its borders from
// the width.
constexpr int kFrameAllowance = 40;
constexpr int kFrameWidthAllowance = 10;
// Width allowance by height allowance: added to a client size to estimate the frame, and taken off
// a frame in TakePlace.
const QSize kFrameMargins(kFrameWidthAllowance, kFrameAllowance);

// Selects the device family from m_deviceFlags; the result is compared with the FAMILY_ constants.
constexpr uint32_t kFamilyMask = 0x3000u;

// Commands 570 to 576, which RunTransport hands to the main window; shared by both context menus.
const std::initializer_list<CMenuItemDef> kTransportItems = {
    {570, "再生"}, {571, "早送り"}, {572, "次コマ"}, {573, "逆再生"},
    {574, "前コマ"}, {575, "早戻し"}, {576, "停止"},
};

// Commands 555 to 560, turned into projection modes by ProjectionCommand; for the standard family
// BuildContextMenu checks 554 + p, so projection 3 checks 557.
const std::initializer_list<CMenuItemDef> kSurroundItems = {
    {555, "魚眼表示"},     {556, "拡大フラット表示"}, {557, "パノラマ表示"},
    {558, "リング型表示"}, {559, "ドーム型表示"},     {560, "180°VRパノラマ表示"},
};

// Menu 214: positions 4 (screen operations), 7 (turn by an angle) and 8 (surround camera) are
// the popups the state greys or renames by position.
const std::initializer_list<CMenuItemDef> kWindowMenu = {
    {500, "画像状態：正転"},
    {},
    {501, "標準に戻す"},
    {0, "再生操作", kTransportItems},
    {0, "画面操作", {{503, "移動"}, {504, "回転"}}},
    {0, "反転", {{505, "左右反転"}, {506, "上下反転"}}},
    {0, "拡大・縮小", {{508, "拡大"}, {509, "縮小"}}},
    {0, "回転(角度指定)", {{510, "時計回り"}, {511, "反時計回り"}}},
    {0, "周囲カメラ", kSurroundItems},
    {517, "NIGHTモード"},
    {},
    {2, "ウィンドウを閉じる"},
};

// Menu 215, the wide picture: the front-back turn in place of the 2-D items.
const std::initializer_list<CMenuItemDef> kWideWindowMenu = {
    {500, "画像状態：正転"},
    {},
    {501, "標準に戻す"},
    {0, "再生操作", kTransportItems},
    {0, "画面操作", {{503, "移動"}, {504, "回転"}}},
    {0, "反転", {{505, "左右反転"}, {506, "上下反転"}, {507, "前後反転"}}},
    {0, "拡大・縮小", {{508, "拡大"}, {509, "縮小"}}},
    {0, "回転(角度指定)", {{510, "時計回り"}, {511, "反時計回り"}}},
    {0, "周囲カメラ", kSurroundItems},
    {517, "NIGHTモード"},
    {},
    {2, "ウィンドウを閉じる"},
};

// Projections drawn at 640:480 whatever the picture's own size.
bool RendererProjection(uint8_t p)
{
    return (p >= 2 && p <= 6) || p == 14;
}

// Projections drawn at 485:690; for camera 0 the height follows the width, for camera 1 the width
// follows the height.
bool TallProjection(uint8_t p)
{
    return p == 9 || p == 10 || p == 15;
}

// The main window's frame, picture and transport row on the screen.
COwnerWindow OwnerWindow(const CTarnwick_MFCDlg& main)
{
    // The widget's top-left corner mapped to global coordinates, with the widget's size.
    const auto onScreen = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    COwnerWindow owner{main.frameGeometry(), {}, {}};
    if (const QWidget* picture = main.Control(1010))
        owner.picture = onScreen(picture);
    // The transport row is the union of the visible seek bar and buttons 4010 to 4016; a hidden
    // control adds nothing to it.
    for (int id : {1040, 4010, 4011, 4012, 4013, 4014, 4015, 4016})
        if (const QWidget* control = main.Control(id); control != nullptr && !control->isHidden())
            owner.transport |= onScreen(control);
    return owner;
}

} // namespace

// Width leads for Side (the height is derived), height leads for TopOrBottom. Example Side, p 0,
// picture 1280x720, proposed width 800: height 800 * 720 / 1280 = 450; with p 7 and width 1000 the
// height is 480. A picture without a positive size counts as 640x480, and the plain case
// multiplies in 64 bits so a large window by a large picture cannot overflow.
QSize FitSeparateWindowSize(SeparateSizingEdge edge, QSize proposed, uint8_t p, int32_t picW, int32_t picH)
{
    if (picW <= 0 || picH <= 0) {
        picW = 640;
        picH = 480;
    }
    int W = std::max(proposed.width(), 1);
    int H = std::max(proposed.height(), 1);
    if (edge == SeparateSizingEdge::Side) {
        if (RendererProjection(p))
            H = W * 480 / 640;
        else if (p == 7)
            H = W * 480 / 1000;
        else if (TallProjection(p))
            H = W * 690 / 485;
        else
            H = static_cast<int>(static_cast<int64_t>(W) * picH / picW);
    } else {
        if (RendererProjection(p))
            W = H * 640 / 480;
        else if (p == 7)
            W = H * 1000 / 480;
        else if (TallProjection(p))
            W = H * 485 / 690;
        else
            W = static_cast<int>(static_cast<int64_t>(H) * picW / picH);
    }
    // Neither side comes back below 1, so callers can divide by the result.
    return {std::max(W, 1), std::max(H, 1)};
}

CAWViewDLG::CAWViewDLG(CTarnwick_MFCDlg* owner) : QDialog(owner), m_owner(owner)
{
    // A top-level window that Qt does not delete on close; OnCancel deletes it with deleteLater
    // instead.
    setWindowFlag(Qt::Window, true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setModal(false);
    m_picture = new QWidget(this);
    // Mouse events pass through the picture to the dialog, so its handlers see presses, drags and
    // the wheel over the whole picture.
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every repaint of the main window (a frame step, a seek) repaints the camera here too.
    if (owner != nullptr)
        owner->installEventFilter(this);
}

CAWViewDLG::~CAWViewDLG()
{
    // Stops the owner's paints from reaching this window before it goes away.
    if (m_owner != nullptr)
        m_owner->removeEventFilter(this);
    m_renderer.Destroy();
}

// The pointers point into the owner's state and are not owned; every later method reads them, so
// this must precede OnInitDialog and any paint.
bool CAWViewDLG::Setup(CPlaybackDataSet* dataSet, const CSphereRenderer* source, CViewTransform* transform,
                       uint8_t fullDragRedraw, int32_t deviceCode, uint32_t deviceFlags, uint8_t viewMode,
                       uint8_t recordingFormat, uint8_t* projModes, uint8_t tool, const std::atomic<uint32_t>* frameIndex,
                       int32_t* posSlot, int32_t* rectSlot, uint8_t cameraIndex)
{
    m_dataSet = dataSet;
    m_viewTransform = transform;
    m_fullDragRedraw = fullDragRedraw;
    m_deviceCode = deviceCode;
    m_deviceFlags = deviceFlags;
    m_savedViewMode = viewMode;
    m_recordingFormat = recordingFormat;
    m_projModes = projModes;
    m_tool = tool;
    m_frameIndex = frameIndex;
    m_posSlot = posSlot;
    m_rectSlot = rectSlot;
    // Any nonzero index counts as camera 1; everything else tests m_cameraIndex against 0 and 1
    // only.
    m_cameraIndex = cameraIndex != 0 ? 1 : 0;
    // Window and picture names differ by camera: 180 and 34000 for camera 0, 181 and 34100 for
    // camera 1.
    setObjectName(QString::number(m_cameraIndex == 0 ? 180 : 181));
    m_picture->setObjectName(QString::number(m_cameraIndex == 0 ? 34000 : 34100));

    // A camera the main window drew in 2-D is drawn here as a plain picture through the renderer.
    if ((*m_projModes & 0x0F) == 0)
        *m_projModes |= 0x01;
    // The high nibble is camera 1's projection, the low nibble camera 0's; ProjectionMode reads
    // them the same way.
    if ((*m_projModes & 0xF0) == 0)
        *m_projModes |= 0x10;
    if (source != nullptr)
        m_renderer.CopyViewState(source);

    // Every camera is decoded at its own size while the windows are open; the mask comes back
    // on close.
    m_savedCameraMask = m_dataSet->m_cameraMask;
    m_dataSet->SetCameraMask(0);
    // The current frame is fetched now so the camera sizes are known before OnInitDialog computes
    // the window size.
    uint32_t frame = m_frameIndex->load();
    if (!m_dataSet->FetchPicture(frame, m_recordingFormat, 0) && m_recordingFormat >= 16 && m_recordingFormat <= 18 &&
        m_dataSet->GetSubCameraCount() > 0) {
        // The fetch failed before it set camera 2's size: take the size the recording declares.
        std::lock_guard<std::mutex> lock(m_dataSet->m_stateMutex);
        // Camera slot 0 of the data set is the one CameraPictureSize reads for camera index 1, so
        // this fallback is what window 2 is sized from.
        m_dataSet->m_cameraWidth[0] = m_dataSet->m_player.m_cam2Width;
        m_dataSet->m_cameraHeight[0] = m_dataSet->m_player.m_cam2Height;
    }
    return true;
}

// This camera's nibble of the shared byte, or 0 before Setup; a surround projection on a device of
// neither the wide nor the tall family whose recording lacks this camera's surround bit reads as
// PM_PLANE.
uint8_t CAWViewDLG::ProjectionMode() const
{
    if (m_projModes == nullptr)
        return 0;
    const uint8_t p = m_cameraIndex == 0 ? (*m_projModes & 0x0F) : (*m_projModes >> 4);
    // A projection an earlier recording's 360-degree camera was given stays in the shared byte for
    // when such a camera is shown again; a camera that is not one is drawn as the plain picture.
    const uint32_t family = m_deviceFlags & kFamilyMask;
    const uint8_t surround = m_cameraIndex == 0 ? SURROUND_CAMERA_1 : SURROUND_CAMERA_2;
    if (p > PM_PLANE && family != FAMILY_WIDE && family != FAMILY_TALL &&
        (m_dataSet->HasSurroundCamera(m_recordingFormat) & surround) == 0)
        return PM_PLANE;
    return p;
}

// Camera 0 always has a picture; camera 1 only when the recording has a sub camera and bit 2 of
// the sub camera mode is set.
bool CAWViewDLG::RecordingHasCamera() const
{
    return m_cameraIndex == 0 || (m_dataSet->GetSubCameraCount() > 0 && (m_dataSet->GetSubCameraMode() & 2) != 0);
}

// Camera 0 uses the frame size, camera 1 the data set's camera slot 0; a camera without a size
// takes the frame size, and without that too the result is 640x480, so callers never divide by
// zero.
QSize CAWViewDLG::CameraPictureSize() const
{
    int32_t w = 0;
    int32_t h = 0;
    if (m_dataSet != nullptr) {
        w = m_cameraIndex == 0 ? m_dataSet->GetFrameWidth() : m_dataSet->GetCameraPictureWidth(0);
        h = m_cameraIndex == 0 ? m_dataSet->GetFrameHeight() : m_dataSet->GetCameraPictureHeight(0);
        // A camera whose first picture could not be read has no size of its own yet.
        if (w <= 0 || h <= 0) {
            w = m_dataSet->GetFrameWidth();
            h = m_dataSet->GetFrameHeight();
        }
    }
    if (w <= 0 || h <= 0)
        return {640, 480};
    return {w, h};
}

QSize CAWViewDLG::ShownPictureSize() const
{
    const QSize s = CameraPictureSize();
    const uint8_t p = ProjectionMode();
    // For the tall family the picture stands on its side, except in projections 6 and 14: a
    // 1920x1080 camera is shown as 1080x1920.
    if ((m_deviceFlags & kFamilyMask) == FAMILY_TALL && p != 6 && p != 14)
        return s.transposed();
    return s;
}

uint8_t CAWViewDLG::CameraCode() const
{
    if (m_cameraIndex == 0)
        return m_viewTransform->m_code;
    // Camera 1's code is the first sub transform's, or 0 when the transform has none.
    return m_viewTransform->m_extraCount > 0 ? m_viewTransform->GetSubTransformCode(0) : 0;
}

int32_t CAWViewDLG::CameraAngle() const
{
    if (m_cameraIndex == 0)
        return m_viewTransform->m_angle;
    // As CameraCode: camera 1 reads the first sub angle, 0 when there is none.
    return m_viewTransform->m_subAngles.empty() ? 0 : m_viewTransform->m_subAngles[0];
}

void CAWViewDLG::SetClientSize(QSize size)
{
    // While set, resizeEvent neither refits the size nor marks it as the user's; this covers a
    // resize event delivered during resize().
    m_sizing = true;
    resize(size);
    m_picture->setGeometry(0, 0, size.width(), size.height());
    m_sizing = false;
}

QRect CAWViewDLG::DesktopArea() const
{
    const std::vector<CScreenArea> screens = ScreenAreas();
    // The available area of the screen under the centre of the main window's frame, or of the
    // first screen without an owner.
    const QPoint at = m_owner != nullptr ? m_owner->frameGeometry().center() : screens.front().geometry.center();
    return ScreenAt(screens, at).available;
}

// Picks the title by camera and sub camera count, sizes the client, creates the renderer device at
// the camera's own size, carries the view transform into it and places the window; the tool always
// starts as the view drag.
bool CAWViewDLG::OnInitDialog()
{
    const QRect desktop = DesktopArea();
    const uint8_t p = ProjectionMode();
    m_tool = DT_VIEW_DRAG;
    const uint32_t family = m_deviceFlags & kFamilyMask;

    if (m_cameraIndex == 1)
        setWindowTitle(QString::fromUtf8("サブカメラ映像"));
    else if (m_dataSet->GetSubCameraCount() == 1 && family != FAMILY_WIDE)
        setWindowTitle(QString::fromUtf8("メインカメラ映像"));
    else
        setWindowTitle(QString::fromUtf8("カメラ映像"));

    const uint8_t c = CameraCode();
    const QSize own = CameraPictureSize();
    const QSize shown = ShownPictureSize();
    const int w = shown.width();
    const int h = shown.height();

    // OnCancel writes the rectangle slots, so any nonzero value means a size kept from an earlier
    // window of this camera.
    const bool saved = m_rectSlot[0] != 0 || m_rectSlot[1] != 0 || m_rectSlot[2] != 0 || m_rectSlot[3] != 0;
    int W = w;
    int H = h;
    if (!saved) {
        // Example: a shown picture of 1920x1080 on a desktop 1040 high gives height 1000 and width
        // min(1000 * 1920 / 1080 = 1777, desktop width).
        if (h >= desktop.height()) {
            H = desktop.height() - kFrameAllowance;
            W = std::min(H * w / h, desktop.width());
        }
    } else {
        // The saved rectangle holds the client as left, top, right, bottom; only its height is
        // kept and the width follows the picture's aspect.
        H = std::max(m_rectSlot[3] - m_rectSlot[1], 1);
        W = H * w / h;
    }
    switch (p) {
    case 2: case 3: case 4: case 5: case 6: case 14:
        W = H * 640 / 480;
        break;
    case 7:
        // A saved size keeps its height for the wide projection; only a fresh window derives the
        // height from the width.
        if (!saved)
            H = W * 480 / 1000;
        break;
    case 9: case 10: case 15:
        if (m_cameraIndex == 0)
            H = W * 690 / 485;
        else
            W = H * 485 / 690;
        break;
    default:
        break;
    }
    W = std::max(W, 1);
    H = std::max(H, 1);
    SetClientSize({W, H});

    // The device has the camera's size, not the window's; m_deviceSize lets DrawWhole and the
    // compressed draw use the same size later.
    m_renderer.CreateDevice(m_picture, own.width(), own.height());
    m_deviceSize = own;
    if (family == FAMILY_TALL)
        m_renderer.PrepareTallFrame(own.width(), own.height(), 1, m_deviceCode);
    m_renderer.m_lensCentreU = 0.5f;
    m_renderer.m_lensCentreV = 0.5f;
    // Height over width: 0.5625 for a 1920x1080 camera.
    m_renderer.m_lensSizeU = static_cast<float>(own.height()) / static_cast<float>(own.width());
    m_renderer.m_lensSizeV = 1.0f;
    // Initial handover: the mirror, flip and yaw of the camera's code go into the fresh renderer
    // before any mesh is built.
    HandOverTransform(p, c, true);

    switch (p) {
    case 1: {
        if ((c & TC_ZOOMED) != 0) {
            const int32_t zoom = m_cameraIndex == 0 ? m_viewTransform->m_zoomScale
                                                    : (m_viewTransform->m_subZoomScales.empty()
                                                           ? ZOOM_SCALE_ONE
                                                           : m_viewTransform->m_subZoomScales[0]);
            if (zoom > 0)
                m_renderer.Zoom(static_cast<float>((std::log2(static_cast<double>(zoom) / 2048.0) + 1.0) * 0.22));
            if (m_cameraIndex == 0) {
                const VtRect& s = m_viewTransform->m_src;
                m_renderer.SetPanFromPicture(own.width(), own.height(), s.left, s.top, s.right, s.bottom);
            } else if (!m_viewTransform->m_subSrc.empty()) {
                const VtRect& s = m_viewTransform->m_subSrc[0];
                m_renderer.SetPanFromPicture(m_dataSet->GetSubCameraWidth(0), m_dataSet->GetSubCameraHeight(0), s.left,
                                             s.top, s.right, s.bottom);
            }
        }
        // The plain picture gets its mesh and camera after the zoom and pan, which these calls
        // then use.
        m_renderer.BuildMesh(1);
        m_renderer.ApplyCamera(1);
        if (m_cameraIndex == 0) {
            // Camera 0 leaves no drag points in the renderer after the camera is applied.
            m_renderer.m_dragStart = {};
            m_renderer.m_dragEnd = {};
        }
        const int32_t angle = CameraAngle();
        // The code's low three bits pick the roll: for 1 the yaw is minus the angle, for 5 plus
        // it, in radians; an angle of 90 gives -π/2 or π/2.
        if ((c & 7) == 1) {
            m_renderer.SetRollAngle(-angle);
            m_renderer.m_vrYaw = -static_cast<float>(angle) / 180.f * kPi;
        } else if ((c & 7) == 5) {
            m_renderer.SetRollAngle(-angle);
            m_renderer.m_vrYaw = static_cast<float>(angle) / 180.f * kPi;
        }
        break;
    }
    case 7:
        m_renderer.PrepareWideFrame(own.width(), own.height(), 1, m_deviceCode);
        m_renderer.BuildMesh(7);
        m_renderer.ApplyCamera(7);
        break;
    default:
        // Projection 0 gets no mesh or camera here.
        if (p != 0) {
            m_renderer.BuildMesh(p);
            m_renderer.ApplyCamera(p);
        }
        break;
    }

    // Placed last, once the client has its final size, since the placement works on that size.
    PlaceOnScreen(QSize(W, H));
    return false;
}

// Keeps a saved place only when its whole frame fits on the available area of the screen holding
// its corner; otherwise the owner lays out all its camera windows together. A position of (0, 0)
// counts as no saved place.
void CAWViewDLG::PlaceOnScreen(QSize client)
{
    const std::vector<CScreenArea> screens = ScreenAreas();
    const QRect virtualScreen = VirtualArea(screens);
    int x = m_posSlot[0];
    int y = m_posSlot[1];
    // A position saved on a screen that is gone would open the window where nobody sees it.
    if (x < virtualScreen.left() || x > virtualScreen.right())
        x = 0;
    if (y < virtualScreen.top() || y > virtualScreen.bottom())
        y = 0;
    const QSize shown = ShownPictureSize();
    m_placeRequest.client = client;
    // The shape is the client refitted with its height leading, the size the layout may use for
    // this window.
    m_placeRequest.shape =
        FitSeparateWindowSize(SeparateSizingEdge::TopOrBottom, client, ProjectionMode(), shown.width(), shown.height());
    // A place saved on a larger screen, where the window would not be wholly on this one, counts
    // as none: the window goes where one without a place goes.
    const QRect saved(QPoint(x, y), client + kFrameMargins);
    m_placeRequest.at.reset();
    if ((x != 0 || y != 0) && ScreenAt(screens, saved.topLeft()).available.contains(saved))
        m_placeRequest.at = saved.topLeft();
    if (m_owner == nullptr) {
        move(KeepInside(saved, ScreenAt(screens, saved.topLeft()).available));
        return;
    }
    // Without a place of its own, beside the main window rather than over its title and menus;
    // where there is no room there, over it together with the other camera's window.
    std::vector<CAWViewDLG*> windows;
    std::vector<CCameraWindowRequest> requests;
    for (CAWViewDLG* window : m_owner->m_separateWnd)
        if (window != nullptr) {
            windows.push_back(window);
            requests.push_back(window->m_placeRequest);
        }
    // A window being opened is not yet in the owner's list, so it is added to get a place of its
    // own.
    if (std::find(windows.begin(), windows.end(), this) == windows.end()) {
        windows.push_back(this);
        requests.push_back(m_placeRequest);
    }
    const std::vector<CCameraWindowPlace> places =
        PlaceCameraWindows(requests, kFrameMargins, OwnerWindow(*m_owner), DesktopArea());
    // PlaceCameraWindows gives one place per request in the same order, so places[i] belongs to
    // windows[i].
    for (size_t i = 0; i < windows.size(); ++i)
        windows[i]->TakePlace(places[i]);
}

void CAWViewDLG::TakePlace(const CCameraWindowPlace& place)
{
    // The place is a frame; taking off the margins gives the client, changed only when it differs
    // so an unchanged window is not redrawn.
    const QSize client = place.frame.size() - kFrameMargins;
    if (client != m_picture->size()) {
        SetClientSize(client);
        if (isVisible())
            Repaint();
    }
    move(place.frame.topLeft());
    // A window put over the main window has no place of its own yet: it is placed again with a
    // window opened after it.
    m_placeRequest.at = place.over ? std::nullopt : std::optional<QPoint>(place.frame.topLeft());
}

// Brings the renderer's mirror, flip and yaw in line with the camera's code, where bit 4 is the
// mirror bit. The initial path is for a new window, the other for a device recreated for a new
// recording. For the wide projection 7 the mirror toggles instead of being set.
void CAWViewDLG::HandOverTransform(uint8_t p, uint8_t c, bool initial)
{
    auto mirrorAgrees = [&] {
        if (p == 7)
            m_renderer.m_mirrored ^= 1;
        else
            m_renderer.m_mirrored = (c & 4) != 0 ? 1 : 0;
    };
    if (initial) {
        switch (c & 7) {
        case 2:
            m_renderer.SyncUpsideDown(p, c);
            mirrorAgrees();
            m_renderer.m_vrYaw = kPi;
            break;
        case 4:
        case 5:
            mirrorAgrees();
            break;
        case 6:
            m_renderer.SyncUpsideDown(p, c);
            m_renderer.m_vrYaw = kPi;
            break;
        default:
            break;
        }
        return;
    }
    // The device is new: mirror and flip start cleared.
    switch (c & 7) {
    case 2:
        // Trace on a fresh device with projection 1: the mirror goes to 1, then the flip is set to
        // 1 and the mirror toggles back to 0, leaving the view flipped but not mirrored.
        if (p == 7 || m_renderer.m_mirrored != 1)
            m_renderer.m_mirrored ^= 1;
        if (p == 4 || p == 5)
            TurnAboutVertical();
        if (p == 4 || p == 5 || p == 7) {
            m_renderer.m_flipped ^= 1;
        } else if (m_renderer.m_flipped != 1) {
            m_renderer.m_flipped = 1;
            m_renderer.m_mirrored ^= 1;
        }
        break;
    case 4:
    case 5:
        mirrorAgrees();
        if (p == 4 || p == 5)
            TurnAboutVertical();
        break;
    case 6:
        m_renderer.SyncUpsideDown(p, c);
        break;
    default:
        break;
    }
}

// Turns the view half way round about the vertical axis, from the eye's angle in the x-z plane
// (π/2 when x is 0). Example t = π/4: the turn is 2 * (π/4 + π/2) = 3π/2, applied to both the
// orientation and the eye.
void CAWViewDLG::TurnAboutVertical()
{
    m_renderer.m_dragStart = {};
    m_renderer.m_dragEnd = {};
    const dx::Vec3 eye = m_renderer.m_eye;
    const float t = eye.x != 0.f ? std::atan(eye.z / eye.x) : kPi / 2;
    const float turn = t > 0 ? 2 * (t + kPi / 2) : 2 * (t - kPi / 2);
    const dx::Mat4 r = dx::RotationY(turn);
    m_renderer.m_orientation = dx::Multiply(m_renderer.m_orientation, r);
    m_renderer.m_eye = dx::TransformCoord(eye, r);
}

// The wide projection on camera 0 only repaints. Otherwise the client is resized as in
// OnInitDialog, the device recreated at the camera's new size, and the transform carried over with
// the non-initial path of HandOverTransform.
bool CAWViewDLG::ReinitForRecording()
{
    const uint8_t p = ProjectionMode();
    if (m_cameraIndex == 0 && p == 7) {
        Repaint();
        return true;
    }
    const QSize shown = ShownPictureSize();
    const QSize own = CameraPictureSize();
    const int w = shown.width();
    const int h = shown.height();
    int W = w;
    int H = h;
    if (m_userResized == 1) {
        H = std::max(m_picture->height(), 1);
        // A size the user chose keeps its height; the width follows the new picture's aspect.
        W = H * w / h;
    } else {
        const QRect desktop = DesktopArea();
        if (h >= desktop.height()) {
            H = desktop.height() - kFrameAllowance;
            W = std::min(H * w / h, desktop.width());
        }
        if (TallProjection(p))
            W = H * 485 / 690;
    }
    SetClientSize({std::max(W, 1), std::max(H, 1)});

    m_renderer.Destroy();
    m_renderer.CreateDevice(m_picture, own.width(), own.height());
    m_deviceSize = own;
    const uint32_t family = m_deviceFlags & kFamilyMask;
    if (family == FAMILY_WIDE)
        m_renderer.PrepareWideFrame(own.width(), own.height(), 0, m_deviceCode);
    else if (family == FAMILY_TALL)
        m_renderer.PrepareTallFrame(own.width(), own.height(), 0, m_deviceCode);
    m_renderer.m_lensCentreU = 0.5f;
    m_renderer.m_lensCentreV = 0.5f;
    m_renderer.m_lensSizeU = static_cast<float>(own.height()) / static_cast<float>(own.width());
    m_renderer.m_lensSizeV = 1.0f;
    // The device is new, so its mirror and flip start cleared, which is what the non-initial path
    // expects.
    HandOverTransform(p, CameraCode(), false);
    if (p != 0) {
        m_renderer.BuildMesh(p);
        m_renderer.ApplyCamera(p);
    }
    if ((p == 1 || p == 2) && CameraAngle() != 0)
        m_renderer.SetRollAngle(-CameraAngle());
    Repaint();
    return true;
}

// reject and closeEvent both end here, and the window is only deleted later, so m_closing lets the
// slots and the owner be updated once.
void CAWViewDLG::OnCancel()
{
    if (m_closing)
        return;
    m_closing = true;

    // The position is the frame's corner, the one move() takes back; the rectangle holds the
    // client size.
    const QRect client = geometry();
    m_posSlot[0] = frameGeometry().x();
    m_posSlot[1] = frameGeometry().y();
    m_rectSlot[0] = client.left();
    m_rectSlot[1] = client.top();
    m_rectSlot[2] = client.left() + client.width();
    m_rectSlot[3] = client.top() + client.height();
    if (m_owner != nullptr)
        m_owner->OnSeparateWindowClosed(m_savedViewMode, &m_renderer, *m_projModes, m_savedCameraMask, m_cameraIndex,
                                        m_tool, m_posSlot[0], m_posSlot[1], m_rectSlot);
    // WA_DeleteOnClose is off, so deleteLater is what frees the window, after the owner has read
    // its renderer.
    hide();
    deleteLater();
}

void CAWViewDLG::reject()
{
    OnCancel();
}

void CAWViewDLG::closeEvent(QCloseEvent* event)
{
    // Ignored so Qt does not close the window itself; OnCancel hides and deletes it.
    event->ignore();
    OnCancel();
}

bool CAWViewDLG::eventFilter(QObject* watched, QEvent* event)
{
    // The owner's paint still goes on: the filter only adds a redraw here.
    if (watched == m_owner && event->type() == QEvent::Paint)
        DrawPicture();
    return QDialog::eventFilter(watched, event);
}

// ---- Painting and sizing ------------------------------------------------------------------------

bool CAWViewDLG::DrawPicture()
{
    // A minimised or hidden window, or one without a data set, draws nothing and reports false.
    if (isMinimized() || !isVisible() || m_dataSet == nullptr)
        return false;
    const uint8_t p = ProjectionMode();
    bool drawn = false;
    if (m_cameraIndex == 1) {
        // Camera 2's own picture, whichever layout the window opened from; a recording without a
        // camera 2 leaves the window without a picture.
        if (RecordingHasCamera() && m_dataSet->GetCameraPictureBits(0) != nullptr)
            drawn = DrawWhole(p, m_dataSet->GetCameraPictureBitmap(0), m_dataSet->GetCameraPictureJpeg(0));
    } else {
        // These saved layouts draw the whole picture, decoded or stored; any other layout draws
        // only a JPEG picture, which the renderer decodes at the device size.
        switch (m_savedViewMode) {
        case VM_PIP: case VM_MULTI: case VM_BOTH_2D: case VM_2D_AND_360: case VM_360_AND_2D:
        case VM_BOTH_360: case VM_MULTI_360: case VM_360_FULL: case VM_SEPARATE:
            if (m_dataSet->HasPicture())
                drawn = DrawWhole(p, m_dataSet->GetPictureBitmap(), m_dataSet->GetPictureJpeg());
            break;
        default:
            if (m_dataSet->IsJpegPicture()) {
                const QByteArray bytes = m_dataSet->GetPictureJpeg();
                drawn = m_renderer.DrawCompressedFrame(p, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                       static_cast<uint32_t>(bytes.size()), m_deviceSize.width(),
                                                       m_deviceSize.height());
            }
            break;
        }
    }
    // Without a picture the gray of the window shows instead of a stale frame.
    if (QWidget* presenter = m_renderer.GetPresenter(); presenter != nullptr && !drawn)
        presenter->hide();
    return drawn;
}

// Without a bitmap the JPEG is decoded and fitted to the device size; a bitmap of the device's
// size, or any bitmap when the device has no size, is drawn as it is; any other is scaled to the
// device size without keeping its aspect, so a 960x540 bitmap on a 1920x1080 device is doubled.
bool CAWViewDLG::DrawWhole(uint8_t p, const QImage& bitmap, const QByteArray& jpeg)
{
    // The whole picture at the size the renderer was made for, whatever size it has: a picture
    // stored as JPEG is decoded once for the repaints of its frame.
    const QSize size = m_deviceSize;
    if (bitmap.isNull())
        return m_renderer.Draw(p, m_stored.Fitted(jpeg, size), size.width(), size.height());
    if (bitmap.size() == size || size.isEmpty())
        return m_renderer.Draw(p, bitmap, bitmap.width(), bitmap.height());
    return m_renderer.Draw(p, bitmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), size.width(),
                           size.height());
}

void CAWViewDLG::Repaint()
{
    // The renderer draws first; update() then paints the gray that shows wherever no frame was
    // drawn.
    DrawPicture();
    update();
}

void CAWViewDLG::paintEvent(QPaintEvent*)
{
    // The presenter covers the picture when a frame was drawn; this paint shows only where none
    // was (the presenter then hides).
    if (isMinimized())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
}

void CAWViewDLG::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Sizes set by the code itself are neither refitted nor counted as the user's.
    if (m_sizing)
        return;
    // A resize by the user keeps the camera's aspect: the width leads unless only the height
    // changed.
    const QSize old = event->oldSize();
    const QSize now = event->size();
    // The first resize has no valid old size and so lets the width lead.
    const SeparateSizingEdge edge = (old.isValid() && old.width() == now.width() && old.height() != now.height())
                                        ? SeparateSizingEdge::TopOrBottom
                                        : SeparateSizingEdge::Side;
    const QSize pic = CameraPictureSize();
    // The aspect is the camera's own size, except for the tall family, where it is the size shown
    // on its side.
    QSize aspect = pic;
    if ((m_deviceFlags & kFamilyMask) == FAMILY_TALL)
        aspect = ShownPictureSize();
    const QSize fitted = FitSeparateWindowSize(edge, now, ProjectionMode(), aspect.width(), aspect.height());
    SetClientSize(fitted);
    const int desktopH = DesktopArea().height();
    const int ownH = ShownPictureSize().height();
    // Counts as the user's size unless it equals the size the code would choose: a picture taller
    // than the desktop is sized to the desktop height minus the allowance, e.g. 1000 + 40 on a
    // desktop 1040 high, which is not the user's.
    m_userResized = ownH >= desktopH ? (fitted.height() + kFrameAllowance != desktopH ? 1 : 0)
                                     : (fitted.height() != ownH ? 1 : 0);
    Repaint();
}

// ---- Mouse, wheel and keys ------------------------------------------------------------------------

void CAWViewDLG::StopPlayback()
{
    if (m_owner != nullptr)
        m_owner->StopPlayback();
}

// Starts a drag: the drag bit is set and the mouse grabbed until the release. For the drag tools
// the last point moves into the drag start and the pressed point becomes the drag end; the rotate
// tools also keep the starting angle and the cut-out rectangle for the release.
void CAWViewDLG::StartDrag(QPoint point, bool stopPlayback)
{
    m_tool |= 0x40;
    grabMouse();
    const uint8_t tool = m_tool & 0x1F;
    if (tool == DT_ROTATE || tool == DT_ROLL_DRAG || tool == 2 || tool == DT_VIEW_DRAG) {
        if (stopPlayback)
            StopPlayback();
        m_renderer.m_dragStart = m_renderer.m_dragEnd;
        m_renderer.m_dragEnd = {point.x(), point.y()};
    }
    if (tool == DT_ROTATE || tool == DT_ROLL_DRAG) {
        const bool mirrored = (CameraCode() & 4) != 0;
        // A mirrored camera's angle runs the other way, so it is negated to match the angles the
        // move computes.
        m_dragStartAngle = mirrored ? -CameraAngle() : CameraAngle();
        if (m_cameraIndex == 0)
            m_viewTransform->m_savedRect = m_viewTransform->m_cutOut;
        else if (!m_viewTransform->m_subCutOuts.empty())
            m_viewTransform->m_savedRect = m_viewTransform->m_subCutOuts[0];
    }
}

void CAWViewDLG::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        StartDrag(event->position().toPoint(), true);
}

void CAWViewDLG::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click starts the same drag but leaves playback running.
    if (event->button() == Qt::LeftButton)
        StartDrag(event->position().toPoint(), false);
}

void CAWViewDLG::mouseMoveEvent(QMouseEvent* event)
{
    if ((m_tool & kDragBits) == 0)
        return;
    const QPoint point = event->position().toPoint();
    const uint8_t p = ProjectionMode();
    const uint8_t tool = m_tool & 0x1F;
    // A view drag moves the camera by the step from the last point to this one, and that point
    // becomes the next step's start.
    if (tool == DT_VIEW_DRAG) {
        m_renderer.m_dragStart = m_renderer.m_dragEnd;
        m_renderer.m_dragEnd = {point.x(), point.y()};
        m_renderer.ApplyCamera(p);
        Repaint();
        return;
    }
    // Only the roll drag on projections 1 and 2 turns the picture; the drag end stays at the
    // pressed point, so each angle is measured from the press.
    if (tool != DT_ROLL_DRAG || (p != 1 && p != 2))
        return;
    const QPoint centre = m_picture->geometry().center();
    const int cx = centre.x();
    const int cy = centre.y();
    const int ex = m_renderer.m_dragEnd.x;
    const int ey = m_renderer.m_dragEnd.y;
    // A line through the centre that is vertical has no slope, so such a point is skipped.
    if (ex == cx || point.x() == cx)
        return;
    const double f = static_cast<double>(point.y() - cy) / (point.x() - cx);
    const double g = static_cast<double>(ey - cy) / (ex - cx);
    // The angle between the centre-to-point and centre-to-press lines, from their slopes f and g;
    // perpendicular lines give 90. Example: centre (100, 100), press at (200, 100) gives g 0,
    // point (200, 200) gives f 1, so atan2(1, 1) is 45 degrees.
    int32_t a = f * g == -1.0 ? 90 : static_cast<int32_t>(std::atan2(f - g, 1 + f * g) * 180.0 / M_PI);
    // Points on opposite sides of the centre add half a turn; the product is taken in 64 bits.
    if (static_cast<int64_t>(point.x() - cx) * (ex - cx) < 0)
        a += 180;
    int32_t r = 0;
    if (m_renderer.m_mirrored != 0) {
        r = a + m_dragStartAngle;
        if (m_renderer.m_flipped != 0)
            r -= 180;
        if (r < 0)
            r += 360;
    } else {
        // Example without mirror or flip: a start angle of 30 and a drag of 45 give a roll of -75.
        r = -(a + m_dragStartAngle);
        if (m_renderer.m_flipped != 0) {
            r += 180;
            if (r >= 360)
                r -= 360;
        }
    }
    m_renderer.ApplyCamera(p);
    m_renderer.SetRollAngle(r);
    // The angle of the drag is stored in the transform, where the release compares it with the
    // starting angle.
    if (m_cameraIndex == 0)
        m_viewTransform->m_storedAngle = a;
    else
        m_viewTransform->m_storedSubAngle = a;
    Repaint();
}

void CAWViewDLG::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // Some saved layouts have no menu (BuildContextMenu gives null); the menu is owned here
        // and freed after exec returns.
        int menuId = 0;
        std::unique_ptr<QMenu> menu(BuildContextMenu(&menuId));
        if (menu != nullptr) {
            RouteMenuCommands(*menu, this, [this](int id) { OnMenuCommand(id); });
            menu->exec(mapToGlobal(event->position().toPoint()));
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // A left release without a drag still lets go of any grab.
    if ((m_tool & kDragBits) == 0) {
        releaseMouse();
        return;
    }
    const uint8_t tool = m_tool & 0x1F;
    const QPoint point = event->position().toPoint();
    if (tool == DT_ROTATE || tool == DT_ROLL_DRAG) {
        const int32_t dragAngle = m_cameraIndex == 0 ? m_viewTransform->m_storedAngle : m_viewTransform->m_storedSubAngle;
        // The transform is only rotated when the angle changed and the cursor left the pressed
        // point.
        if (m_dragStartAngle != dragAngle && (point.x() != m_renderer.m_dragEnd.x || point.y() != m_renderer.m_dragEnd.y)) {
            if (m_cameraIndex == 0)
                m_viewTransform->ApplyDragRotation(m_dragStartAngle, dragAngle, 0, 0);
            else
                m_viewTransform->ApplyDragRotationSub(m_dragStartAngle, dragAngle, 0, 0, 0);
        }
    } else if (tool == 2 || tool == DT_VIEW_DRAG) {
        m_renderer.m_dragStart = {};
        m_renderer.m_dragEnd = {};
    }
    // Clears both drag bits and keeps the tool.
    m_tool &= static_cast<uint8_t>(~kDragBits);
    releaseMouse();
}

void CAWViewDLG::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    // A wheel turned only sideways has no vertical delta and does nothing.
    if (delta == 0)
        return;
    StopPlayback();
    const bool in = delta > 0;
    if (m_cameraIndex == 0)
        in ? m_viewTransform->ZoomIn(0) : m_viewTransform->ZoomOut(0, 0);
    else
        in ? m_viewTransform->ZoomInSub(0, 0) : m_viewTransform->ZoomOutSub(0, 0);
    // The wheel steps the renderer by 0.1, less than the zoom commands' 0.22 or 0.5.
    m_renderer.Zoom(in ? 0.1f : -0.1f);
    m_renderer.m_dragStart = {};
    m_renderer.m_dragEnd = {};
    m_renderer.ApplyCamera(ProjectionMode());
    Repaint();
    event->accept();
}

void CAWViewDLG::keyPressEvent(QKeyEvent* event)
{
    // Enter would press the dialog's default button; here it does nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- The context menu and its commands -------------------------------------------------------------

QMenu* CAWViewDLG::BuildContextMenu(int* menuId)
{
    // The split and history layouts get no menu; the caller handles null.
    const uint8_t saved = m_savedViewMode;
    if (saved == VM_SPLIT16 || saved == VM_HISTORY || saved == VM_SPLIT16_MULTI || saved == VM_SPLIT16_OF_7)
        return nullptr;
    const uint8_t p = ProjectionMode();
    *menuId = p == 7 ? 215 : 214;
    auto* menu = new QMenu(this);
    FillMenu(*menu, p == 7 ? kWideWindowMenu : kWindowMenu);

    // Only in these layouts does camera 1 read its sub transform's code and zoom; otherwise the
    // menu follows camera 0's transform.
    const bool own = saved == VM_PIP || saved == VM_MULTI || (saved >= VM_BOTH_2D && saved <= VM_360_FULL);
    uint8_t e = 0;
    int32_t z = 0;
    if (own && m_cameraIndex == 1) {
        e = CameraCode();
        z = m_viewTransform->m_subZoomScales.empty() ? ZOOM_SCALE_ONE : m_viewTransform->m_subZoomScales[0];
    } else {
        e = m_viewTransform->m_code;
        z = m_viewTransform->m_zoomScale;
    }
    const int32_t a = CameraAngle();
    uint8_t stateBits = e;
    if (saved == VM_2D_AND_360 || saved == VM_360_AND_2D || saved == VM_BOTH_360 || saved == VM_360_FULL) {
        // In layouts with a 360 view the renderer's view state takes the place of the transform's
        // code for the greying and the mirror text.
        const uint8_t s = m_renderer.GetViewState(p, 0, 0);
        stateBits = s;
        if (s == 0 || (s == 3 && a == 0))
            GreyMenuCommand(*menu, 501);
        if (p == 2) {
            if (z <= ZOOM_SCALE_ONE && (s & 8) == 0)
                GreyMenuCommand(*menu, 509);
            // In the flat enlarged projection a turned picture greys the move command.
            if (s == 0 || (s == 3 && a == 0) || a != 0)
                GreyMenuCommand(*menu, 503);
        } else if (p != 1 && p != 7) {
            // Popups by position: 4 is the screen operations, 7 the turn by angle.
            GreyMenuEntry(*menu, 4);
            GreyMenuEntry(*menu, 7);
        }
    } else {
        if (e == 0 || (e == 3 && a == 0)) {
            GreyMenuCommand(*menu, 501);
            GreyMenuCommand(*menu, 503);
        }
        if (z <= ZOOM_SCALE_ONE && (e & TC_ZOOMED) == 0)
            GreyMenuCommand(*menu, 509);
    }

    const uint8_t layout = m_dataSet->GetStorageMode();
    switch (m_deviceFlags & kFamilyMask) {
    case FAMILY_STANDARD:
        // The surround popup (position 8) needs storage mode 2.
        if (layout != 2)
            GreyMenuEntry(*menu, 8);
        if (p >= 1 && p <= 6)
            CheckMenuCommand(*menu, 554 + p);
        break;
    case FAMILY_TALL:
        // The tall family relabels the popup and one command, removes two, and checks its own
        // projections; projection 14 also greys the vertical flip.
        SetMenuEntryText(*menu, 8, QString::fromUtf8("表示方法"));
        RemoveMenuCommand(*menu, 558);
        RemoveMenuCommand(*menu, 559);
        SetMenuCommandText(*menu, 557, QString::fromUtf8("2画面表示"));
        if (layout != 2)
            GreyMenuEntry(*menu, 8);
        if (p == 9)
            CheckMenuCommand(*menu, 555);
        else if (p == 10)
            CheckMenuCommand(*menu, 556);
        else if (p == 15)
            CheckMenuCommand(*menu, 557);
        else if (p == 14) {
            CheckMenuCommand(*menu, 560);
            GreyMenuCommand(*menu, 506);
        }
        break;
    case FAMILY_WIDE:
        break;
    default:
        GreyMenuEntry(*menu, 8);
        break;
    }

    const bool mirrored = (stateBits & 4) != 0;
    QString text;
    if (p == 6 || p == 7 || p == 14)
        text = QString::fromUtf8(mirrored ? "画像状態：反転" : "画像状態：正転");
    else if (mirrored)
        text = QString::fromUtf8("画像状態：反転  %1°").arg(a == 0 ? 0 : 360 - a);
    else
        text = QString::fromUtf8("画像状態：正転  %1°").arg(a);
    SetMenuEntryText(*menu, 0, text);
    menu->setDefaultAction(MenuEntryAt(*menu, 0));

    if (m_owner != nullptr) {
        // The night command needs camera layout 2, and is checked while night view is on.
        if (m_owner->m_cameraLayout != 2)
            GreyMenuCommand(*menu, 517);
        if (m_owner->m_nightView != 0)
            CheckMenuCommand(*menu, 517);
    }
    return menu;
}

void CAWViewDLG::RunTransport(int id)
{
    // The main window runs the command as its own button would, and its button takes the focus.
    CTarnwick_MFCDlg* owner = m_owner;
    if (owner == nullptr)
        return;
    int button = 0;
    switch (id) {
    case 570: owner->OnPlay(); button = 4014; break;
    case 571: owner->OnFastForward(); button = 4016; break;
    case 572: owner->OnNextFrame(); button = 4015; break;
    case 573: owner->OnReversePlay(); button = 4012; break;
    case 574: owner->OnPrevFrame(); button = 4011; break;
    case 575: owner->OnFastRewind(); button = 4010; break;
    // 576 and any unknown id stop playback.
    default: owner->OnStop(); button = 4013; break;
    }
    if (QWidget* b = owner->Control(button))
        b->setFocus();
}

void CAWViewDLG::OnMenuCommand(int id)
{
    // The menu's command arrives through the event queue: a job's dialog of the main window may
    // have opened meanwhile, and nothing of the window it shows runs inside that.
    if (m_owner != nullptr && m_owner->JobRunning())
        return;
    // Transport ids go to the main window before the projection is read.
    if (id >= 570 && id <= 576) {
        RunTransport(id);
        return;
    }
    const uint8_t p = ProjectionMode();
    switch (id) {
    case 501: ResetViewCommand(); break;
    case 502:
        if (m_owner != nullptr)
            m_owner->m_dragTool = static_cast<uint8_t>((m_owner->m_dragTool & 0xE0) | DT_RANGE_ZOOM);
        break;
    case 503: m_tool = static_cast<uint8_t>((m_tool & 0xE0) | DT_VIEW_DRAG); break;
    case 504:
        if (m_owner != nullptr)
            m_owner->OnToolRotate();
        m_tool = static_cast<uint8_t>((m_tool & 0xE0) | DT_ROLL_DRAG);
        break;
    case 505: MirrorCommand(); break;
    case 506: UpsideDownCommand(); break;
    case 507:
        if (p == 7) {
            m_renderer.m_vrYaw += kPi;
            m_renderer.ApplyCamera(7);
            Repaint();
        }
        break;
    case 508: ZoomCommand(true); break;
    case 509: ZoomCommand(false); break;
    case 510: TurnCommand(true); break;
    case 511: TurnCommand(false); break;
    case 517:
        if (m_owner != nullptr)
            m_owner->OnNightMode();
        break;
    case 555: case 556: case 557: case 558: case 559: case 560: ProjectionCommand(id); break;
    case 2: OnCancel(); break;
    default: break;
    }
}

// Ends any drag, stops playback and resets this camera's transform to fixed 640x480 values before
// the renderer is reset for the current projection.
void CAWViewDLG::ResetViewCommand()
{
    if ((m_tool & kDragBits) != 0) {
        releaseMouse();
        m_tool &= static_cast<uint8_t>(~kDragBits);
    }
    StopPlayback();
    CViewTransform& t = *m_viewTransform;
    const VtRect plain{0, 0, 640, 480};
    const VtBox pane{0, 0, 640, 480};
    const VtBox cut{80, 160, 640, 480};
    const VtRect bounds{80, 160, 720, 640};
    const VtPoint corners[3] = {{0, 0}, {640, 0}, {0, 480}};
    if (m_cameraIndex == 0) {
        t.m_code = 0;
        t.m_zoomScale = ZOOM_SCALE_ONE;
        t.m_src = plain;
        t.m_dst = pane;
        std::copy(std::begin(corners), std::end(corners), t.m_plgPoints);
        t.m_cutOut = cut;
        t.m_bounds = bounds;
        t.m_angle = 0;
        t.m_storedAngle = 0;
        // Camera 0 clears the low nibble of the stored codes, camera 1 the high one.
        t.m_storedCodes &= 0xF0;
    } else if (t.m_extraCount > 0) {
        t.m_subCodes[0] = 0;
        t.m_subZoomScales[0] = ZOOM_SCALE_ONE;
        t.m_subSrc[0] = plain;
        t.m_subDst[0] = pane;
        std::copy(std::begin(corners), std::end(corners), t.m_subPlgPoints);
        t.m_subCutOuts[0] = cut;
        t.m_subBounds[0] = bounds;
        t.m_subAngles[0] = 0;
        t.m_storedSubAngle = 0;
        t.m_storedCodes &= 0x0F;
    }
    const uint8_t p = ProjectionMode();
    m_renderer.ResetCamera();
    m_renderer.m_mirrored = 0;
    m_renderer.m_flipped = 0;
    m_renderer.ResetPose(p);
    m_renderer.BuildMesh(p);
    // The wide projection resets its camera again after the mesh is built.
    if (p == 7)
        m_renderer.ResetCamera();
    m_renderer.ApplyCamera(p);
    Repaint();
}

void CAWViewDLG::ZoomCommand(bool in)
{
    if (m_cameraIndex == 0)
        in ? m_viewTransform->ZoomIn(0) : m_viewTransform->ZoomOut(0, 0);
    else
        in ? m_viewTransform->ZoomInSub(0, 0) : m_viewTransform->ZoomOutSub(0, 0);
    m_renderer.m_dragStart = {};
    m_renderer.m_dragEnd = {};
    StopPlayback();
    const uint8_t p = ProjectionMode();
    // Projection 1 steps by 0.22, the same step as the initial zoom; projections 0, 6, 8 and 11 to
    // 14 change only the transform, not the renderer.
    if (p == 1)
        m_renderer.Zoom(in ? 0.22f : -0.22f);
    else if (!(p == 0 || p == 6 || p == 8 || (p >= 11 && p <= 14)))
        m_renderer.Zoom(in ? 0.5f : -0.5f);
    m_renderer.ApplyCamera(p);
    Repaint();
}

void CAWViewDLG::MirrorCommand()
{
    // The transform returns the camera's new code, whose bit 4 is the mirror state used below.
    const uint8_t code = m_cameraIndex == 0 ? m_viewTransform->Mirror(0, 0) : m_viewTransform->MirrorSub(0, 0);
    StopPlayback();
    const uint8_t p = ProjectionMode();
    if (p == 4 || p == 5) {
        TurnAboutVertical();
    } else if (p == 0 || p == 8 || (p >= 11 && p <= 13)) {
    } else if (p == 7) {
        m_renderer.m_mirrored ^= 1;
        m_renderer.BuildMesh(7);
        m_renderer.m_dragStart = {};
        m_renderer.m_dragEnd = {};
    } else {
        m_renderer.m_mirrored = (code & 4) != 0 ? 1 : 0;
        m_renderer.BuildMesh(p);
    }
    m_renderer.ApplyCamera(p);
    Repaint();
}

void CAWViewDLG::UpsideDownCommand()
{
    const uint8_t code = m_cameraIndex == 0 ? m_viewTransform->Rotate180(0, 0) : m_viewTransform->Rotate180Sub(0, 0);
    StopPlayback();
    const uint8_t p = ProjectionMode();
    // Projections 0, 6, 8 and 11 to 14 match neither branch and are only repainted.
    if ((p >= 1 && p <= 3) || TallProjection(p)) {
        m_renderer.SyncUpsideDown(p, code);
        m_renderer.BuildMesh(p);
        m_renderer.ApplyCamera(p);
    } else if (p == 4 || p == 5 || p == 7) {
        m_renderer.m_flipped ^= 1;
        m_renderer.BuildMesh(p);
        // Two drags across the picture turn the view over, as the main window's picture does.
        m_renderer.m_dragStart = {0, 0};
        // The first drag goes across, the second down; the camera is applied twice after the
        // second drag.
        m_renderer.m_dragEnd = {1256, 0};
        m_renderer.ApplyCamera(p);
        m_renderer.m_dragStart = {1256, 0};
        m_renderer.m_dragEnd = {1256, 628};
        m_renderer.ApplyCamera(p);
        m_renderer.ApplyCamera(p);
        m_renderer.m_dragStart = {};
        m_renderer.m_dragEnd = {};
    }
    Repaint();
}

void CAWViewDLG::TurnCommand(bool clockwise)
{
    const uint8_t p = ProjectionMode();
    // A counter-clockwise turn is offered only on projections 1 and 2; a clockwise one on any.
    if (!clockwise && p != 1 && p != 2)
        return;
    StopPlayback();
    CRotationDLG dialog(this);
    // Only a result of 1 from the dialog goes on; an angle outside 1 to 359 shows a prompt and
    // changes nothing.
    if (dialog.DoModal() != 1)
        return;
    const int32_t angle = dialog.m_resultAngle;
    if (angle < 1 || angle > 359) {
        ShowPrompt(this, QString::fromUtf8("角度は1度から359度の間で入力してください。"), QString::fromUtf8("エラー"));
        return;
    }
    const int32_t delta = clockwise ? angle : -angle;
    if (m_cameraIndex == 0)
        m_viewTransform->RotateByAngle(delta, 0);
    else
        m_viewTransform->RotateByAngleSub(delta, 0, 0);
    int32_t b = CameraAngle();
    // A flipped view shifts the roll by half a turn, down when mirrored and up otherwise.
    if (m_renderer.m_flipped != 0) {
        if (m_renderer.m_mirrored != 0) {
            b -= 180;
        } else {
            b += 180;
            if (b >= 360)
                b -= 180;
        }
    }
    m_renderer.ApplyCamera(p);
    m_renderer.SetRollAngle(-b);
    Repaint();
}

// Maps the command to a projection (the tall family has its own for 555, 556, 557 and 559), writes
// it into this camera's nibble, moves the layout the main window returns to, and then, unless that
// layout ends the window's use, resizes the client keeping its height.
void CAWViewDLG::ProjectionCommand(int id)
{
    const bool tall = (m_deviceFlags & kFamilyMask) == FAMILY_TALL;
    uint8_t q = 0;
    switch (id) {
    case 555: q = tall ? 9 : 1; break;
    case 556: q = tall ? 10 : 2; break;
    case 557: q = tall ? 15 : 3; break;
    case 558: q = 4; break;
    case 559: q = tall ? 14 : 5; break;
    default: q = tall ? 14 : 6; break;
    }
    const uint8_t old = ProjectionMode();
    // Choosing the projection already shown does nothing.
    if (q == old)
        return;
    StopPlayback();
    if (m_cameraIndex == 0)
        *m_projModes = static_cast<uint8_t>((*m_projModes & 0xF0) | q);
    else
        *m_projModes = static_cast<uint8_t>((*m_projModes & 0x0F) | (q << 4));

    // The layout the main window returns to follows the camera's new projection.
    const bool plain = id == 555;
    const uint8_t saved = m_savedViewMode;
    bool ends = false;
    switch (saved) {
    // Example: from picture-in-picture, choosing a surround projection on camera 0 sets the layout
    // to VM_360_AND_2D; choosing the plain picture ends here.
    case VM_PIP:
    case VM_BOTH_2D:
        if (plain)
            ends = true;
        else
            m_savedViewMode = m_cameraIndex == 0 ? VM_360_AND_2D : VM_2D_AND_360;
        break;
    case VM_2D_AND_360:
        if (plain) {
            if (m_cameraIndex == 1)
                m_savedViewMode = VM_BOTH_2D;
        } else if (m_cameraIndex == 0) {
            m_savedViewMode = VM_BOTH_360;
        }
        break;
    case VM_360_AND_2D:
        if (plain) {
            if (m_cameraIndex == 0)
                m_savedViewMode = VM_BOTH_2D;
            else
                ends = true;
        } else if (m_cameraIndex == 1) {
            m_savedViewMode = VM_BOTH_360;
        }
        break;
    case VM_BOTH_360:
        if (plain)
            m_savedViewMode = m_cameraIndex == 1 ? VM_360_AND_2D : VM_2D_AND_360;
        else
            m_savedViewMode = VM_360_FULL;
        break;
    case VM_360_FULL:
        m_savedViewMode = plain ? (tall ? VM_360_FULL : VM_MULTI_360) : VM_360_FULL;
        break;
    default:
        if (plain)
            ends = true;
        else
            m_savedViewMode = VM_360_FULL;
        break;
    }
    // The playback ticks follow the layout the windows now return to.
    if (m_owner != nullptr)
        m_owner->PublishSeparateWindows();
    // In these cases the window is left without a resize, after the owner has been told of the new
    // layout.
    if (ends)
        return;

    const int H = std::max(m_picture->height(), 1);
    const QSize pic = CameraPictureSize();
    int W = m_picture->width();
    // The previous projection was one of 1, 6 or 14.
    const bool fromPlain = old == 1 || old == 6 || old == 14;
    switch (id) {
    case 555:
        // Example: a 1280x720 camera with a client 480 high gets width 480 * 1280 / 720 = 853; the
        // tall family uses the transposed ratio.
        W = tall ? H * pic.height() / pic.width() : H * pic.width() / pic.height();
        break;
    case 556: case 557: case 558:
        if (fromPlain)
            W = H * 640 / 480;
        break;
    case 559:
        if (old == 1 || tall)
            W = H * 640 / 480;
        break;
    default:
        W = H * 640 / 480;
        break;
    }
    SetClientSize({std::max(W, 1), H});
    // Commands from 557 on switch to the view drag, keeping the top three bits of the tool.
    if (id >= 557)
        m_tool = static_cast<uint8_t>((m_tool & 0xE0) | DT_VIEW_DRAG);
    m_renderer.BuildMesh(q);
    m_renderer.ApplyCamera(q);
    const int32_t angle = CameraAngle();
    // The roll is put back when leaving these projections for the plain or enlarged one, and when
    // going from 6 or 14 to 557.
    if ((id == 555 || id == 556) && (old == 3 || old == 6 || old == 14))
        m_renderer.SetRollAngle(-angle);
    else if (id == 557 && (old == 6 || old == 14))
        m_renderer.SetRollAngle(-angle);
    Repaint();
}
