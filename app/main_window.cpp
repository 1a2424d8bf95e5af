// The main window's life: construction, initialisation, the modal loop, the closing work and
// destruction; and the window messages it receives.

#include "app/main_window.h"

#include "app/card_password.h"
#include "app/control_fonts.h"
#include "app/medium_watch.h"
#include "app/program_config.h"
#include "app/progress_dialog.h"
#include "app/prompts.h"
#include "app/reachability.h"
#include "app/seek_bar.h"
#include "app/skin_art.h"
#include "app/skin_controls.h"
#include "app/window_placement.h"
#include "platform/messages.h"
#include "players/recording_player.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

// Gives the keyboard back to the main window when a modal dialog closes. A desktop without a
// window manager, or one that hands the focus to no window, would otherwise leave the window's
// keys (Ctrl+Q, the transport keys) waiting for a click. One watch over the whole application
// serves every dialog the window runs, wherever it is run from.
class CModalFocusReturn : public QObject {
public:
    explicit CModalFocusReturn(QWidget* window) : QObject(window), m_window(window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched != m_window && watched->isWidgetType()) {
            const auto* dialog = static_cast<QWidget*>(watched);
            if (dialog->isWindow() && dialog->isModal())
                QTimer::singleShot(0, this, [this] { GiveBack(); });
        }
        return false;
    }

private:
    void GiveBack()
    {
        // Another modal dialog took over (the window runs as one itself), the window is not in
        // use, or one of its windows has the keyboard already.
        const QWidget* modal = QApplication::activeModalWidget();
        if ((modal != nullptr && modal != m_window) || !m_window->isVisible() || m_window->isMinimized())
            return;
        const QWidget* active = QApplication::activeWindow();
        if (active != nullptr && active->isVisible())
            return;
        m_window->activateWindow();
    }

    QWidget* m_window;
};

} // namespace

CTarnwick_MFCDlg::CTarnwick_MFCDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("100"));
    setFixedSize(1024, 768);
    // Controls without a font of their own use the window's: the proportional face at 9 points.
    setFont(ControlFont(12, false, FontFace::Proportional));
    setWindowTitle(m_titleText);
    setWindowIcon(QIcon(SkinArtPixmap(40002)));
    // The window paints its whole surface; Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);

    CReachabilityProbe probe = DefaultReachabilityProbe();
    probe.m_host = ProgramConfig().m_probeHost;
    probe.m_port = ProgramConfig().m_probePort;
    m_internetReachable = CheckInternetConnection(probe) ? 1 : 0;
    SetPasswordScramble(ProgramConfig().m_passwordMultiplier, ProgramConfig().m_passwordAddend);

    CreateControls();
    new CModalFocusReturn(this);
    InstallMenuHooks();
    InstallPictureInputHooks();
}

CTarnwick_MFCDlg::~CTarnwick_MFCDlg()
{
    // The application's events stop reaching the window before it comes apart.
    delete m_pictureInputHook;
    m_pictureInputHook = nullptr;
    OnDestroy();
    // A worker still blocked in a read uses the data set and the drive reader until it returns.
    WaitForLateJob();
    m_mediumWatch.reset();
    m_driveReader.Close();
    m_map.Close();
    m_audio.Close();
    // The dialog hides the window as it goes, and a field losing the focus then reports its
    // editing's end: from here on no control reports to the window.
    for (const auto& [id, control] : m_controls)
        if (control != nullptr)
            control->disconnect(this);
}

int CTarnwick_MFCDlg::RunModal()
{
    if (!OnInitDialog()) {
        OnDestroy();
        return IDCANCEL;
    }
    if (!m_startPath.isEmpty())
        QTimer::singleShot(0, this, [this] { OpenMediumPath(m_startPath); });
    const int result = exec();
    OnDestroy();
    return result;
}

namespace {

CScreenDpiProbe& DpiProbe()
{
    static CScreenDpiProbe probe;
    return probe;
}

QSizeF ScreenDpi()
{
    if (DpiProbe())
        return DpiProbe()();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return QSizeF(96, 96);
    const double ratio = screen->devicePixelRatio();
    return QSizeF(screen->logicalDotsPerInchX() * ratio, screen->logicalDotsPerInchY() * ratio);
}

} // namespace

void SetScreenDpiProbe(CScreenDpiProbe probe)
{
    DpiProbe() = std::move(probe);
}

bool CTarnwick_MFCDlg::CheckScreenResolution()
{
    const QSizeF dpi = ScreenDpi();
    return qRound(dpi.width()) == 96 && qRound(dpi.height()) == 96;
}

void CTarnwick_MFCDlg::ReadShellSettings()
{
    ST_SHELL_SETTINGS s;
    s.m_subCorner = m_subCorner;
    s.m_dataFolder = m_dataFolder;
    s.m_volume = m_volume;
    s.m_muted = m_muted;
    s.m_speedPulsePref = m_speedPulsePref;
    s.m_graphScaleLevel = m_graph.m_scaleLevel;
    s.m_dragTool = m_dragTool;
    s.m_mapFlags = m_mapFlags;
    s.m_projModes = m_projModes;
    s.m_eventFilter = m_eventFilter;
    s.m_uploadText = m_uploadText;
    s.m_camH = m_camH;
    s.m_menuMask = m_menuMask;
    const std::vector<CScreenArea> screens = ScreenAreas();
    LoadShellSettings(s, VirtualArea(screens).size());

    // The saved place, or the middle of the screen, always wholly on the screen: a place saved on
    // a larger screen would put the window's buttons and lists out of reach.
    const CWindowPlace place = PlaceMainWindow(
        s.m_moveWindow ? std::optional<QPoint>(s.m_windowRect.topLeft()) : std::nullopt, size(), screens);
    move(place.topLeft);
    if (place.fullScreen)
        setWindowState(windowState() | Qt::WindowFullScreen);
    m_subCorner = s.m_subCorner;
    m_dataFolder = s.m_dataFolder;
    m_volume = s.m_volume;
    m_muted = s.m_muted;
    m_speedPulsePref = s.m_speedPulsePref;
    m_dragTool = s.m_dragTool;
    m_mapFlags = s.m_mapFlags;
    m_projModes = s.m_projModes;
    m_eventFilter = s.m_eventFilter;
    std::copy(std::begin(s.m_separatePos), std::end(s.m_separatePos), std::begin(m_separatePos));
    m_uploadText = s.m_uploadText;
    m_camH = s.m_camH;
    m_menuMask = s.m_menuMask;
    m_deviceImagePath = s.m_deviceImagePath;
    ApplySettingsToViews(s, m_viewTransform, m_graph);
    if (m_muted != 0) {
        if (auto* mute = ControlAs<CImageCheckButton>(4000))
            mute->SetChecked(1);
        m_audio.SetVolume(-10000);
    }
}

void CTarnwick_MFCDlg::WriteShellSettings()
{
    ST_SHELL_SETTINGS s;
    s.m_windowRect = frameGeometry();
    s.m_subCorner = m_subCorner;
    s.m_dataFolder = m_dataFolder;
    s.m_volume = m_volume;
    s.m_muted = m_muted;
    s.m_speedPulsePref = m_speedPulsePref;
    s.m_dragTool = m_dragTool;
    s.m_mapFlags = m_mapFlags;
    s.m_projModes = m_projModes;
    s.m_eventFilter = m_eventFilter;
    std::copy(std::begin(m_separatePos), std::end(m_separatePos), std::begin(s.m_separatePos));
    s.m_uploadText = m_uploadText;
    s.m_camH = m_camH;
    CollectViewSettings(s, m_viewTransform, m_graph, m_loaded != 0);
    WriteSettingsFile(SettingsFilePath(), s);
}

bool CTarnwick_MFCDlg::OnInitDialog()
{
    ReadShellSettings();
    setWindowTitle(QStringLiteral("Lumetra Dido"));

    if (!CheckScreenResolution()) {
        ShowPrompt(this,
                   QString::fromUtf8("現在のディスプレイ設定ではLumetraは正常に表示されない場合があります。\n"
                                     "コントロールパネルのディスプレイ設定(DPI)を確認してください。"),
                   QStringLiteral("Lumetra Dido"));
        return false;
    }

    m_sourceOpen = 0;
    m_recordingFormat = 1;
    m_loaded = 0;
    m_viewMode = 1;
    m_playState = 0;
    m_frameIndex = 0;

    AddToolTips();
    CreateAccelerators();
    LoadControlImages();
    SetInitialControlState();
    ApplyControlColours();
    if (auto* volume = ControlAs<CVolumeSlider>(1050))
        volume->DrawKnob(m_volume - 8);

    m_webView2Present = IsWebView2RuntimeInstalled() ? 1 : 0;
    if (m_webView2Present != 0 && m_internetReachable != 0) {
        SetShown({1061}, true);
        ConfigureMap();
        m_map.CreateOnHost(Control(1061), MAP_PAGE_ID);
    }

    StartMediumWatch();
    if (QWidget* list = Control(1080))
        list->setFocus();
    m_initialised = true;
    return true;
}

void CTarnwick_MFCDlg::StartMediumWatch()
{
    m_mediumWatch = std::make_unique<CMediumWatch>(m_mountTablePath);
    m_mediumWatch->Start([this](const std::vector<std::string>& removed) { OnShellChange(removed); });
}

void CTarnwick_MFCDlg::OnDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Open camera windows close first, so that their places are among the settings written.
    CloseSeparateWindows();
    WriteShellSettings();
    HaltPlaybackForClose();
    // A worker still blocked in a read uses the data set until it returns: it is closed then, and
    // the window's end waits for that (RunWindow, the destructor).
    if (m_lateJob != nullptr)
        m_closeAfterJob |= kCloseSource;
    else
        m_dataSet.CloseSource();
}

void CTarnwick_MFCDlg::reject()
{
    done(IDCANCEL);
}

void CTarnwick_MFCDlg::closeEvent(QCloseEvent* event)
{
    // A close request of the desktop runs the window's Cancel.
    QDialog::closeEvent(event);
}

void CTarnwick_MFCDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter and Esc never end the window.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool CTarnwick_MFCDlg::event(QEvent* event)
{
    const auto type = static_cast<unsigned>(event->type());
    if (const auto* series = dynamic_cast<CSeriesMessageEvent*>(event)) {
        OnSeriesMessage(*series);
        return true;
    }
    const auto* message = dynamic_cast<CMessageEvent*>(event);
    if (message != nullptr) {
        const uintptr_t w = message->wParam();
        const intptr_t l = message->lParam();
        switch (type) {
        case UM_SEEKBAR:
        case UM_VOLUME:
            // A knob moved before a job's dialog opened: its command does not run inside the
            // dialog, and the knob goes back to the place of the value still in force.
            if (m_jobRunning)
                DrawKnobs();
            else if (type == UM_SEEKBAR)
                OnSeekBar(w, l);
            else
                OnVolume(w, l);
            return true;
        case UM_SERIES_BLOCK: OnSeriesBlock(w, l); return true;
        case UM_SERIES_DONE: OnSeriesDone(w, l); return true;
        case UM_AUDIO_PRIMED: OnAudioPrimed(w, l); return true;
        case UM_SEEKBAR_PAINTED: OnSeekBarPainted(w, l); return true;
        case UM_NETDRIVE_LOST: OnNetDriveLost(w, l); return true;
        default: break;
        }
    }
    return QDialog::event(event);
}

// ---- Removal of the medium and the small window rules ------------------------------------------

namespace {

CRemovalState RemovalStateOf(const CTarnwick_MFCDlg& window)
{
    CRemovalState state;
    state.m_sourceOpen = window.m_sourceOpen;
    state.m_storeKind = window.m_dataSet.m_store.m_kind;
    state.m_channelOnCard = window.m_dataSet.m_folderStore.m_onCard;
    state.m_removalReported = window.m_removalReported;
    return state;
}

} // namespace

void CTarnwick_MFCDlg::OnShellChange(const std::vector<std::string>& removedMountPoints)
{
    const std::string source = m_dataSet.GetSourcePath();
    const bool onRemoved = IsSourceOnMountPoints(source, removedMountPoints);
    CRemovalState state = RemovalStateOf(*this);
    // The innermost removed mount that held the medium says whether it was a network share, and
    // whether the medium was the mounted card itself or something stored on the mount.
    if (m_mediumWatch != nullptr) {
        size_t deepest = 0;
        for (const CMountEntry& entry : m_mediumWatch->LastRemoved())
            if (entry.m_mountPoint.size() >= deepest && IsSourceOnMountPoints(source, {entry.m_mountPoint})) {
                deepest = entry.m_mountPoint.size();
                state.m_networkMount = IsNetworkShare(entry.m_device) ? 1 : 0;
                state.m_sourceIsMount = IsSamePath(source, entry.m_mountPoint) ? 1 : 0;
            }
    }
    const CRemovalActions actions = DecideMediumRemoval(state, onRemoved);
    if (actions.m_tellPopups)
        TellOpenPopups(this);
    RunOrDeferRemoval(actions);
}

void CTarnwick_MFCDlg::OnNetDriveLost(uintptr_t, intptr_t)
{
    const CRemovalActions actions = DecideNetDriveLost(m_sourceOpen);
    if (actions.m_tellPopups)
        TellOpenPopups(this);
    RunOrDeferRemoval(actions);
}

void CTarnwick_MFCDlg::RunOrDeferRemoval(const CRemovalActions& actions)
{
    // While a job's dialog runs, the job ends on the removal and its command carries the removal
    // out once the dialog has ended; closing under the running job would pull the data from under
    // its reader. The first removal's message is the one told.
    if (m_jobRunning) {
        if (actions.m_closeSource && (!m_removalAfterJob || m_removalAfterJob->m_message == RM_NONE))
            m_removalAfterJob = actions;
        return;
    }
    RunRemovalActions(actions);
}

void CTarnwick_MFCDlg::RunRemovalActions(const CRemovalActions& actions)
{
    // The window's own close: lists, loaded recordings and both readers, so nothing is read from
    // the vanished mount afterwards.
    if (actions.m_closeSource)
        CloseSource();
    if (actions.m_closeReader)
        CloseDriveReader();
    if (actions.m_setReported)
        m_removalReported = 1;
    // A read failure still held went with the closed medium and is told by this message alone.
    // One whose box is already shown was told as a failure of the reads, while the medium was
    // still there: the removal that follows it is a loss of its own, and is told as well.
    ShowRemovalMessage(this, actions.m_message);
    if (actions.m_invalidate)
        update();
}

void CTarnwick_MFCDlg::OnSeekBarPainted(uintptr_t, intptr_t)
{
    ApplySeekBarEndFocus(Control(1090), m_loaded, m_frameIndex, m_dataSet.GetFrameCount());
}

void CTarnwick_MFCDlg::OnMinimize()
{
    switch (MinimizeHistoryRedraw(m_loaded, m_viewMode, static_cast<uint8_t>(m_deviceFlags))) {
    case HR_CURVES:
    case HR_CURVES_WITH_RATE:
    case HR_GRID:
        if (QWidget* graph = Control(6100))
            graph->update();
        break;
    case HR_NONE:
        break;
    }
    showMinimized();
}
