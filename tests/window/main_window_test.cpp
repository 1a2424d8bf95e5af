// The main window as a user first meets it: started with no settings, its empty state, its keys,
// closing and starting again, the refusals at start, and its look in each device family.

#include "tests/window/window_fixture.h"

#include "app/application.h"
#include "app/control_layouts.h"
#include "app/main_window.h"
#include "app/settings_file.h"
#include "app/skin_controls.h"
#include "platform/single_instance.h"

#include <QLabel>
#include <QSysInfo>
#include <QTest>
#include <QTreeWidget>

namespace {

// Adds to WindowTest the two steps most of these tests share: starting the window as the modal
// loop would, and reading a label's text by its control id.
class MainWindowTest : public WindowTest {
protected:
    // Initialises and shows the window as the modal loop would, and waits until it is on screen.
    static void Start(CTarnwick_MFCDlg& window)
    {
        // An ASSERT failing inside this void helper returns from Start only, so the calling test
        // goes on running against a window that may not be shown.
        ASSERT_TRUE(window.OnInitDialog());
        ASSERT_TRUE(ShowAndActivate(window));
    }

    // Any id without a QLabel behind it gives an empty string, so a comparison fails instead of
    // dereferencing null.
    static QString Text(const CTarnwick_MFCDlg& window, int id)
    {
        auto* label = window.ControlAs<QLabel>(id);
        return label != nullptr ? label->text() : QString();
    }
};

TEST_F(MainWindowTest, FirstStartShowsTheEmptyWindowWithItsDefaults)
{
    // Built with no settings file, so every value checked below comes from the constructor and
    // OnInitDialog.
    CTarnwick_MFCDlg window;
    Start(window);

    // What a user sees: the event list with its columns and the focus, the device picture, the
    // open button; loading, the tabs and the view chooser wait for a medium.
    auto* list = window.ControlAs<QTreeWidget>(1080);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(window.focusWidget(), list);
    EXPECT_EQ(list->columnCount(), 6);
    EXPECT_EQ(list->headerItem()->text(2), QString::fromUtf8("時刻"));
    EXPECT_EQ(list->columnWidth(5), 185);
    // Streaming the id makes a failure name the control that broke the expectation.
    for (int id : {1062, 8000, 7000, 7001, 7002, 7003, 7004, 1003, 1002, 1040, 1050, 4014, 1030})
        EXPECT_TRUE(window.Control(id)->isVisible()) << id;
    for (int id : {1070, 1020, 1021, 1022, 1110, 8001})
        EXPECT_FALSE(window.Control(id)->isEnabled()) << id;
    for (int id : {1011, 1090, 1100, 1071, 6010, 6020, 2010, 2040, 3020, 3010, 2000, 2001, 6100, 1061})
        EXPECT_FALSE(window.Control(id)->isVisible()) << id;
    // The date and time label shows a dashed placeholder until a recording supplies a time.
    EXPECT_EQ(Text(window, 1030), QString::fromUtf8("----.--.-- [―] --:--:--"));
    EXPECT_EQ(window.Control(8000)->toolTip(), QString::fromUtf8("データフォルダを指定"));

    // Constructor values without any settings file.
    EXPECT_EQ(window.m_volume, 33);
    EXPECT_EQ(window.m_graph.m_scaleLevel, 2);
    EXPECT_EQ(window.m_eventFilter, 0xFFFFFFFFu);
    EXPECT_EQ(window.m_menuMask, 0xFFFFFFFFu);
    EXPECT_EQ(window.m_mapFlags & 1, 1);
    EXPECT_EQ(window.m_internetReachable, 0); // nothing listens on the probe's port
    // Eight label ids with their default texts; in the second group the positive values carry a
    // leading space, so both signs take three characters.
    for (auto [id, text] : {std::pair{5012, "2.0"}, {5011, "1.0"}, {5013, "-1.0"}, {5014, "-2.0"},
                            std::pair{5017, " 72"}, {5016, " 36"}, {5018, "-36"}, {5019, "-72"}})
        EXPECT_EQ(Text(window, id), QString::fromLatin1(text)) << id;
    EXPECT_EQ(window.ControlAs<QLineEdit>(6510)->text(), QStringLiteral("0.00"));
    EXPECT_EQ(window.ControlAs<QLineEdit>(6501)->text(), QStringLiteral("0.0"));
    // The data folder was made in the documents folder.
    EXPECT_TRUE(QFileInfo(window.m_dataFolder).isDir()) << window.m_dataFolder.toStdString();

    // The saved capture must be the full 1024x768 window, and at least 16 colours rule out a blank
    // or single-colour paint.
    const QImage screen = SaveScreen(window, QStringLiteral("main_window_empty"));
    EXPECT_EQ(screen.size(), QSize(1024, 768));
    EXPECT_GE(ColourCount(screen), 16);
    bool titleDrawn = false;
    // Scans x 30 to 119 and y 10 to 25 for one pixel of exactly (230, 230, 230); both loops stop
    // at the first hit.
    for (int y = 10; y < 26 && !titleDrawn; ++y)
        for (int x = 30; x < 120 && !titleDrawn; ++x)
            titleDrawn = QColor(screen.pixel(x, y)) == QColor(230, 230, 230);
    EXPECT_TRUE(titleDrawn);
}

TEST_F(MainWindowTest, EachKeyOfTheEmptyStateRunsItsOwnCommandAndCtrlQClosesIt)
{
    CTarnwick_MFCDlg window;
    Start(window);
    std::vector<int> ran;
    // Every command the window runs is recorded here, so each key can be checked against exactly
    // one command id.
    window.m_commandTrace = [&ran](int id) { ran.push_back(id); };
    // The chooser reports Rejected at once, so a key whose command opens it does not wait on a
    // user.
    window.m_runChooser = [](auto&) { return int(QDialog::Rejected); };
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // A 0 here means the key must run no command; Escape and Return still have to leave the
        // window visible.
        int command; // 0: none
    } keys[] = {
        {Qt::Key_Escape, Qt::NoModifier, 0},   {Qt::Key_Return, Qt::NoModifier, 0},
        {Qt::Key_F, Qt::AltModifier, 7000},    {Qt::Key_V, Qt::AltModifier, 7001},
        {Qt::Key_P, Qt::AltModifier, 7002},    {Qt::Key_T, Qt::AltModifier, 7003},
        {Qt::Key_I, Qt::AltModifier, 7004},    {Qt::Key_O, Qt::ControlModifier, 300},
        {Qt::Key_L, Qt::ControlModifier, 1070}, {Qt::Key_W, Qt::ControlModifier, 1071},
        {Qt::Key_A, Qt::ControlModifier, 1110}, {Qt::Key_E, Qt::ControlModifier, 516},
        {Qt::Key_Right, Qt::NoModifier, 352},  {Qt::Key_Left, Qt::NoModifier, 354},
        {Qt::Key_Up, Qt::ShiftModifier, 1180}, {Qt::Key_Down, Qt::ShiftModifier, 1181},
        {Qt::Key_Left, Qt::ShiftModifier, 1182}, {Qt::Key_Right, Qt::ShiftModifier, 1183},
    };
    for (const auto& k : keys) {
        // Tags every failure inside this round with the key and its modifier bits.
        SCOPED_TRACE(testing::Message() << k.key << " " << k.modifiers.toInt());
        ran.clear();
        // Where the focus is, as a user's key would arrive.
        ASSERT_TRUE(PressKey(window.focusWidget(), k.key, k.modifiers));
        EXPECT_EQ(ran, k.command != 0 ? std::vector<int>{k.command} : std::vector<int>{});
        EXPECT_TRUE(window.isVisible());
        // A menu-bar key opened its menu: closed again, so that the next key reaches the window.
        if (window.m_openMenu != nullptr)
            window.m_openMenu->hide();
        // Lets the hide and any queued events settle before the next key is pressed.
        QCoreApplication::processEvents();
    }
    ran.clear();
    // Ctrl+Q must run only command 306, and that command ends the window with IDCANCEL.
    ASSERT_TRUE(PressKey(window.focusWidget(), Qt::Key_Q, Qt::ControlModifier));
    EXPECT_EQ(ran, std::vector<int>{306});
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), CTarnwick_MFCDlg::IDCANCEL);
}

TEST_F(MainWindowTest, EveryWayOutEndsTheWindowTheSameWay)
{
    // Close button, Alt+F4, command 306 and a plain close; each must hide the window with IDCANCEL
    // and leave a settings file once it is destroyed.
    const std::vector<std::function<void(CTarnwick_MFCDlg&)>> ways = {
        [](CTarnwick_MFCDlg& w) { QTest::mouseClick(w.Control(1003), Qt::LeftButton); },
        [](CTarnwick_MFCDlg& w) { ASSERT_TRUE(PressKey(&w, Qt::Key_F4, Qt::AltModifier)); },
        [](CTarnwick_MFCDlg& w) { w.OnCommand(306); },
        [](CTarnwick_MFCDlg& w) { w.close(); },
    };
    for (size_t i = 0; i < ways.size(); ++i) {
        // Removing the file first means the exists check below proves that this round wrote it.
        QFile::remove(SettingsFilePath());
        CTarnwick_MFCDlg window;
        Start(window);
        ways[i](window);
        EXPECT_FALSE(window.isVisible()) << i;
        EXPECT_EQ(window.result(), CTarnwick_MFCDlg::IDCANCEL) << i;
        // Called by hand, as the modal loop would on exit; the settings file is only checked after
        // it.
        window.OnDestroy();
        EXPECT_TRUE(QFileInfo::exists(SettingsFilePath())) << i;
    }
}

TEST_F(MainWindowTest, ClosingWritesTheSettingsAndTheNextStartFindsThePosition)
{
    {
        CTarnwick_MFCDlg window;
        Start(window);
        window.move(120, 90);
        // The window system applies a move asynchronously, so the test waits for the frame to
        // reach (120, 90) before closing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == QPoint(120, 90); },
                                    kWindowWaitMs));
        window.m_volume = 40;
        ASSERT_TRUE(PressKey(&window, Qt::Key_Q, Qt::ControlModifier));
        window.OnDestroy();
    }
    QFile file(SettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The position record comes first: x, y, width, height, ending in CRLF; on failure the first
    // 40 bytes are printed.
    EXPECT_TRUE(text.startsWith("[WPos] 120, 90, 1024, 768\r\n")) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains("[SVol] 40\r\n"));
    // Written atomically: nothing is left beside it.
    EXPECT_EQ(QDir(ConfigFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2) // qelt.ini, lumetra.conf
        << QDir(ConfigFolder()).entryList(QDir::Files | QDir::Hidden).join(',').toStdString();

    // Never shown: OnInitDialog alone must restore the saved position and volume.
    CTarnwick_MFCDlg again;
    ASSERT_TRUE(again.OnInitDialog());
    EXPECT_EQ(again.pos(), QPoint(120, 90));
    EXPECT_EQ(again.m_volume, 40);
}

TEST_F(MainWindowTest, AScreenThatIsNot96DpiIsRefusedAndTheSettingsAreStillWritten)
{
    // One case has both axes at 120, the other only the vertical one; either must be refused.
    for (QSizeF dpi : {QSizeF(120, 120), QSizeF(96, 120)}) {
        QFile::remove(SettingsFilePath());
        m_prompts.clear();
        // Replaced for this round only; reset before the ASSERT below, so an early return cannot
        // leave the replacement in place for later tests.
        SetScreenDpiProbe([dpi] { return dpi; });
        CTarnwick_MFCDlg window;
        // RunModal must return IDCANCEL after one prompt, and the settings file must still be
        // written.
        EXPECT_EQ(window.RunModal(), CTarnwick_MFCDlg::IDCANCEL);
        SetScreenDpiProbe({});
        ASSERT_EQ(m_prompts.size(), 1u);
        EXPECT_TRUE(m_prompts[0].m_text.startsWith(
            QString::fromUtf8("現在のディスプレイ設定ではLumetraは正常に表示されない場合があります。")));
        EXPECT_EQ(m_prompts[0].m_caption, QStringLiteral("Lumetra Dido"));
        EXPECT_TRUE(QFileInfo::exists(SettingsFilePath()));
    }
}

TEST_F(MainWindowTest, ASecondCopyIsRefusedAndAStaleLockDoesNotBlock)
{
    // The lock files live in the test's own temporary folder, not the user's.
    const QString folder = m_dir.path() + QStringLiteral("/run");
    QDir().mkpath(folder);
    CSingleInstanceLock first(QStringLiteral("Lumetra"), folder);
    ASSERT_TRUE(first.TryLock());
    CSingleInstanceLock second(QStringLiteral("Lumetra"), folder);
    // The second lock in the same folder and name must fail and raise exactly one prompt.
    EXPECT_FALSE(AcquireSingleInstance(second));
    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(m_prompts[0].m_text, QString::fromUtf8(kAlreadyRunningText));

    // A lock file left by a process that no longer runs is taken over.
    first.Unlock();
    QFile stale(first.FilePath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Rewrites the released lock file with a process id the test takes to be gone, plus this
    // machine's host name, so the file looks like a leftover of a dead local process.
    stale.write("999999999\nlumetra-dido\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    m_prompts.clear();
    CSingleInstanceLock third(QStringLiteral("Lumetra"), folder);
    // The stale file must be taken over without any prompt.
    EXPECT_TRUE(AcquireSingleInstance(third));
    EXPECT_TRUE(m_prompts.empty());
}

TEST_F(MainWindowTest, CameraTipsFollowTheChosenCameraAndCorner)
{
    CTarnwick_MFCDlg window;
    ASSERT_TRUE(window.OnInitDialog());
    auto tip = [&](int id) { return window.Control(id)->toolTip(); };
    window.m_mainCameraSel = 0;
    window.m_subCorner = 1;
    // Corner 1 with camera 0 chosen gives the tips checked on 3010, 3011 and 3013.
    window.SetCameraMoveTips();
    EXPECT_EQ(tip(3010), QString::fromUtf8("カメラ2移動(左上)"));
    EXPECT_EQ(tip(3011), QString::fromUtf8("カメラ1⇔2表示切替"));
    EXPECT_EQ(tip(3013), QString::fromUtf8("カメラ2移動(右下)"));
    window.m_mainCameraSel = 1;
    window.m_subCorner = 7; // no corner: the four move tips stay
    window.SetCameraMoveTips();
    EXPECT_EQ(tip(3011), QString::fromUtf8("カメラ1移動(右上)"));
    // After the column order, 3011 and 3012 name cameras 3 and 2; the row order then swaps 3012 to
    // camera 3.
    window.SetCameraTipsColumnOrder();
    EXPECT_EQ(tip(3011), QString::fromUtf8("カメラ3表示"));
    EXPECT_EQ(tip(3012), QString::fromUtf8("カメラ2表示"));
    window.SetCameraTipsRowOrder();
    EXPECT_EQ(tip(3012), QString::fromUtf8("カメラ3表示"));

    // true shows the group that holds 3025 and hides the one that holds 3000; false shows 3001 and
    // hides 3020.
    window.ShowProjectionButtons(true);
    EXPECT_FALSE(window.Control(3000)->isVisibleTo(&window));
    EXPECT_TRUE(window.Control(3025)->isVisibleTo(&window));
    window.ShowProjectionButtons(false);
    EXPECT_TRUE(window.Control(3001)->isVisibleTo(&window));
    EXPECT_FALSE(window.Control(3020)->isVisibleTo(&window));
    EXPECT_FALSE(window.Control(3010)->isVisibleTo(&window)); // not part of either group
}

TEST_F(MainWindowTest, SkinPanelsFollowTheDeviceFlags)
{
    CTarnwick_MFCDlg window;
    ASSERT_TRUE(window.OnInitDialog());
    // Device flags plus the pulse and knots switches, and the speed panel image id and size they
    // must choose.
    struct Case {
        uint32_t flags;
        uint8_t pulse, knots;
        int speedPanel;
        QSize size;
    };
    const Case cases[] = {
        {0x0001, 0, 0, 40020, {173, 185}}, {0x0003, 0, 0, 40027, {173, 185}},
        {0x0007, 0, 1, 40036, {173, 185}}, {0x2000, 0, 0, 40029, {139, 121}},
        {0x2000, 0, 1, 40035, {139, 121}}, {0x1000, 0, 1, 40034, {173, 185}},
        {0x0008, 0, 0, 40022, {173, 185}}, {0x000A, 1, 0, 40024, {173, 185}},
        {0x000A, 0, 0, 40025, {173, 185}}, {0x0022, 0, 0, 40028, {173, 185}},
        {0x0020, 0, 0, 40023, {173, 185}},
    };
    for (const Case& c : cases) {
        window.m_deviceFlags = c.flags;
        window.m_speedFromPulse = c.pulse;
        window.m_knots = c.knots;
        QSize size;
        // Flags are printed in hex on failure, matching how the table writes them.
        EXPECT_EQ(window.SpeedPanelImageId(&size), c.speedPanel) << std::hex << c.flags;
        EXPECT_EQ(size, c.size) << std::hex << c.flags;
    }
    // Device pictures: built in unless qemo.ini names a file and keeps a menu mask of its own.
    window.m_deviceFlags = 0x2400;
    QSize size;
    EXPECT_EQ(window.DevicePictureImageId(&size), 40048);
    EXPECT_EQ(size, QSize(196, 185));
    // Naming a file alone is not enough: with every menu bit still set the built-in picture stays.
    window.m_deviceImagePath = QStringLiteral("/some/picture.png");
    EXPECT_EQ(window.DevicePictureImageId(), 40048); // all menu bits: not custom
    window.m_menuMask = 0x1;
    // 0 stands for the named file, whose size is 351x330.
    EXPECT_EQ(window.DevicePictureImageId(&size), 0);
    EXPECT_EQ(size, QSize(351, 330));
    window.m_deviceFlags = 0;
    // Flags of 0 choose a different built-in picture.
    EXPECT_EQ(window.DevicePictureImageId(), 40042);
}

TEST_F(MainWindowTest, EachFamilyLayoutLooksFinished)
{
    CTarnwick_MFCDlg window;
    Start(window);
    // The three families differ only in the bits 0x1000, 0x2000 and 0x3000; 0x0001 is added to
    // each.
    const std::pair<uint32_t, const char*> families[] = {
        {0x1000, "main_window_standard"}, {0x2000, "main_window_wide"}, {0x3000, "main_window_tall"}};
    for (const auto& [flags, name] : families) {
        window.m_deviceFlags = flags | 0x0001;
        ListLayoutContext ctx;
        ctx.deviceFlags = window.m_deviceFlags;
        ctx.projModes = &window.m_projModes;
        ctx.graph = &window.m_graph;
        // The layout is chosen from the flags and applied through a context that points at the
        // window's projection modes and graph.
        ASSERT_TRUE(ApplyListLayout(&window, ListLayoutForFamily(window.m_deviceFlags), ctx));
        // Control 2000 is hidden in the empty window, so it is shown here to appear in the
        // capture.
        window.Control(2000)->show();
        window.update();
        // Gives the window time to repaint the new layout before the screen is saved.
        QTest::qWait(20);
        const QImage screen = SaveScreen(window, QString::fromLatin1(name));
        EXPECT_GE(ColourCount(screen), 16) << name;
    }
}

} // namespace
