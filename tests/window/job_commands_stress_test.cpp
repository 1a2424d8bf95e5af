// Commands that reach the window while one of its jobs' dialogs runs. A menu's command comes
// through the event queue, as do the seek bar's messages and a camera window's menu: when the
// window is busy, a click handled before them can start a job (a reload, a load, a search), whose
// modal dialog then delivers them. The window owns that dialog and takes no command until it has
// ended: nothing may play, step, seek, change the view or start a second job inside it, and the
// window works as before once it has ended. (A stress test: it also runs alone under the thread
// sanitizer, where a play started inside the job ticks beside the window's set-up of the new
// recording.)

#include "tests/window/loaded_recording.h"
#include "tests/window/recording_window_fixture.h"

#include "app/progress_dialog.h"
#include "app/separate_window.h"
#include "app/skin_controls.h"
#include "platform/messages.h"
#include "videoarea/menu_table.h"

#include <QCheckBox>
#include <QMenu>
#include <QTreeWidget>

#include <ostream>
#include <sstream>

namespace {

// The window's state a command changes: what is told at the start and at the end of a job.
std::string Describe(const CTarnwick_MFCDlg& w)
{
    std::ostringstream s;
    s << "play " << int(w.m_playState) << ", timer " << w.m_playTimerId.load() << ", frame " << w.m_frameIndex.load()
      << ", volume " << w.m_volume << ", view " << int(w.m_viewMode) << ", camera " << int(w.m_mainCameraSel) << ", projections "
      << int(w.m_projModes) << ", source " << int(w.m_sourceOpen) << ", loaded " << int(w.m_loaded)
      << ", camera windows " << (w.m_separateWnd[0] != nullptr) << (w.m_separateWnd[1] != nullptr);
    return s.str();
}

// Follows the jobs' dialogs of the window: its state when one opens and when it ends, the jobs
// opened inside another, other modal dialogs opened inside one (cancelled, so that nothing waits
// for an answer), and what reached the window while one ran: command ids, kKnobMessage for a
// message of the seek bar or the volume slider, kCameraWindowCall for a queued call of a camera
// window (its menu).
class JobWatch : public QObject {
public:
    static constexpr int kKnobMessage = -1;
    static constexpr int kCameraWindowCall = -2;

    explicit JobWatch(CTarnwick_MFCDlg& window) : m_window(window)
    {
        qApp->installEventFilter(this);
        m_window.m_commandTrace = [this](int id) {
            if (m_window.JobRunning())
                m_arrived.push_back(id);
        };
    }
    ~JobWatch() override
    {
        m_window.m_commandTrace = nullptr;
        qApp->removeEventFilter(this);
    }

    int m_jobs = 0;
    int m_nested = 0;
    std::vector<std::string> m_dialogsInJob;
    std::vector<int> m_arrived;
    std::string m_atStart, m_atEnd;
    bool m_volumeKnobApart = false; // when the last job ended, the knob showed another volume

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Hide) && !event->spontaneous()) {
            if (dynamic_cast<CComProgDLG*>(watched) != nullptr) {
                if (type == QEvent::Show) {
                    ++m_jobs;
                    if (m_open++ > 0)
                        ++m_nested;
                    else
                        m_atStart = Describe(m_window);
                } else if (--m_open == 0) {
                    m_atEnd = Describe(m_window);
                    m_volumeKnobApart = m_window.ControlAs<CVolumeSlider>(1050)->KnobX() != m_window.m_volume - 8;
                }
            } else if (auto* dialog = qobject_cast<QDialog*>(watched);
                       dialog != nullptr && type == QEvent::Show && m_open > 0 && dialog->isModal()) {
                m_dialogsInJob.push_back(dialog->metaObject()->className());
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
            }
        }
        if (m_open > 0) {
            if (watched == &m_window &&
                (type == static_cast<QEvent::Type>(UM_SEEKBAR) || type == static_cast<QEvent::Type>(UM_VOLUME)))
                m_arrived.push_back(kKnobMessage);
            else if (type == QEvent::MetaCall && dynamic_cast<CAWViewDLG*>(watched) != nullptr)
                m_arrived.push_back(kCameraWindowCall);
        }
        return false;
    }

private:
    CTarnwick_MFCDlg& m_window;
    int m_open = 0;
};

// The job the click starts, and how the command was queued before it.
enum class Job : uint8_t { ListRead, Load, Reload, Search };
enum class Queued : uint8_t { MenuBar, CameraWindowMenu, SeekBar, VolumeSlider };

struct QueuedCommand {
    const char* name;
    Job job;
    Queued how;
    int menuButton; // the menu-bar button of a menu-bar command
    int command;
    bool cameraWindows;
};

void PrintTo(const QueuedCommand& c, std::ostream* os) { *os << c.name; }

class JobCommandsTest : public RecordingWindowTest, public ::testing::WithParamInterface<QueuedCommand> {
protected:
    // A card of two recordings of two cameras, the second 5 minutes after the first; with a log
    // session for the search, with sound for the volume.
    void WriteCard(bool log, bool sound)
    {
        av_log_set_level(AV_LOG_ERROR);
        windowtest::CardOptions options;
        options.cameras = 2;
        options.sound = sound;
        options.logRecords = log ? 48 : 0;
        mw::CardDescription d = windowtest::MakeCard(options);
        d.normalRecordings.push_back(d.normalRecordings.front());
        d.normalRecordings.back().start.minute = 5;
        m_path = m_media.Path("card.img").string();
        std::string error;
        ASSERT_TRUE(mw::WriteCard(m_path, d, &m_manifest, &error)) << error;
    }

    // The card opened by the open path and both normal recordings ticked.
    void OpenAndTick()
    {
        m_window.OpenMediumPath(QString::fromStdString(m_path));
        ASSERT_EQ(m_window.m_sourceOpen, 1);
        auto* rows = m_window.ControlAs<QTreeWidget>(1080);
        ASSERT_EQ(rows->topLevelItemCount(), 2);
        for (int r = 0; r < 2; ++r)
            rows->topLevelItem(r)->setCheckState(0, Qt::Checked);
    }

    // Chooses the command from the menu of a menu-bar button, as Alt and the item's key do: its
    // call is queued until the event loop runs next.
    void ChooseFromMenuBar(int button, int command)
    {
        ASSERT_TRUE(m_window.OnCommand(button));
        QMenu* menu = m_window.m_openMenu;
        ASSERT_NE(menu, nullptr);
        QAction* action = FindMenuCommand(*menu, command);
        ASSERT_NE(action, nullptr) << command;
        ASSERT_TRUE(action->isEnabled()) << command;
        action->trigger();
        menu->hide();
    }

    // Right-clicks camera 1's window and chooses the command from its menu; the menu's own loop
    // ends with the choice, and the call stays queued.
    void ChooseFromCameraWindowMenu(int command)
    {
        CAWViewDLG* window = m_window.m_separateWnd[0];
        ASSERT_NE(window, nullptr);
        bool chosen = false;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr)
                return;
            watch.stop();
            if (QAction* action = FindMenuCommand(*menu, command); action != nullptr && action->isEnabled()) {
                action->trigger();
                chosen = true;
            }
            menu->close();
        });
        watch.start();
        QTest::mouseClick(window, Qt::RightButton, {}, QPoint(100, 100));
        watch.stop();
        ASSERT_TRUE(chosen) << command;
    }

    // A click on a slider, at a fraction of its width: its press and its release post their
    // messages.
    void ClickSlider(int id, double along)
    {
        QWidget* slider = m_window.Control(id);
        ASSERT_TRUE(slider != nullptr && slider->isVisible());
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(int(slider->width() * along), slider->height() / 2));
    }

    void Queue(const QueuedCommand& c)
    {
        switch (c.how) {
        case Queued::MenuBar: ChooseFromMenuBar(c.menuButton, c.command); break;
        case Queued::CameraWindowMenu: ChooseFromCameraWindowMenu(c.command); break;
        case Queued::SeekBar: ClickSlider(1040, 0.5); break;
        case Queued::VolumeSlider: ClickSlider(1050, 0.2); break;
        }
    }

    // Plays a little from the shown frame with the transport buttons and stops.
    void PlaysAndStops()
    {
        const uint32_t from = m_window.m_frameIndex;
        Click(4014); // 再生
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_window.m_frameIndex.load() >= from + 3; }, kWindowWaitMs));
        Click(4013); // 停止
        EXPECT_EQ(m_window.m_playState, PS_STOPPED);
        EXPECT_EQ(m_window.m_playTimerId.load(), 0u);
    }
};

TEST_P(JobCommandsTest, NothingRunsInsideTheJobAndTheWindowWorksAfterIt)
{
    const QueuedCommand& c = GetParam();
    Start();
    ASSERT_NO_FATAL_FAILURE(WriteCard(c.job == Job::Search, c.how == Queued::VolumeSlider));
    int shownAfter = -1;
    switch (c.job) {
    case Job::ListRead: break;
    case Job::Load: ASSERT_NO_FATAL_FAILURE(OpenAndTick()); break;
    case Job::Reload:
        ASSERT_NO_FATAL_FAILURE(OpenAndTick());
        ASSERT_TRUE(m_window.OnCommand(1070)); // 読み込み
        ASSERT_EQ(m_window.m_loadedEntries.size(), 2u);
        if (c.cameraWindows) {
            ASSERT_TRUE(m_window.OnCommand(314)); // 別ウィンドウで表示
            ASSERT_NE(m_window.m_separateWnd[0], nullptr);
            ASSERT_NE(m_window.m_separateWnd[1], nullptr);
        }
        Click(4015); // 次コマ, so that the shown frame is not the one a reload starts from
        ASSERT_EQ(m_window.m_frameIndex, 1u);
        shownAfter = 1 - m_window.m_loadedSel;
        break;
    case Job::Search: {
        std::string error;
        ASSERT_TRUE(windowtest::LoadIntoWindow(m_window, m_path, RF_BLOCK_LOG, &error)) << error;
        for (int id : {6010, 6020, 6300, 6500, 6400})
            m_window.Control(id)->show();
        m_window.ControlAs<QCheckBox>(6300)->setChecked(true); // speed, from 0 km/h
        break;
    }
    }
    ASSERT_TRUE(Activate(m_window));

    JobWatch watch(m_window);
    // The command is chosen and, before the event loop runs again, the click that starts the job.
    ASSERT_NO_FATAL_FAILURE(Queue(c));
    switch (c.job) {
    case Job::ListRead: m_window.OpenMediumPath(QString::fromStdString(m_path)); break; // as a path given at start
    case Job::Load: QTest::mouseClick(m_window.Control(1070), Qt::LeftButton); break;   // 読み込み
    case Job::Reload: ClickListLine(m_window.ControlAs<CDSListCtrl>(1090), shownAfter); break;
    case Job::Search: QTest::mouseClick(m_window.Control(6020), Qt::LeftButton); break; // 検索
    }

    EXPECT_FALSE(watch.m_arrived.empty()) << "the command did not arrive while the job ran";
    EXPECT_EQ(watch.m_jobs, 1);
    EXPECT_EQ(watch.m_nested, 0) << "a job started inside the job";
    EXPECT_TRUE(watch.m_dialogsInJob.empty()) << watch.m_dialogsInJob.front();
    EXPECT_EQ(watch.m_atEnd, watch.m_atStart) << "the window's state changed while the job ran";
    EXPECT_FALSE(watch.m_volumeKnobApart);
    EXPECT_TRUE(m_prompts.empty()) << m_prompts.front().m_text.toStdString();

    // The window after the job: as the job left it, and it works.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window.m_playState, PS_STOPPED);
    EXPECT_EQ(m_window.m_playTimerId.load(), 0u);
    switch (c.job) {
    case Job::ListRead:
        ASSERT_EQ(m_window.m_sourceOpen, 1);
        ASSERT_EQ(m_window.m_loaded, 0);
        ASSERT_EQ(m_window.ControlAs<QTreeWidget>(1080)->topLevelItemCount(), 2);
        break;
    case Job::Load:
        ASSERT_EQ(m_window.m_loaded, 1);
        ASSERT_EQ(m_window.m_loadedEntries.size(), 2u);
        break;
    case Job::Reload:
        ASSERT_EQ(m_window.m_loaded, 1);
        EXPECT_EQ(m_window.m_loadedSel, shownAfter);
        EXPECT_EQ(m_window.m_frameIndex, 0u);
        if (c.cameraWindows) {
            EXPECT_EQ(m_window.m_viewMode, VM_SEPARATE);
            EXPECT_NE(m_window.m_separateWnd[0], nullptr);
            EXPECT_NE(m_window.m_separateWnd[1], nullptr);
        }
        break;
    case Job::Search: EXPECT_GT(m_window.ControlAs<QTreeWidget>(6010)->topLevelItemCount(), 0); break;
    }
    SaveScreen(m_window, QStringLiteral("job_commands_%1").arg(QLatin1String(c.name)));
    if (m_window.m_loaded != 1)
        Load({0});
    ASSERT_EQ(m_window.m_loaded, 1);
    PlaysAndStops();
    EXPECT_TRUE(m_prompts.empty()) << m_prompts.front().m_text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, JobCommandsTest,
    ::testing::Values(
        // 再生, 次コマ, the seek bar, the volume, 1画面表示 and 開く before another loaded line is
        // clicked.
        QueuedCommand{"reload_play", Job::Reload, Queued::MenuBar, 7002, 350, false},
        QueuedCommand{"reload_play_camera_windows", Job::Reload, Queued::MenuBar, 7002, 350, true},
        QueuedCommand{"reload_camera_window_play", Job::Reload, Queued::CameraWindowMenu, 0, 570, true},
        QueuedCommand{"reload_step", Job::Reload, Queued::MenuBar, 7002, 352, false},
        QueuedCommand{"reload_seek", Job::Reload, Queued::SeekBar, 0, 0, false},
        QueuedCommand{"reload_volume", Job::Reload, Queued::VolumeSlider, 0, 0, false},
        QueuedCommand{"reload_single_view", Job::Reload, Queued::MenuBar, 7001, 310, false},
        QueuedCommand{"reload_open", Job::Reload, Queued::MenuBar, 7000, 300, false},
        // ファイル > 読み込み > 常時録画 before a click on the 読み込み button.
        QueuedCommand{"load_load", Job::Load, Queued::MenuBar, 7000, 302, false},
        // 開く before the list read of a path given at start.
        QueuedCommand{"list_read_open", Job::ListRead, Queued::MenuBar, 7000, 300, false},
        // 再生 before a click on 検索.
        QueuedCommand{"search_play", Job::Search, Queued::MenuBar, 7002, 350, false}),
    [](const ::testing::TestParamInfo<QueuedCommand>& info) { return std::string(info.param.name); });

} // namespace
