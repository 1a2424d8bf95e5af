// The menus of the main window as a user meets them: the five menu-bar buttons opened by a click
// and by their Alt keys, their items greyed, checked, renamed and pruned for the medium, the
// loaded recording, the device family and the customisation file; the trigger list; the
// information commands; and the context menus of the pictures, opened by the right button.

#include "tests/window/window_fixture.h"

#include "app/main_window.h"
#include "app/skin_controls.h"
#include "app/version_dialog.h"
#include "platform/codepage.h"
#include "videoarea/menu_table.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <string>
#include <vector>

namespace {

// Takes every web page the program asks the desktop to open.
class PageCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> m_pages;
public slots:
    void Open(const QUrl& url) { m_pages.push_back(url); }
};

// One line per entry: "id text", "[popup text]" or "---", then " grey", " checked", " default";
// the items of a popup follow it, indented.
void Describe(const QMenu& menu, std::vector<std::string>& out, const std::string& indent = "")
{
    for (const QAction* action : menu.actions()) {
        std::string line = indent;
        if (action->isSeparator()) {
            out.push_back(line + "---");
            continue;
        }
        if (action->menu() != nullptr)
            line += "[" + action->text().toStdString() + "]";
        else
            line += std::to_string(MenuCommandId(action)) + " " + action->text().toStdString();
        if (!action->isEnabled())
            line += " grey";
        if (action->isChecked())
            line += " checked";
        if (menu.defaultAction() == action)
            line += " default";
        out.push_back(line);
        if (action->menu() != nullptr)
            Describe(*action->menu(), out, indent + "  ");
    }
}

std::vector<std::string> Describe(const QMenu& menu)
{
    std::vector<std::string> out;
    Describe(menu, out);
    return out;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The lines of `lines` that start with one of the prefixes, in order.
std::vector<std::string> Pick(const std::vector<std::string>& lines, std::initializer_list<const char*> prefixes)
{
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::string trimmed = line.substr(line.find_first_not_of(' '));
        for (const char* prefix : prefixes)
            if (trimmed.rfind(prefix, 0) == 0) {
                out.push_back(trimmed);
                break;
            }
    }
    return out;
}

class MenusTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_catcher, "Open");
    }

    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        WindowTest::TearDown();
    }

    static void Start(CTarnwick_MFCDlg& window)
    {
        ASSERT_TRUE(window.OnInitDialog());
        ASSERT_TRUE(WindowTest::ShowAndActivate(window));
    }

    // The popup on screen after `open` ran, checked to be the window's open menu.
    static QMenu* Shown(CTarnwick_MFCDlg& window, int menuId)
    {
        if (!QTest::qWaitFor([&] { return QApplication::activePopupWidget() != nullptr; }, WindowTest::kWindowWaitMs))
            return nullptr;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_EQ(menu, window.m_openMenu.data());
        EXPECT_EQ(window.m_openMenuId, menuId);
        return menu;
    }

    static void Close(CTarnwick_MFCDlg& window, QMenu* menu)
    {
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.m_openMenu == nullptr; }, WindowTest::kWindowWaitMs));
        EXPECT_EQ(window.m_openMenuId, 0);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }

    // Opens the menu of a menu-bar button by a click, describes and closes it. With a screen
    // name the menu is saved, and with a popup position that popup too, when it can be opened.
    std::vector<std::string> ClickOpen(CTarnwick_MFCDlg& window, int button, const QString& screen = {},
                                       int popupPosition = -1)
    {
        QTest::mouseClick(window.Control(button), Qt::LeftButton);
        QMenu* menu = Shown(window, 200 + button - 7000);
        if (menu == nullptr) {
            ADD_FAILURE() << "no popup for " << button;
            return {};
        }
        std::vector<std::string> lines = Describe(*menu);
        if (!screen.isEmpty())
            SaveScreen(*menu, screen);
        if (QMenu* popup = MenuPopupAt(*menu, popupPosition); popup != nullptr && popup->menuAction()->isEnabled()) {
            menu->setActiveAction(popup->menuAction());
            QTest::keyClick(menu, Qt::Key_Right);
            EXPECT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, WindowTest::kWindowWaitMs)) << button;
            SaveScreen(*popup, screen + QStringLiteral("_popup"));
            QTest::keyClick(popup, Qt::Key_Escape);
        }
        Close(window, menu);
        return lines;
    }

    // Chooses an item of the shown menu with the mouse, as a user does.
    static void ClickItem(QMenu& menu, int id)
    {
        QAction* action = FindMenuCommand(menu, id);
        ASSERT_NE(action, nullptr) << id;
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
    }

    // The state of a medium whose lists are shown.
    static void OpenMedium(CTarnwick_MFCDlg& w, uint32_t flags, uint16_t events, uint16_t normals, uint16_t logs)
    {
        w.m_sourceOpen = 1;
        w.m_loaded = 0;
        w.m_deviceFlags = flags;
        w.m_recordingFormat = 0x12;
        w.m_dataSet.m_eventCount = events;
        w.m_dataSet.m_normalCount = normals;
        w.m_dataSet.m_logCount = logs;
    }

    static void Load(CTarnwick_MFCDlg& w, uint8_t format, uint8_t viewMode)
    {
        w.m_loaded = 1;
        w.m_recordingFormat = format;
        w.m_viewMode = viewMode;
    }

    PageCatcher m_catcher;
};

TEST_F(MenusTest, EachMenuButtonAndItsAltKeyOpenThePopupUnderTheButton)
{
    CTarnwick_MFCDlg window;
    Start(window);
    const Qt::Key keys[5] = {Qt::Key_F, Qt::Key_V, Qt::Key_P, Qt::Key_T, Qt::Key_I};
    for (int i = 0; i < 5; ++i) {
        const int button = 7000 + i;
        QWidget* b = window.Control(button);
        for (bool byKey : {false, true}) {
            if (byKey)
                ASSERT_TRUE(PressKey(&window, keys[i], Qt::AltModifier));
            else
                QTest::mouseClick(b, Qt::LeftButton);
            QMenu* menu = Shown(window, 200 + i);
            ASSERT_NE(menu, nullptr) << button << (byKey ? " key" : " click");
            EXPECT_TRUE(menu->isVisible());
            // Its upper-left corner at the button's lower-left corner.
            EXPECT_EQ(menu->pos(), b->mapToGlobal(QPoint(0, b->height()))) << button;
            if (!byKey)
                SaveScreen(*menu, QStringLiteral("menu_%1_empty").arg(200 + i));
            Close(window, menu);
        }
    }
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MenusTest, WithNothingOpenTheMenusOfferOnlyWhatNeedsNoMedium)
{
    CTarnwick_MFCDlg window;
    Start(window);
    window.m_mapService = CMapServicePages{}; // OpenStreetMap's tiles, whatever this machine's file says
    const std::vector<std::vector<std::string>> expected = {
        {"300 データフォルダを指定(&O)", "[読み込み(&L)] grey", "  301 イベント記録(&E)", "  302 常時録画(&N)",
         "  303 履歴記録(&L)", "304 ファイルリスト表示(&F)", "---", "---", "307 データフォルダを閉じる(&C) grey", "---",
         "306 終了(&X)"},
        {"[画面表示(&L)] grey", "  310 1画面表示(&S) checked", "  311 16分割表示(&D)", "  312 複数カメラ表示(&M) grey",
         "  313 複数カメラ別画面表示(&V) grey", "  314 別ウィンドウで表示(&A)", "[加速度センサースケール(&G)] grey",
         "  330 拡大(&1)", "  331 標準(&2) checked", "  332 縮小1(&3)", "  333 縮小2(&4)", "[周囲カメラ(&A)] grey",
         "  340 魚眼表示(&N)", "  341 拡大フラット表示(&F)", "  342 パノラマ表示(&P)", "  343 リング型表示(&R)",
         "  344 ドーム型表示(&D)", "  345 180°VRパノラマ表示(&V)"},
        {"350 再生(&Y) grey", "351 早送り(&A) grey", "352 次コマ(&N) grey", "353 逆再生(&B) grey", "354 前コマ(&P) grey",
         "355 早戻し(&R) grey", "356 停止(&S) grey", "---", "360 音量小さく(&-)", "361 音量大きく(&+)",
         "362 ミュート(&M)"},
        {"[速度表示選択(&V)]", "  380 GPS速度(&G) checked", "  381 車速パルス(&C)", "  384 knot表示(&K)",
         "[地図表示選択(&G)] grey", "  382 地図を表示する(&Y)", "  383 地図を表示しない(&N) checked"},
        {"390 バージョン情報(&A)", "---", "391 ホームページ(&U)", "---", "392 OpenStreetMap利用規約",
         "393 OpenStreetMapプライバシーポリシー"},
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Joined(ClickOpen(window, 7000 + i, i == 4 ? QStringLiteral("menu_204_default_service") : QString())),
                  Joined(expected[i]))
            << 7000 + i;
}

TEST_F(MenusTest, AnOpenMediumOffersTheListsThatHaveEntriesAndTheSpeedChoicesOfItsDevice)
{
    CTarnwick_MFCDlg window;
    Start(window);
    // Standard family with sound and vehicle-speed pulses; no normal recordings.
    OpenMedium(window, 0x1000 | 0x40 | 0x08, 3, 0, 2);
    window.m_speedFromPulse = 1;
    window.m_mapFlags = 0;
    const std::vector<std::string> file = ClickOpen(window, 7000, QStringLiteral("menu_200_medium"));
    EXPECT_EQ(Joined(Pick(file, {"[読み込み", "301", "302", "303", "307"})),
              Joined({"[読み込み(&L)]", "301 イベント記録(&E)", "302 常時録画(&N) grey", "303 履歴記録(&L)",
                      "307 データフォルダを閉じる(&C)"}));
    const std::vector<std::string> tools = ClickOpen(window, 7003, QStringLiteral("menu_203_medium"));
    EXPECT_EQ(Joined(tools),
              Joined({"[速度表示選択(&V)]", "  380 GPS速度(&G)", "  381 車速パルス(&C) checked", "  384 knot表示(&K) grey",
                      "[地図表示選択(&G)]", "  382 地図を表示する(&Y)", "  383 地図を表示しない(&N) checked"}));
    // Sound items follow the device.
    EXPECT_EQ(Joined(Pick(ClickOpen(window, 7002), {"350", "360"})), Joined({"350 再生(&Y) grey", "360 音量小さく(&-)"}));

    // A device with knots but no pulses, whose device picture is the 360-degree camera.
    OpenMedium(window, 0x1000 | 0xA00 | 0x08 | 0x10000, 1, 1, 0);
    window.m_knots = 1;
    window.m_speedFromPulse = 0;
    EXPECT_EQ(Joined(Pick(ClickOpen(window, 7003), {"[", "380", "381", "384"})),
              Joined({"[速度表示選択(&V)]", "380 GPS速度(&G) checked", "381 車速パルス(&C) grey",
                      "384 knot表示(&K) checked", "[地図表示選択(&G)]"}));
    EXPECT_EQ(Joined(Pick(ClickOpen(window, 7000), {"303"})), Joined({"303 履歴記録(&L) grey"}));
    // Without sound the volume items are grey even with nothing loaded.
    window.m_deviceFlags = 0x1000;
    EXPECT_EQ(Joined(Pick(ClickOpen(window, 7002), {"36"})),
              Joined({"360 音量小さく(&-) grey", "361 音量大きく(&+) grey", "362 ミュート(&M) grey"}));
}

// "地図を表示する" is checked while a map is there to show, not merely because the map is wanted:
// wanted but without network and map, "地図を表示しない" is checked until the map command has
// made one.
TEST_F(MenusTest, TheMapItemIsCheckedWhileAMapIsThere)
{
    CTarnwick_MFCDlg window;
    Start(window);
    OpenMedium(window, 0x1000 | 0x08, 1, 1, 0);
    ASSERT_EQ(window.m_mapFlags & 1, 1);       // wanted, as the settings start
    ASSERT_EQ(window.m_internetReachable, 0); // the test network answers nowhere
    ASSERT_EQ(window.m_map.View(), nullptr);
    auto mapItems = [&](const QString& screen = {}) {
        return Joined(Pick(ClickOpen(window, 7003, screen, screen.isEmpty() ? -1 : 1), {"382", "383"}));
    };
    const std::string off = Joined({"382 地図を表示する(&Y)", "383 地図を表示しない(&N) checked"});
    const std::string on = Joined({"382 地図を表示する(&Y) checked", "383 地図を表示しない(&N)"});
    EXPECT_EQ(mapItems(QStringLiteral("menu_203_map_wanted_none_made")), off);

    m_answer = QMessageBox::No; // no network check: still no map
    window.OnCommand(382);
    EXPECT_EQ(mapItems(), off);
    m_answer = QMessageBox::Yes;
    window.OnCommand(382);
    EXPECT_EQ(mapItems(QStringLiteral("menu_203_map_made")), window.m_webView2Present == 1 ? on : off);
    window.OnCommand(383);
    EXPECT_EQ(mapItems(), off);
}

TEST_F(MenusTest, ALoadedRecordingGreysLoadingAndMarksItsLayoutInEachFamily)
{
    CTarnwick_MFCDlg window;
    Start(window);
    struct Case {
        const char* name;
        uint32_t flags;
        uint8_t format, viewMode, projModes, subMode, hasAudio, cameraLayout;
        uint8_t graphLevel;
        std::vector<std::string> view;   // the View menu, whole
        std::vector<std::string> play;   // transport and sound lines of the Play menu
    };
    const Case cases[] = {
        // Standard family, two cameras picture-in-picture on an event recording with sound.
        {"standard_pip", 0x1000 | 0x40, 0x12, 4, 0x00, 3, 1, 2, 3,
         {"[画面表示(&L)]", "  310 1画面表示(&S)", "  311 16分割表示(&D)", "  312 複数カメラ表示(&M) checked",
          "  313 複数カメラ別画面表示(&V)", "  314 別ウィンドウで表示(&A)", "[加速度センサースケール(&G)]", "  330 拡大(&1)",
          "  331 標準(&2)", "  332 縮小1(&3) checked", "  333 縮小2(&4)", "[周囲カメラ(&A)] grey", "  340 魚眼表示(&N)",
          "  341 拡大フラット表示(&F)", "  342 パノラマ表示(&P)", "  343 リング型表示(&R)", "  344 ドーム型表示(&D)",
          "  345 180°VRパノラマ表示(&V)"},
         {"350 再生(&Y)", "351 早送り(&A)", "353 逆再生(&B)", "355 早戻し(&R)", "360 音量小さく(&-)"}},
        // Tall family, one camera in the full 360-degree pane as the two-screen view, no sound.
        {"tall_360", 0x3000 | 0x40, 0x11, 14, 0x03, 0, 0, 1, 1,
         {"[画面表示(&L)]", "  310 1画面表示(&S) checked", "  311 16分割表示(&D)", "  312 複数カメラ表示(&M) grey",
          "  313 複数カメラ別画面表示(&V) grey", "  314 別ウィンドウで表示(&A)", "[加速度センサースケール(&G)]",
          "  330 拡大(&1) checked", "  331 標準(&2)", "  332 縮小1(&3)", "  333 縮小2(&4)", "[表示方法(&A)]",
          "  340 魚眼表示(&N)", "  341 拡大フラット表示(&F)", "  342 2画面表示(&T) checked",
          "  345 180°VRパノラマ表示(&V)"},
         {"350 再生(&Y)", "351 早送り(&A)", "353 逆再生(&B)", "355 早戻し(&R)", "360 音量小さく(&-) grey"}},
        // Wide family, 16-split of a multi-camera recording: no fast or reverse play.
        {"wide_split16_multi", 0x2000 | 0x40, 0x11, 6, 0x00, 3, 1, 2, 2,
         {"[画面表示(&L)]", "  310 1画面表示(&S)", "  311 16分割表示(&D) checked", "  312 複数カメラ表示(&M)",
          "  313 複数カメラ別画面表示(&V)", "  314 別ウィンドウで表示(&A) grey", "[加速度センサースケール(&G)]",
          "  330 拡大(&1)", "  331 標準(&2) checked", "  332 縮小1(&3)", "  333 縮小2(&4)", "[周囲カメラ(&A)] grey",
          "  340 魚眼表示(&N)", "  341 拡大フラット表示(&F)", "  342 パノラマ表示(&P)", "  343 リング型表示(&R)",
          "  344 ドーム型表示(&D)", "  345 180°VRパノラマ表示(&V)"},
         {"350 再生(&Y)", "351 早送り(&A) grey", "353 逆再生(&B) grey", "355 早戻し(&R) grey", "360 音量小さく(&-)"}},
        // A history log: no layouts, no camera views, no separate window.
        {"standard_log", 0x1000 | 0x40, 0x14, 3, 0x00, 0, 0, 1, 4,
         {"[画面表示(&L)] grey", "  310 1画面表示(&S) grey", "  311 16分割表示(&D) grey", "  312 複数カメラ表示(&M) grey",
          "  313 複数カメラ別画面表示(&V) grey", "  314 別ウィンドウで表示(&A) grey", "[加速度センサースケール(&G)]",
          "  330 拡大(&1)", "  331 標準(&2)", "  332 縮小1(&3)", "  333 縮小2(&4) checked", "[周囲カメラ(&A)] grey",
          "  340 魚眼表示(&N)", "  341 拡大フラット表示(&F)", "  342 パノラマ表示(&P)", "  343 リング型表示(&R)",
          "  344 ドーム型表示(&D)", "  345 180°VRパノラマ表示(&V)"},
         {"350 再生(&Y)", "351 早送り(&A)", "353 逆再生(&B)", "355 早戻し(&R)", "360 音量小さく(&-) grey"}},
    };
    for (const Case& c : cases) {
        OpenMedium(window, c.flags, 2, 2, 2);
        Load(window, c.format, c.viewMode);
        window.m_projModes = c.projModes;
        window.m_cameraLayout = c.cameraLayout;
        window.m_graph.m_scaleLevel = c.graphLevel;
        window.m_dataSet.m_extraCameraCount = c.subMode != 0 ? 1 : 0;
        window.m_dataSet.m_extraCameraMode = c.subMode;
        window.m_dataSet.m_hasAudio = c.hasAudio;
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(Joined(Pick(ClickOpen(window, 7000), {"[読み込み"})), Joined({"[読み込み(&L)] grey"})) << c.name;
        EXPECT_EQ(Joined(ClickOpen(window, 7001, QStringLiteral("menu_201_") + name, 2)), Joined(c.view)) << c.name;
        EXPECT_EQ(Joined(Pick(ClickOpen(window, 7002, QStringLiteral("menu_202_") + name),
                              {"350", "351", "353", "355", "360"})),
                  Joined(c.play))
            << c.name;
        // While a recording is loaded the map choice waits.
        EXPECT_EQ(Joined(Pick(ClickOpen(window, 7003), {"[地図"})), Joined({"[地図表示選択(&G)] grey"})) << c.name;
    }
}

TEST_F(MenusTest, TheCustomisationFileKeepsOnlyTheSpeedItemsOfItsMask)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        // Bits 0 and 2: GPS speed and knots stay, the pulse speed goes.
        {"[MENU] 1,5\r\n", {"[速度表示選択(&V)]", "  380 GPS速度(&G) checked", "  384 knot表示(&K)"}},
        {"[MENU] 2\r\n", {"[速度表示選択(&V)]", "  381 車速パルス(&C)"}},
        // A mask of nothing counts as all items.
        {"[MENU] T\r\n", {"[速度表示選択(&V)]", "  380 GPS速度(&G) checked", "  381 車速パルス(&C)", "  384 knot表示(&K)"}},
    };
    int n = 0;
    for (const auto& [file, expected] : cases) {
        QFile qemo(ConfigFolder() + QStringLiteral("/qemo.ini"));
        ASSERT_TRUE(qemo.open(QIODevice::WriteOnly));
        qemo.write(file);
        qemo.close();
        CTarnwick_MFCDlg window;
        Start(window);
        std::vector<std::string> tools = ClickOpen(window, 7003, QStringLiteral("menu_203_mask%1").arg(++n), 0);
        tools.resize(expected.size());
        EXPECT_EQ(Joined(tools), Joined(expected)) << file;
        QFile::remove(qemo.fileName());
    }
}

TEST_F(MenusTest, AChosenItemRunsItsCommandAfterTheMenuClosed)
{
    CTarnwick_MFCDlg window;
    Start(window);
    // The Info menu's pages go to the desktop's browser: the home page, and the map tile service's
    // pages that lumetra.conf gives.
    window.m_mapService = {"Tiles & Co", "http://127.0.0.1:9/terms", "https://127.0.0.1:9/privacy"};
    for (int id : {391, 392, 393}) {
        ASSERT_TRUE(PressKey(&window, Qt::Key_I, Qt::AltModifier));
        QMenu* menu = Shown(window, 204);
        ASSERT_NE(menu, nullptr);
        ClickItem(*menu, id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_catcher.m_pages.size() == static_cast<size_t>(id - 390); }, WindowTest::kWindowWaitMs));
        EXPECT_EQ(window.m_openMenu, nullptr);
    }
    ASSERT_EQ(m_catcher.m_pages.size(), 3u);
    EXPECT_EQ(m_catcher.m_pages[0].host(), QStringLiteral("www.kestrion.co.jp"));
    EXPECT_EQ(m_catcher.m_pages[1], QUrl(QStringLiteral("http://127.0.0.1:9/terms")));
    EXPECT_EQ(m_catcher.m_pages[2], QUrl(QStringLiteral("https://127.0.0.1:9/privacy")));
    // Named after the service ("&" is no access key there); a page the file does not give is
    // greyed and opens nothing.
    window.m_mapService.m_privacyUrl.clear();
    EXPECT_EQ(Joined(Pick(ClickOpen(window, 7004, QStringLiteral("menu_204_other_service")), {"392", "393"})),
              Joined({"392 Tiles && Co利用規約", "393 Tiles && Coプライバシーポリシー grey"}));
    window.OnCommand(393);
    // The home-page button opens the same page.
    window.OnCommand(8009);
    ASSERT_EQ(m_catcher.m_pages.size(), 4u);
    EXPECT_EQ(m_catcher.m_pages[3], m_catcher.m_pages[0]);

    // "終了(&X)" ends the window like its other ways out.
    QTest::mouseClick(window.Control(7000), Qt::LeftButton);
    QMenu* file = Shown(window, 200);
    ASSERT_NE(file, nullptr);
    ClickItem(*file, 306);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, WindowTest::kWindowWaitMs));
    EXPECT_EQ(window.result(), CTarnwick_MFCDlg::IDCANCEL);
}

TEST_F(MenusTest, TheVersionDialogReadsTheCardOnlyWhenTheMediumIsTheRecordersCard)
{
    CTarnwick_MFCDlg window;
    Start(window);
    const std::string card = (m_dir.path() + QStringLiteral("/card")).toStdString();
    struct Case {
        uint8_t sourceOpen, storeKind, format, onCard;
        bool path;
    };
    const Case cases[] = {
        {1, 1, 0x12, 0, true},   // raw SD card
        {1, 3, 0x12, 0, false},  // folder of block files
        {1, 2, 0x12, 0, false},  // backup container
        {1, 0, 0x22, 1, true},   // channel-folder layout on a card
        {1, 0, 0x22, 0, false},  // channel-folder copy
        {0, 1, 0x12, 0, false},  // nothing open
    };
    for (const Case& c : cases) {
        window.m_sourceOpen = c.sourceOpen;
        window.m_recordingFormat = c.format;
        window.m_dataSet.m_store.m_kind = c.storeKind;
        window.m_dataSet.m_store.m_strRoot = c.storeKind != 0 ? card : std::string();
        window.m_dataSet.m_folderStore.m_rootPath = c.storeKind == 0 ? card : std::string();
        window.m_dataSet.m_folderStore.m_onCard = c.onCard;
        QString seenPath = QStringLiteral("(not shown)");
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CVersionDLG*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            seenPath = dialog->m_mediumPath;
            SaveScreen(*dialog, QStringLiteral("version_dialog"));
            dialog->reject();
        });
        window.OnCommand(390);
        EXPECT_EQ(seenPath, c.path ? QString::fromStdString(card) : QString())
            << int(c.storeKind) << " " << int(c.format);
    }
}

TEST_F(MenusTest, TheTriggerButtonSwapsTheLoadedListForTheMarksAndBack)
{
    CTarnwick_MFCDlg window;
    Start(window);
    OpenMedium(window, 0x1000, 3, 0, 0);
    Load(window, 0x12, 1);
    window.m_deviceCode = 22; // its event list can be sorted
    auto* button = window.ControlAs<CImageCheckButton>(1024);
    auto* marks = window.ControlAs<CDSListCtrl>(1100);
    QWidget* loaded = window.Control(1090);
    button->show();
    button->setEnabled(true);
    loaded->show();
    window.Control(1072)->show();
    int selectionReports = 0;
    QObject::connect(marks, &QListWidget::currentRowChanged, [&] { ++selectionReports; });

    // No marks: one line says so.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(window.m_showTriggerMarks, 1);
    EXPECT_EQ(button->Checked(), 1);
    EXPECT_TRUE(marks->isVisible());
    EXPECT_FALSE(loaded->isVisible());
    EXPECT_FALSE(window.Control(1072)->isEnabled());
    ASSERT_EQ(marks->count(), 1);
    EXPECT_EQ(marks->item(0)->text(), QString::fromUtf8("トリガーデータがありません"));
    EXPECT_FALSE(marks->item(0)->data(Qt::UserRole).isValid()); // not a mark
    SaveScreen(window, QStringLiteral("trigger_list_empty"));

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(window.m_showTriggerMarks, 0);
    EXPECT_EQ(button->Checked(), 0);
    EXPECT_FALSE(marks->isVisible());
    EXPECT_TRUE(loaded->isVisible());
    EXPECT_TRUE(window.Control(1072)->isEnabled());

    // Marks of the recording, in mark order, their texts from the recorder's code page; the
    // texts are shown as they are, never as markup.
    window.m_dataSet.m_markTexts = {Utf8ToCp932("2024/05/01 10:00:01 衝撃"), Utf8ToCp932("<b>急ブレーキ</b>")};
    window.m_dataSet.m_markCount = 2;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(marks->count(), 2);
    EXPECT_EQ(marks->item(0)->text(), QString::fromUtf8("2024/05/01 10:00:01 衝撃"));
    EXPECT_EQ(marks->item(1)->text(), QString::fromUtf8("<b>急ブレーキ</b>"));
    EXPECT_EQ(marks->item(1)->data(Qt::UserRole).toInt(), 1);
    EXPECT_EQ(selectionReports, 0); // filling is no choice of the user
    SaveScreen(window, QStringLiteral("trigger_list_marks"));

    // On the normal list the sort button stays off when the marks go.
    window.m_recordingFormat = 0x11;
    window.Control(1072)->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(window.Control(1072)->isEnabled());
    EXPECT_TRUE(loaded->isVisible());
}

// ---- Context menus of the pictures -----------------------------------------------------------

class PictureMenusTest : public MenusTest {
protected:
    // A loaded recording of a standard two-camera device, both pictures 640 x 480 and upright.
    static void LoadTwoCameras(CTarnwick_MFCDlg& w, uint8_t viewMode)
    {
        OpenMedium(w, 0x1000 | 0x40, 1, 1, 0);
        Load(w, 0x12, viewMode);
        w.m_cameraLayout = 2;
        w.m_dragTool = 2;
        ASSERT_TRUE(w.m_viewTransform.InitCamera1(640, 480, 0));
        ASSERT_TRUE(w.m_viewTransform.InitExtraCameras(1, 640, 480, 0, 0));
    }

    // A right click at a client point, on whatever widget is there; the menu shown, or null.
    static QMenu* RightClick(CTarnwick_MFCDlg& window, QPoint p)
    {
        QWidget* target = window.childAt(p);
        if (target == nullptr)
            target = &window;
        QTest::mouseClick(target, Qt::RightButton, {}, target->mapFrom(&window, p));
        QTest::qWait(10);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    std::vector<std::string> MenuAt(CTarnwick_MFCDlg& window, QPoint p, int menuId, const QString& screen = {})
    {
        QMenu* menu = RightClick(window, p);
        if (menu == nullptr) {
            ADD_FAILURE() << "no menu at " << p.x() << "," << p.y();
            return {};
        }
        EXPECT_EQ(window.m_openMenuId, menuId);
        // Shown at the mouse.
        EXPECT_EQ(menu->pos(), window.mapToGlobal(p));
        std::vector<std::string> lines = Describe(*menu);
        if (!screen.isEmpty())
            SaveScreen(*menu, screen);
        Close(window, menu);
        return lines;
    }
};

const QPoint kMainPane(300, 300);
const QPoint kSidePane(800, 600);

TEST_F(PictureMenusTest, TheMainPictureMenuFollowsItsCameraAndTheTool)
{
    CTarnwick_MFCDlg window;
    Start(window);
    LoadTwoCameras(window, 1);
    window.m_cameraLayout = 1;
    // An upright picture at its standard size: nothing to reset, zoom out or move.
    EXPECT_EQ(Joined(MenuAt(window, kMainPane, 210, QStringLiteral("picture_menu_210_single"))),
              Joined({"500 画像状態：正転  0° default", "---", "501 標準に戻す grey", "[画面操作]", "  502 範囲拡大",
                      "  503 移動 grey checked", "  504 回転", "[反転]", "  505 左右反転", "  506 上下反転", "[拡大・縮小]",
                      "  508 拡大", "  509 縮小 grey", "[回転(角度指定)]", "  510 時計回り", "  511 反時計回り",
                      "[周囲カメラ表示調整] grey", "  514 標準に戻す", "  ---", "  512 移動", "  513 大きさ",
                      "517 NIGHTモード grey", "516 別ウィンドウで表示"}));

    // Picture-in-picture with camera 2 in the main pane, mirrored, turned by 90 degrees and
    // zoomed; night view on; the rotate tool chosen.
    window.m_viewMode = 4;
    window.m_cameraLayout = 2;
    window.m_subInMainPane = 1;
    window.m_nightView = 1;
    window.m_dragTool = 3;
    window.m_viewTransform.m_subCodes[0] = TC_ANY_ANGLE | TC_MIRRORED;
    window.m_viewTransform.m_subAngles[0] = 90;
    window.m_viewTransform.m_subZoomScales[0] = 4096;
    const std::vector<std::string> pip = MenuAt(window, kMainPane, 210, QStringLiteral("picture_menu_210_pip"));
    EXPECT_EQ(Joined(Pick(pip, {"500", "501", "503", "504", "508", "509", "[周囲", "517"})),
              Joined({"500 画像状態：反転  270° default", "501 標準に戻す", "503 移動", "504 回転 checked", "508 拡大",
                      "509 縮小", "[周囲カメラ表示調整] grey", "517 NIGHTモード checked"}));

    // A 16-split tile turned by 91 to 270 degrees shows as upside down; the pane commands are
    // grey.
    window.m_viewMode = 2;
    window.m_subInMainPane = 0;
    window.m_viewTransform.m_code = TC_ANY_ANGLE;
    window.m_viewTransform.m_angle = 270;
    const std::vector<std::string> tiles = MenuAt(window, kMainPane, 210);
    EXPECT_EQ(Joined(Pick(tiles, {"500", "501", "[", "516"})),
              Joined({"500 画像状態：正転  180° default", "501 標準に戻す", "[画面操作] grey", "[反転]", "[拡大・縮小]",
                      "[回転(角度指定)] grey", "[周囲カメラ表示調整] grey", "516 別ウィンドウで表示 grey"}));
    // Turned any further a tile counts as upright: nothing to reset.
    window.m_viewTransform.m_angle = 271;
    EXPECT_EQ(Joined(Pick(MenuAt(window, kMainPane, 210), {"500", "501"})),
              Joined({"500 画像状態：正転  0° default", "501 標準に戻す grey"}));
    // The 16 tiles of one camera of several, while playing: no reset and no zoom.
    window.m_viewMode = 6;
    window.m_playState = 2;
    window.m_viewTransform.m_angle = 91;
    EXPECT_EQ(Joined(Pick(MenuAt(window, kMainPane, 210), {"500", "501", "[拡大"})),
              Joined({"500 画像状態：正転  180° default", "501 標準に戻す grey", "[拡大・縮小] grey"}));
}

TEST_F(PictureMenusTest, RendererViewsAndTheTwoEyeViewTellTheirOwnState)
{
    CTarnwick_MFCDlg window;
    Start(window);
    LoadTwoCameras(window, 14);
    // The two-eye view of a 360-degree camera fills the pane: its own menu, no angle.
    window.m_projModes = 0x07;
    EXPECT_EQ(Joined(MenuAt(window, kMainPane, 213, QStringLiteral("picture_menu_213"))),
              Joined({"500 画像状態：正転 default", "---", "501 標準に戻す grey", "[反転]", "  505 左右反転",
                      "  506 上下反転", "  507 前後反転", "[拡大・縮小]", "  508 拡大", "  509 縮小", "517 NIGHTモード",
                      "516 別ウィンドウで表示"}));

    // The flat view of the renderer, turned by 30 degrees: no range zoom, and a turned view
    // does not move; nothing to zoom out of.
    window.m_projModes = 0x02;
    window.m_viewTransform.m_code = TC_ANY_ANGLE;
    window.m_viewTransform.m_angle = 30;
    EXPECT_EQ(Joined(Pick(MenuAt(window, kMainPane, 210), {"500", "501", "502", "503", "508", "509", "512"})),
              Joined({"500 画像状態：正転  30° default", "501 標準に戻す", "502 範囲拡大 grey", "503 移動 grey checked",
                      "508 拡大", "509 縮小 grey", "512 移動 grey"}));
    window.m_viewTransform.m_code = 0;
    window.m_viewTransform.m_angle = 0;

    // Both cameras through renderers, camera 1 as a ring: no 2-D picture commands; the picture
    // circle can be adjusted for a device whose picture is the 360-degree camera.
    window.m_viewMode = 12;
    window.m_projModes = 0x34;
    window.m_deviceFlags = 0x1000 | 0xA00;
    window.m_mainRenderer.m_mirrored = 1;
    const std::vector<std::string> ring = MenuAt(window, kMainPane, 210, QStringLiteral("picture_menu_210_ring"));
    EXPECT_EQ(Joined(Pick(ring, {"500", "[", "512", "513", "514"})),
              Joined({"500 画像状態：反転  0° default", "[画面操作] grey", "[反転]", "[拡大・縮小]",
                      "[回転(角度指定)] grey", "[周囲カメラ表示調整]", "514 標準に戻す", "512 移動 grey",
                      "513 大きさ grey"}));
}

TEST_F(PictureMenusTest, TheSidePictureMenuShowsTheSideCameraAndItsProjection)
{
    CTarnwick_MFCDlg window;
    Start(window);
    LoadTwoCameras(window, 9);
    window.m_sidePaneState = 2;
    window.m_dragTool = 1;
    window.m_viewTransform.m_subCodes[0] = TC_MIRRORED;
    // Both 2-D, no 360-degree camera: no projection popup.
    EXPECT_EQ(Joined(MenuAt(window, kSidePane, 211, QStringLiteral("picture_menu_211"))),
              Joined({"520 画像状態：反転  0° default", "---", "521 標準に戻す", "[画面操作]", "  522 範囲拡大 checked",
                      "  523 移動 grey", "  524 回転", "[反転]", "  525 左右反転", "  526 上下反転", "[拡大・縮小]",
                      "  527 拡大", "  528 縮小 grey", "[回転(角度指定)]", "  529 時計回り", "  530 反時計回り",
                      "531 複数カメラ表示に戻す"}));

    // The side renderer shows camera 2 as a panorama: no state line and no separator on top.
    window.m_viewMode = 10;
    window.m_projModes = 0x30;
    window.m_dragTool = 2;
    const std::vector<std::string> panorama = MenuAt(window, kSidePane, 212, QStringLiteral("picture_menu_212"));
    ASSERT_FALSE(panorama.empty());
    EXPECT_EQ(panorama.front(), "521 標準に戻す grey");
    EXPECT_EQ(Joined(Pick(panorama, {"[", "557"})),
              Joined({"[反転]", "[拡大・縮小]", "[周囲カメラ]", "557 パノラマ表示 checked"}));

    // The 2-D side picture of the 360-and-2-D view in fisheye: menu 211 with its projection.
    window.m_viewMode = 11;
    window.m_projModes = 0x02;
    EXPECT_EQ(Joined(Pick(MenuAt(window, kSidePane, 211), {"520", "555", "556"})),
              Joined({"520 画像状態：反転  0° default", "555 魚眼表示 checked", "556 拡大フラット表示"}));
}

TEST_F(PictureMenusTest, ZoomingInIsJudgedOnTheCameraTheMenuActsOn)
{
    CTarnwick_MFCDlg window;
    Start(window);
    LoadTwoCameras(window, 9);
    window.m_sidePaneState = 2;
    // The side picture (camera 2) is zoomed down to a few pixels; camera 1 is whole.
    window.m_viewTransform.m_subSrc[0] = VtRect{100, 100, 104, 103};
    window.m_viewTransform.m_subCodes[0] = TC_ZOOMED;
    EXPECT_EQ(Joined(Pick(MenuAt(window, kSidePane, 211), {"527"})), Joined({"527 拡大 grey"}));
    EXPECT_EQ(Joined(Pick(MenuAt(window, kMainPane, 210), {"508"})), Joined({"508 拡大"}));
    // The other way round.
    window.m_viewTransform.m_subSrc[0] = VtRect{0, 0, 640, 480};
    window.m_viewTransform.m_src = VtRect{100, 100, 104, 103};
    window.m_viewTransform.m_code = TC_ZOOMED;
    EXPECT_EQ(Joined(Pick(MenuAt(window, kSidePane, 211), {"527"})), Joined({"527 拡大"}));
    EXPECT_EQ(Joined(Pick(MenuAt(window, kMainPane, 210), {"508"})), Joined({"508 拡大 grey"}));
}

TEST_F(PictureMenusTest, NoMenuWhereThereIsNoPictureToWorkOn)
{
    CTarnwick_MFCDlg window;
    Start(window);
    LoadTwoCameras(window, 1);
    struct Case {
        const char* what;
        uint8_t loaded, viewMode, sidePaneState;
        QPoint at;
    };
    const Case cases[] = {
        {"nothing loaded", 0, 1, 0, kMainPane},
        {"history", 1, 3, 0, kMainPane},
        {"separate windows", 1, 16, 0, kMainPane},
        {"side pane of a one-camera view", 1, 5, 2, kSidePane},
        {"side pane showing no picture", 1, 9, 1, kSidePane},
        {"outside the panes", 1, 1, 0, QPoint(659, 300)},
    };
    for (const Case& c : cases) {
        window.m_loaded = c.loaded;
        window.m_viewMode = c.viewMode;
        window.m_sidePaneState = c.sidePaneState;
        EXPECT_EQ(RightClick(window, c.at), nullptr) << c.what;
        EXPECT_EQ(window.m_openMenuId, 0) << c.what;
    }
}

TEST_F(PictureMenusTest, TheRightButtonEndsARangeSelectionInProgress)
{
    CTarnwick_MFCDlg window;
    Start(window);
    LoadTwoCameras(window, 1);
    window.m_dragTool = 1;
    std::fill(std::begin(window.m_selectionRect), std::end(window.m_selectionRect), 40);
    QMenu* menu = RightClick(window, kMainPane);
    ASSERT_NE(menu, nullptr);
    for (int32_t v : window.m_selectionRect)
        EXPECT_EQ(v, 0);
    Close(window, menu);
    // The same in the side pane of a both-2-D view without a 360-degree camera.
    window.m_viewMode = 9;
    window.m_sidePaneState = 2;
    std::fill(std::begin(window.m_selectionRect), std::end(window.m_selectionRect), 40);
    menu = RightClick(window, kSidePane);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(window.m_selectionRect[2], 0);
    Close(window, menu);
}

} // namespace

#include "menus_test.moc"
