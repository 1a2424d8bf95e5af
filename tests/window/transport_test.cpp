// Playing a loaded recording as a user does: the play buttons, the step keys, fast forward and
// rewind through their speeds, the seek bar under the mouse, a click on the sensor graph, and the
// sound played through SDL's disk driver (or no sound device at all). Checks are the frame the
// window reached, the state and label it shows, and the frame number in the shown picture.

#include "tests/window/loaded_recording.h"
#include "tests/window/window_fixture.h"

#include "app/separate_window.h"
#include "app/skin_controls.h"
#include "tools/mediawriter/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QTest>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

using windowtest::CardOptions;

class TransportTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_media.IsValid());
        m_soundFile = m_media.Path("played.raw").string();
        // No sound card here: the disk driver stands in, unless a test takes the device away.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_soundFile.c_str(), 1);
        SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
    }

    void TearDown() override
    {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        WindowTest::TearDown();
    }

    // Writes the card and loads its first normal recording (or its log) into a shown window.
    void Load(CTarnwick_MFCDlg& window, const CardOptions& options, uint8_t format = RF_BLOCK_NORMAL)
    {
        const std::string path = m_media.Path("card.img").string();
        std::string error;
        ASSERT_TRUE(mw::WriteCard(path, windowtest::MakeCard(options), &m_manifest, &error)) << error;
        ASSERT_TRUE(window.OnInitDialog());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, WindowTest::kWindowWaitMs));
        std::string loadError;
        ASSERT_TRUE(windowtest::LoadIntoWindow(window, path, format, &loadError)) << loadError;
        // The step keys are the window's shortcuts: they need it active (the open's progress
        // dialog had it for a while).
        ASSERT_TRUE(WindowTest::Activate(window));
    }

    // Runs the event loop until `done` or `ms` have passed.
    template <typename F>
    static bool WaitFor(F done, int ms = kWindowWaitMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(5);
        return done();
    }

    // The test picture the writer stored for frame i of camera 0 (pictures repeat after a while).
    int PictureOf(uint32_t i) const
    {
        uint32_t k = 0;
        for (const mw::CardFrame& f : m_manifest.normal.frames)
            if (f.camera == 0 && k++ == i)
                return f.pictureId;
        return -2;
    }

    static QString Label(const CTarnwick_MFCDlg& w) { return w.ControlAs<QLabel>(1031)->text(); }

    static void Click(CTarnwick_MFCDlg& w, int id) { QTest::mouseClick(w.Control(id), Qt::LeftButton); }

    mw::TempDir m_media{"transport"};
    std::string m_soundFile;
    mw::CardManifest m_manifest;
};

// The step keys and Ctrl+A belong to the window while a threshold edit of the history search has
// the focus: they run their commands, and the edit's caret and selection stay as they were.
TEST_F(TransportTest, AcceleratorsRunTheirCommandsFromAThresholdEdit)
{
    CTarnwick_MFCDlg window;
    CardOptions options;
    options.sound = false;
    options.logRecords = 30;
    Load(window, options, RF_BLOCK_LOG);
    ASSERT_EQ(window.m_viewMode, 3); // the history layout, with its search panel
    auto* edit = window.ControlAs<QLineEdit>(6510);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isVisible());
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), edit);
    edit->setCursorPosition(2);
    std::vector<int> ran;
    window.m_commandTrace = [&ran](int id) { ran.push_back(id); };
    const uint32_t start = window.m_frameIndex;

    ASSERT_TRUE(PressKey(edit, Qt::Key_Right));
    EXPECT_EQ(window.m_frameIndex, start + 1);
    ASSERT_TRUE(PressKey(edit, Qt::Key_Left));
    EXPECT_EQ(window.m_frameIndex, start);
    ASSERT_TRUE(PressKey(edit, Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(ran, (std::vector<int>{352, 354, 1110}));
    EXPECT_EQ(edit->cursorPosition(), 2);
    EXPECT_FALSE(edit->hasSelectedText());
    EXPECT_EQ(edit->text(), QStringLiteral("0.00"));
}

TEST_F(TransportTest, WithoutASoundDevicePlayPausesStepsAndReachesTheEnd)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{});
    const uint32_t count = w.m_dataSet.GetFrameCount();
    ASSERT_EQ(count, 60u);
    EXPECT_FALSE(w.m_audio.IsOpen()); // silent playback from here on
    EXPECT_EQ(windowtest::ShownFrameMark(w.m_dataSet), PictureOf(0));

    // Play: x1 at once, with no sound to wait for.
    Click(w, 4014);
    EXPECT_EQ(w.m_playState, PS_FORWARD_X1);
    EXPECT_EQ(Label(w), QStringLiteral("x1"));
    ASSERT_TRUE(WaitFor([&] { return w.m_frameIndex >= 5; }));
    // A second press while x1 plays: half speed.
    Click(w, 4014);
    EXPECT_EQ(w.m_playState, PS_FORWARD_HALF);
    EXPECT_EQ(Label(w), QStringLiteral("x0.5"));
    // Pause: the frame stays where it is and the picture is that frame's.
    Click(w, 4013);
    EXPECT_EQ(w.m_playState, PS_STOPPED);
    EXPECT_EQ(Label(w), QString());
    const uint32_t paused = w.m_frameIndex;
    QTest::qWait(300);
    EXPECT_EQ(w.m_frameIndex, paused);
    EXPECT_EQ(windowtest::ShownFrameMark(w.m_dataSet), PictureOf(paused));
    // And the pane on screen shows it.
    w.repaint();
    const QRect pane = w.Control(1010)->geometry();
    QImage shot = w.grab(pane).toImage().convertToFormat(QImage::Format_RGB888);
    SaveScreen(w, QStringLiteral("transport_paused"));
    EXPECT_EQ(mw::ReadFrameMark(shot.constBits(), int(shot.bytesPerLine()), shot.width(), shot.height(), 3),
              PictureOf(paused))
        << pane.x() << "," << pane.y() << " " << pane.width() << "x" << pane.height();

    // Steps with the arrow keys.
    ASSERT_TRUE(PressKey(&w, Qt::Key_Right));
    EXPECT_EQ(w.m_frameIndex, paused + 1);
    EXPECT_EQ(windowtest::ShownFrameMark(w.m_dataSet), PictureOf(paused + 1));
    ASSERT_TRUE(PressKey(&w, Qt::Key_Left));
    ASSERT_TRUE(PressKey(&w, Qt::Key_Left));
    EXPECT_EQ(w.m_frameIndex, paused - 1);
    EXPECT_EQ(windowtest::ShownFrameMark(w.m_dataSet), PictureOf(paused - 1));
    Click(w, 4015);
    EXPECT_EQ(w.m_frameIndex, paused);
    EXPECT_EQ(windowtest::ShownFrameMark(w.m_dataSet), PictureOf(paused));

    // Play to the end: stopped on the last frame, label cleared, focus on the pause button.
    Click(w, 4014);
    ASSERT_TRUE(WaitFor([&] { return w.m_playState == PS_STOPPED; }));
    EXPECT_EQ(w.m_frameIndex, count - 1);
    // The focus goes to the pause button (the window's focus child, whether or not the desktop has
    // made the window active by then).
    ASSERT_TRUE(WaitFor([&] { return Label(w).isEmpty() && w.focusWidget() == w.Control(4013); }));
    EXPECT_EQ(windowtest::ShownFrameMark(w.m_dataSet), PictureOf(count - 1));
    SaveScreen(w, QStringLiteral("transport_end"));

    // At the end nothing moves on: play, step forward and fast forward leave the last frame.
    Click(w, 4014);
    EXPECT_EQ(w.m_playState, PS_STOPPED);
    ASSERT_TRUE(PressKey(&w, Qt::Key_Right));
    Click(w, 4016);
    EXPECT_EQ(w.m_frameIndex, count - 1);
    EXPECT_EQ(w.m_playState, PS_STOPPED);
}

// The paint regions a widget receives.
class PaintRegions : public QObject {
public:
    explicit PaintRegions(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// A tick repaints what the frame changes (the picture pane and its neighbours), never the whole
// window with its unchanged skin, lists and buttons; the pane shows the frames as they come.
TEST_F(TransportTest, PlayingRepaintsThePictureNotTheWholeWindow)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{4, 30});
    QWidget* pane = w.Control(1010);
    ASSERT_TRUE(WaitFor([&] { return !w.m_videoArea.PaneImage().isNull(); }));
    // The paints of the load are over once its loaders have ended, the series they sent (each
    // repaints the window) are taken in, and what that left to paint is painted.
    ASSERT_TRUE(WaitFor([&] { return !w.m_dataSet.m_player.IsLoaderRunning(); }));
    QCoreApplication::sendPostedEvents();
    w.repaint();
    PaintRegions window(&w);
    PaintRegions picture(pane);

    Click(w, 4014);
    ASSERT_EQ(w.m_playState, PS_FORWARD_X1);
    ASSERT_TRUE(WaitFor([&] { return w.m_frameIndex >= 30; }));
    const std::vector<QRegion> whilePlaying = window.regions;
    const size_t panePaints = picture.regions.size();
    Click(w, 4013);
    EXPECT_GE(panePaints, 10u);
    // What the window paints itself while playing lies under see-through controls that changed
    // (the seek bar's strip), never the whole window under every control.
    for (const QRegion& r : whilePlaying) {
        const QRect b = r.boundingRect();
        EXPECT_LT(b.width() * b.height(), w.width() * w.height() / 4)
            << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
    }
    // The paused frame is the one composed in the pane.
    auto paneMark = [&] {
        const QImage shown = w.m_videoArea.PaneImage().convertToFormat(QImage::Format_RGB888);
        return mw::ReadFrameMark(shown.constBits(), int(shown.bytesPerLine()), shown.width(), shown.height(), 3);
    };
    EXPECT_TRUE(WaitFor([&] { return paneMark() == PictureOf(w.m_frameIndex); }));
}

TEST_F(TransportTest, FastForwardAndRewindRunThroughTheirSpeedsToEitherEnd)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{4, 30}); // 120 frames
    const uint32_t count = w.m_dataSet.GetFrameCount();
    ASSERT_EQ(count, 120u);

    // Each press of >> takes the next speed; after x16 it starts again at x2.
    const std::pair<uint8_t, const char*> forward[] = {{PS_FORWARD_X2, "x2"}, {PS_FORWARD_X4, "x4"},
                                                      {PS_FORWARD_X8, "x8"}, {PS_FORWARD_X16, "x16"},
                                                      {PS_FORWARD_X2, "x2"}};
    for (const auto& [state, label] : forward) {
        Click(w, 4016);
        EXPECT_EQ(w.m_playState, state);
        EXPECT_EQ(Label(w), QString::fromLatin1(label));
    }
    Click(w, 4016);
    Click(w, 4016);
    Click(w, 4016);
    ASSERT_EQ(w.m_playState, PS_FORWARD_X16);
    ASSERT_TRUE(WaitFor([&] { return w.m_playState == PS_STOPPED; }));
    EXPECT_EQ(w.m_frameIndex, count - 1);
    // The last frame is shown exactly after a pause.
    Click(w, 4013);
    EXPECT_EQ(windowtest::ShownFrameMark(w.m_dataSet), PictureOf(count - 1));

    const std::pair<uint8_t, const char*> rewind[] = {{PS_REVERSE_X2, "x2"}, {PS_REVERSE_X4, "x4"},
                                                     {PS_REVERSE_X8, "x8"}, {PS_REVERSE_X16, "x16"},
                                                     {PS_REVERSE_X2, "x2"}};
    for (const auto& [state, label] : rewind) {
        Click(w, 4010);
        EXPECT_EQ(w.m_playState, state);
        EXPECT_EQ(Label(w), QString::fromLatin1(label));
    }
    ASSERT_TRUE(WaitFor([&] { return w.m_playState == PS_STOPPED; }));
    EXPECT_EQ(w.m_frameIndex, 0u);
    EXPECT_EQ(Label(w), QString());
    // At frame 0 rewind and reverse play do nothing.
    Click(w, 4010);
    EXPECT_EQ(w.m_playState, PS_STOPPED);
    Click(w, 4012);
    EXPECT_EQ(w.m_playState, PS_STOPPED);

    // Reverse play from the middle: x1, a second press x0.5, pause keeps the frame exact.
    w.m_frameIndex = 40;
    Click(w, 4012);
    EXPECT_EQ(w.m_playState, PS_REVERSE_X1);
    EXPECT_EQ(Label(w), QStringLiteral("x1"));
    ASSERT_TRUE(WaitFor([&] { return w.m_frameIndex <= 37; }));
    Click(w, 4012);
    EXPECT_EQ(w.m_playState, PS_REVERSE_HALF);
    Click(w, 4013);
    const uint32_t paused = w.m_frameIndex;
    EXPECT_LT(paused, 40u);
    ASSERT_TRUE(PressKey(&w, Qt::Key_Left));
    EXPECT_EQ(windowtest::ShownFrameMark(w.m_dataSet), PictureOf(paused - 1));
}

TEST_F(TransportTest, SeekBarAndSensorGraphMoveToTheFrameUnderTheMouse)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{});
    const uint32_t count = w.m_dataSet.GetFrameCount();
    auto* bar = w.ControlAs<CPSliderCtrl>(1040);
    ASSERT_TRUE(bar->isVisible());

    // Playing, then a press on the bar: paused where it was.
    Click(w, 4014);
    ASSERT_TRUE(WaitFor([&] { return w.m_frameIndex >= 2; }));
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(200, 7));
    ASSERT_TRUE(WaitFor([&] { return w.m_playState == PS_STOPPED; }));
    const uint32_t before = w.m_frameIndex;
    QTest::qWait(200);
    EXPECT_EQ(w.m_frameIndex, before);
    // The release seeks to its place on the bar.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(325, 7));
    const uint32_t expected = CPSliderCtrl::FrameFromSeekValue(325, bar->m_scaledTotal, count);
    EXPECT_NEAR(double(expected), count / 2.0, 1.0);
    ASSERT_TRUE(WaitFor([&] { return w.m_frameIndex == expected; }));
    EXPECT_EQ(windowtest::ShownFrameMark(w.m_dataSet), PictureOf(expected));
    // Released at either end: the first and the last frame.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(3, 7));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(3, 7));
    ASSERT_TRUE(WaitFor([&] { return w.m_frameIndex == 0; }));
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->m_barWidth, 7));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->m_barWidth, 7));
    ASSERT_TRUE(WaitFor([&] { return w.m_frameIndex == count - 1; }));
    EXPECT_EQ(windowtest::ShownFrameMark(w.m_dataSet), PictureOf(count - 1));

    // The sensor graph shows the whole short recording: a click at three quarters of its width
    // shows the frame three quarters in.
    QWidget* graph = w.Control(5000);
    ASSERT_TRUE(graph->isVisible());
    const int width = static_cast<int>(w.m_graph.m_sensorGraphWidth);
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(width * 3 / 4, 40));
    EXPECT_NEAR(double(w.m_frameIndex), count * 0.75, 2.0);
    EXPECT_EQ(windowtest::ShownFrameMark(w.m_dataSet), PictureOf(w.m_frameIndex));
    EXPECT_EQ(w.m_playState, PS_STOPPED);
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(0, 40));
    EXPECT_EQ(w.m_frameIndex, 0u);
    // Without the acceleration graph the click does nothing.
    w.m_deviceFlags &= ~1u;
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(width / 2, 40));
    EXPECT_EQ(w.m_frameIndex, 0u);
}

TEST_F(TransportTest, SoundStartsWithThePicturesAndIsPlayedForTheFramesShown)
{
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{});
    const uint32_t count = w.m_dataSet.GetFrameCount();
    ASSERT_TRUE(w.m_audio.IsOpen());
    ASSERT_EQ(w.m_audioState, AS_OPENED);

    // The first press only starts the muted pre-roll; a second press meanwhile changes nothing.
    Click(w, 4014);
    EXPECT_EQ(w.m_audioState, AS_STARTING);
    EXPECT_EQ(w.m_playState, PS_STOPPED);
    Click(w, 4014);
    EXPECT_EQ(w.m_audioState, AS_STARTING);
    // The primed message starts pictures and sound together at x1.
    ASSERT_TRUE(WaitFor([&] { return w.m_playState == PS_FORWARD_X1; }));
    EXPECT_EQ(w.m_audioState, AS_IDLE);
    EXPECT_TRUE(w.m_audio.IsAudible());
    EXPECT_EQ(Label(w), QStringLiteral("x1"));
    // Pictures follow the sound being played, never ahead of it (the sound fed to the buffer runs
    // a pre-roll further ahead).
    ASSERT_TRUE(WaitFor([&] { return w.m_frameIndex >= 10; }));
    for (int i = 0; i < 20 && w.m_playState == PS_FORWARD_X1; ++i) {
        const uint32_t shown = w.m_frameIndex;
        EXPECT_LE(shown, w.m_audio.GetPlayingFrame());
        EXPECT_LT(shown, w.m_audio.GetAudioFrame());
        QTest::qWait(20);
    }
    ASSERT_TRUE(WaitFor([&] { return w.m_playState == PS_STOPPED; }));
    EXPECT_EQ(w.m_frameIndex, count - 1);
    EXPECT_FALSE(w.m_audio.IsAudible());
    w.m_audio.StopAndClose();

    // What reached the device: a tone for about the frames played, silence around it.
    std::ifstream in(m_soundFile, std::ios::binary);
    const std::vector<uint8_t> played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto first = std::find_if(played.begin(), played.end(), [](uint8_t b) { return b != 0x80; });
    const auto last = std::find_if(played.rbegin(), played.rend(), [](uint8_t b) { return b != 0x80; });
    ASSERT_NE(first, played.end());
    const double tone = double(played.rend() - last) - double(first - played.begin());
    const double bytesPerFrame = 8000.0 / w.m_dataSet.GetFrameRate();
    // The sound of every frame shown was heard, and it stopped with the last picture.
    EXPECT_GE(tone, (count - 3) * bytesPerFrame);
    EXPECT_LE(tone, (count + 1) * bytesPerFrame);
}

TEST_F(TransportTest, PlayFromAnotherSpeedRestartsTheSoundAtTheShownFrame)
{
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{4, 30});
    ASSERT_TRUE(w.m_audio.IsOpen());
    w.m_audioState = AS_IDLE;
    Click(w, 4016); // x2, silent
    ASSERT_TRUE(WaitFor([&] { return w.m_frameIndex >= 10; }));
    EXPECT_FALSE(w.m_audio.IsAudible());
    // Play: the sound is restarted at this frame; x1 with sound follows its primed message.
    Click(w, 4014);
    EXPECT_EQ(w.m_playState, PS_STOPPED);
    EXPECT_EQ(w.m_audioState, AS_STARTING);
    const uint32_t at = w.m_frameIndex;
    ASSERT_TRUE(WaitFor([&] { return w.m_playState == PS_FORWARD_X1; }));
    EXPECT_TRUE(w.m_audio.IsAudible());
    EXPECT_GE(w.m_audio.GetAudioFrame(), at);
    Click(w, 4013);
    EXPECT_FALSE(w.m_audio.IsAudible());
}

// The window of a single-picture recording shows the picture each frame stores. Played with sound
// while the pictures are behind it, every tick still brings that frame's picture (a catch-up
// decode would leave the window on an old one), and a step reads the next one.
TEST_F(TransportTest, TheSinglePicturesWindowShowsEveryFramePlayedAndStepped)
{
    CTarnwick_MFCDlg w;
    CardOptions options;
    options.h264 = false;
    Load(w, options);
    ASSERT_TRUE(w.m_audio.IsOpen());
    ASSERT_EQ(w.m_viewMode, VM_SINGLE);
    w.OnCommand(314); // 別ウィンドウで表示
    QCoreApplication::processEvents();
    CAWViewDLG* window = w.m_separateWnd[0];
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(w.m_viewMode, VM_SEPARATE);
    ASSERT_EQ(window->GetSavedViewMode(), VM_SINGLE);
    auto shownInWindow = [&] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QImage grab = window->grab(window->Picture()->geometry()).toImage().convertToFormat(QImage::Format_RGB888);
        return mw::ReadFrameMark(grab.constBits(), int(grab.bytesPerLine()), grab.width(), grab.height(), 3);
    };

    // The sound stands well ahead of the pictures (primed messages that came in after commands).
    w.m_syncFrameIndex = 50;
    Click(w, 4014);
    ASSERT_TRUE(WaitFor([&] { return w.m_playState == PS_FORWARD_X1 && w.m_frameIndex >= 6; }));
    const uint32_t soundAt = w.m_syncFrameIndex;
    Click(w, 4013);
    ASSERT_EQ(w.m_playState, PS_STOPPED);
    const uint32_t paused = w.m_frameIndex;
    ASSERT_LT(paused + 3, soundAt); // still behind the sound when it stopped
    EXPECT_EQ(shownInWindow(), PictureOf(paused));
    SaveScreen(*window, QStringLiteral("separate_single_after_play"));

    ASSERT_TRUE(PressKey(&w, Qt::Key_Right));
    ASSERT_EQ(w.m_frameIndex, paused + 1);
    EXPECT_EQ(shownInWindow(), PictureOf(paused + 1));
    w.OnCommand(314);
}

// The pause of the picture commands also holds when playback has already stopped: the sound,
// stopped with the end of the play, runs on muted from the shown frame, so that the next play
// starts primed. Some commands synchronise the sound to the shown frame, others leave that frame.
TEST_F(TransportTest, PictureCommandsAfterThePlayEndedKeepTheSoundRunningMuted)
{
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{1, 30});
    const uint32_t last = w.m_dataSet.GetFrameCount() - 1;
    ASSERT_TRUE(w.m_audio.IsOpen());
    struct Case {
        int command;
        bool syncsToShownFrame;
    };
    for (const Case c : {Case{504, true}, Case{508, false}}) { // 回転, 拡大
        // The last frames played with sound: the play ends with the sound stopped.
        w.m_frameIndex = last - 5;
        Click(w, 4014);
        ASSERT_TRUE(WaitFor([&] { return w.m_frameIndex == last && w.m_playState == PS_STOPPED; })) << c.command;
        ASSERT_FALSE(w.m_audio.IsPlaying());
        const uint32_t syncBefore = w.m_syncFrameIndex;
        ASSERT_NE(syncBefore, last);

        w.OnCommand(c.command);
        EXPECT_TRUE(w.m_audio.IsPlaying()) << c.command;
        EXPECT_FALSE(w.m_audio.IsAudible()) << c.command;
        EXPECT_EQ(w.m_syncFrameIndex, c.syncsToShownFrame ? last : syncBefore) << c.command;
        EXPECT_EQ(w.m_playState, PS_STOPPED);
        EXPECT_EQ(w.m_frameIndex, last);
        w.OnCommand(501); // 標準に戻す
        ASSERT_TRUE(WaitFor([&] { return w.m_audio.IsPrimed(); })) << c.command;
    }
}

} // namespace
