// Working on the picture through the real window: the picture commands of the context menus on
// camera 1 and camera 2, paused and playing; the mouse tools driven by synthesized drags (range
// zoom with its rectangle, move, rotate, picture circle, window drag, Esc); the keys, the wheel
// and the pan commands. Each is checked on the view transform's state and on a grab of the pane,
// with a screenshot.

#include "tests/window/recording_window_fixture.h"

#include "app/main_window.h"
#include "app/skin_controls.h"
#include "render/rotation_dialog.h"
#include "sources/source_types.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/picture.h"
#include "tools/mediawriter/temp_dir.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <deque>
#include <memory>

namespace {

mw::RecordingSpec Recording(uint8_t cameras)
{
    mw::RecordingSpec r;
    r.start = mw::DateTime{2024, 5, 6, 9, 0, 0, 0};
    r.cameras = cameras;
    r.segments = 1;
    r.framesPerSegment = 30;
    r.frameRate = 15;
    r.resolution = 2; // 320 x 240
    r.sound.enabled = false;
    return r;
}

// Mean absolute difference of two pictures of one size, per channel (0 equal, 255 opposite).
double MeanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    double sum = 0;
    int n = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            n += 3;
        }
    return sum / n;
}

class PictureToolsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        ASSERT_TRUE(m_window.OnInitDialog());
        ASSERT_TRUE(ShowAndActivate(m_window));
    }

    // Writes a card with one recording of `cameras` cameras and loads it through "読み込み".
    void LoadRecording(uint8_t cameras, bool h264)
    {
        mw::CardDescription d = TestCard(h264);
        d.normalRecordings = {Recording(cameras)};
        const std::string path = m_media.Path("card.img").string();
        mw::CardManifest manifest;
        std::string error;
        ASSERT_TRUE(mw::WriteCard(path, d, &manifest, &error)) << error;
        CPlaybackDataSet& data = m_window.m_dataSet;
        data.SetBlockScanSource(path, 0, SOURCE_RAW_CARD, &m_window.m_driveReader);
        ASSERT_EQ(data.LoadBlockSourceLists(), 1);
        data.ApplyEventFilter(SF_BLOCK_STREAM, 0xFFFFFFFFu);
        m_window.m_sourceOpen = 1;
        m_window.m_deviceCode = data.GetDeviceCode();
        m_window.m_recordingFormat = RF_BLOCK_NORMAL;
        // The inset in the lower left, away from the drags in the upper half.
        m_window.m_subCorner = 2;
        auto* list = m_window.ControlAs<QTreeWidget>(1080);
        list->clear();
        auto* row = new QTreeWidgetItem(list);
        row->setText(1, QStringLiteral("1"));
        row->setCheckState(0, Qt::Checked);
        m_window.Control(1080)->show();
        m_window.Control(1070)->setEnabled(true);
        m_window.Control(1070)->show();
        QTest::mouseClick(m_window.Control(1070), Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_EQ(m_window.m_loaded, 1);
        // The keys and the wheel need the window active again after the load's progress window.
        // Without a window manager that activation can be lost, so it is asked for until the
        // window has it; what the activation repaints is painted before the test goes on.
        ASSERT_TRUE(Activate(m_window));
        QCoreApplication::processEvents();
    }

    QImage Pane()
    {
        const QImage grab = m_window.grab().toImage();
        return grab.copy(m_window.Control(1010)->geometry());
    }

    // Drags with the left button from `from` to `to` (client pixels) through `steps` moves; the
    // release is left out when `release` is false.
    void Drag(QPoint from, QPoint to, int steps = 4, bool release = true)
    {
        QWidget* target = m_window.childAt(from) != nullptr ? m_window.childAt(from) : &m_window;
        // The mouse moves on the screen: a window that follows it changes the client points.
        const QPoint globalFrom = m_window.mapToGlobal(from);
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, target->mapFromGlobal(globalFrom));
        for (int i = 1; i <= steps; ++i) {
            const QPoint p = globalFrom + (to - from) * i / steps;
            QTest::mouseMove(target, target->mapFromGlobal(p));
        }
        if (release)
            QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, target->mapFromGlobal(globalFrom + (to - from)));
        QCoreApplication::processEvents();
    }

    // One wheel notch at a client point (positive: away from the user).
    void Wheel(QPoint client, int delta)
    {
        QWidget* target = m_window.childAt(client) != nullptr ? m_window.childAt(client) : &m_window;
        const QPoint local = target->mapFrom(&m_window, client);
        QWheelEvent event(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
        QCoreApplication::processEvents();
    }

    // Answers the angle dialogs that open: each text is typed and OK pressed, an empty text
    // cancels.
    void AnswerAngleDialogs(std::deque<QString> answers)
    {
        auto queue = std::make_shared<std::deque<QString>>(std::move(answers));
        auto* timer = new QTimer(&m_window);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [queue, timer] {
            auto* dialog = dynamic_cast<CRotationDLG*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            const QString text = queue->front();
            queue->pop_front();
            if (queue->empty()) {
                timer->stop();
                timer->deleteLater();
            }
            if (text.isEmpty()) {
                dialog->reject();
            } else {
                dialog->findChild<QLineEdit*>()->setText(text);
                dialog->accept();
            }
        });
        timer->start();
    }

    static QPoint PaneToClient(int x, int y) { return QPoint(14 + x, 71 + y); }

    mw::TempDir m_media{"window-picture-tools"};
    CTarnwick_MFCDlg m_window;
};

} // namespace

// The main-picture commands act on the camera in the main pane: camera 1, and camera 2 once the
// cameras changed panes; mirror and upside-down leave playback running, the zooms pause it.
TEST_F(PictureToolsTest, MainPictureCommandsActOnTheMainCameraPlayingOrPaused)
{
    LoadRecording(2, true);
    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    CViewTransform& vt = m_window.m_viewTransform;
    struct Case {
        uint8_t subInMainPane;
        uint8_t playState;
    };
    for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << "camera " << (c.subInMainPane + 1) << " playing " << int(c.playState));
        m_window.m_subInMainPane = c.subInMainPane;
        m_window.SetUpViewRenderers();
        m_window.OnCommand(501);
        auto code = [&] { return c.subInMainPane == 0 ? vt.m_code : vt.GetSubTransformCode(0); };
        auto zoom = [&] { return c.subInMainPane == 0 ? vt.m_zoomScale : vt.m_subZoomScales.at(0); };
        auto otherCode = [&] { return c.subInMainPane == 0 ? vt.GetSubTransformCode(0) : vt.m_code; };
        ASSERT_EQ(code() & (TC_MIRRORED | TC_TURNED), 0);
        const QImage before = Pane();

        m_window.m_playState = c.playState;
        m_window.OnCommand(505); // 左右反転
        EXPECT_NE(code() & TC_MIRRORED, 0);
        EXPECT_EQ(otherCode() & TC_MIRRORED, 0);
        EXPECT_EQ(m_window.m_mainRenderer.m_mirrored, 1); // the renderer follows the 2-D picture
        EXPECT_EQ(m_window.m_playState, c.playState);
        if (c.playState == 0) {
            // The upper half of the pane (no inset there) is the earlier picture mirrored.
            const QImage mirrored = Pane();
            const QRect top(0, 0, 640, 230);
            EXPECT_GT(MeanDifference(mirrored.copy(top), before.copy(top)), 4.0);
            EXPECT_LT(MeanDifference(mirrored.copy(top), before.copy(top).mirrored(true, false)), 4.0);
        }
        m_window.OnCommand(506); // 上下反転
        EXPECT_NE(code() & TC_TURNED, 0);
        EXPECT_EQ(m_window.m_playState, c.playState);

        m_window.OnCommand(508); // 拡大
        EXPECT_GT(zoom(), ZOOM_SCALE_ONE);
        EXPECT_EQ(m_window.m_playState, 0); // the zoom paused playback
        const int32_t zoomed = zoom();
        m_window.m_playState = c.playState;
        m_window.OnCommand(509); // 縮小
        EXPECT_LT(zoom(), zoomed);
        EXPECT_EQ(m_window.m_playState, 0);
        SaveScreen(m_window, QStringLiteral("picture_commands_camera%1_%2")
                                 .arg(c.subInMainPane + 1)
                                 .arg(c.playState != 0 ? QStringLiteral("playing") : QStringLiteral("paused")));

        m_window.OnCommand(501); // 標準に戻す
        EXPECT_EQ(code() & (TC_MIRRORED | TC_TURNED | TC_ZOOMED), 0);
        EXPECT_EQ(m_window.m_mainRenderer.m_mirrored, 0);
        EXPECT_LT(MeanDifference(Pane(), before), 2.0);
    }

    // "Nothing left to enlarge" is asked of the camera the zoom acts on: camera 1 at its smallest
    // source does not stop camera 2 in the main pane.
    m_window.m_subInMainPane = 1;
    m_window.SetUpViewRenderers();
    m_window.OnCommand(501);
    vt.m_src.right = vt.m_src.left + 1;
    const int32_t camera2 = vt.m_subZoomScales.at(0);
    m_window.OnCommand(508);
    EXPECT_GT(vt.m_subZoomScales.at(0), camera2);
}

// The second-picture commands act on the camera of the inset; outside the two-camera views they
// do nothing at all.
TEST_F(PictureToolsTest, SecondPictureCommandsActOnTheOtherCameraOnlyInTwoCameraViews)
{
    LoadRecording(2, true);
    CViewTransform& vt = m_window.m_viewTransform;
    for (uint8_t sub : {0, 1}) {
        SCOPED_TRACE(int(sub));
        m_window.m_subInMainPane = sub;
        m_window.SetUpViewRenderers();
        m_window.OnCommand(501);
        m_window.OnCommand(521);
        auto other = [&] { return sub == 0 ? vt.GetSubTransformCode(0) : vt.m_code; };
        auto main = [&] { return sub == 0 ? vt.m_code : vt.GetSubTransformCode(0); };
        m_window.OnCommand(525);
        EXPECT_NE(other() & TC_MIRRORED, 0);
        EXPECT_EQ(main() & TC_MIRRORED, 0);
        m_window.OnCommand(526);
        EXPECT_NE(other() & TC_TURNED, 0);
        m_window.OnCommand(521);
        EXPECT_EQ(other() & (TC_MIRRORED | TC_TURNED), 0);
    }
    m_window.m_subInMainPane = 0;
    m_window.SetUpViewRenderers();
    SaveScreen(m_window, QStringLiteral("picture_commands_second_camera"));

    // In the one-camera view of the recording the second-picture commands change nothing.
    m_window.m_viewMode = VM_MULTI;
    m_window.SetUpViewRenderers();
    const CViewTransform before = vt;
    m_window.m_playState = 1;
    for (int command : {521, 525, 526, 527, 528})
        m_window.OnCommand(command);
    EXPECT_EQ(vt.m_code, before.m_code);
    EXPECT_EQ(vt.m_subCodes, before.m_subCodes);
    EXPECT_EQ(vt.m_subZoomScales, before.m_subZoomScales);
    EXPECT_EQ(m_window.m_playState, 1);
}

// The turn by a typed angle: an angle out of 1 to 359 is refused with its message and the dialog
// opens again; cancel ends the command without change.
TEST_F(PictureToolsTest, TurnByATypedAngle)
{
    LoadRecording(1, false);
    ASSERT_EQ(m_window.m_viewMode, VM_SINGLE);
    CViewTransform& vt = m_window.m_viewTransform;
    AnswerAngleDialogs({QStringLiteral("0"), QStringLiteral("30")});
    m_window.OnCommand(510); // 時計回り
    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(m_prompts[0].m_text, QString::fromUtf8("角度は1度から359度の間で入力してください。"));
    EXPECT_EQ(m_prompts[0].m_caption, QString::fromUtf8("エラー"));
    EXPECT_EQ(vt.m_code & TC_ANY_ANGLE, TC_ANY_ANGLE);
    EXPECT_EQ(vt.m_angle, 30);
    SaveScreen(m_window, QStringLiteral("picture_turned_30"));

    AnswerAngleDialogs({QString()});
    m_window.OnCommand(511); // 反時計回り, cancelled
    EXPECT_EQ(vt.m_angle, 30);
    AnswerAngleDialogs({QStringLiteral("10")});
    m_window.OnCommand(511);
    EXPECT_EQ(vt.m_angle, 20);
    EXPECT_EQ(m_prompts.size(), 1u);
}

// Range zoom: the 4:3 rectangle follows the mouse (drawn over the picture), the release zooms to
// it; Esc during a drag drops the rectangle and keeps the tool.
TEST_F(PictureToolsTest, RangeZoomDragDrawsItsRectangleAndZooms)
{
    LoadRecording(2, true);
    CViewTransform& vt = m_window.m_viewTransform;
    m_window.OnCommand(502); // 範囲拡大
    ASSERT_EQ(m_window.m_dragTool, DT_RANGE_ZOOM);
    const QImage plain = Pane();

    // |dy| < |dx|: the width follows the mouse, the height is 3/4 of it.
    Drag(PaneToClient(100, 100), PaneToClient(300, 120), 4, false);
    EXPECT_EQ(m_window.m_dragTool, DT_RANGE_ZOOM | DT_DRAGGING);
    EXPECT_EQ(m_window.m_selectionRect[0], 100);
    EXPECT_EQ(m_window.m_selectionRect[1], 100);
    EXPECT_EQ(m_window.m_selectionRect[2], 300);
    EXPECT_EQ(m_window.m_selectionRect[3], 250);
    const QImage drawn = Pane();
    SaveScreen(m_window, QStringLiteral("range_zoom_rectangle"));
    // The frame inverts the picture on its edges; inside it the picture is untouched.
    EXPECT_NE(drawn.pixel(200, 100), plain.pixel(200, 100));
    EXPECT_NE(drawn.pixel(300, 180), plain.pixel(300, 180));
    EXPECT_EQ(drawn.pixel(200, 180), plain.pixel(200, 180));

    // Esc breaks off the drag: no zoom, no rectangle, the tool stays.
    ASSERT_TRUE(PressKey(m_window.Control(1010), Qt::Key_Escape));
    EXPECT_EQ(m_window.m_dragTool, DT_RANGE_ZOOM);
    EXPECT_EQ(m_window.m_selectionRect[2], 0);
    QTest::mouseRelease(m_window.Control(1010), Qt::LeftButton, Qt::NoModifier, QPoint(300, 120));
    EXPECT_EQ(vt.m_code & TC_ZOOMED, 0);
    EXPECT_LT(MeanDifference(Pane(), plain), 0.5);
    EXPECT_TRUE(m_window.isVisible());

    // The whole drag zooms to the rectangle and pauses playback.
    m_window.m_playState = 1;
    Drag(PaneToClient(100, 100), PaneToClient(300, 120));
    EXPECT_NE(vt.m_code & TC_ZOOMED, 0);
    EXPECT_EQ(m_window.m_playState, 0);
    EXPECT_EQ(m_window.m_dragTool, DT_RANGE_ZOOM);
    EXPECT_EQ(m_window.m_selectionRect[0] | m_window.m_selectionRect[2], 0);
    EXPECT_GT(MeanDifference(Pane().copy(0, 0, 640, 230), plain.copy(0, 0, 640, 230)), 4.0);
    SaveScreen(m_window, QStringLiteral("range_zoom_done"));

    // A drag past the picture's bottom (480, the row below its last) is cut at the edge and
    // narrowed to 4:3.
    m_window.OnCommand(501);
    Drag(PaneToClient(100, 300), PaneToClient(200, 600), 4, false);
    EXPECT_EQ(m_window.m_selectionRect[3], 480);
    EXPECT_EQ(m_window.m_selectionRect[2], 100 + 180 * 4 / 3);
    ASSERT_TRUE(PressKey(m_window.Control(1010), Qt::Key_Escape));
    QTest::mouseRelease(m_window.Control(1010), Qt::LeftButton);
}

// Move and rotate drags on the main picture, with their cursors; a move press on a picture
// shown whole starts no drag.
TEST_F(PictureToolsTest, MoveAndRotateDrags)
{
    LoadRecording(2, true);
    CViewTransform& vt = m_window.m_viewTransform;
    m_window.OnCommand(503); // 移動
    const VtRect whole = vt.m_src;
    Drag(PaneToClient(300, 200), PaneToClient(250, 150), 2, false);
    EXPECT_EQ(m_window.m_dragTool & (DT_DRAGGING | DT_WINDOW_DRAG), DT_WINDOW_DRAG);
    QTest::mouseRelease(m_window.Control(1010), Qt::LeftButton);
    EXPECT_EQ(vt.m_src, whole);

    m_window.OnCommand(508);
    m_window.OnCommand(508);
    const VtRect zoomed = vt.m_src;
    ASSERT_LT(zoomed.right - zoomed.left, whole.right - whole.left);
    Drag(PaneToClient(300, 200), PaneToClient(260, 170), 2, false);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeAllCursor);
    QTest::mouseRelease(m_window.Control(1010), Qt::LeftButton, Qt::NoModifier, QPoint(260, 170));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Dragged up and left: the part shown moves right and down.
    EXPECT_GT(vt.m_src.left, zoomed.left);
    EXPECT_GT(vt.m_src.top, zoomed.top);
    SaveScreen(m_window, QStringLiteral("move_drag"));

    m_window.OnCommand(501);
    m_window.OnCommand(504); // 回転
    EXPECT_EQ(m_window.m_dragTool, DT_ROTATE);
    EXPECT_EQ(vt.m_code & 3, TC_RECTS);
    const QImage upright = Pane();
    // From right of the turning centre (335, 310) to its lower right: a quarter of 90 degrees.
    const QPoint centre(335, 310);
    Drag(centre + QPoint(100, 0), centre + QPoint(100, 100), 3, false);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    QTest::mouseRelease(m_window.Control(1010), Qt::LeftButton, Qt::NoModifier,
                        m_window.Control(1010)->mapFrom(&m_window, centre + QPoint(100, 100)));
    EXPECT_TRUE(vt.m_angle == 45 || vt.m_angle == 315) << vt.m_angle;
    EXPECT_GT(MeanDifference(Pane(), upright), 4.0);
    SaveScreen(m_window, QStringLiteral("rotate_drag"));
}

// The picture-circle tools: the preview follows the mouse, the release moves or sizes the main
// renderer's picture circle; the reset command brings it back.
TEST_F(PictureToolsTest, PictureCircleMoveAndSize)
{
    LoadRecording(2, true);
    CSphereRenderer& r = m_window.m_mainRenderer;
    m_window.OnCommand(514);
    ASSERT_FLOAT_EQ(r.m_lensCentreU, 0.5f);
    ASSERT_FLOAT_EQ(r.m_lensSizeU, 0.75f);
    m_window.OnCommand(512); // 移動 (周囲カメラ表示調整)
    const QImage plain = Pane();
    Drag(PaneToClient(320, 240), PaneToClient(400, 300), 3, false);
    // Radii of the circle of a 320 x 240 picture shown whole at 640 x 480.
    EXPECT_EQ(m_window.m_selectionRect[0], 240);
    EXPECT_EQ(m_window.m_selectionRect[1], 240);
    const QImage preview = Pane();
    SaveScreen(m_window, QStringLiteral("circle_move_preview"));
    EXPECT_EQ(preview.pixel(400, 300 - 30), qRgb(0xC8, 0xC8, 0xC8)); // the cross through the mouse
    QTest::mouseRelease(m_window.Control(1010), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    EXPECT_FLOAT_EQ(r.m_lensCentreU, 400.f / 640.f);
    EXPECT_FLOAT_EQ(r.m_lensCentreV, 300.f / 480.f);
    EXPECT_LT(MeanDifference(Pane(), plain), 0.5); // the preview is gone

    m_window.OnCommand(513); // 大きさ
    Drag(PaneToClient(100, 100), PaneToClient(400 + 64, 300 + 48));
    EXPECT_FLOAT_EQ(r.m_lensSizeU, 2.f * 64 / 640);
    EXPECT_FLOAT_EQ(r.m_lensSizeV, 2.f * 48 / 480);
    // A release on the centre's row changes nothing.
    Drag(PaneToClient(100, 100), PaneToClient(500, 300));
    EXPECT_FLOAT_EQ(r.m_lensSizeU, 2.f * 64 / 640);

    m_window.OnCommand(514); // 標準に戻す
    EXPECT_FLOAT_EQ(r.m_lensCentreU, 0.5f);
    EXPECT_FLOAT_EQ(r.m_lensSizeU, 0.75f);
}

// Presses outside the picture panes, and every press while nothing is loaded, drag the window.
TEST_F(PictureToolsTest, PressesOutsideThePicturesDragTheWindow)
{
    const QPoint start = m_window.pos();
    Drag(PaneToClient(300, 200), PaneToClient(340, 230));
    EXPECT_EQ(m_window.pos(), start + QPoint(40, 30));
    EXPECT_NE(m_window.m_dragTool & DT_WINDOW_DRAG, 0);
    EXPECT_EQ(m_window.m_dragTool & (DT_DRAGGING | DT_SIDE_PRESS), 0);

    LoadRecording(2, true);
    m_window.OnCommand(502);
    const QPoint loaded = m_window.pos();
    // x 655 lies right of the standard family's picture area; x 654 inside it.
    Drag(QPoint(655, 300), QPoint(675, 310));
    EXPECT_EQ(m_window.pos(), loaded + QPoint(20, 10));
    Drag(QPoint(654, 300), QPoint(600, 250), 2, false);
    EXPECT_EQ(m_window.m_dragTool, DT_RANGE_ZOOM | DT_DRAGGING);
    ASSERT_TRUE(PressKey(&m_window, Qt::Key_Escape));
    QTest::mouseRelease(m_window.Control(1010), Qt::LeftButton);
    EXPECT_EQ(m_window.pos(), loaded + QPoint(20, 10));
    EXPECT_TRUE(m_window.isVisible()); // Esc never ends the window
}

// Keys: Up and Down between "読み込み" and the selection button while nothing is loaded; the pan
// commands by their Shift+arrow keys move an enlarged picture by the step of its zoom.
TEST_F(PictureToolsTest, ArrowKeysAndPanCommands)
{
    m_window.Control(1070)->setEnabled(true);
    m_window.Control(1070)->show();
    m_window.Control(1110)->setEnabled(true);
    m_window.Control(1110)->show();
    m_window.Control(1111)->hide();
    m_window.Control(1070)->setFocus();
    ASSERT_TRUE(PressKey(m_window.Control(1070), Qt::Key_Up));
    EXPECT_EQ(m_window.focusWidget(), m_window.Control(1110));
    ASSERT_TRUE(PressKey(m_window.Control(1110), Qt::Key_Down));
    EXPECT_EQ(m_window.focusWidget(), m_window.Control(1070));

    LoadRecording(1, false);
    CViewTransform& vt = m_window.m_viewTransform;
    const VtRect whole = vt.m_src;
    ASSERT_TRUE(PressKey(&m_window, Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_EQ(vt.m_src, whole); // the whole picture upright has nowhere to go

    m_window.OnCommand(508);
    m_window.OnCommand(508);
    ASSERT_GT(vt.m_zoomScale, ZOOM_SCALE_ONE);
    const int32_t step = vt.m_zoomScale < 20480 ? 20480 / vt.m_zoomScale : 1;
    // Centre the cut so that every direction has room.
    const VtRect before = vt.m_src;
    struct Case {
        Qt::Key key;
        int dx, dy;
    };
    VtRect last = before;
    for (const Case c : {Case{Qt::Key_Right, 1, 0}, Case{Qt::Key_Down, 0, 1}, Case{Qt::Key_Left, -1, 0},
                         Case{Qt::Key_Up, 0, -1}}) {
        ASSERT_TRUE(PressKey(&m_window, c.key, Qt::ShiftModifier));
        EXPECT_EQ(vt.m_src.left - last.left, c.dx * step) << c.key;
        EXPECT_EQ(vt.m_src.top - last.top, c.dy * step) << c.key;
        last = vt.m_src;
    }
    SaveScreen(m_window, QStringLiteral("pan_commands"));
}

// The wheel over the picture zooms it one step per notch and pauses playback; over the lower
// right panel while it shows the device picture it does nothing.
TEST_F(PictureToolsTest, WheelZoomsThePictureUnderIt)
{
    LoadRecording(2, true);
    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    CViewTransform& vt = m_window.m_viewTransform;
    m_window.m_playState = 1;
    CViewTransform oneStep = vt;
    oneStep.ZoomIn(0);
    Wheel(PaneToClient(320, 120), 120);
    EXPECT_GT(vt.m_zoomScale, ZOOM_SCALE_ONE);
    EXPECT_EQ(vt.m_zoomScale, oneStep.m_zoomScale); // one notch, one step
    EXPECT_EQ(m_window.m_playState, 0);
    const int32_t in = vt.m_zoomScale;
    Wheel(PaneToClient(320, 120), -15); // any notch towards the user is one step out
    EXPECT_LT(vt.m_zoomScale, in);
    SaveScreen(m_window, QStringLiteral("wheel_zoom"));

    const int32_t now = vt.m_zoomScale;
    const std::vector<int32_t> subBefore = vt.m_subZoomScales;
    m_window.m_sidePaneState = static_cast<uint8_t>(m_window.m_sidePaneState & ~3);
    m_window.m_playState = 1;
    Wheel(QPoint(800, 600), 120);
    EXPECT_EQ(vt.m_zoomScale, now);
    EXPECT_EQ(vt.m_subZoomScales, subBefore);
    EXPECT_EQ(m_window.m_playState, 1);
}

// The press decides the pane and turns the tool into the one of that pane: 2-D tools in a 2-D
// pane, view drag and roll in a renderer pane; the side pane's presses carry bit 0x20.
TEST_F(PictureToolsTest, PressesChooseTheirPaneAndTool)
{
    LoadRecording(2, true);
    struct Case {
        uint8_t mode, projModes, tool;
        QPoint press;
        uint8_t expected; // the tool byte during the drag
    };
    const Case cases[] = {
        {VM_BOTH_2D, 0x00, DT_MOVE, {665, 431}, DT_MOVE | DT_SIDE_PRESS | DT_DRAGGING},
        {VM_BOTH_2D, 0x00, DT_MOVE, {664, 431}, DT_MOVE | DT_WINDOW_DRAG | DT_DRAGGING},
        {VM_BOTH_2D, 0x00, DT_VIEW_DRAG, {300, 200}, DT_MOVE | DT_DRAGGING},
        {VM_360_AND_2D, 0x02, DT_MOVE, {300, 200}, DT_VIEW_DRAG | DT_DRAGGING},
        {VM_360_AND_2D, 0x02, DT_VIEW_DRAG, {800, 600}, DT_MOVE | DT_SIDE_PRESS | DT_DRAGGING},
        {VM_360_AND_2D, 0x02, DT_ROTATE, {300, 200}, DT_ROLL_DRAG | DT_DRAGGING},
        {VM_BOTH_360, 0x33, DT_ROLL_DRAG, {800, 600}, DT_VIEW_DRAG | DT_SIDE_PRESS | DT_DRAGGING},
        {VM_BOTH_360, 0x33, DT_ROTATE, {800, 600}, DT_ROLL_DRAG | DT_SIDE_PRESS | DT_DRAGGING},
        {VM_2D_AND_360, 0x20, DT_VIEW_DRAG, {300, 200}, DT_MOVE | DT_DRAGGING},
        {VM_SPLIT16_MULTI, 0x00, DT_MOVE, {300, 200}, DT_MOVE | DT_WINDOW_DRAG | DT_DRAGGING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << int(c.mode) << " tool " << int(c.tool) << " at " << c.press.x()
                                        << "," << c.press.y());
        m_window.m_viewMode = c.mode;
        m_window.m_projModes = c.projModes;
        m_window.SetUpViewRenderers();
        m_window.m_dragTool = c.tool;
        const QPoint before = m_window.pos();
        // A move press on a picture shown whole ends at once: zoom so that it can move.
        m_window.m_viewTransform.ZoomIn(0);
        m_window.m_viewTransform.ZoomInSub(1, 0);
        Drag(c.press, c.press, 1, false);
        EXPECT_EQ(int(m_window.m_dragTool), int(c.expected));
        ASSERT_TRUE(PressKey(&m_window, Qt::Key_Escape));
        EXPECT_EQ(m_window.m_dragTool & (DT_DRAGGING | DT_SIDE_PRESS), 0);
        QTest::mouseRelease(&m_window, Qt::LeftButton, Qt::NoModifier, c.press);
        EXPECT_EQ(m_window.pos(), before);
    }
}

// The 360-degree commands: a flat renderer view turned by a typed angle rolls with it, the
// wheel over a renderer pane zooms the renderer, the two-eye view turns front to back, and the
// rotate tool becomes the roll drag on a flat view.
TEST_F(PictureToolsTest, RendererViewsFollowThePictureCommands)
{
    LoadRecording(2, true);
    m_window.m_viewMode = VM_360_FULL;
    m_window.m_projModes = 0x02; // camera 1 flat
    m_window.SetUpViewRenderers();
    CSphereRenderer& r = m_window.m_mainRenderer;
    m_window.OnCommand(504);
    EXPECT_EQ(m_window.m_dragTool, DT_ROLL_DRAG);

    const float zoomBefore = r.m_zoomFlat;
    m_window.m_playState = 1;
    Wheel(PaneToClient(320, 120), 120);
    EXPECT_LT(r.m_zoomFlat, zoomBefore); // a narrower view is nearer
    EXPECT_EQ(m_window.m_playState, 0);

    AnswerAngleDialogs({QStringLiteral("90")});
    const QImage before = m_window.grab().toImage();
    m_window.OnCommand(510);
    EXPECT_EQ(m_window.m_viewTransform.m_angle, 90);
    const QImage after = m_window.grab().toImage();
    SaveScreen(m_window, QStringLiteral("renderer_flat_turned_90"));
    const QRect pane = m_window.Control(1011)->geometry();
    EXPECT_GT(MeanDifference(after.copy(pane), before.copy(pane)), 4.0);

    // A roll drag turns the renderer's view while the mouse moves and hands the turn to the 2-D
    // picture at the release.
    m_window.m_dragTool = DT_ROLL_DRAG;
    const QPoint centre(335, 310);
    const QImage unrolled = m_window.grab().toImage();
    Drag(centre + QPoint(100, 0), centre + QPoint(100, 100), 3, false);
    EXPECT_EQ(m_window.m_viewTransform.m_storedAngle, 45);
    EXPECT_EQ(m_window.m_viewTransform.m_angle, 90); // not yet
    EXPECT_GT(MeanDifference(m_window.grab().toImage().copy(pane), unrolled.copy(pane)), 4.0);
    QTest::mouseRelease(&m_window, Qt::LeftButton, Qt::NoModifier, centre + QPoint(100, 100));
    EXPECT_NE(m_window.m_viewTransform.m_angle, 90);
    EXPECT_EQ(m_window.m_dragTool, DT_ROLL_DRAG);
    SaveScreen(m_window, QStringLiteral("renderer_roll_drag"));

    // The front-back turn only in the two-eye view.
    const float yaw = r.m_vrYaw;
    m_window.OnCommand(507);
    EXPECT_EQ(r.m_vrYaw, yaw);
    m_window.m_projModes = 0x07;
    m_window.SetUpViewRenderers();
    m_window.OnCommand(507);
    EXPECT_FLOAT_EQ(r.m_vrYaw, yaw + 3.1415927f);
}

// Night mode on a block-stream recording toggles the decoder's night view and marks both buttons;
// the second camera's projection moves the two-camera layouts between 2-D and 360-degree sides.
TEST_F(PictureToolsTest, NightModeAndSecondCameraProjection)
{
    LoadRecording(2, true);
    ASSERT_EQ(m_window.m_recordingFormat, RF_BLOCK_NORMAL);
    m_window.OnCommand(1185);
    EXPECT_EQ(m_window.m_nightView, 1);
    EXPECT_EQ(m_window.m_dataSet.m_player.m_nightView.load(), 1);
    EXPECT_EQ(m_window.ControlAs<CImageTab>(1189)->Checked(), 1);
    SaveScreen(m_window, QStringLiteral("night_mode"));
    m_window.OnCommand(517);
    EXPECT_EQ(m_window.m_nightView, 0);
    EXPECT_EQ(m_window.ControlAs<CImageTab>(1185)->Checked(), 0);

    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    m_window.OnCommand(556); // 拡大フラット表示 of camera 2
    EXPECT_EQ(m_window.m_viewMode, VM_2D_AND_360);
    EXPECT_EQ(m_window.m_projModes >> 4, PM_FLAT);
    SaveScreen(m_window, QStringLiteral("second_camera_flat"));
    // The same projection again changes nothing, not even the play state.
    m_window.m_playState = 1;
    m_window.OnCommand(556);
    EXPECT_EQ(m_window.m_playState, 1);
    m_window.OnCommand(555); // 魚眼表示: back to a 2-D side
    EXPECT_EQ(m_window.m_viewMode, VM_BOTH_2D);
    EXPECT_EQ(m_window.m_projModes >> 4, PM_FISHEYE);
    EXPECT_EQ(m_window.m_playState, 0);
}

// The arithmetic of the drags: the 4:3 selection, the angle of a turning drag and the roll.
TEST(PictureToolArithmetic, SelectionAngleAndRoll)
{
    struct Sel {
        QPoint s, p;
        RangeSelection expected;
    };
    for (const Sel& c : {Sel{{100, 100}, {300, 120}, {100, 100, 300, 250}},
                         Sel{{100, 100}, {120, 40}, {100, 100, 180, 40}},   // rows fix the height
                         Sel{{300, 300}, {0, 310}, {300, 300, 60, 480}},     // cut at the bottom, narrowed
                         Sel{{-20, 100}, {-100, 110}, {0, 100, 0, 100}}}) {  // collapses on the edge
        const RangeSelection r = SelectRange(c.s, c.p, 0, 0, 640, 480);
        EXPECT_EQ(r, c.expected) << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
    }
    int32_t a = 0;
    EXPECT_TRUE(DragTurnAngle({335, 310}, {435, 310}, {435, 410}, &a));
    EXPECT_EQ(a, 45);
    EXPECT_TRUE(DragTurnAngle({335, 310}, {435, 310}, {235, 300}, &a)); // crossed the vertical
    EXPECT_EQ(a, 180 + int32_t(std::atan2(0.1, 1.0) / 3.141592653589793 * 180));
    EXPECT_FALSE(DragTurnAngle({335, 310}, {335, 200}, {435, 410}, &a));
    EXPECT_EQ(RollAngle(90, true, true), 270);
    EXPECT_EQ(RollAngle(90, false, false), -90);
    EXPECT_EQ(RollAngle(-200, false, true), 20);
}

// A range zoom in the side pane of the layout with two 2-D panes: the rectangle is drawn over the
// side picture where the mouse is, and the release zooms the side camera in the small geometry.
TEST_F(PictureToolsTest, RangeZoomInTheSidePane)
{
    LoadRecording(2, true);
    m_window.m_viewMode = VM_BOTH_2D;
    m_window.SetUpViewRenderers();
    ASSERT_EQ(m_window.m_sidePaneState & 3, PANEL_SIDE_PANE);
    QWidget* side = m_window.Control(1063);
    ASSERT_TRUE(side->isVisible());
    const QImage plain = m_window.grab().toImage().copy(side->geometry());
    m_window.OnCommand(522);
    const QPoint origin = side->geometry().topLeft();
    Drag(origin + QPoint(60, 60), origin + QPoint(160, 70), 3, false);
    EXPECT_EQ(m_window.m_dragTool, DT_RANGE_ZOOM | DT_SIDE_PRESS | DT_DRAGGING);
    const QImage drawn = m_window.grab().toImage().copy(side->geometry());
    SaveScreen(m_window, QStringLiteral("range_zoom_side_pane"));
    // The frame's top edge runs along the press's row of the side picture.
    EXPECT_NE(drawn.pixel(110, 60), plain.pixel(110, 60));
    EXPECT_EQ(drawn.pixel(110, 90), plain.pixel(110, 90));
    QTest::mouseRelease(side, Qt::LeftButton, Qt::NoModifier, QPoint(160, 70));
    EXPECT_NE(m_window.m_viewTransform.GetSubTransformCode(0) & TC_ZOOMED, 0);
    EXPECT_EQ(m_window.m_viewTransform.m_code & TC_ZOOMED, 0);
    EXPECT_EQ(m_window.m_dragTool, DT_RANGE_ZOOM);
}

// Back from the task bar in the history view, the next paint draws the whole history graph; in
// another view the restore changes nothing.
TEST_F(PictureToolsTest, RestoreMarksTheHistoryGraphForAWholePaint)
{
    LoadRecording(1, false);
    for (uint8_t mode : {VM_SINGLE, VM_HISTORY}) {
        SCOPED_TRACE(int(mode));
        m_window.m_viewMode = mode;
        m_window.m_graph.m_historyFirstPaint = 0;
        m_window.setWindowState(Qt::WindowMinimized);
        EXPECT_EQ(m_window.m_graph.m_historyFirstPaint, 0);
        m_window.setWindowState(Qt::WindowNoState);
        EXPECT_EQ(m_window.m_graph.m_historyFirstPaint, mode == VM_HISTORY ? 1 : 0);
        m_window.m_viewMode = VM_SINGLE;
    }
}

// With the recording really playing: mirror leaves playback running, the zoom and the wheel stop
// the playback timer, empty the speed label and give "||" the focus.
TEST_F(PictureToolsTest, PlaybackStopsForTheZoomsButNotForTheMirror)
{
    LoadRecording(2, true);
    m_window.OnCommand(350); // play
    ASSERT_NE(m_window.m_playTimerId.load(), 0u);
    ASSERT_NE(m_window.m_playState.load(), 0);
    m_window.OnCommand(505);
    EXPECT_NE(m_window.m_playTimerId.load(), 0u);
    m_window.OnCommand(508);
    EXPECT_EQ(m_window.m_playTimerId.load(), 0u);
    EXPECT_EQ(m_window.m_playState.load(), 0);
    EXPECT_NE(m_window.m_viewTransform.m_code & TC_ZOOMED, 0);

    m_window.OnCommand(350);
    ASSERT_NE(m_window.m_playTimerId.load(), 0u);
    Wheel(PaneToClient(320, 120), 120);
    EXPECT_EQ(m_window.m_playTimerId.load(), 0u);
    EXPECT_EQ(m_window.m_playState.load(), 0);
    EXPECT_TRUE(m_window.ControlAs<QLabel>(1031) == nullptr || m_window.ControlAs<QLabel>(1031)->text().isEmpty());
    EXPECT_EQ(m_window.focusWidget(), m_window.Control(4013));
}
