// Playback commands thrown at a playing window in quick succession, the medium closed and the
// window destroyed while the ticks run: nothing may crash, race or leave the transport in a state
// it cannot leave. (A stress test: it also runs alone under the thread sanitizer.)

#include "tests/apart_from_desktop.h"
#include "tests/keep_gl_driver.h"
#include "tests/window/loaded_recording.h"

#include "app/application.h"
#include "app/separate_window.h"
#include "tools/mediawriter/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void Spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 2);
}

class TransportStress : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_media.IsValid());
        m_home = m_media.Path("home").string();
        setenv("HOME", m_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_home + "/config").c_str(), 1);
        // The start-up network check asks a closed port of this machine, never the internet.
        const QString folder = QString::fromStdString(m_home) + QStringLiteral("/config/Kestrion/Lumetra");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile conf(folder + QStringLiteral("/lumetra.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[network]\nprobe_host=127.0.0.1\nprobe_port=9\n[map]\ntile_url=http://127.0.0.1:9/{z}/{x}/{y}.png\n");
        conf.close();
        SetScreenDpiProbe([] { return QSizeF(96, 96); });
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_media.Path("played.raw").c_str(), 1);
        SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
        m_card = m_media.Path("card.img").string();
        windowtest::CardOptions options;
        options.segments = 3;
        // Two cameras: camera 2's worker and both cameras' key-frame read-ahead run beside the ticks.
        options.cameras = 2;
        std::string error;
        mw::CardManifest manifest;
        ASSERT_TRUE(mw::WriteCard(m_card, windowtest::MakeCard(options), &manifest, &error)) << error;
    }

    void Start(CTarnwick_MFCDlg& w)
    {
        ASSERT_TRUE(w.OnInitDialog());
        w.show();
        std::string error;
        ASSERT_TRUE(windowtest::LoadIntoWindow(w, m_card, RF_BLOCK_NORMAL, &error, false)) << error;
    }

    mw::TempDir m_media{"transport-stress"};
    std::string m_home;
    std::string m_card;
};

TEST_F(TransportStress, CommandsInQuickSuccessionKeepTheTransportConsistent)
{
    CTarnwick_MFCDlg w;
    Start(w);
    const uint32_t count = w.m_dataSet.GetFrameCount();
    ASSERT_EQ(count, 90u);
    std::mt19937 random(17);
    const int commands[] = {350, 351, 352, 353, 354, 355, 356};
    for (int round = 0; round < 120; ++round) {
        const int pick = static_cast<int>(random() % 9);
        if (pick < 7) {
            w.OnCommand(commands[pick]);
        } else if (pick == 7) {
            // A seek-bar release somewhere on the bar.
            w.OnSeekBar(static_cast<uintptr_t>(random() % 650), 0);
        } else {
            w.m_graph.m_complete = 1;
            w.SetGraphClickX(static_cast<int>(random() % 384));
            w.OnCommand(5000);
        }
        Spin(static_cast<int>(random() % 25));
        ASSERT_LT(w.m_frameIndex.load(), count) << round;
        if (w.m_playState == PS_STOPPED && w.m_audioState == AS_IDLE) {
            EXPECT_EQ(w.m_playTimerId.load(), 0u) << round;
        }
    }
    // Whatever ran last, the stop command leaves it stopped for good.
    w.OnCommand(356);
    const uint32_t at = w.m_frameIndex;
    Spin(200);
    if (w.m_audioState == AS_IDLE) {
        EXPECT_EQ(w.m_playState, PS_STOPPED);
        EXPECT_EQ(w.m_frameIndex, at);
    }
}

TEST_F(TransportStress, ClosingTheMediumOrTheWindowWhilePlaying)
{
    for (int round = 0; round < 6; ++round) {
        CTarnwick_MFCDlg w;
        Start(w);
        w.m_audioState = AS_IDLE;
        // x2, x1 with sound, x8, reverse x4, x16 and reverse x1: the fast speeds read key frames ahead.
        const std::vector<int> plays[] = {{351}, {350}, {351, 351, 351}, {355, 355}, {351, 351, 351, 351}, {353}};
        if (plays[round].front() >= 353)
            w.m_frameIndex = w.m_dataSet.GetFrameCount() - 1; // reverse play starts from the end
        for (int command : plays[round])
            w.OnCommand(command);
        Spin(30 + 20 * round);
        if (round % 2 == 0) {
            // The medium goes away under the playing window.
            w.HaltPlaybackForClose();
            w.m_dataSet.CloseSource();
            w.m_loaded = 0;
            EXPECT_EQ(w.m_playTimerId.load(), 0u);
            w.OnCommand(350); // nothing loaded: nothing happens
            EXPECT_EQ(w.m_playState, PS_STOPPED);
            Spin(20);
        }
        // Otherwise the window goes while the ticks run.
    }
}

// Sound-paced play from the shown frame, or from the start near the end of the recording, as the
// play command starts it (the sound primed first); returns once the sound has moved the picture on
// (the wait only ends a hang).
void PlaySoundPaced(CTarnwick_MFCDlg& w)
{
    if (w.m_frameIndex + 30 >= w.m_dataSet.GetFrameCount())
        w.m_frameIndex = 0;
    const uint32_t from = w.m_frameIndex;
    w.OnCommand(350);
    QElapsedTimer waited;
    waited.start();
    while ((w.m_playState != PS_FORWARD_X1 || w.m_frameIndex < from + 2) && waited.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 2);
}

// A closed camera window is deleted at once, as the event loop would delete it between two ticks.
void CloseCameraWindow(CTarnwick_MFCDlg& w, int camera)
{
    if (w.m_separateWnd[camera] != nullptr)
        w.m_separateWnd[camera]->OnCancel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Camera windows closed by the user while the sound paces the ticks, which ask what the windows
// show on every frame: one of the two, and at times the last one too, then both opened again.
TEST_F(TransportStress, CameraWindowsClosedAndReopenedWhileSoundPacedPlayTicks)
{
    CTarnwick_MFCDlg w;
    Start(w);
    ASSERT_NE(w.m_dataSet.HasAudio(), 0);
    ASSERT_TRUE(w.m_audio.IsOpen());
    std::mt19937 random(29);
    const uint32_t repaintsBefore = w.TickRepaints();
    for (int round = 0; round < 24; ++round) {
        ASSERT_TRUE(w.OnCommand(314));
        ASSERT_EQ(w.m_viewMode, VM_SEPARATE) << round;
        ASSERT_NE(w.m_separateWnd[0], nullptr) << round;
        ASSERT_NE(w.m_separateWnd[1], nullptr) << round;
        PlaySoundPaced(w);
        ASSERT_EQ(w.m_playState, PS_FORWARD_X1) << round;
        Spin(static_cast<int>(random() % 40));
        const int first = static_cast<int>(random() % 2);
        CloseCameraWindow(w, first);
        Spin(10 + static_cast<int>(random() % 40));
        if (round % 3 == 0)
            CloseCameraWindow(w, 1 - first); // the last one, by its own close box
        else
            w.OnCommand(314); // the command closes the one left
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(w.m_separateWnd[0], nullptr) << round;
        ASSERT_EQ(w.m_separateWnd[1], nullptr) << round;
        ASSERT_NE(w.m_viewMode, VM_SEPARATE) << round;
    }
    // The ticks did run beside the windows.
    EXPECT_GT(w.TickRepaints(), repaintsBefore);
}

// The main window closed while its camera windows play: it closes them while the ticks run.
TEST_F(TransportStress, ClosingTheWindowWhileItsCameraWindowsPlay)
{
    std::mt19937 random(31);
    for (int round = 0; round < 8; ++round) {
        CTarnwick_MFCDlg w;
        Start(w);
        ASSERT_TRUE(w.OnCommand(314));
        ASSERT_NE(w.m_separateWnd[0], nullptr);
        PlaySoundPaced(w);
        ASSERT_EQ(w.m_playState, PS_FORWARD_X1);
        Spin(static_cast<int>(random() % 40));
        // The ticks go on while the user-interface thread is busy elsewhere, as with a close.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 40));
        w.OnDestroy();
        EXPECT_EQ(w.m_playTimerId.load(), 0u);
    }
}

} // namespace

// Qt and GLib are not built with the thread sanitizer: the locks of Qt's event queue, of its
// image thread pool and of its X platform plugin's event reader are invisible to it, so every
// hand-over through them would read as a race.
// What those libraries allocate, copy and free, and what is handed to the UI thread through Qt's
// queue (posted calls, and our messages from the moment PostMessageTo makes them), are left out of
// the check; our own code, the ticks' state and the data set's locks are checked in full.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "race:qobjectdefs_impl.h\n"
           "race:qobjectdefs.h\n"
           "race:PostMessageTo\n"
           // A posted message read by its receiver: the poster wrote it before Qt's queue handed it
           // over. (Matched on the reader's side too: the poster's stack of a thread that went on
           // working long after it posted, as a list or load job does, may be lost.)
           "race:CMessageEvent\n"
           "race:qcoreevent.h\n"
           "race:libQt6XcbQpa.so.6\n";
}

// Stop at the first report (as the test script asks too); keep each thread's history long enough
// that both stacks of a report can be told.
extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1:history_size=7";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    RunApartFromTheDesktop();
    setenv("TZ", "Asia/Tokyo", 1);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    SetApplicationNames();
    const int result = RUN_ALL_TESTS();
    KeepOpenGlDriverLoaded();
    return result;
}
