// The window's menus: the five menu-bar buttons and their popups, greyed, checked, renamed and
// pruned by the window's state and the customisation file's menu mask; the trigger list that
// takes the place of the loaded recordings; the information commands (version dialog, the home
// page and the map tile service's two pages); and the context menus of the pictures, opened by
// the right button.

#include "app/main_window.h"

#include "app/skin_controls.h"
#include "app/version_dialog.h"
#include "platform/codepage.h"
#include "videoarea/menu_table.h"
#include "videoarea/picture_menus.h"

#include <QDesktopServices>
#include <QFile>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QUrl>

namespace {

// The home page the information menu opens. The map pages are those of the tile service in use
// (m_mapService, from lumetra.conf, which takes only http and https addresses for them).
const char kHomePageUrl[] = "https://www.kestrion.co.jp/";

const char kNoTriggerText[] = "トリガーデータがありません";

// The popups of the menu-bar buttons 7000 to 7004.
const std::initializer_list<CMenuItemDef> kFileMenu = {
    {300, "データフォルダを指定(&O)"},
    {0, "読み込み(&L)", {{301, "イベント記録(&E)"}, {302, "常時録画(&N)"}, {303, "履歴記録(&L)"}}},
    {304, "ファイルリスト表示(&F)"},
    {},
    {},
    {307, "データフォルダを閉じる(&C)"},
    {},
    {306, "終了(&X)"},
};

const std::initializer_list<CMenuItemDef> kViewMenu = {
    {0, "画面表示(&L)",
     {{310, "1画面表示(&S)"},
      {311, "16分割表示(&D)"},
      {312, "複数カメラ表示(&M)"},
      {313, "複数カメラ別画面表示(&V)"},
      {314, "別ウィンドウで表示(&A)"}}},
    {0, "加速度センサースケール(&G)", {{330, "拡大(&1)"}, {331, "標準(&2)"}, {332, "縮小1(&3)"}, {333, "縮小2(&4)"}}},
    {0, "周囲カメラ(&A)",
     {{340, "魚眼表示(&N)"},
      {341, "拡大フラット表示(&F)"},
      {342, "パノラマ表示(&P)"},
      {343, "リング型表示(&R)"},
      {344, "ドーム型表示(&D)"},
      {345, "180°VRパノラマ表示(&V)"}}},
};

const std::initializer_list<CMenuItemDef> kPlayMenu = {
    {350, "再生(&Y)"},   {351, "早送り(&A)"},   {352, "次コマ(&N)"}, {353, "逆再生(&B)"},
    {354, "前コマ(&P)"}, {355, "早戻し(&R)"},   {356, "停止(&S)"},   {},
    {360, "音量小さく(&-)"}, {361, "音量大きく(&+)"}, {362, "ミュート(&M)"},
};

const std::initializer_list<CMenuItemDef> kToolsMenu = {
    {0, "速度表示選択(&V)", {{380, "GPS速度(&G)"}, {381, "車速パルス(&C)"}, {384, "knot表示(&K)"}}},
    {0, "地図表示選択(&G)", {{382, "地図を表示する(&Y)"}, {383, "地図を表示しない(&N)"}}},
};

const std::initializer_list<CMenuItemDef> kInfoMenu = {
    {390, "バージョン情報(&A)"},
    {},
    {391, "ホームページ(&U)"},
    {},
    {392, "利用規約"},           // both after the tile service's name (AdjustInfoMenu)
    {393, "プライバシーポリシー"},
};

constexpr uint32_t kFamilyMask = 0x3000;
constexpr uint32_t kFamilyTall = 0x3000;
constexpr uint32_t kDevicePictureMask = 0xE00;
constexpr uint32_t kDevicePicture360 = 0xA00;
constexpr uint32_t kHasSound = 0x40;
constexpr uint32_t kHasPulseSpeed = 0x38;
constexpr uint32_t kHasKnots = 0x10000;
constexpr uint32_t kAllMenuItems = 0xFFFFFFFFu;

// The shown list: the low nibble of the RecordingFormat.
constexpr uint8_t kListNormal = 1;
constexpr uint8_t kListEvent = 2;
constexpr uint8_t kListLog = 4;

void AdjustFileMenu(const CTarnwick_MFCDlg& w, QMenu& m)
{
    if (w.m_sourceOpen == 0 || w.m_loaded != 0) {
        GreyMenuEntry(m, 1);
    } else {
        // Only the lists that have entries can be loaded.
        if (w.m_dataSet.GetEventListCount() == 0)
            GreyMenuCommand(m, 301);
        if (w.m_dataSet.GetNormalListCount() == 0)
            GreyMenuCommand(m, 302);
        if (w.m_dataSet.GetLogListCount() == 0)
            GreyMenuCommand(m, 303);
    }
    if (w.m_sourceOpen == 0)
        GreyMenuCommand(m, 307);
}

// The projection item that shows a ProjectionMode; 0 for modes without one.
int ProjectionItem(uint8_t mode)
{
    switch (mode) {
    case 0:
    case 9: return 340;
    case 2:
    case 10: return 341;
    case 3:
    case 15: return 342;
    case 4: return 343;
    case 5: return 344;
    case 6:
    case 14: return 345;
    default: return 0;
    }
}

void AdjustViewMenu(const CTarnwick_MFCDlg& w, QMenu& m)
{
    const CPlaybackDataSet& ds = w.m_dataSet;
    const bool tall = (w.m_deviceFlags & kFamilyMask) == kFamilyTall;
    const uint8_t low = w.m_projModes & 0x0F;
    const uint8_t high = w.m_projModes >> 4;
    const bool mainIsCamera2 = w.m_subInMainPane == 1;
    const bool chosenIsCamera2 = w.m_mainCameraSel != 0;
    const uint8_t vm = w.m_viewMode;

    if (w.m_loaded == 0)
        for (int position : {0, 1, 2})
            GreyMenuEntry(m, position);

    if (tall) {
        SetMenuEntryText(m, 2, QString::fromUtf8("表示方法") + QStringLiteral("(&A)"));
        SetMenuCommandText(m, 342, QString::fromUtf8("2画面表示") + QStringLiteral("(&T)"));
        RemoveMenuCommand(m, 343);
        RemoveMenuCommand(m, 344);
    }

    auto check = [&m](std::initializer_list<int> ids) {
        for (int id : ids)
            if (id != 0)
                CheckMenuCommand(m, id);
    };
    switch (vm) {
    case 1:
    case 5:
    case 7: check({310}); break;
    case 2:
    case 6:
    case 8: check({311}); break;
    case 4: check({312}); break;
    case 9:
    case 10: check({313, 340}); break;
    case 13: check({310, 340}); break;
    case 11:
    case 12: check({313, ProjectionItem(mainIsCamera2 ? high : low)}); break;
    case 14: check({310, ProjectionItem(chosenIsCamera2 ? high : low)}); break;
    case 16: check({ProjectionItem(chosenIsCamera2 ? high : low)}); break;
    default: break;
    }

    if (!(ds.GetSubCameraCount() != 0 && ds.GetSubCameraMode() == 3)) {
        GreyMenuCommand(m, 312);
        GreyMenuCommand(m, 313);
    }

    const uint8_t list = w.m_recordingFormat & 0x0F;
    const bool surroundPicture = (w.m_deviceFlags & kDevicePictureMask) == kDevicePicture360;
    auto timeScaleOf = [&ds](bool camera2) {
        return camera2 ? ds.GetSubCameraTimeScale(0) : ds.GetTimeScale();
    };
    if (list == kListNormal || list == kListEvent) {
        switch (vm) {
        case 2:
        case 8:
        case 1:
        case 7:
            if (vm == 2 || vm == 8)
                GreyMenuCommand(m, 314);
            if (ds.GetTimeScale() != 1) {
                GreyMenuEntry(m, 0);
                GreyMenuCommand(m, 310);
                GreyMenuCommand(m, 311);
            }
            GreyMenuEntry(m, 2);
            break;
        case 4:
        case 9:
        case 5:
        case 13:
        case 6: {
            const bool camera2 = (vm == 4 || vm == 9) ? mainIsCamera2 : chosenIsCamera2;
            if (timeScaleOf(camera2) != 1)
                GreyMenuCommand(m, 311);
            if (vm == 6)
                GreyMenuCommand(m, 314);
            if (!surroundPicture)
                GreyMenuEntry(m, 2);
            break;
        }
        case 14: {
            const uint8_t mode = chosenIsCamera2 ? high : low;
            if (mode == 7) {
                GreyMenuCommand(m, 310);
                GreyMenuCommand(m, 311);
                GreyMenuEntry(m, 2);
            } else if ((mode == 6 || mode == 9 || mode == 10 || mode == 14 || mode == 15) && tall) {
                GreyMenuCommand(m, 310);
                GreyMenuCommand(m, 311);
            }
            break;
        }
        case 16:
            GreyMenuEntry(m, 0);
            GreyMenuEntry(m, 2);
            GreyMenuCommand(m, 314);
            break;
        default: break;
        }
    } else if (list == kListLog) {
        GreyMenuEntry(m, 0);
        GreyMenuCommand(m, 310);
        GreyMenuCommand(m, 311);
        GreyMenuEntry(m, 2);
        GreyMenuCommand(m, 314);
    }

    switch (w.m_graph.m_scaleLevel) {
    case 1: check({330}); break;
    case 2: check({331}); break;
    case 3: check({332}); break;
    case 4: check({333}); break;
    default: break;
    }
}

void AdjustPlayMenu(const CTarnwick_MFCDlg& w, QMenu& m)
{
    const uint8_t vm = w.m_viewMode;
    if (vm == 2) {
        GreyMenuCommand(m, 351);
        GreyMenuCommand(m, 355);
    }
    if (w.m_loaded == 0)
        for (int id = 350; id <= 356; ++id)
            GreyMenuCommand(m, id);
    if ((vm == 6 && w.m_cameraLayout != 1) || vm == 8)
        for (int id : {351, 353, 355})
            GreyMenuCommand(m, id);
    const bool silentDevice = w.m_sourceOpen != 0 && (w.m_deviceFlags & kHasSound) == 0;
    const bool silentRecording = w.m_loaded != 0 && w.m_dataSet.HasAudio() == 0;
    if (silentDevice || silentRecording)
        for (int id : {360, 361, 362})
            GreyMenuCommand(m, id);
}

void AdjustToolsMenu(const CTarnwick_MFCDlg& w, QMenu& m)
{
    const uint32_t flags = w.m_deviceFlags;
    if (w.m_sourceOpen == 0 || w.m_loaded != 0) {
        GreyMenuEntry(m, 1);
    } else {
        const bool pulse = (flags & kHasPulseSpeed) != 0;
        const bool surroundPicture = (flags & kDevicePictureMask) == kDevicePicture360;
        const bool knots = (flags & kHasKnots) != 0;
        if ((!pulse || surroundPicture) && !knots)
            GreyMenuEntry(m, 1);
        if (!(pulse && !surroundPicture))
            GreyMenuCommand(m, 381);
        if (!knots)
            GreyMenuCommand(m, 384);
        else if (w.m_knots != 0)
            CheckMenuCommand(m, 384);
    }
    CheckMenuCommand(m, w.m_speedFromPulse == 1 ? 381 : 380);

    // The customisation file keeps the k-th speed item only when bit k of its mask is set.
    if (w.m_menuMask != kAllMenuItems) {
        if (QMenu* speed = MenuPopupAt(m, 0)) {
            const QList<QAction*> items = speed->actions();
            for (int k = 0; k < items.size() && k < 32; ++k)
                if ((w.m_menuMask & (1u << k)) == 0)
                    speed->removeAction(items[k]);
        }
    }
    // "Show the map" is checked while the map is on: wanted, made, and the network taken as
    // reachable. A wish the program could not follow yet (no network, no map made) shows as off,
    // and choosing the item then asks for the network, as it does.
    const bool mapOn = (w.m_mapFlags & 1) != 0 && w.m_internetReachable == 1 && w.m_map.IsMade();
    CheckMenuCommand(m, mapOn ? 382 : 383);
}

// The terms of use and the privacy policy of the map's tile service, named after it; greyed
// when the configuration knows no such page of the service.
void AdjustInfoMenu(const CTarnwick_MFCDlg& w, QMenu& m)
{
    QString service = QString::fromStdString(w.m_mapService.m_name);
    service.replace(QLatin1Char('&'), QStringLiteral("&&")); // not an access key
    const std::pair<int, const std::string*> pages[] = {{392, &w.m_mapService.m_termsUrl},
                                                         {393, &w.m_mapService.m_privacyUrl}};
    for (const auto& [id, address] : pages) {
        if (QAction* item = FindMenuCommand(m, id)) {
            item->setText(service + item->text());
            item->setEnabled(!address->empty());
        }
    }
}

void OpenPage(const std::string& address)
{
    if (!address.empty())
        QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

// Catches the right-button release on the window: a press on a picture pane is not taken by the
// pane, so its release reaches the window, already in client pixels.
class CRightButtonHook : public QObject {
public:
    explicit CRightButtonHook(CTarnwick_MFCDlg* window)
        : QObject(window)
        , m_window(window)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton) {
                const QPoint p = mouse->position().toPoint();
                m_window->OnRButtonUp(p.x(), p.y());
            }
        }
        return false;
    }

private:
    CTarnwick_MFCDlg* m_window;
};

} // namespace

void CTarnwick_MFCDlg::InstallMenuHooks()
{
    installEventFilter(new CRightButtonHook(this));
}

std::unique_ptr<QMenu> CTarnwick_MFCDlg::BuildMenuBarPopup(int menuId)
{
    auto menu = std::make_unique<QMenu>(this);
    switch (menuId) {
    case 200:
        FillMenu(*menu, kFileMenu);
        AdjustFileMenu(*this, *menu);
        break;
    case 201:
        FillMenu(*menu, kViewMenu);
        AdjustViewMenu(*this, *menu);
        break;
    case 202:
        FillMenu(*menu, kPlayMenu);
        AdjustPlayMenu(*this, *menu);
        break;
    case 203:
        FillMenu(*menu, kToolsMenu);
        AdjustToolsMenu(*this, *menu);
        break;
    case 204:
        FillMenu(*menu, kInfoMenu);
        AdjustInfoMenu(*this, *menu);
        break;
    default: return nullptr;
    }
    return menu;
}

void CTarnwick_MFCDlg::ShowPopup(std::unique_ptr<QMenu> menu, int menuId, QPoint globalPos, QWidget* button)
{
    // One menu at a time, as with any popup.
    if (m_openMenu != nullptr)
        m_openMenu->hide();
    QMenu* shown = menu.release();
    RouteMenuCommands(*shown, this, [this](int id) { OnCommand(id); });
    QPointer<QWidget> pressed(button);
    connect(shown, &QMenu::aboutToHide, this, [this, shown, pressed] {
        if (m_openMenu == shown)
            m_openMenuId = 0;
        if (pressed != nullptr)
            pressed->update();
        shown->deleteLater();
    });
    m_openMenu = shown;
    m_openMenuId = menuId;
    shown->popup(globalPos);
}

void CTarnwick_MFCDlg::ShowMenuBarPopup(int buttonId, int menuId)
{
    QWidget* button = Control(buttonId);
    std::unique_ptr<QMenu> menu = BuildMenuBarPopup(menuId);
    if (button == nullptr || menu == nullptr)
        return;
    // Upper-left corner of the popup at the lower-left corner of the button.
    ShowPopup(std::move(menu), menuId, button->mapToGlobal(QPoint(0, button->height())), button);
}

void CTarnwick_MFCDlg::OnFileMenu()
{
    ShowMenuBarPopup(7000, 200);
}

void CTarnwick_MFCDlg::OnViewMenu()
{
    ShowMenuBarPopup(7001, 201);
}

void CTarnwick_MFCDlg::OnPlayMenu()
{
    ShowMenuBarPopup(7002, 202);
}

void CTarnwick_MFCDlg::OnToolsMenu()
{
    ShowMenuBarPopup(7003, 203);
}

void CTarnwick_MFCDlg::OnInfoMenu()
{
    ShowMenuBarPopup(7004, 204);
}

// ---- Trigger list -----------------------------------------------------------------------------

void CTarnwick_MFCDlg::OnTriggerMarks()
{
    if (auto* button = ControlAs<CImageCheckButton>(1024)) {
        button->Toggle();
        button->update();
    }
    const bool sortable = m_deviceCode == 22;
    if (m_showTriggerMarks == 1) {
        SetShown({1090}, true);
        SetShown({1100}, false);
        if (sortable && (m_recordingFormat & 0x0F) == kListEvent)
            SetEnabled({1072}, true);
        m_showTriggerMarks = 0;
        return;
    }
    if (sortable)
        SetEnabled({1072}, false);
    SetShown({1090}, false);
    SetShown({1100}, true);
    if (auto* list = ControlAs<CDSListCtrl>(1100)) {
        // Filling the list is not a choice of the user: no selection change is reported.
        const QSignalBlocker quiet(list);
        list->clear();
        const uint16_t count = m_dataSet.GetMarkCount();
        for (uint16_t i = 0; i < count; ++i) {
            auto* item = new QListWidgetItem(QString::fromStdString(Cp932ToUtf8(m_dataSet.GetMarkText(i))));
            // The mark an item stands for, so that a seek never takes the hint line for a mark.
            item->setData(Qt::UserRole, static_cast<int>(i));
            list->addItem(item);
        }
        if (count == 0)
            list->addItem(QString::fromUtf8(kNoTriggerText));
    }
    m_showTriggerMarks = 1;
}

// ---- Information commands ---------------------------------------------------------------------

void CTarnwick_MFCDlg::OnVersionInfo()
{
    CVersionDLG dialog(this);
    // Firmware versions are only on the recorder's own card: a raw card, or a channel-folder
    // layout read from a card. While a job's worker is still stuck in a read of the medium, the
    // medium and the data set are left alone: a read of the medium could hang the window too.
    if (m_sourceOpen != 0 && !JobStillEnding()) {
        const bool rawCard = m_dataSet.m_store.m_kind == 1;
        const bool channelCard =
            (m_recordingFormat & 0xF0) == SF_CHANNEL_FOLDER && m_dataSet.m_folderStore.m_onCard != 0;
        if (rawCard || channelCard)
            dialog.m_mediumPath = QFile::decodeName(QByteArray::fromStdString(m_dataSet.GetSourcePath()));
    }
    dialog.exec();
}

void CTarnwick_MFCDlg::OnHomePage()
{
    OpenPage(kHomePageUrl);
}

void CTarnwick_MFCDlg::OnMapTerms()
{
    OpenPage(m_mapService.m_termsUrl);
}

void CTarnwick_MFCDlg::OnPrivacyPolicy()
{
    OpenPage(m_mapService.m_privacyUrl);
}

// ---- Context menus of the pictures ------------------------------------------------------------

void CTarnwick_MFCDlg::OnRButtonUp(int x, int y)
{
    if (m_loaded != 1)
        return;
    CPictureMenuState s;
    s.viewMode = m_viewMode;
    s.projModes = m_projModes;
    s.subInMainPane = m_subInMainPane;
    s.mainCameraSel = m_mainCameraSel;
    s.cameraLayout = m_cameraLayout;
    s.sidePaneState = m_sidePaneState;
    s.dragTool = m_dragTool;
    s.playing = m_playState != 0 ? 1 : 0;
    s.nightView = m_nightView;
    s.separateWindowOpen = m_separateWnd[0] != nullptr || m_separateWnd[1] != nullptr ? 1 : 0;
    s.surroundCamera = m_dataSet.HasSurroundCamera(m_recordingFormat) != 0 ? 1 : 0;
    s.deviceFlags = m_deviceFlags;
    s.transform = &m_viewTransform;
    s.mainRenderer = &m_mainRenderer;
    s.sideRenderer = &m_sideRenderer;

    int menuId = 0;
    bool cancelRangeZoom = false;
    std::unique_ptr<QMenu> menu = BuildPictureMenu(s, QPoint(x, y), this, &menuId, &cancelRangeZoom);
    if (cancelRangeZoom) {
        // The right button ends a range selection that was being drawn.
        if (mouseGrabber() == this)
            releaseMouse();
        std::fill(std::begin(m_selectionRect), std::end(m_selectionRect), 0);
        if (m_playState != 0)
            update();
    }
    if (menu != nullptr)
        ShowPopup(std::move(menu), menuId, mapToGlobal(QPoint(x, y)), nullptr);
}
