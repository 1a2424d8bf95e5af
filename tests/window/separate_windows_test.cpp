// Each camera in a window of its own: opened from the main window's command, showing its camera's
// picture, coded or stored as JPEG (read back from the writer's frame-number band), sized to keep
// the picture's aspect, zoomed by the wheel, closed by Esc, its menu or the command again, and
// fitted to a new recording while open. The main window's layout comes back when the last one
// closes.

#include "tests/window/loaded_recording.h"
#include "tests/window/recording_window_fixture.h"

#include "app/separate_window.h"
#include "app/window_placement.h"
#include "render/view_transform.h"
#include "tools/mediawriter/channel_writer.h"
#include "videoarea/menu_table.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

class SeparateWindowsTest : public RecordingWindowTest {
protected:
    CAWViewDLG* Window(int camera) const { return m_window.m_separateWnd[camera]; }

    // Lets the windows paint what the main window now shows.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The band of a separate window's picture.
    static int WindowBand(CAWViewDLG* w)
    {
        const QImage grab = w->grab().toImage();
        return BandIn(grab, w->Picture()->geometry());
    }

    // While the recording plays, not only once it stops, the window shows a picture, another one
    // than that of band `before`: a window gone grey has not moved on. (The play state is read
    // after the grab, so a picture shown once the play has ended does not count.)
    bool PlaysOn(CAWViewDLG* w, int before) const
    {
        const int band = WindowBand(w);
        return band >= 0 && band != before && m_window.m_playState != PS_STOPPED;
    }

    void ShowFrame(uint32_t k)
    {
        uint32_t frame = k;
        m_window.m_dataSet.ShowAllCameras(frame, m_window.m_recordingFormat, 0);
        m_window.m_frameIndex = frame;
        m_window.update();
        Settle();
    }

    // Loads a recording of two fisheye cameras.
    void LoadFisheyeCameras()
    {
        mw::CardDescription d = TestCard(true);
        d.normalRecordings = {TestRecording(2, 0, true)};
        OpenCard(d);
        ShowList(RF_BLOCK_NORMAL);
        Load({0});
        ASSERT_EQ(m_window.m_loaded, 1);
    }

    // Waits for a window whose deletion was queued to go.
    static void Flush()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Settle();
    }
};

TEST_F(SeparateWindowsTest, EachCameraGetsAWindowAndTheLayoutComesBackWhenTheyClose)
{
    Start();
    mw::CardDescription d = TestCard(true);
    d.normalRecordings = {TestRecording(2, 0)};
    OpenCard(d);
    m_window.m_subCorner = 2;
    ShowList(RF_BLOCK_NORMAL);
    Load({0});
    ASSERT_EQ(m_window.m_loaded, 1);
    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    const uint8_t maskBefore = m_window.m_dataSet.m_cameraMask;
    const auto first = FramesOf(m_manifest.normal, 0, 0);
    const auto second = FramesOf(m_manifest.normal, 0, 1);
    ShowFrame(6);

    ASSERT_TRUE(m_window.OnCommand(314)); // 表示 > 別ウィンドウで表示
    Settle();
    ASSERT_NE(Window(0), nullptr);
    ASSERT_NE(Window(1), nullptr);
    EXPECT_EQ(m_window.m_viewMode, VM_SEPARATE);
    EXPECT_EQ(m_window.m_dataSet.m_cameraMask, 0); // every camera at its own size
    EXPECT_EQ(Window(0)->windowTitle(), QString::fromUtf8("メインカメラ映像"));
    EXPECT_EQ(Window(1)->windowTitle(), QString::fromUtf8("サブカメラ映像"));
    // A plain camera opens at its picture's own size.
    EXPECT_EQ(Window(0)->Picture()->size(), QSize(320, 240));
    EXPECT_EQ(Window(1)->Picture()->size(), QSize(320, 240));
    EXPECT_EQ(WindowBand(Window(0)), Id(first[6]));
    EXPECT_EQ(WindowBand(Window(1)), Id(second[6]));
    for (uint32_t k : {13u, 27u}) {
        ShowFrame(k);
        EXPECT_EQ(WindowBand(Window(0)), Id(first[k])) << k;
        EXPECT_EQ(WindowBand(Window(1)), Id(second[k])) << k;
    }
    SaveScreen(*Window(0), QStringLiteral("separate_camera1"));
    SaveScreen(*Window(1), QStringLiteral("separate_camera2"));
    SaveScreen(m_window, QStringLiteral("separate_main_window"));

    // The wheel zooms the shared 2-D transform and the window's renderer by one step.
    const int32_t zoomBefore = m_window.m_viewTransform.m_zoomScale;
    const float rendererZoom = Window(0)->Renderer().m_zoomFlat;
    const QPoint centre = Window(0)->rect().center();
    QWheelEvent wheel(centre, Window(0)->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Window(0), &wheel);
    EXPECT_GT(m_window.m_viewTransform.m_zoomScale, zoomBefore);
    EXPECT_NE(Window(0)->Renderer().m_zoomFlat, rendererZoom);
    EXPECT_EQ(WindowBand(Window(1)), Id(second[27])); // the other camera is untouched
    // Towards the user: back to the standard size.
    QWheelEvent back(centre, Window(0)->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(Window(0), &back);
    EXPECT_EQ(m_window.m_viewTransform.m_zoomScale, zoomBefore);
    EXPECT_EQ(WindowBand(Window(0)), Id(first[27]));

    // Enter does nothing; Esc closes only that window.
    ASSERT_TRUE(PressKey(Window(1), Qt::Key_Return));
    ASSERT_NE(Window(1), nullptr);
    CAWViewDLG* second_window = Window(1);
    const QPoint place = second_window->pos();
    ASSERT_TRUE(PressKey(second_window, Qt::Key_Escape));
    Flush();
    EXPECT_EQ(Window(1), nullptr);
    ASSERT_NE(Window(0), nullptr);
    EXPECT_EQ(m_window.m_viewMode, VM_SEPARATE);
    EXPECT_EQ(m_window.m_separatePos[2], place.x());
    EXPECT_EQ(m_window.m_separatePos[3], place.y());

    // The command again closes the other one; the picture-in-picture comes back.
    ASSERT_TRUE(m_window.OnCommand(8016));
    Flush();
    EXPECT_EQ(Window(0), nullptr);
    EXPECT_EQ(m_window.m_viewMode, VM_PIP);
    EXPECT_EQ(m_window.m_dataSet.m_cameraMask, maskBefore);
    EXPECT_EQ(m_window.m_projModes, 0); // the plain pictures' marks are dropped again
    const QRect pane = m_window.Control(1010)->geometry();
    ShowFrame(27);
    EXPECT_EQ(BandIn(Grab(), QRect(pane.x(), pane.y(), 640, 240)), Id(first[27]));
    SaveScreen(m_window, QStringLiteral("separate_closed"));
}

TEST_F(SeparateWindowsTest, AOneCameraRecordingOpensOneWindowAtItsSavedPlace)
{
    Start();
    LoadOneCameraRecording();
    ASSERT_EQ(m_window.m_loaded, 1);
    const auto frames = FramesOf(m_manifest.normal, 0);
    ShowFrame(4);
    m_window.m_separatePos[0] = 300;
    m_window.m_separatePos[1] = 200;

    m_window.OnCommand(516); // the picture menu's 別ウィンドウで表示
    Settle();
    ASSERT_NE(Window(0), nullptr);
    EXPECT_EQ(Window(1), nullptr);
    EXPECT_EQ(Window(0)->windowTitle(), QString::fromUtf8("カメラ映像"));
    EXPECT_EQ(Window(0)->pos(), QPoint(300, 200));
    EXPECT_EQ(WindowBand(Window(0)), Id(frames[4]));

    // The window's menu: transport and picture commands, the state item first and bold.
    int menuId = 0;
    std::unique_ptr<QMenu> menu(Window(0)->BuildContextMenu(&menuId));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuId, 214);
    EXPECT_EQ(menu->defaultAction(), menu->actions().front());
    EXPECT_TRUE(menu->actions().front()->text().startsWith(QString::fromUtf8("画像状態：正転")));
    EXPECT_NE(FindMenuCommand(*menu, 570), nullptr);
    EXPECT_NE(FindMenuCommand(*menu, 2), nullptr);
    EXPECT_FALSE(FindMenuCommand(*menu, 501)->isEnabled()); // nothing to reset yet
    menu.reset();

    // The menu opens on a right click in the window, with the transport commands in it.
    bool menuShown = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (popup == nullptr)
            return;
        menuShown = FindMenuCommand(*popup, 576) != nullptr;
        popup->close();
    });
    watch.start();
    QTest::mouseClick(Window(0), Qt::RightButton, {}, QPoint(100, 100));
    watch.stop();
    EXPECT_TRUE(menuShown);

    // A side edge dragged wider: the height follows the picture's aspect.
    Window(0)->resize(480, 240);
    Settle();
    EXPECT_EQ(Window(0)->Picture()->size(), QSize(480, 360));
    EXPECT_EQ(Window(0)->UserResized(), 1);

    Window(0)->move(350, 220);
    Settle();
    const QPoint place = Window(0)->pos();
    Window(0)->OnMenuCommand(2); // ウィンドウを閉じる
    Flush();
    EXPECT_EQ(Window(0), nullptr);
    EXPECT_EQ(m_window.m_viewMode, VM_SINGLE);
    EXPECT_EQ(m_window.m_separatePos[0], place.x());
    EXPECT_EQ(m_window.m_separatePos[1], place.y());
    // Opened again: where it was left, at the height it was given.
    m_window.OnCommand(314);
    Settle();
    ASSERT_NE(Window(0), nullptr);
    EXPECT_EQ(Window(0)->pos(), place);
    EXPECT_EQ(Window(0)->Picture()->height(), 360);
    m_window.OnCommand(314);
    Flush();
}

// Without a place of their own (at first, or with places left on a larger screen), the two camera
// windows open beside the main window where the screen has room, else side by side over its
// picture, smaller where they do not fit there: never over the main window's title and menus or
// its transport row, never over each other, always on the screen. Opened again on the same
// screen, they come back where they were closed.
TEST_F(SeparateWindowsTest, TheWindowsOpenBesideTheMainWindowOrOverItClearOfEachOther)
{
    struct Restore {
        ~Restore() { SetScreenAreaProbe({}); }
    } restore;
    Start();
    mw::CardDescription d = TestCard(true, 1280, 720);
    mw::RecordingSpec r = TestRecording(2, 0);
    r.camera1Resolution = 7; // camera 2's pictures 1280 x 720, wider than the smaller screen
    d.normalRecordings = {r};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load({0});
    ASSERT_EQ(m_window.m_loaded, 1);
    m_window.move(0, 0);
    Settle();
    const QRect titleBand(0, 0, 1024, 70);
    QRect transport; // the seek bar and the transport buttons
    for (int id : {1040, 4010, 4011, 4012, 4013, 4014, 4015, 4016})
        transport |= QRect(m_window.Control(id)->mapToGlobal(QPoint()), m_window.Control(id)->size());
    const QSize pictures[2] = {{320, 240}, {1280, 720}};
    for (const QRect screen : {QRect(0, 0, 2560, 1440), QRect(0, 0, 1280, 1024), QRect(0, 0, 1024, 768)}) {
        SCOPED_TRACE(screen.width());
        SetScreenAreaProbe([screen] { return std::vector<CScreenArea>{{screen, screen}}; });
        QRect closedAt[2];
        for (const bool saved : {false, true}) {
            SCOPED_TRACE(saved ? "at the places they were closed at" : "first on this screen");
            ASSERT_TRUE(m_window.OnCommand(314));
            Settle();
            ASSERT_NE(Window(0), nullptr);
            ASSERT_NE(Window(1), nullptr);
            const QRect frames[2] = {Window(0)->frameGeometry(), Window(1)->frameGeometry()};
            EXPECT_FALSE(frames[0].intersects(frames[1]));
            for (int c = 0; c < 2; ++c) {
                SCOPED_TRACE(c);
                EXPECT_TRUE(screen.contains(frames[c]));
                EXPECT_FALSE(frames[c].intersects(titleBand));
                EXPECT_FALSE(frames[c].intersects(transport));
                // The picture's own shape, at its own size where there is room beside.
                const QSize client = Window(c)->Picture()->size();
                const QSize own = pictures[c];
                EXPECT_LT(std::abs(client.width() * own.height() - client.height() * own.width()), own.width());
                EXPECT_LE(client.width(), own.width());
                if (screen.width() == 2560) {
                    EXPECT_EQ(client, own);
                }
                if (saved) { // at the size they had, but for the rounding of the picture's shape
                    EXPECT_EQ(frames[c].topLeft(), closedAt[c].topLeft());
                    EXPECT_NEAR(frames[c].width(), closedAt[c].width(), 1);
                    EXPECT_NEAR(frames[c].height(), closedAt[c].height(), 1);
                }
                closedAt[c] = frames[c];
            }
            if (screen.width() == 2560) {
                EXPECT_EQ(frames[1].topLeft(), QPoint(1024, 0)); // camera 2 right of the main window
            }
            if (!saved) {
                const QImage desktop = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                desktop.copy(screen.intersected(desktop.rect()))
                    .save(QStringLiteral(DIDO_SCREENS_DIR "/fit_separate_first_place_%1.png").arg(screen.width()));
            }
            ASSERT_TRUE(m_window.OnCommand(314));
            Flush();
        }
    }
}

// A window's projection commands: the camera goes through the renderer in the new projection, the
// window takes the projection's shape, and the layout the main window returns to follows.
TEST_F(SeparateWindowsTest, AProjectionChosenInAWindowDecidesTheLayoutToReturnTo)
{
    Start();
    ASSERT_NO_FATAL_FAILURE(LoadFisheyeCameras());
    m_window.m_viewMode = VM_BOTH_2D;
    m_window.m_projModes = 0;
    m_window.SetUpViewRenderers();
    m_window.OnCommand(314);
    Settle();
    ASSERT_NE(Window(0), nullptr);
    ASSERT_NE(Window(1), nullptr);
    ASSERT_EQ(Window(0)->Picture()->size(), QSize(320, 240));

    Window(0)->OnMenuCommand(556); // 拡大フラット表示: camera 1 through the renderer
    Settle();
    EXPECT_EQ(m_window.m_projModes & 0x0F, 2);
    EXPECT_EQ(Window(0)->GetSavedViewMode(), VM_360_AND_2D);
    EXPECT_EQ(Window(0)->Picture()->size(), QSize(320, 240)); // 4:3 at the height it had
    EXPECT_FALSE(Window(0)->Renderer().GetPresentedImage().isNull());
    SaveScreen(*Window(0), QStringLiteral("separate_camera1_flat"));
    Window(1)->OnMenuCommand(558); // リング型表示 for camera 2 as well
    Settle();
    EXPECT_EQ(m_window.m_projModes >> 4, 4);
    EXPECT_EQ(Window(1)->GetSavedViewMode(), VM_2D_AND_360); // each window keeps its own

    // Camera 2 closes first: camera 1's window returns to both cameras through the renderers.
    Window(1)->OnCancel();
    Flush();
    EXPECT_EQ(Window(0)->GetSavedViewMode(), VM_BOTH_360);
    Window(0)->OnCancel();
    Flush();
    EXPECT_EQ(m_window.m_viewMode, VM_BOTH_360);
    EXPECT_EQ(m_window.m_projModes, 0x42);
    EXPECT_TRUE(m_window.Control(1011)->isVisible());
    SaveScreen(m_window, QStringLiteral("separate_closed_both_360"));
}

// The main window's projection commands, while the cameras are in their windows, are the windows'
// own: each window shows its camera in the chosen projection and the main window stays as it is.
TEST_F(SeparateWindowsTest, TheMainWindowsProjectionCommandsGoToTheWindows)
{
    Start();
    ASSERT_NO_FATAL_FAILURE(LoadFisheyeCameras());
    ASSERT_EQ(m_window.m_viewMode, VM_BOTH_2D);
    m_window.OnCommand(314);
    Settle();
    ASSERT_NE(Window(0), nullptr);
    ASSERT_NE(Window(1), nullptr);
    ASSERT_EQ(m_window.m_viewMode, VM_SEPARATE);

    // The menu's projections in turn: 341 flat to 345 the 180-degree view, then 340 the plain picture.
    const struct {
        int command;
        uint8_t mode;
    } commands[] = {{341, 2}, {342, 3}, {343, 4}, {344, 5}, {345, 6}, {340, 1}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(m_window.OnCommand(c.command));
        Settle();
        EXPECT_EQ(m_window.m_viewMode, VM_SEPARATE);
        EXPECT_EQ(m_window.m_projModes, c.mode | c.mode << 4);
        for (int camera = 0; camera < 2; ++camera)
            EXPECT_FALSE(Window(camera)->Renderer().GetPresentedImage().isNull()) << camera;
        EXPECT_FALSE(m_window.Control(3021)->isVisible()); // the main window's buttons stay hidden
        if (c.command == 341) {
            // Each window returns to the layout that projects its own camera.
            EXPECT_EQ(Window(0)->GetSavedViewMode(), VM_360_AND_2D);
            EXPECT_EQ(Window(1)->GetSavedViewMode(), VM_2D_AND_360);
            SaveScreen(*Window(0), QStringLiteral("separate_menu_flat_camera1"));
            SaveScreen(*Window(1), QStringLiteral("separate_menu_flat_camera2"));
        }
    }
    m_window.OnCommand(314);
    Flush();
    EXPECT_EQ(m_window.m_viewMode, VM_BOTH_2D);
}

// Played with the camera in its window: the window follows the frames the transport shows, and
// its menu's transport commands are the main window's.
TEST_F(SeparateWindowsTest, TheWindowFollowsPlayback)
{
    Start();
    mw::CardDescription d = TestCard(false);
    mw::RecordingSpec r = TestRecording(1, 0);
    r.segments = 10; // 20 seconds: the play goes on while the window is looked at
    d.normalRecordings = {r};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load({0});
    ASSERT_EQ(m_window.m_loaded, 1);
    const auto frames = FramesOf(m_manifest.normal, 0);
    m_window.OnCommand(314);
    Settle();
    ASSERT_NE(Window(0), nullptr);

    Window(0)->OnMenuCommand(570); // 再生
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.m_frameIndex.load() >= 5; }, kWindowWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return PlaysOn(Window(0), Id(frames[0])); }, kWindowWaitMs));
    Window(0)->OnMenuCommand(576); // 停止
    Settle();
    EXPECT_EQ(m_window.m_playState, 0);
    const uint32_t shown = m_window.m_frameIndex.load();
    ASSERT_LT(shown, frames.size());
    EXPECT_EQ(WindowBand(Window(0)), Id(frames[shown]));
    m_window.OnCommand(314);
    Flush();
}

// A new recording loaded while a window is open keeps the windows and fits them to it.
TEST_F(SeparateWindowsTest, AReloadKeepsTheWindowsOpenOnTheNewRecording)
{
    Start();
    mw::CardDescription d = TestCard(false);
    d.normalRecordings = {TestRecording(1, 0), TestRecording(1, 5)};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load({0, 1});
    ASSERT_EQ(m_window.m_loaded, 1);
    m_window.OnCommand(314);
    Settle();
    ASSERT_NE(Window(0), nullptr);
    const auto second = FramesOf(m_manifest.normal, 1);

    ClickLine(1090, 1);
    Settle();
    ASSERT_NE(Window(0), nullptr);
    EXPECT_EQ(m_window.m_viewMode, VM_SEPARATE);
    EXPECT_EQ(Window(0)->GetSavedViewMode(), VM_SINGLE);
    EXPECT_EQ(m_window.m_frameIndex, 0u);
    EXPECT_EQ(WindowBand(Window(0)), Id(second[0]));
    ShowFrame(8);
    EXPECT_EQ(WindowBand(Window(0)), Id(second[8]));
    SaveScreen(*Window(0), QStringLiteral("separate_after_reload"));

    m_window.OnCommand(314);
    Flush();
    EXPECT_EQ(m_window.m_viewMode, VM_SINGLE);
}

// Closing the loaded recordings closes the windows; the program's end keeps their places in the
// settings file.
TEST_F(SeparateWindowsTest, WindowsCloseWithTheRecordingAndTheirPlacesAreKept)
{
    Start();
    LoadOneCameraRecording();
    ASSERT_EQ(m_window.m_loaded, 1);
    m_window.OnCommand(314);
    Settle();
    ASSERT_NE(Window(0), nullptr);
    QTest::mouseClick(m_window.Control(1071), Qt::LeftButton); // 閉じる
    Flush();
    EXPECT_EQ(Window(0), nullptr);
    EXPECT_EQ(m_window.m_loaded, 0);

    Load({0});
    ASSERT_EQ(m_window.m_loaded, 1);
    m_window.OnCommand(314);
    Settle();
    ASSERT_NE(Window(0), nullptr);
    Window(0)->move(260, 180);
    Settle();
    const QPoint place = Window(0)->pos();
    m_window.OnDestroy();
    Flush();
    EXPECT_EQ(Window(0), nullptr);
    QFile settings(ConfigFolder() + QStringLiteral("/qelt.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains(QStringLiteral("[AWVP] %1, %2, 0, 0").arg(place.x()).arg(place.y()).toLatin1()));
}

// In the layouts that have no camera of their own (the 16-split, the history) the command does
// nothing.
TEST_F(SeparateWindowsTest, TheSplitLayoutOpensNoWindow)
{
    Start();
    LoadOneCameraRecording();
    ASSERT_EQ(m_window.m_loaded, 1);
    m_window.m_viewMode = VM_SPLIT16;
    m_window.OnCommand(314);
    EXPECT_EQ(Window(0), nullptr);
    EXPECT_EQ(m_window.m_viewMode, VM_SPLIT16);
}

// ---- Recordings of stored pictures --------------------------------------------------------------

// The writer's example card of stored JPEG pictures, both cameras of one width, and the buttons
// that choose the layout the windows open from.
struct StoredPictures {
    const char* name;
    int width;
    std::vector<int> steps; // clicked after the load
    uint8_t layout;
};

void PrintTo(const StoredPictures& c, std::ostream* os) { *os << c.name; }

class StoredPictureWindowsTest : public SeparateWindowsTest, public ::testing::WithParamInterface<StoredPictures> {};

// Each window shows its own camera's picture when it opens, after a step and while the recording
// plays, whichever layout it was opened from.
TEST_P(StoredPictureWindowsTest, EachWindowShowsItsCamerasPicture)
{
    const StoredPictures& c = GetParam();
    mw::ExampleCardOptions options;
    options.h264 = false;
    options.width = c.width;
    options.height = c.width * 3 / 4;
    mw::CardDescription d = mw::MakeExampleCardDescription(options);
    for (mw::RecordingSpec& r : d.normalRecordings) {
        r.sound.enabled = false;
        r.segments = 10; // the play goes on while the windows are looked at
    }
    m_path = m_media.Path("card.img").string();
    std::string error;
    ASSERT_TRUE(mw::WriteCard(m_path, d, &m_manifest, &error)) << error;
    Start();
    ASSERT_TRUE(windowtest::LoadIntoWindow(m_window, m_path, RF_BLOCK_NORMAL, &error)) << error;
    ASSERT_TRUE(Activate(m_window));
    for (int id : c.steps)
        Click(id);
    ASSERT_EQ(m_window.m_viewMode, c.layout);
    const std::vector<const mw::CardFrame*> frames[2] = {FramesOf(m_manifest.normal, 0, 0),
                                                         FramesOf(m_manifest.normal, 0, 1)};
    const auto expectShown = [&](const char* when) {
        const uint32_t k = m_window.m_frameIndex;
        for (int camera = 0; camera < 2; ++camera) {
            ASSERT_NE(Window(camera), nullptr);
            ASSERT_LT(k, frames[camera].size());
            EXPECT_EQ(WindowBand(Window(camera)), Id(frames[camera][k]))
                << when << ", camera " << camera + 1 << ", frame " << k;
        }
    };

    m_window.OnCommand(314); // 表示 > 画面表示 > 別ウィンドウで表示
    Settle();
    ASSERT_EQ(m_window.m_viewMode, VM_SEPARATE);
    expectShown("opened");
    SaveScreen(*Window(0), QStringLiteral("separate_stored_%1_camera1").arg(QLatin1String(c.name)));
    SaveScreen(*Window(1), QStringLiteral("separate_stored_%1_camera2").arg(QLatin1String(c.name)));

    Click(4015); // 次コマ
    Settle();
    ASSERT_EQ(m_window.m_frameIndex, 1u);
    expectShown("after a step");
    ASSERT_FALSE(HasFailure()) << "the windows show no picture whose play could be followed";

    const int stepped[2] = {WindowBand(Window(0)), WindowBand(Window(1))};
    Click(4014); // 再生
    EXPECT_TRUE(QTest::qWaitFor([&] { return PlaysOn(Window(0), stepped[0]) && PlaysOn(Window(1), stepped[1]); },
                                kWindowWaitMs));
    Click(4013); // 停止
    Settle();
    ASSERT_EQ(m_window.m_playState, PS_STOPPED);
    expectShown("played");
    m_window.OnCommand(314);
    Flush();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, StoredPictureWindowsTest,
    ::testing::Values(StoredPictures{"inset_320", 320, {}, VM_PIP}, StoredPictures{"single_320", 320, {3000}, VM_MULTI},
                      StoredPictures{"inset_640", 640, {}, VM_PIP}, StoredPictures{"single_640", 640, {3000}, VM_MULTI}),
    [](const ::testing::TestParamInfo<StoredPictures>& info) { return std::string(info.param.name); });

// ---- Recordings in turn with the windows open --------------------------------------------------

// The media a row of the table opens: block-stream cards of our writer with two-camera and
// one-camera recordings (coded as H.264 or stored as JPEG, the JPEG pictures of the same size under
// resolution codes of that size, a smaller and a larger one), one with two 360-degree cameras
// beside a plain one, and a channel-folder card.
enum class TurnsMedium : uint8_t { H264, Jpeg, Fisheye, ChannelFolder };

struct Turns {
    const char* name;
    TurnsMedium medium;
    bool fromSingle; // the windows are opened from 1画面表示, else from the layout the load chose
};

void PrintTo(const Turns& c, std::ostream* os) { *os << c.name; }

// One recording of a block-stream card: its cameras, the resolution codes of camera 1 and camera 2
// and whether its cameras are 360-degree cameras. Each has a frame count of its own, which tells
// which one is shown.
struct TurnsRecording {
    uint8_t cameras;
    uint8_t code, code2;
    bool fisheye;
};

class CameraWindowsAcrossRecordingsTest : public SeparateWindowsTest, public ::testing::WithParamInterface<Turns> {
protected:
    static constexpr uint32_t kFirstFrames = 20; // recording r has kFirstFrames + 2r frames

    // Writes the row's medium, opens it as the open command does and loads every normal recording.
    void OpenAndLoadAll(TurnsMedium medium)
    {
        std::string error;
        if (medium == TurnsMedium::ChannelFolder) {
            mw::ChannelCardSpec plan;
            for (int r = 0; r < 2; ++r) {
                mw::ChannelRecordingSpec rec;
                rec.minute = 10 * r;
                rec.files[0].frameCount = int(kFirstFrames) + 2 * r;
                plan.recordings.push_back(rec);
            }
            const std::filesystem::path root = m_media.Path("channel");
            ASSERT_TRUE(mw::WriteChannelCard(root, plan, &m_channel, &error)) << error;
            m_coded = QSize(320, 240);
            m_window.OpenMediumPath(QString::fromStdString(root.string()));
        } else {
            // Stored pictures of 640 x 480 under the code of their size (0), of a smaller size
            // (320 x 240, 2) and of a larger one (1280 x 960, 8); coded ones of 320 x 240.
            const bool jpeg = medium == TurnsMedium::Jpeg;
            using Recordings = std::vector<TurnsRecording>;
            m_recordings = medium == TurnsMedium::Fisheye ? Recordings{{2, 2, 2, true}, {1, 2, 2, false}}
                           : jpeg                         ? Recordings{{2, 0, 8, false}, {2, 2, 2, false}, {1, 8, 8, false}}
                                                          : Recordings{{2, 2, 2, false}, {2, 2, 2, false}, {1, 2, 2, false}};
            m_coded = jpeg ? QSize(640, 480) : QSize(320, 240);
            mw::CardDescription d = TestCard(!jpeg);
            if (jpeg) {
                mw::EncodedPictureSource::Settings s;
                s.h264 = false;
                s.width = 640;
                s.height = 480;
                s.distinctGops = 3;
                d.pictures = std::make_shared<mw::EncodedPictureSource>(s);
            }
            d.cardBytes = 1ull << 30;
            for (size_t r = 0; r < m_recordings.size(); ++r) {
                mw::RecordingSpec rec = TestRecording(m_recordings[r].cameras, 10 * int(r), m_recordings[r].fisheye);
                rec.framesPerSegment = kFirstFrames + 2 * uint32_t(r);
                rec.resolution = m_recordings[r].code;
                rec.camera1Resolution = m_recordings[r].code2;
                d.normalRecordings.push_back(rec);
            }
            m_path = m_media.Path("card.img").string();
            ASSERT_TRUE(mw::WriteCard(m_path, d, &m_manifest, &error)) << error;
            m_window.OpenMediumPath(QString::fromStdString(m_path));
        }
        ASSERT_EQ(m_window.m_sourceOpen, 1);
        ASSERT_TRUE(m_window.OnCommand(1020)); // the normal recordings
        auto* rows = m_window.ControlAs<QTreeWidget>(1080);
        for (int r = 0; r < rows->topLevelItemCount(); ++r)
            rows->topLevelItem(r)->setCheckState(0, Qt::Checked);
        ASSERT_TRUE(m_window.OnCommand(1070)); // 読み込み
        ASSERT_EQ(m_window.m_loaded, 1);
        ASSERT_TRUE(Activate(m_window));
    }

    int RecordingCount() const
    {
        return m_channel.normal.empty() ? int(m_recordings.size()) : int(m_channel.normal.size());
    }

    // The recording shown now, told by its frame count.
    int Shown() const { return int(m_window.m_dataSet.GetFrameCount() - kFirstFrames) / 2; }

    // Clicks the loaded list's line of recording r (recording r starts at minute 10 r).
    void ShowRecording(int r)
    {
        const auto& lines = m_window.m_loadedEntries;
        for (size_t line = 0; line < lines.size(); ++line)
            if (m_window.m_dataSet.GetItemStartTime(lines[line], m_window.m_recordingFormat) / 60 % 60 == 10 * r) {
                ClickLine(1090, int(line));
                Settle();
                break;
            }
        ASSERT_EQ(Shown(), r);
    }

    // The writer's picture of `camera` at frame k of the shown recording; -1 when it has no such camera.
    int PictureOf(int camera, uint32_t k) const
    {
        const int r = Shown();
        if (!m_channel.normal.empty()) {
            const auto& frames = m_channel.normal[size_t(r)].frames;
            return camera == 0 && k < frames.size() ? frames[k].pictureIndex % 65536 : -1;
        }
        if (camera >= m_recordings[size_t(r)].cameras)
            return -1;
        const auto frames = FramesOf(m_manifest.normal, uint32_t(r), camera);
        return k < frames.size() ? Id(frames[k]) : -1;
    }

    // The shown recording's camera is drawn as a flat picture: not a 360-degree camera, or one
    // shown through the plain picture.
    bool ShownFlat(int camera) const
    {
        const bool fisheye = m_channel.normal.empty() && m_recordings[size_t(Shown())].fisheye;
        return !fisheye || ((camera == 0 ? m_window.m_projModes & 0x0F : m_window.m_projModes >> 4) <= 1);
    }

    // The windows open now, taken as the set every later check requires.
    void KeepOpenWindows()
    {
        for (int camera = 0; camera < 2; ++camera)
            m_opened[camera] = Window(camera) != nullptr;
    }

    // Each window that was open when the windows opened is open still and shows its own camera's
    // picture of the shown frame whole, at the size of its picture area, or, for a camera the
    // recording does not have, the grey of no picture; no other window has opened.
    void ExpectOwnPictures(const std::string& when)
    {
        SCOPED_TRACE(when);
        ASSERT_EQ(m_window.m_viewMode, VM_SEPARATE);
        const uint32_t k = m_window.m_frameIndex;
        for (int camera = 0; camera < 2; ++camera) {
            CAWViewDLG* w = Window(camera);
            if (!m_opened[camera]) {
                EXPECT_EQ(w, nullptr) << "camera " << camera + 1 << "'s window opened, not open before";
                continue;
            }
            if (w == nullptr) {
                ADD_FAILURE() << "camera " << camera + 1 << "'s window has closed";
                continue;
            }
            SCOPED_TRACE(testing::Message() << "camera " << camera + 1 << ", recording " << Shown() << ", frame " << k);
            const QImage grab = w->grab().toImage();
            const QRect area = w->Picture()->geometry();
            const int id = PictureOf(camera, k);
            if (id < 0) {
                EXPECT_EQ(BandIn(grab, area), -1);
                const QImage shown = grab.copy(area).convertToFormat(QImage::Format_RGB32);
                int other = 0;
                for (int y = 0; y < shown.height(); y += 4)
                    for (int x = 0; x < shown.width(); x += 4)
                        other += shown.pixel(x, y) != qRgb(128, 128, 128) ? 1 : 0;
                EXPECT_EQ(other, 0) << "pixels other than the grey of no picture";
                continue;
            }
            if (!ShownFlat(camera)) {
                ExpectProjectedPicture(camera, grab, area, k, when);
                continue;
            }
            EXPECT_EQ(BandIn(grab, area), id);
            // The whole picture scaled to the area: each corner is the test picture's corner.
            const QImage expected = TestPicture(id, m_coded, area.size());
            const QSize corner(area.width() / 4, area.height() / 4);
            for (const QPoint at : {QPoint(0, 0), QPoint(area.width() - corner.width(), 0),
                                    QPoint(0, area.height() - corner.height()),
                                    QPoint(area.width() - corner.width(), area.height() - corner.height())})
                EXPECT_GT(Psnr(grab, QRect(area.topLeft() + at, corner), expected, QRect(at, corner)), kSamePictureDb)
                    << "corner at " << at.x() << ", " << at.y() << " of " << area.width() << " x " << area.height();
        }
    }

    // The writer's picture `id` drawn through a renderer of its own at `shown` in projection p,
    // with the lens circle the camera windows give a picture of the coded size.
    QImage ProjectedTestPicture(uint8_t p, int id, const QSize& shown) const
    {
        QWidget target;
        target.resize(shown);
        CSphereRenderer r;
        if (!r.CreateDevice(&target, m_coded.width(), m_coded.height()))
            return QImage();
        r.SetLensCircle(0.5f, 0.5f, float(m_coded.height()) / float(m_coded.width()), 1.f);
        r.BuildMesh(p);
        r.ApplyCamera(p);
        const QImage picture = TestPicture(id, m_coded, m_coded);
        QImage drawn;
        if (r.Draw(p, picture, picture.width(), picture.height()))
            drawn = r.GetPresentedImage();
        r.Destroy();
        return drawn;
    }

    // A 360-degree camera's window, drawn through its projection, shows that camera's picture of
    // frame k: it is close to the writer's picture of that camera drawn through the same projection
    // by a renderer of the test's own, and far closer to it than to the other camera's picture of
    // the frame drawn so.
    void ExpectProjectedPicture(int camera, const QImage& grab, const QRect& area, uint32_t k, const std::string& when)
    {
        const uint8_t p = camera == 0 ? m_window.m_projModes & 0x0F : m_window.m_projModes >> 4;
        const QImage own = ProjectedTestPicture(p, PictureOf(camera, k), area.size());
        ASSERT_EQ(own.size(), area.size()) << "no reference picture drawn";
        const QRect whole(QPoint(), area.size());
        const double toOwn = Psnr(grab, area, own, whole);
        EXPECT_GT(toOwn, kSamePictureDb) << "projection " << int(p);
        const int otherId = PictureOf(1 - camera, k);
        if (otherId >= 0) {
            const QImage other = ProjectedTestPicture(p, otherId, area.size());
            ASSERT_EQ(other.size(), area.size());
            const double toOther = Psnr(grab, area, other, whole);
            EXPECT_GT(toOwn - toOther, kOwnCameraMarginDb)
                << "projection " << int(p) << ": " << toOwn << " dB to its own camera's picture, " << toOther
                << " dB to the other's";
        }
        if (when == "opened")
            own.save(QStringLiteral(DIDO_SCREENS_DIR "/separate_turns_projected_reference_camera%1.png").arg(camera + 1));
    }

    // A step and a short play, each followed by the check.
    void StepAndPlay(const std::string& when)
    {
        Click(4015); // 次コマ
        Settle();
        ExpectOwnPictures(when + ", after a step");
        const uint32_t from = m_window.m_frameIndex;
        Click(4014); // 再生
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_window.m_frameIndex.load() >= from + 3; }, kWindowWaitMs));
        Click(4013); // 停止
        Settle();
        ASSERT_EQ(m_window.m_playState, PS_STOPPED);
        ExpectOwnPictures(when + ", after a short play");
    }

    // A projected window's picture is this much closer to its own camera's picture than to the
    // other camera's (about 50 dB against 15 dB when it shows its own).
    static constexpr double kOwnCameraMarginDb = 15.0;

    QSize m_coded;
    bool m_opened[2] = {false, false};
    std::vector<TurnsRecording> m_recordings;
    mw::ChannelCardRecord m_channel;
};

// Lines of the loaded recordings clicked in turn with the camera windows open: the windows stay
// open and each shows its own camera, whole, in the new recording, or no picture for a camera the
// recording does not have; a plain camera after a 360-degree one is drawn flat.
TEST_P(CameraWindowsAcrossRecordingsTest, EachWindowKeepsShowingItsOwnCamera)
{
    const Turns& c = GetParam();
    Start();
    ASSERT_NO_FATAL_FAILURE(OpenAndLoadAll(c.medium));
    ASSERT_NO_FATAL_FAILURE(ShowRecording(0));
    if (c.fromSingle)
        Click(3000); // 1画面表示
    m_window.OnCommand(314); // 表示 > 画面表示 > 別ウィンドウで表示
    Settle();
    // A window for each camera of the recording shown: camera 2's only on the block-stream
    // cards, whose first recording has two.
    ASSERT_NE(Window(0), nullptr);
    ASSERT_EQ(Window(1) != nullptr, c.medium != TurnsMedium::ChannelFolder);
    KeepOpenWindows();
    if (c.medium == TurnsMedium::Fisheye) {
        ASSERT_TRUE(m_window.OnCommand(342)); // both cameras as the panorama
        Settle();
    }
    ExpectOwnPictures("opened");

    // Every other recording, then the first again.
    std::vector<int> turns;
    for (int r = 1; r < RecordingCount(); ++r)
        turns.push_back(r);
    turns.push_back(0);
    for (const int r : turns) {
        const std::string when = "recording " + std::to_string(r) + " clicked";
        ASSERT_NO_FATAL_FAILURE(ShowRecording(r));
        Settle();
        ExpectOwnPictures(when);
        for (int camera = 0; camera < 2; ++camera)
            if (Window(camera) != nullptr)
                SaveScreen(*Window(camera), QStringLiteral("separate_turns_%1_recording%2_camera%3")
                                                .arg(QLatin1String(c.name))
                                                .arg(r)
                                                .arg(camera + 1));
        StepAndPlay(when);
    }
    m_window.OnCommand(314);
    Flush();
    EXPECT_EQ(Window(0), nullptr);
    EXPECT_EQ(Window(1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Media, CameraWindowsAcrossRecordingsTest,
    ::testing::Values(Turns{"h264_inset", TurnsMedium::H264, false}, Turns{"h264_single", TurnsMedium::H264, true},
                      Turns{"jpeg_inset", TurnsMedium::Jpeg, false}, Turns{"jpeg_single", TurnsMedium::Jpeg, true},
                      Turns{"fisheye_panorama", TurnsMedium::Fisheye, false},
                      Turns{"channel_folder", TurnsMedium::ChannelFolder, false}),
    [](const ::testing::TestParamInfo<Turns>& info) { return std::string(info.param.name); });

// The aspect a resize keeps, by the edge dragged and the camera's projection.
TEST(SeparateWindowSizing, ResizesKeepTheAspectOfTheProjection)
{
    struct Case {
        SeparateSizingEdge edge;
        QSize proposed;
        uint8_t p;
        QSize expected;
    };
    const Case cases[] = {
        {SeparateSizingEdge::Side, {640, 100}, 1, {640, 360}},        // 1280 x 720 picture
        {SeparateSizingEdge::TopOrBottom, {100, 360}, 1, {640, 360}},
        {SeparateSizingEdge::Side, {640, 100}, 2, {640, 480}},        // renderer projections 4:3
        {SeparateSizingEdge::Side, {640, 100}, 14, {640, 480}},
        {SeparateSizingEdge::TopOrBottom, {10, 480}, 5, {640, 480}},
        {SeparateSizingEdge::Side, {1000, 100}, 7, {1000, 480}},      // the wide picture
        {SeparateSizingEdge::TopOrBottom, {10, 480}, 7, {1000, 480}},
        {SeparateSizingEdge::Side, {485, 100}, 9, {485, 690}},        // the tall family's views
        {SeparateSizingEdge::TopOrBottom, {10, 690}, 15, {485, 690}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitSeparateWindowSize(c.edge, c.proposed, c.p, 1280, 720), c.expected) << int(c.p);
    // A camera without a picture size yet is fitted as 4:3, never divided by zero.
    EXPECT_EQ(FitSeparateWindowSize(SeparateSizingEdge::Side, {640, 1}, 1, 0, 0), QSize(640, 480));
}

} // namespace
