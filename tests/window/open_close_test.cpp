// Opening and closing around a loaded recording, as the screen shows it: what closing leaves on
// screen, the camera windows when another medium is chosen, a worker stuck in a read of a dying
// medium (also when the program is quit), reads that fail while a recording is loaded, played or
// moved through, and a medium pulled out while it plays.

#include "tests/read_stall.h"
#include "tests/join_on_exit.h"
#include "tests/window/loaded_recording.h"
#include "tests/window/window_fixture.h"

#include "app/application.h"
#include "app/progress_dialog.h"
#include "app/separate_window.h"
#include "app/settings_file.h"
#include "app/skin_controls.h"
#include "app/version_dialog.h"
#include "platform/messages.h"
#include "platform/single_instance.h"
#include "tools/mediawriter/blockfile_writer.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string_view>
#include <thread>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

class OpenCloseTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_media.IsValid());
        // A mount table of our own: the folder of the test media is a mounted drive.
        m_mounts = m_dir.path().toStdString() + "/mounts";
        WriteMounts(true);
        m_window.m_mountTablePath = m_mounts;
        // The media of these tests stay mounted unless a test removes them: a read failure need
        // not wait for a removal before it is told.
        m_window.m_readLossHoldMs = 0;
    }

    void TearDown() override
    {
        CComProgDLG::SetWorkerWaitLimit(0);
        WindowTest::TearDown();
    }

    void WriteMounts(bool withMedia)
    {
        std::ofstream out(m_mounts, std::ios::trunc);
        out << "/dev/root / ext4 rw 0 0\n";
        if (withMedia)
            out << "/dev/sdz1 " << m_media.Path("").string() << " vfat ro 0 0\n";
    }

    void Start()
    {
        ASSERT_TRUE(m_window.OnInitDialog());
        ASSERT_TRUE(ShowAndActivate(m_window));
    }

    std::string WriteCard(const windowtest::CardOptions& options) { return WriteCard(windowtest::MakeCard(options)); }
    std::string WriteCard(const mw::CardDescription& d)
    {
        m_card = m_media.Path("card.img").string();
        std::string error;
        EXPECT_TRUE(mw::WriteCard(m_card, d, &m_manifest, &error)) << error;
        return m_card;
    }

    // A card of two normal recordings of stored pictures without sound, the second half an hour
    // after the first.
    void WriteCardOfTwoRecordings()
    {
        windowtest::CardOptions options;
        options.sound = false;
        options.h264 = false;
        mw::CardDescription d = windowtest::MakeCard(options);
        d.normalRecordings.push_back(d.normalRecordings.front());
        d.normalRecordings.back().start.minute = 30;
        WriteCard(d);
    }

    // Cuts the card image short where segment `s` of the normal recordings begins.
    void CutCardAtSegment(uint32_t s)
    {
        ASSERT_LT(s, m_manifest.normal.segments.size());
        fs::resize_file(m_card, uint64_t(m_manifest.normal.segments[s].firstSector) * 512);
    }

    QString Text(int id) const
    {
        auto* label = m_window.ControlAs<QLabel>(id);
        return label != nullptr ? label->text() : QString();
    }

    // What the X server shows of the window (not a fresh paint of it, as a grab would be).
    QImage Screen() const
    {
        return QGuiApplication::primaryScreen()->grabWindow(m_window.winId()).toImage();
    }

    // The screen once `shown` holds for it (the wait only ends a hang).
    QImage ScreenWhen(const std::function<bool(const QImage&)>& shown) const
    {
        QElapsedTimer waited;
        waited.start();
        QImage screen = Screen();
        while (!shown(screen) && waited.elapsed() < kWindowWaitMs) {
            QTest::qWait(20);
            screen = Screen();
        }
        return screen;
    }

    // The parts of the screen a loaded recording fills: picture, seek bar, time and sensor graph.
    std::vector<QRect> RecordingAreas() const
    {
        std::vector<QRect> areas;
        for (int id : {1010, 1040, 1030, 5000})
            areas.push_back(m_window.Control(id)->geometry());
        return areas;
    }

    bool SameAreas(const QImage& a, const QImage& b) const
    {
        for (const QRect& r : RecordingAreas())
            if (a.copy(r) != b.copy(r))
                return false;
        return true;
    }

    // Processes events until the window has said something (the wait only ends a hang), and a
    // little longer, so that a second message would be seen as well.
    void SettlePrompts()
    {
        QElapsedTimer waited;
        waited.start();
        while (m_prompts.empty() && waited.elapsed() < kWindowWaitMs)
            QTest::qWait(10);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Clicks line `row` of a list box of the window.
    void ClickLine(int listId, int row) { ClickListLine(m_window.ControlAs<CDSListCtrl>(listId), row); }

    // Opens the medium and loads the recordings of `rows` from the list of tab `tab`.
    void OpenAndLoad(const std::string& path, int tab, std::initializer_list<int> rows)
    {
        m_window.OpenMediumPath(QString::fromStdString(path));
        ASSERT_EQ(m_window.m_sourceOpen, 1);
        ASSERT_TRUE(m_window.OnCommand(tab));
        auto* list = m_window.ControlAs<QTreeWidget>(1080);
        for (int row : rows) {
            ASSERT_LT(row, list->topLevelItemCount());
            list->topLevelItem(row)->setCheckState(0, Qt::Checked);
        }
        ASSERT_TRUE(m_window.OnCommand(1070));
        ASSERT_EQ(m_window.m_loaded, 1);
    }

    void WaitForPlayToStop()
    {
        QElapsedTimer waited;
        waited.start();
        while (m_window.m_playState != 0 && waited.elapsed() < kWindowWaitMs)
            QTest::qWait(10);
    }

    // Plays the loaded recording until the play stops by itself, and expects it to say that the
    // recording could no longer be read.
    void PlayUntilTheReadsFail()
    {
        m_prompts.clear();
        ASSERT_TRUE(m_window.OnCommand(350));
        WaitForPlayToStop();
        SettlePrompts();
        ASSERT_EQ(m_window.m_playState, 0);
        ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
        EXPECT_EQ(m_prompts[0].m_text, U("記録データを読み込めなくなったため、再生を停止しました。"));
        EXPECT_TRUE(Text(1031).isEmpty());
    }

    // Shows the frame before frame `lost` of the loaded recording (its segment in memory), then
    // the card's reads fail, nothing of it left in memory either.
    void FailReadsAfterTheFrameBefore(CReadFailure& failing, uint32_t lost)
    {
        ASSERT_GT(lost, 0u);
        uint32_t shown = lost - 1;
        m_window.m_dataSet.ShowAllCameras(shown, m_window.m_recordingFormat, 0);
        ASSERT_EQ(shown, lost - 1);
        m_window.m_frameIndex = shown;
        m_window.m_syncFrameIndex = shown;
        failing.Arm(true);
        m_window.m_driveReader.ResetFileSlots();
    }

    // Fails a step onto frame `lost` of the loaded recording with the Right key. The window takes
    // the step's failure before the key returns, and runs no event loop meanwhile: whatever it
    // does with the failure later, nothing of it has happened yet.
    void FailAStep(CReadFailure& failing, uint32_t lost)
    {
        ASSERT_TRUE(Activate(m_window));
        FailReadsAfterTheFrameBefore(failing, lost);
        ASSERT_TRUE(PressKey(&m_window, Qt::Key_Right));
        failing.Arm(false);
        EXPECT_EQ(m_window.m_frameIndex, lost - 1);
    }

    // Every folder chooser the window shows is cancelled, and counted.
    void CancelEveryChooser()
    {
        m_window.m_runChooser = [this](auto&) {
            ++m_choosersShown;
            return int(QDialog::Rejected);
        };
    }

    static void PressCancel(CComProgDLG* dialog)
    {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("10010")), Qt::LeftButton);
    }

    // Once the next job's worker hangs in `stall`, `act` runs with its progress dialog. The dialog
    // gives up waiting for the worker at once.
    void WhenStuck(CReadStall& stall, std::function<void(CComProgDLG*)> act = PressCancel)
    {
        CComProgDLG::SetWorkerWaitLimit(50);
        stall.Arm();
        WhenModal<CComProgDLG>([&stall, act](CComProgDLG* dialog) {
            ASSERT_TRUE(stall.WaitUntilBlocked());
            act(dialog);
        });
    }

    // Releases the hung read and waits until the late worker has returned and what waited for it
    // is done (the wait only ends a hang).
    void ReleaseAndWait(CReadStall& stall)
    {
        stall.Release();
        QElapsedTimer waited;
        waited.start();
        while (m_window.JobStillEnding() && waited.elapsed() < kWindowWaitMs)
            QTest::qWait(10);
        ASSERT_FALSE(m_window.JobStillEnding());
    }

    // The drive reader as a worker stuck in a read through it left it: its descriptor still open
    // on the card (not closed, nor a number reused for another file) and the card's path kept.
    void ExpectReaderWhole() const
    {
        const CSourceReader& reader = m_window.m_driveReader;
        struct stat open = {}, card = {};
        ASSERT_NE(reader.m_hFile, kNoFile);
        ASSERT_EQ(fstat(reader.m_hFile, &open), 0);
        ASSERT_EQ(stat(m_card.c_str(), &card), 0);
        EXPECT_EQ(open.st_ino, card.st_ino);
        EXPECT_EQ(open.st_dev, card.st_dev);
        EXPECT_EQ(reader.m_strOpenPath, m_card);
    }

    void ExpectReaderClosed() const
    {
        EXPECT_EQ(m_window.m_driveReader.m_hFile, kNoFile);
        EXPECT_TRUE(m_window.m_driveReader.m_strOpenPath.empty());
    }

    QStringList PromptTexts() const
    {
        QStringList texts;
        for (const CPromptCall& call : m_prompts)
            texts << call.m_text;
        return texts;
    }

    mw::TempDir m_media{"open_close"};
    std::string m_mounts;
    std::string m_card;
    mw::CardManifest m_manifest;
    CTarnwick_MFCDlg m_window;
    int m_choosersShown = 0;
};

const char kNoTime[] = "----.--.-- [―] --:--:--";

TEST_F(OpenCloseTest, ClosingAndAFailedOpenLeaveNothingOfTheRecordingOnScreen)
{
    Start();
    const QImage empty = ScreenWhen([](const QImage&) { return true; });
    windowtest::CardOptions options;
    options.sound = false;
    std::string error;
    ASSERT_TRUE(windowtest::LoadIntoWindow(m_window, WriteCard(options), RF_BLOCK_NORMAL, &error)) << error;
    ASSERT_TRUE(ShowAndActivate(m_window));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(PressKey(&m_window, Qt::Key_Right));
    ASSERT_EQ(m_window.m_frameIndex, 8u);
    const QImage playing = ScreenWhen([&](const QImage& s) { return !SameAreas(s, empty); });
    ASSERT_FALSE(SameAreas(playing, empty));
    SaveScreen(m_window, QStringLiteral("close_before"));

    ASSERT_TRUE(PressKey(&m_window, Qt::Key_W, Qt::ControlModifier));
    ASSERT_EQ(m_window.m_loaded, 0);
    EXPECT_EQ(m_window.m_frameIndex, 0u);
    EXPECT_EQ(Text(1030), U(kNoTime));
    const QImage closed = ScreenWhen([&](const QImage& s) { return SameAreas(s, empty); });
    closed.save(QStringLiteral(DIDO_SCREENS_DIR "/close_files.png"));
    EXPECT_TRUE(SameAreas(closed, empty)) << "picture, seek bar, time or graph of the recording still shown";

    // Loaded again, then a medium that fails to open: every text is back to its placeholder,
    // those of the panels the failure hides too (they show again with the next medium).
    ASSERT_TRUE(windowtest::LoadIntoWindow(m_window, m_card, RF_BLOCK_NORMAL, &error)) << error;
    ASSERT_TRUE(ShowAndActivate(m_window));
    ASSERT_TRUE(PressKey(&m_window, Qt::Key_Right));
    const fs::path emptyData = m_media.Path("emptydata");
    for (const char* sub : {"normal", "event", "log"})
        fs::create_directories(emptyData / sub);
    m_prompts.clear();
    m_window.OpenMediumPath(QString::fromStdString(emptyData.string()));
    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(m_window.m_sourceOpen, 0);
    for (int id : {1030, 2010, 2020, 2021, 2022, 2023, 2024, 2025, 2026, 2030, 2031, 2032, 2040, 2041, 5030, 5031,
                   5032})
        EXPECT_FALSE(Text(id).contains(QRegularExpression(QStringLiteral("[0-9]")))) << id << " " << Text(id).toStdString();
    const QImage refused = ScreenWhen([&](const QImage& s) { return SameAreas(s, empty); });
    EXPECT_TRUE(SameAreas(refused, empty));
}

// The camera windows close before the chooser shows, whatever the user then chooses: cancelled,
// the recording and its layout stay; another medium, nothing is left of the closed one.
TEST_F(OpenCloseTest, TheOpenCommandClosesTheCameraWindowsEvenWhenTheChooserIsCancelled)
{
    Start();
    windowtest::CardOptions options;
    options.sound = false;
    options.cameras = 2;
    std::string error;
    ASSERT_TRUE(windowtest::LoadIntoWindow(m_window, WriteCard(options), RF_BLOCK_NORMAL, &error)) << error;
    const uint8_t layout = m_window.m_viewMode;
    auto openWindows = [this] {
        ASSERT_TRUE(m_window.OnCommand(314));
        ASSERT_NE(m_window.m_separateWnd[0], nullptr);
        ASSERT_NE(m_window.m_separateWnd[1], nullptr);
    };
    auto noWindowLeft = [this] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(m_window.m_separateWnd[0], nullptr);
        EXPECT_EQ(m_window.m_separateWnd[1], nullptr);
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(dynamic_cast<CAWViewDLG*>(w) != nullptr && w->isVisible());
    };

    openWindows();
    CancelEveryChooser();
    ASSERT_TRUE(ShowAndActivate(m_window));
    ASSERT_TRUE(PressKey(&m_window, Qt::Key_O, Qt::ControlModifier));
    EXPECT_EQ(m_choosersShown, 1);
    noWindowLeft();
    EXPECT_EQ(m_window.m_loaded, 1);
    EXPECT_EQ(m_window.m_viewMode, layout);

    openWindows();
    m_window.OpenMediumPath(QString::fromStdString(m_card));
    noWindowLeft();
    EXPECT_EQ(m_window.m_sourceOpen, 1);
    EXPECT_EQ(m_window.m_loaded, 0);
    for (int id : {3010, 3011, 3012, 3013, 3020, 3021, 3022, 3023, 3024, 3025, 3034})
        EXPECT_FALSE(m_window.Control(id)->isVisible()) << id;
    SaveScreen(m_window, QStringLiteral("open_closes_camera_windows"));
}

// A list read that a dying card reader never answers: the cancel ends the progress dialog after
// its wait limit and the window shows no medium at once, but the data set and the reader stay as
// the worker uses them, and what needs them is refused with a word, until the read returns.
TEST_F(OpenCloseTest, AListReadStuckOnTheMediumEndsItsDialogAndTheMediumClosesWhenItReturns)
{
    Start();
    WriteCard(windowtest::CardOptions{});
    CReadStall stall(m_window.m_driveReader);
    bool cancelled = false;
    WhenStuck(stall, [&cancelled](CComProgDLG* dialog) {
        PressCancel(dialog);
        // Waiting for the worker: one press was enough.
        EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("10010"))->isEnabled());
        SaveScreen(*dialog, QStringLiteral("progress_cancel_waits"));
        cancelled = true;
    });
    m_window.OpenMediumPath(QString::fromStdString(m_card));
    ASSERT_TRUE(cancelled);

    ASSERT_TRUE(m_window.JobStillEnding());
    EXPECT_EQ(m_window.m_sourceOpen, 0);
    EXPECT_EQ(m_window.ControlAs<QTreeWidget>(1080)->topLevelItemCount(), 0);
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("Lumetra Dido"));
    EXPECT_EQ(m_window.m_dataSet.GetSourcePath(), m_card); // not closed under the worker
    EXPECT_TRUE(m_prompts.empty());                        // a cancel needs no word
    SaveScreen(m_window, QStringLiteral("open_read_stuck"));

    // Meanwhile: the open command and a click into the list are refused and said so; the chooser
    // does not show.
    CancelEveryChooser();
    ASSERT_TRUE(ShowAndActivate(m_window));
    ASSERT_TRUE(PressKey(&m_window, Qt::Key_O, Qt::ControlModifier));
    auto* list = m_window.ControlAs<QTreeWidget>(1080);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(m_choosersShown, 0);
    ASSERT_EQ(m_prompts.size(), 2u) << PromptTexts().join('|').toStdString();
    for (const CPromptCall& call : m_prompts) {
        EXPECT_EQ(call.m_text, U("中止した処理がまだ終わっていません。しばらくしてから、もう一度操作してください。"));
        EXPECT_EQ(call.m_caption, U("エラー"));
    }

    // The read returns: the job sees the cancel, and the medium is closed.
    ReleaseAndWait(stall);
    EXPECT_TRUE(m_window.m_dataSet.GetSourcePath().empty());
    EXPECT_EQ(m_window.m_driveReader.m_kind.load(), SOURCE_NONE);
    ASSERT_TRUE(PressKey(&m_window, Qt::Key_O, Qt::ControlModifier));
    EXPECT_EQ(m_choosersShown, 1);
}

// The drive pulled while the list read hangs: the dialog ends with the removal, which closes
// and is told once the dialog is gone, in the words of what was removed.
TEST_F(OpenCloseTest, ARemovalDuringAStuckListReadIsToldOnceTheDialogHasEnded)
{
    Start();
    WriteCard(windowtest::CardOptions{});
    CReadStall stall(m_window.m_driveReader);
    WhenStuck(stall, [this](CComProgDLG*) {
        WriteMounts(false);
        m_window.MediumWatch()->Check();
        // Nothing is closed or said while the dialog still runs.
        EXPECT_TRUE(m_prompts.empty());
    });
    m_window.OpenMediumPath(QString::fromStdString(m_card));
    ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
    EXPECT_EQ(m_prompts[0].m_text, U("データフォルダのあるドライブが取り外されました。"));
    EXPECT_EQ(m_window.m_sourceOpen, 0);
    ASSERT_TRUE(m_window.JobStillEnding());
    ExpectReaderWhole();
    ReleaseAndWait(stall);
    EXPECT_TRUE(m_window.m_dataSet.GetSourcePath().empty());
    ExpectReaderClosed();
    EXPECT_EQ(m_prompts.size(), 1u);
}

// The same for the load of a recording, with the card's drive pulled while the worker is stuck:
// the window closes the medium and says so at once; the data set is closed once the read returns.
TEST_F(OpenCloseTest, ALoadStuckOnTheMediumKeepsTheDataSetUntilItsWorkerReturns)
{
    Start();
    m_window.OpenMediumPath(QString::fromStdString(WriteCard(windowtest::CardOptions{})));
    ASSERT_EQ(m_window.m_sourceOpen, 1);
    CReadStall stall(m_window.m_driveReader);
    WhenStuck(stall);
    m_window.ControlAs<QTreeWidget>(1080)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(ShowAndActivate(m_window));
    ASSERT_TRUE(PressKey(&m_window, Qt::Key_L, Qt::ControlModifier));

    ASSERT_TRUE(m_window.JobStillEnding());
    EXPECT_EQ(m_window.m_loaded, 0);
    EXPECT_EQ(m_window.m_sourceOpen, 1); // the browser stays as it was
    EXPECT_TRUE(m_prompts.empty());
    ASSERT_TRUE(ShowAndActivate(m_window));
    ASSERT_TRUE(PressKey(&m_window, Qt::Key_L, Qt::ControlModifier));
    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(m_window.m_loaded, 0);

    // The Information menu needs nothing of the medium: its button and its key open it, and its
    // version item shows the dialog without reading the medium.
    m_prompts.clear();
    QTest::mouseClick(m_window.Control(7004), Qt::LeftButton);
    EXPECT_EQ(m_window.m_openMenuId, 204);
    if (m_window.m_openMenu != nullptr)
        m_window.m_openMenu->hide();
    ASSERT_TRUE(ShowAndActivate(m_window));
    ASSERT_TRUE(PressKey(&m_window, Qt::Key_I, Qt::AltModifier));
    EXPECT_EQ(m_window.m_openMenuId, 204);
    if (m_window.m_openMenu != nullptr)
        m_window.m_openMenu->hide();
    ASSERT_EQ(m_window.m_dataSet.m_store.m_kind, SOURCE_RAW_CARD); // its firmware would be read
    QString firmwareFrom = QStringLiteral("(not shown)");
    WhenModal<CVersionDLG>([&firmwareFrom](CVersionDLG* dialog) {
        firmwareFrom = dialog->m_mediumPath;
        dialog->reject();
    });
    m_window.OnCommand(390);
    EXPECT_TRUE(firmwareFrom.isEmpty()) << firmwareFrom.toStdString();
    EXPECT_TRUE(m_prompts.empty()) << PromptTexts().join('|').toStdString();

    WriteMounts(false);
    m_window.MediumWatch()->Check();
    ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
    EXPECT_EQ(m_prompts[0].m_text, U("データフォルダのあるドライブが取り外されました。"));
    EXPECT_EQ(m_window.m_sourceOpen, 0);
    EXPECT_EQ(m_window.m_dataSet.GetSourcePath(), m_card);
    ExpectReaderWhole();

    ReleaseAndWait(stall);
    EXPECT_TRUE(m_window.m_dataSet.GetSourcePath().empty());
    EXPECT_EQ(m_window.m_dataSet.GetFrameCount(), 0u);
    ExpectReaderClosed();
}

// Quitting while a list read hangs on the medium: the window and its settings go at once, and the
// program may start again while the worker still reads. A worker that has not returned when the
// wait limit has passed (a hard network mount) ends the process; one that returns lets the window
// end as usual.
TEST_F(OpenCloseTest, QuittingWhileAReadHangsLetsTheProgramStartAgain)
{
    WriteCard(windowtest::CardOptions{});
    const QString run = m_dir.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(run));
    auto lockIsFree = [&run] {
        CSingleInstanceLock next(QStringLiteral("Lumetra"), run);
        return next.TryLock();
    };
    for (bool returns : {false, true}) {
        SCOPED_TRACE(returns ? "the worker returns" : "the worker never returns");
        QFile::remove(SettingsFilePath());
        CTarnwick_MFCDlg window;
        window.m_mountTablePath = m_mounts;
        CReadStall stall(window.m_driveReader);
        WhenStuck(stall);
        window.OpenAtStart(QString::fromStdString(m_card));
        // Quit once the list read's dialog has given up waiting for its worker.
        QTimer quit;
        QObject::connect(&quit, &QTimer::timeout, [&] {
            if (!window.JobStillEnding() || QApplication::activeModalWidget() != &window)
                return;
            quit.stop();
            if (returns)
                CComProgDLG::SetWorkerWaitLimit(kWindowWaitMs); // only ends a hang
            window.OnCommand(306);
        });
        quit.start(10);
        QTimer::singleShot(kWindowWaitMs, &window, [&window] { window.reject(); });

        CSingleInstanceLock lock(QStringLiteral("Lumetra"), run);
        ASSERT_TRUE(lock.TryLock());
        // The hung read returns in the second case once the lock has been let go; otherwise only
        // when the process would end, or to end a hang of the test.
        std::atomic<bool> ended{false};
        std::atomic<bool> freedFirst{false};
        std::thread unblock([&] {
            QElapsedTimer waited;
            waited.start();
            while (!ended && !(returns && lockIsFree()) && waited.elapsed() < kWindowWaitMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (returns)
                freedFirst = lockIsFree();
            stall.Release();
        });
        CJoinOnExit joinUnblock(unblock, [&] { ended = true; });
        std::vector<std::string> ends;
        SetProcessEnd([&] {
            ends.push_back(std::string(window.isVisible() ? "window shown" : "window gone") +
                           (QFileInfo::exists(SettingsFilePath()) ? ", settings written" : ", no settings") +
                           (lockIsFree() ? ", next start runs" : ", next start refused") +
                           (window.JobStillEnding() ? ", still reading" : ", returned"));
            ended = true;
        });
        RunWindow(window, lock);
        SetProcessEnd({});
        ended = true;
        unblock.join();

        if (returns) {
            EXPECT_TRUE(freedFirst);
            EXPECT_TRUE(ends.empty());
        } else {
            EXPECT_EQ(ends, std::vector<std::string>{"window gone, settings written, next start runs, still reading"});
        }
        ASSERT_TRUE(window.WaitForLateJob());
        EXPECT_TRUE(window.m_dataSet.GetSourcePath().empty());
        EXPECT_TRUE(lockIsFree());
        CComProgDLG::SetWorkerWaitLimit(0);
    }
}

// A recording cut short after the card was listed: its load, and the switch to it from another
// loaded recording, say which recording could not be read, and the browser comes back.
TEST_F(OpenCloseTest, ARecordingThatCannotBeReadIsSaidSo)
{
    Start();
    windowtest::CardOptions options;
    options.sound = false;
    options.logRecords = 20; // for the history of its copy in a data folder
    mw::CardDescription d = windowtest::MakeCard(options);
    d.normalRecordings.push_back(d.normalRecordings.front());
    d.normalRecordings.back().start.minute = 30;
    m_card = m_media.Path("card.img").string();
    std::string error;
    ASSERT_TRUE(mw::WriteCard(m_card, d, &m_manifest, &error)) << error;
    const fs::path folder = m_media.Path("data");
    ASSERT_TRUE(mw::ExportCardAsDataFolder(m_card, m_manifest, folder.string(), {}, nullptr, &error)) << error;
    m_window.OpenMediumPath(QString::fromStdString(m_card));
    ASSERT_EQ(m_window.m_sourceOpen, 1);
    auto* rows = m_window.ControlAs<QTreeWidget>(1080);
    ASSERT_EQ(rows->topLevelItemCount(), 2);
    // The second recording on the card is the later one.
    const uint32_t laterSegment = m_manifest.normal.recordings[1].firstSegment;
    for (int r = 0; r < 2; ++r)
        rows->topLevelItem(r)->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(m_window.OnCommand(1070));
    ASSERT_EQ(m_window.m_loaded, 1);
    auto* loaded = m_window.ControlAs<CDSListCtrl>(1090);
    ASSERT_EQ(loaded->count(), 2);
    const int laterRow = loaded->item(0)->text().contains(QStringLiteral("10:30")) ? 0 : 1;
    ASSERT_TRUE(loaded->item(laterRow)->text().contains(QStringLiteral("10:30")));
    const QString laterLabel = loaded->item(laterRow)->text();
    CutCardAtSegment(laterSegment);

    m_prompts.clear();
    if (laterRow != m_window.m_loadedSel) {
        loaded->setCurrentRow(laterRow);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
    EXPECT_EQ(m_prompts[0].m_text, U("記録データを読み込めませんでした。\n") + laterLabel);
    EXPECT_EQ(m_prompts[0].m_caption, U("エラー"));
    EXPECT_EQ(m_window.m_loaded, 0);
    EXPECT_TRUE(rows->isVisible());
    SaveScreen(m_window, QStringLiteral("load_unreadable"));

    // Loading it alone from the list: the same word, and the list stays.
    m_prompts.clear();
    for (int r = 0; r < 2; ++r)
        rows->topLevelItem(r)->setCheckState(0, Qt::Unchecked);
    rows->topLevelItem(1)->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(m_window.OnCommand(1070));
    ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
    EXPECT_EQ(m_prompts[0].m_text, U("記録データを読み込めませんでした。\n") + laterLabel);
    EXPECT_EQ(m_window.m_loaded, 0);
    EXPECT_TRUE(rows->isVisible());

    // Copied channel folders whose files went away or were cut short after they were listed: the
    // load job fails (the index, a log emptied), or the first frame cannot be read (its data, also
    // as the picture of the history's first sample); either way the same word. Frame data cut
    // short before the folder was listed: the list gives the recording's length by its index, and
    // the load says it cannot be read.
    struct ChannelCase {
        const char* name;
        int list; // the list tab the recording is loaded from
        std::function<void(const mw::ChannelCardRecord&)> damage;
        bool beforeListing = false;
    };
    auto vdd = [](const mw::ChannelCardRecord& r) { return fs::path(r.normal[0].basePaths[0] + ".vdd"); };
    const ChannelCase cases[] = {
        {"IndexRemoved", 1020, [](const mw::ChannelCardRecord& r) { ASSERT_TRUE(fs::remove(r.normalFiles[0])); }},
        {"DataCut", 1020, [&](const mw::ChannelCardRecord& r) { fs::resize_file(vdd(r), 10); }},
        {"DataRemoved", 1020, [&](const mw::ChannelCardRecord& r) { ASSERT_TRUE(fs::remove(vdd(r))); }},
        {"HistoryPictureRemoved", 1022, [&](const mw::ChannelCardRecord& r) { ASSERT_TRUE(fs::remove(vdd(r))); }},
        {"HistoryLogEmptied", 1022, [](const mw::ChannelCardRecord& r) { fs::resize_file(r.logs[0].path, 0); }},
        {"DataCutBeforeListing", 1020, [&](const mw::ChannelCardRecord& r) { fs::resize_file(vdd(r), 300); }, true},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.name);
        mw::ChannelCardSpec plan;
        plan.recordings = {mw::ChannelRecordingSpec{}};
        plan.logs = {mw::ChannelLogSpec{}};
        const fs::path channel = m_media.Path(std::string("channel_") + c.name);
        mw::ChannelCardRecord written;
        ASSERT_TRUE(mw::WriteChannelCard(channel, plan, &written, &error)) << error;
        if (c.beforeListing)
            c.damage(written);
        m_window.OpenMediumPath(QString::fromStdString(channel.string()));
        ASSERT_EQ(m_window.m_sourceOpen, 1);
        ASSERT_TRUE(m_window.OnCommand(c.list));
        ASSERT_EQ(rows->topLevelItemCount(), 1);
        if (c.beforeListing)
            EXPECT_EQ(rows->topLevelItem(0)->text(3), QString::number(written.normal[0].duration) + U("秒"));
        else
            c.damage(written);
        m_prompts.clear();
        rows->topLevelItem(0)->setCheckState(0, Qt::Checked);
        ASSERT_TRUE(m_window.OnCommand(1070));
        ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
        EXPECT_TRUE(m_prompts[0].m_text.startsWith(U("記録データを読み込めませんでした。\n2020/01/01 10:00:00")))
            << m_prompts[0].m_text.toStdString();
        EXPECT_EQ(m_window.m_loaded, 0);
        EXPECT_TRUE(rows->isVisible());
        if (std::string_view(c.name) == "HistoryPictureRemoved")
            SaveScreen(m_window, QStringLiteral("load_history_unreadable"));
    }

    // The card's history copied into a data folder whose log file was emptied after it was listed.
    m_window.OpenMediumPath(QString::fromStdString(folder.string()));
    ASSERT_EQ(m_window.m_sourceOpen, 1);
    ASSERT_TRUE(m_window.OnCommand(1022));
    ASSERT_EQ(rows->topLevelItemCount(), 1);
    for (const fs::directory_entry& log : fs::directory_iterator(folder / "log"))
        fs::resize_file(log.path(), 0);
    m_prompts.clear();
    rows->topLevelItem(0)->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(m_window.OnCommand(1070));
    ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
    EXPECT_TRUE(m_prompts[0].m_text.startsWith(U("記録データを読み込めませんでした。\n"))) << m_prompts[0].m_text.toStdString();
    EXPECT_EQ(m_window.m_loaded, 0);
}

// Playback that meets the end of a medium cut short stops at the last frame it showed and says
// why, instead of passing the rest with the last picture frozen.
TEST_F(OpenCloseTest, PlaybackThatLosesItsMediumStopsAndSaysSo)
{
    Start();
    windowtest::CardOptions options;
    options.sound = false;
    std::string error;
    ASSERT_TRUE(windowtest::LoadIntoWindow(m_window, WriteCard(options), RF_BLOCK_NORMAL, &error)) << error;
    const uint32_t cut = m_manifest.normal.frames[m_manifest.normal.segments[1].firstFrame].frameIndex;
    ASSERT_GT(cut, 0u);
    CutCardAtSegment(1);
    PlayUntilTheReadsFail();
    EXPECT_LT(m_window.m_frameIndex, cut);
    SaveScreen(m_window, QStringLiteral("play_medium_lost"));

    // A copied channel folder whose frame data is cut short inside frame 8 while it is loaded:
    // stored JPEG pictures, and MPEG-4 pictures decoded one after the other.
    for (mw::ChannelVideo video : {mw::ChannelVideo::Jpeg, mw::ChannelVideo::Mpeg4}) {
        const bool jpeg = video == mw::ChannelVideo::Jpeg;
        SCOPED_TRACE(jpeg ? "JPEG" : "MPEG-4");
        ASSERT_TRUE(m_window.OnCommand(1071));
        mw::ChannelCardSpec plan;
        plan.recordings = {mw::ChannelRecordingSpec{}};
        plan.recordings[0].video = video;
        const fs::path channel = m_media.Path(jpeg ? "channel_jpeg" : "channel_mpeg4");
        mw::ChannelCardRecord written;
        ASSERT_TRUE(mw::WriteChannelCard(channel, plan, &written, &error)) << error;
        m_window.OpenMediumPath(QString::fromStdString(channel.string()));
        ASSERT_EQ(m_window.m_sourceOpen, 1);
        m_window.ControlAs<QTreeWidget>(1080)->topLevelItem(0)->setCheckState(0, Qt::Checked);
        ASSERT_TRUE(m_window.OnCommand(1070));
        ASSERT_EQ(m_window.m_loaded, 1);
        const mw::ChannelEntryRecord& e = written.normal[0];
        uint64_t frame8 = 0;
        for (uint32_t f = 0; f < 8; ++f)
            frame8 += (jpeg ? 65 : 66) + e.frames[f].stored.size();
        fs::resize_file(e.basePaths[0] + ".vdd", frame8 + 10);
        PlayUntilTheReadsFail();
        EXPECT_LT(m_window.m_frameIndex, 8u);
        EXPECT_GT(m_window.m_frameIndex, 0u);
        EXPECT_TRUE(m_window.m_dataSet.HasPicture());
        SaveScreen(m_window, jpeg ? QStringLiteral("play_channel_lost") : QStringLiteral("play_channel_mpeg4_lost"));
    }
}

// Commands that show another frame of a recording whose data went away after it was loaded: each
// says so as stopped playback does, once; the frame counted stays the one still shown, and the
// recording stays loaded for what can still be read. On a card image cut short and on a channel
// folder whose later file was removed, for an event recording and for a history of two logs.
TEST_F(OpenCloseTest, CommandsThatMeetAnUnreadableFrameSaySo)
{
    Start();
    std::string error;
    mw::ChannelCardRecord channel;
    // The card is pulled out: its reads fail.
    CReadFailure failing(m_window.m_driveReader);
    // The first frame that goes away: of the recording's later part, or the history's second log.
    uint32_t lost = 0;
    auto setLost = [&](bool history, uint32_t recordingLost) {
        lost = history ? m_window.m_dataSet.GetLogItemFrame(1, m_window.m_recordingFormat) : recordingLost;
        ASSERT_GT(lost, 0u);
    };
    struct Medium {
        const char* name;
        std::function<void(bool history)> load;   // writes and opens the medium, loads, sets `lost`
        std::function<void(bool history)> damage; // takes the data from `lost` on away (or all)
    };
    const Medium media[] = {
        {"card",
         [&](bool history) {
             failing.Arm(false);
             if (m_card.empty()) {
                 windowtest::CardOptions options;
                 options.sound = false;
                 options.h264 = false;
                 mw::CardDescription d = windowtest::MakeCard(options);
                 mw::RecordingSpec e = d.normalRecordings.front();
                 e.recordType = 2;
                 e.segments = 3;
                 e.framesPerSegment = 10;
                 e.triggers = {mw::TriggerSpec{10, 1, 0x01, 0, 0x1, 0}, mw::TriggerSpec{20, 1, 0x01, 0, 0x4, 0}};
                 d.eventRecordings = {e};
                 mw::LogSessionSpec log;
                 log.start = mw::DateTime{2024, 5, 6, 11, 0, 0};
                 log.records = 20;
                 mw::LogSessionSpec later = log;
                 later.start = mw::DateTime{2024, 5, 6, 12, 0, 0};
                 d.logSessions = {log, later};
                 WriteCard(d);
             }
             if (history)
                 OpenAndLoad(m_card, 1022, {0, 1});
             else
                 OpenAndLoad(m_card, 1021, {0});
             const mw::AreaManifest& event = m_manifest.event;
             setLost(history, event.frames[event.segments[1].firstFrame].frameIndex);
         },
         [&](bool) {
             // Nothing of the card stays in memory either.
             failing.Arm(true);
             m_window.m_driveReader.ResetFileSlots();
         }},
        {"channel folder",
         [&](bool history) {
             mw::ChannelRecordingSpec normal;
             normal.files = {mw::ChannelFileSpec{}, mw::ChannelFileSpec{}};
             mw::ChannelRecordingSpec event = normal;
             event.event = true;
             event.hour = 12;
             event.files[1].events = {mw::ChannelEvent{5, 2, 0x1}};
             mw::ChannelLogSpec log;
             log.samples = 3;
             mw::ChannelLogSpec later = log;
             later.second = 3;
             mw::ChannelCardSpec plan;
             plan.recordings = {normal, event};
             plan.logs = {log, later};
             const fs::path folder = m_media.Path("channel");
             fs::remove_all(folder);
             ASSERT_TRUE(mw::WriteChannelCard(folder, plan, &channel, &error)) << error;
             if (history)
                 OpenAndLoad(folder.string(), 1022, {0, 1});
             else
                 OpenAndLoad(folder.string(), 1021, {0});
             setLost(history, static_cast<uint32_t>(mw::ChannelFileSpec{}.frameCount));
         },
         [&](bool history) {
             // The normal recording's second file holds the second log's pictures.
             const mw::ChannelEntryRecord& r = history ? channel.normal[0] : channel.event[0];
             fs::resize_file(r.basePaths[1] + ".vdd", 0);
         }},
    };

    auto clickGraphEnd = [this](int id, uint32_t width) {
        QTest::mouseClick(m_window.Control(id), Qt::LeftButton, {}, QPoint(static_cast<int>(width) - 1, 40));
    };
    constexpr int kFirstFrame = -1000;
    struct Command {
        const char* name;
        bool history;
        int shown; // the frame shown when the data goes away: `lost` plus this, or kFirstFrame
        std::function<void()> act;
        // A card keeps the segment of the frame it shows in memory: refetching that frame reads
        // nothing from the card.
        bool onCard = true;
    };
    const Command commands[] = {
        {"step forward", false, -1, [this] { ASSERT_TRUE(m_window.OnCommand(352)); }},
        {"step back", false, 10, [this] { ASSERT_TRUE(m_window.OnCommand(354)); }},
        {"seek bar release", false, kFirstFrame,
         [this] {
             auto* bar = m_window.ControlAs<CPSliderCtrl>(1040);
             // The window hands the bar its state when it paints.
             ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->m_enabled != 0; }, kWindowWaitMs));
             QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->m_barWidth, 7));
             QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->m_barWidth, 7));
         }},
        {"trigger list seek", false, kFirstFrame,
         [&] {
             QTest::mouseClick(m_window.Control(1024), Qt::LeftButton);
             const uint32_t* marks = m_window.m_dataSet.GetMarkPositions();
             int line = 0;
             while (line < m_window.m_dataSet.GetMarkCount() && marks[line] < lost)
                 ++line;
             ASSERT_LT(line, m_window.m_dataSet.GetMarkCount());
             ClickLine(1100, line);
         }},
        {"sensor graph click", false, kFirstFrame,
         [&] {
             m_window.m_deviceFlags |= 1u;
             clickGraphEnd(5000, m_window.m_graph.m_sensorGraphWidth);
         }},
        {"camera window", false, 10, [this] { ASSERT_TRUE(m_window.OnCommand(314)); }, false},
        {"history graph click", true, kFirstFrame, [&] { clickGraphEnd(6100, m_window.m_graph.m_historyGraphWidth); }},
        {"search hit", true, kFirstFrame,
         [&] {
             auto* results = m_window.ControlAs<QTreeWidget>(6010);
             m_window.m_graph.m_searchHits = {lost};
             auto* row = new QTreeWidgetItem(results);
             row->setText(0, QStringLiteral("1"));
             QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(row).center());
         }},
        {"history line", true, kFirstFrame, [this] { ClickLine(1090, 1); }},
    };
    for (const Medium& medium : media) {
        for (const Command& c : commands) {
            if (!c.onCard && &medium == &media[0])
                continue;
            SCOPED_TRACE(std::string(medium.name) + ": " + c.name);
            medium.load(c.history);
            ASSERT_EQ(m_window.m_loaded, 1);
            ASSERT_TRUE(ShowAndActivate(m_window));
            uint32_t shown = c.shown == kFirstFrame ? 0 : static_cast<uint32_t>(int64_t(lost) + c.shown);
            if (shown != m_window.m_frameIndex) {
                m_window.m_dataSet.ShowAllCameras(shown, m_window.m_recordingFormat, 0);
                m_window.m_frameIndex = shown;
                m_window.m_syncFrameIndex = shown;
            }
            medium.damage(c.history);
            m_prompts.clear();
            c.act();
            SettlePrompts();
            ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
            EXPECT_EQ(m_prompts[0].m_text, U("記録データを読み込めなくなったため、再生を停止しました。"));
            EXPECT_EQ(m_window.m_frameIndex, shown);
            EXPECT_EQ(m_window.m_loaded, 1);
        }
    }
    SaveScreen(m_window, QStringLiteral("command_read_failed"));
}

// A medium pulled out while it plays fails its reads a moment before its mount leaves the table.
// The loss is told once, in the words of the removal, whichever the window meets first: the
// tick's failure, held for the removal that follows it, or the removal, after which the tick's
// failure has nothing left to tell. A removal that comes once the read failure's box is shown (the
// medium was still there when its hold ended) is a second loss: the box, then the removal's words.
// On a data folder and on a copied channel folder.
TEST_F(OpenCloseTest, APulledMediumIsToldOnceInTheWordsOfItsRemoval)
{
    Start();
    std::string error;
    windowtest::CardOptions options;
    options.sound = false;
    options.h264 = false;
    WriteCard(options);
    struct Medium {
        const char* name;
        std::function<std::string()> write; // a fresh copy of the medium; its path
        std::function<void()> cut;          // its later frames cut away, as a pulled card's reads fail
    };
    std::string cutFile;
    const Medium media[] = {
        {"data folder",
         [&] {
             const fs::path folder = m_media.Path("data");
             fs::remove_all(folder);
             std::vector<mw::ExportedBlockFile> files;
             EXPECT_TRUE(mw::ExportCardAsDataFolder(m_card, m_manifest, folder.string(), {}, &files, &error)) << error;
             for (const mw::ExportedBlockFile& f : files)
                 if (f.area == 1)
                     cutFile = f.path;
             return folder.string();
         },
         [&] { fs::resize_file(cutFile, fs::file_size(cutFile) / 2); }},
        {"channel folder",
         [&] {
             mw::ChannelCardSpec plan;
             plan.recordings = {mw::ChannelRecordingSpec{}};
             plan.recordings[0].files = {mw::ChannelFileSpec{}, mw::ChannelFileSpec{}};
             const fs::path folder = m_media.Path("channel");
             fs::remove_all(folder);
             mw::ChannelCardRecord written;
             EXPECT_TRUE(mw::WriteChannelCard(folder, plan, &written, &error)) << error;
             cutFile = written.normal[0].basePaths[1] + ".vdd";
             return folder.string();
         },
         [&] { fs::resize_file(cutFile, 0); }},
    };
    enum class Order { FailureFirst, RemovalFirst, RemovalAfterTheBox };
    const QString removed = U("データフォルダのあるドライブが取り外されました。");
    const QString readFailed = U("記録データを読み込めなくなったため、再生を停止しました。");
    auto pull = [this] {
        WriteMounts(false);
        m_window.MediumWatch()->Check();
    };
    for (const Medium& medium : media) {
        for (Order order : {Order::FailureFirst, Order::RemovalFirst, Order::RemovalAfterTheBox}) {
            SCOPED_TRACE(std::string(medium.name) + (order == Order::FailureFirst   ? ", the read failure first"
                                                     : order == Order::RemovalFirst ? ", the removal first"
                                                                                    : ", the removal after the box"));
            WriteMounts(true);
            m_window.MediumWatch()->Check();
            OpenAndLoad(medium.write(), 1020, {0});
            // Long enough for any removal of these cases; none waits for it to pass.
            m_window.m_readLossHoldMs = order == Order::RemovalAfterTheBox ? 0 : 3600 * 1000;
            m_prompts.clear();
            medium.cut();
            // Played fast, to reach the cut soon.
            for (int i = 0; i < 4; ++i)
                ASSERT_TRUE(m_window.OnCommand(351));
            // The tick meets the cut and stops the play; the window has not yet taken its word.
            QElapsedTimer waited;
            waited.start();
            while (m_window.m_playState != 0 && waited.elapsed() < kWindowWaitMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(m_window.m_playState, 0);
            QStringList told{removed};
            switch (order) {
            case Order::FailureFirst:
                // The window takes the tick's word and holds it for a removal.
                ASSERT_TRUE(QTest::qWaitFor([this] { return m_window.ReadFailureHeld(); }, kWindowWaitMs));
                EXPECT_TRUE(m_prompts.empty());
                pull();
                break;
            case Order::RemovalFirst:
                // The removal closes the recording once no tick runs any more: the tick's word
                // waits, and then finds nothing left to tell.
                pull();
                for (int i = 0; i < 5; ++i)
                    QCoreApplication::processEvents();
                break;
            case Order::RemovalAfterTheBox: {
                // The mount goes while the box is shown.
                const CPromptHandler answer = SetPromptHandler(nullptr);
                SetPromptHandler([&](const CPromptCall& call) {
                    const QMessageBox::StandardButton button = answer(call);
                    if (call.m_text == readFailed)
                        pull();
                    return button;
                });
                SettlePrompts();
                SetPromptHandler(answer);
                told = QStringList{readFailed, removed};
                break;
            }
            }
            EXPECT_EQ(PromptTexts().join('|').toStdString(), told.join('|').toStdString());
            EXPECT_FALSE(m_window.ReadFailureHeld());
            EXPECT_EQ(m_window.m_sourceOpen, 0);
        }
    }
}

// A read failure held for a removal belongs to the recording it was found in, as does a play
// tick's failure whose word the window has not yet taken. Another line of the loaded list, the
// shown line clicked again, or a close and a load in that time drop it: its box is never shown
// over the next recording, and a failure of the next recording in that time is told as its own.
TEST_F(OpenCloseTest, AReadFailureIsToldOnlyForTheRecordingItCameFrom)
{
    Start();
    WriteCardOfTwoRecordings();
    CReadFailure failing(m_window.m_driveReader);
    // The first frame of the second segment, the same in both recordings.
    const mw::AreaManifest& normal = m_manifest.normal;
    const uint32_t lost = normal.frames[normal.segments[1].firstFrame].frameIndex;
    const QString readFailed = U("記録データを読み込めなくなったため、再生を停止しました。");
    auto* browser = m_window.ControlAs<QTreeWidget>(1080);
    auto* loaded = m_window.ControlAs<CDSListCtrl>(1090);
    OpenAndLoad(m_card, 1020, {0, 1});
    ASSERT_EQ(loaded->count(), 2);

    struct Failure {
        const char* name;
        std::function<void()> fail;
    };
    const Failure failures[] = {
        {"a step", [&] { FailAStep(failing, lost); }},
        {"a play tick",
         [&] {
             FailReadsAfterTheFrameBefore(failing, lost);
             QTest::mouseClick(m_window.Control(4014), Qt::LeftButton);
             // The tick stops the play and sends its word, which waits for the event loop.
             QElapsedTimer waited;
             waited.start();
             while (m_window.m_playState != 0 && waited.elapsed() < kWindowWaitMs)
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             failing.Arm(false);
             ASSERT_EQ(m_window.m_playState, 0);
         }},
    };
    struct Change {
        const char* name;
        std::function<void()> act;
    };
    const Change changes[] = {
        {"another line of the loaded list", [&] { ClickLine(1090, 1 - m_window.m_loadedSel); }},
        {"the shown line again", [&] { ClickLine(1090, m_window.m_loadedSel); }},
        {"closed and loaded again",
         [&] {
             QTest::mouseClick(m_window.Control(1071), Qt::LeftButton);
             ASSERT_EQ(m_window.m_loaded, 0);
             for (int r = 0; r < 2; ++r)
                 browser->topLevelItem(r)->setCheckState(0, Qt::Checked);
             QTest::mouseClick(m_window.Control(1070), Qt::LeftButton);
         }},
    };
    for (const Failure& failure : failures) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(failure.name) + ", then " + change.name);
            // The hold outlasts the test: only the change can end it.
            m_window.m_readLossHoldMs = 3600 * 1000;
            m_prompts.clear();
            failure.fail();
            change.act();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            ASSERT_EQ(m_window.m_loaded, 1);
            ASSERT_EQ(loaded->count(), 2);
            EXPECT_TRUE(m_prompts.empty()) << PromptTexts().join('|').toStdString();
            ASSERT_FALSE(m_window.ReadFailureHeld());

            // The next recording's own failure is held, and told when its hold ends.
            m_window.m_readLossHoldMs = 0;
            FailAStep(failing, lost);
            ASSERT_TRUE(m_window.ReadFailureHeld());
            EXPECT_TRUE(m_prompts.empty());
            ASSERT_TRUE(QTest::qWaitFor([this] { return !m_window.ReadFailureHeld(); }, kWindowWaitMs));
            SettlePrompts();
            ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
            EXPECT_EQ(m_prompts[0].m_text, readFailed);
            EXPECT_EQ(m_window.m_loaded, 1);
        }
    }
    SaveScreen(m_window, QStringLiteral("read_failure_of_the_next_recording"));
}

// The hold ends with the mount table read again: a medium still mounted is told as unreadable,
// one whose mount left the table during the hold is told as removed, alone, and closed. Nothing
// is told before the hold ends.
TEST_F(OpenCloseTest, AHeldReadFailureIsToldWhenTheHoldEnds)
{
    Start();
    windowtest::CardOptions options;
    options.sound = false;
    options.h264 = false;
    WriteCard(options);
    CReadFailure failing(m_window.m_driveReader);
    const mw::AreaManifest& normal = m_manifest.normal;
    const uint32_t lost = normal.frames[normal.segments[1].firstFrame].frameIndex;
    for (bool pulled : {false, true}) {
        SCOPED_TRACE(pulled ? "the mount gone" : "the mount still there");
        WriteMounts(true);
        m_window.MediumWatch()->Check();
        OpenAndLoad(m_card, 1020, {0});
        m_window.m_readLossHoldMs = 50;
        m_prompts.clear();
        FailAStep(failing, lost);
        ASSERT_TRUE(m_window.ReadFailureHeld());
        EXPECT_TRUE(m_prompts.empty());
        if (pulled)
            WriteMounts(false);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_window.ReadFailureHeld(); }, kWindowWaitMs));
        SettlePrompts();
        ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
        EXPECT_EQ(m_prompts[0].m_text, pulled ? U("データフォルダのあるドライブが取り外されました。")
                                              : U("記録データを読み込めなくなったため、再生を停止しました。"));
        EXPECT_EQ(m_window.m_sourceOpen, pulled ? 0 : 1);
        EXPECT_EQ(m_window.m_loaded, pulled ? 0 : 1);
        if (!pulled)
            SaveScreen(m_window, QStringLiteral("read_failure_after_its_hold"));
    }
}

// Every way the reload of a loaded line can end without its recording says why, once: the
// load-failure box with the line's label, the removal's own words when the medium went, and
// nothing more when the user cancelled. Each closes the loaded recordings and shows the browser.
TEST_F(OpenCloseTest, AReloadThatEndsWithoutItsRecordingSaysWhy)
{
    Start();
    WriteCardOfTwoRecordings();
    CReadStall stall(m_window.m_driveReader);
    const QString removed = U("データフォルダのあるドライブが取り外されました。");
    const QString failed = U("記録データを読み込めませんでした。\n");
    auto pull = [this](CComProgDLG*) {
        WriteMounts(false);
        m_window.MediumWatch()->Check();
    };
    enum class Told { Nothing, LoadFailure, Removal }; // the load failure: the box with the label
    struct Ending {
        const char* name;
        std::function<void()> before;                  // the reload is set up to end so
        std::function<void(CComProgDLG*)> whileRunning; // done while its worker reads, or nothing
        bool hangs;                                    // the worker's read outlasts its dialog
        Told told;
    };
    const Ending endings[] = {
        {"the job fails", [this] { m_window.m_loadedEntries[1 - m_window.m_loadedSel] = 60000; }, {}, false,
         Told::LoadFailure},
        {"no worker can start", [this] { m_window.m_recordingFormat &= 0x0F; }, {}, false, Told::LoadFailure},
        {"the job is stopped, not by the user", {},
         [](CComProgDLG* dialog) { dialog->WorkerQueue().Post(UM_WORKER_ABORT, 0, 0); }, false,
         Told::LoadFailure},
        {"the user cancels", {}, PressCancel, false, Told::Nothing},
        {"the user cancels, the read hangs on", {}, PressCancel, true, Told::Nothing},
        {"the medium is pulled", {}, pull, false, Told::Removal},
        {"the medium is pulled, the read hangs on", {}, pull, true, Told::Removal},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        WriteMounts(true);
        m_window.MediumWatch()->Check();
        OpenAndLoad(m_card, 1020, {0, 1});
        auto* loaded = m_window.ControlAs<CDSListCtrl>(1090);
        ASSERT_EQ(loaded->count(), 2);
        const int other = 1 - m_window.m_loadedSel;
        const QString label = loaded->item(other)->text();
        if (e.before)
            e.before();
        if (e.whileRunning) {
            // Nothing else reads the medium meanwhile: the worker's read is the one held.
            ASSERT_TRUE(QTest::qWaitFor([this] { return !m_window.m_dataSet.m_player.IsLoaderRunning(); },
                                        kWindowWaitMs));
            CComProgDLG::SetWorkerWaitLimit(e.hangs ? 50 : 0);
            stall.Arm();
            WhenModal<CComProgDLG>([&stall, &e](CComProgDLG* dialog) {
                ASSERT_TRUE(stall.WaitUntilBlocked());
                e.whileRunning(dialog);
                if (!e.hangs)
                    stall.Release();
            });
        }
        m_prompts.clear();
        ClickLine(1090, other);
        if (e.hangs) {
            EXPECT_TRUE(m_window.JobStillEnding());
            ReleaseAndWait(stall);
        }
        CComProgDLG::SetWorkerWaitLimit(0);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QStringList expected = e.told == Told::LoadFailure ? QStringList{failed + label}
                                     : e.told == Told::Removal   ? QStringList{removed}
                                                                 : QStringList{};
        EXPECT_EQ(PromptTexts().join('|').toStdString(), expected.join('|').toStdString());
        EXPECT_EQ(m_window.m_loaded, 0);
        EXPECT_EQ(m_window.m_sourceOpen, e.told == Told::Removal ? 0 : 1);
        if (e.told != Told::Removal) {
            EXPECT_TRUE(m_window.Control(1080)->isVisible());
        }
    }
    SaveScreen(m_window, QStringLiteral("reload_ended_without_recording"));
}

} // namespace
