#pragma once
// The main window: a frameless 1024 x 768 dialog whose whole surface is painted from the skin.
// It owns the playback data set, the renderers, the sound and the map, and every control of the
// window. Its code is split by concern:
//   main_window.cpp                  start, initialisation, close and destruction
//   main_window_controls.cpp         the control table, fonts, colours, tips, keys, command map
//   main_window_skin.cpp             background, panels and title painting
//   main_window_open.cpp             opening a medium and the password gate
//   main_window_jobs.cpp             running progress jobs, workers that end late, read failures
//   main_window_lists.cpp            the recording lists, their tabs and ticks
//   main_window_setup.cpp            the window after opening and closing
//   main_window_loading.cpp          loading the ticked recordings and choosing their view
//   main_window_video_area.cpp       handing the window's state to the video area's paint
//   main_window_transport.cpp        play, steps, fast play, the seek bar and the timer ticks
//   main_window_playback_panels.cpp  sound, graphs, history search, speed source and map
//   main_window_views.cpp            layout commands, the pause before a view change, chooser
//   main_window_projections.cpp      side-pane layouts, camera and corner buttons, projections
//   main_window_picture_commands.cpp mirror, flip, zoom, turn, lens and night commands
//   main_window_mouse_tools.cpp      the mouse tools on the picture
//   main_window_keys.cpp             keys, wheel and pan commands
//   main_window_switching.cpp        switching loaded recordings, list seeks
//   main_window_separate.cpp         the separate camera windows
//   main_window_menus.cpp            menu-bar popups, trigger list, information commands and the
//                                    pictures' context menus
// Controls are found by their id: every control's object name is its number ("1011").

#include "app/medium_watch.h"
#include "app/program_config.h"
#include "app/settings_file.h"
#include "app/transport_rules.h"
#include "platform/periodic_timer.h"
#include "playback/audio_player.h"
#include "playback/graph_series.h"
#include "playback/input_lamps.h"
#include "playback/map_view.h"
#include "playback/playback_data_set.h"
#include "render/sphere_renderer.h"
#include "render/view_transform.h"
#include "sources/source_reader.h"
#include "videoarea/picture_tools.h"
#include "videoarea/telemetry_panel.h"
#include "videoarea/video_area.h"

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CPSliderCtrl;
class CAWViewDLG;
class CDXViewDLG;
struct ViewCarryResult;
class CFolderBrowser;
class CFolderScan;
class CComProgDLG;
class CJobWorker;
class QTreeWidget;

// The screen's dots per inch, horizontally and vertically (device pixels). The window refuses a
// screen that is not 96 x 96; a test can stand in for the screen with SetScreenDpiProbe (an
// empty function restores the real one).
using CScreenDpiProbe = std::function<QSizeF()>;
void SetScreenDpiProbe(CScreenDpiProbe probe);
class CMediumWatch;
class QEvent;
class QPainter;
class CSeriesMessageEvent;
class QRegion;

class CTarnwick_MFCDlg : public QDialog {
public:
    // Result of the window's Cancel: the only way the window ends.
    static constexpr int IDCANCEL = 2;

    explicit CTarnwick_MFCDlg(QWidget* parent = nullptr);
    ~CTarnwick_MFCDlg() override;
    CTarnwick_MFCDlg(const CTarnwick_MFCDlg&) = delete;
    CTarnwick_MFCDlg& operator=(const CTarnwick_MFCDlg&) = delete;

    // Prepares the window; false when the screen check refused to run (the window is then
    // cancelled, and only OnDestroy remains to be done).
    bool OnInitDialog();
    // Initialises, runs the modal loop and does the closing work; returns the dialog's result.
    int RunModal();
    // The closing work: the settings file, the timer, sound and the open medium (closed once a
    // late worker has returned). Runs once.
    void OnDestroy();

    // The control with that id, or null.
    QWidget* Control(int id) const;
    template <class T> T* ControlAs(int id) const { return dynamic_cast<T*>(Control(id)); }

    // Runs the handler of a command id (buttons, keys and menus all end here). False when the id
    // has no handler.
    bool OnCommand(int id);
    // Sees every command id before its handler runs (tests check which command a key ran).
    std::function<void(int)> m_commandTrace;
    // The window's Cancel: ends it with IDCANCEL.
    void reject() override;

    // Camera-button tips and the two button groups under the picture.
    bool ShowProjectionButtons(bool show);
    bool SetCameraMoveTips();
    bool SetCameraTipsRowOrder();
    bool SetCameraTipsColumnOrder();

    // The image drawn in the speed panel (static 2000) for the current flags, and its size; 0
    // when nothing is drawn.
    int SpeedPanelImageId(QSize* size = nullptr) const;
    // Puts the acceleration and rate texts on the fields of the speed panel now drawn.
    void PlaceSensorTexts();
    // The device picture of static 1062: an image id (0 for the custom file) and its size.
    int DevicePictureImageId(QSize* size = nullptr) const;

    // ---- Owned objects ------------------------------------------------------------------------
    CSphereRenderer m_mainRenderer;
    CSphereRenderer m_sideRenderer;
    CViewTransform m_viewTransform;
    CPlaybackDataSet m_dataSet;
    CGraphSeries m_graph;
    CAudioPlayer m_audio;
    CMapView m_map;
    CSourceReader m_driveReader;
    CAWViewDLG* m_separateWnd[2] = {nullptr, nullptr};

    // ---- State ----------------------------------------------------------------------------------
    QString m_titleText = QStringLiteral("Lumetra Dido");
    uint8_t m_recordingFormat = 0;
    uint8_t m_cameraLayout = 0;
    std::atomic<uint8_t> m_playState{0};     // PlayState; written by commands and at the ends by ticks
    std::atomic<uint32_t> m_frameIndex{0};   // the frame shown; moved by the playback ticks
    std::atomic<uint32_t> m_syncFrameIndex{0};
    uint8_t m_tileOffset = 8;
    int32_t m_volume = 33;
    uint16_t m_camH = 200;
    QString m_dataFolder;
    QString m_uploadText;
    std::vector<uint16_t> m_loadedEntries;
    int32_t m_loadedSel = 0;
    int32_t m_separatePos[4] = {};   // saved screen positions of the separate windows (x, y each)
    int32_t m_separateRects[8] = {}; // their saved rectangles (left, top, right, bottom each)
    // The no-picture image NP_*, drawn when first shown (a device family shows few of them).
    static const QImage& PaneBitmap(int which);
    std::atomic<uint32_t> m_playTimerId{0};  // non-zero while the playback timer runs
    uint8_t m_sourceOpen = 0;
    uint8_t m_loaded = 0;
    int32_t m_deviceCode = -1;
    uint32_t m_deviceFlags = 0;
    uint8_t m_viewMode = 1;
    uint8_t m_subCorner = 0;
    uint8_t m_mainCameraSel = 0;
    uint8_t m_projModes = 0;
    uint8_t m_showTriggerMarks = 0;
    uint8_t m_speedFromPulse = 0;
    uint8_t m_knots = 0;
    uint8_t m_sidePaneState = 0;
    std::atomic<uint8_t> m_refetchPending{0};
    uint8_t m_audioState = 0;
    uint8_t m_mapFlags = 1;
    uint8_t m_muted = 0;
    uint8_t m_internetReachable = 0;
    uint8_t m_subInMainPane = 0;
    uint8_t m_removalReported = 0;
    std::atomic<uint8_t> m_catchingUp{0};
    std::atomic<uint8_t> m_tickBusy{0};
    uint8_t m_dragTool = 0x81;
    uint8_t m_speedPulsePref = 0;
    uint32_t m_eventFilter = 0xFFFFFFFFu;
    uint8_t m_nightView = 0;
    uint8_t m_webView2Present = 0;
    uint32_t m_menuMask = 0xFFFFFFFFu;
    // The map tile service that the Information menu's last two items name and open.
    CMapServicePages m_mapService = ProgramConfig().m_mapService;
    QString m_deviceImagePath;
    uint8_t m_packedCodes = 0; // stored orientation codes ([RSTS]) until the transform takes them
    int32_t m_storedAngles[2] = {};

    // Texts copied to their controls (data exchange).
    QString m_speedLabel;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // main_window_controls.cpp
    void CreateControls();
    void ApplyControlFonts();
    void ApplyControlColours();
    void AddToolTips();
    void CreateAccelerators();
    void LoadControlImages();
    void SetInitialControlState();
    void SetAxisLabels();
    void SetControlText(int id, const QString& text);
    void SetShown(std::initializer_list<int> ids, bool shown);
    void SetEnabled(std::initializer_list<int> ids, bool enabled);
    void SetTip(int id, const char* utf8Text);

    // main_window_skin.cpp
    void PaintBackground(QPainter& painter);
    void PaintPanel(int id, QWidget* panel, QPainter& painter);
    const QImage& DeviceImage();

    // main_window.cpp
    void ReadShellSettings();
    void WriteShellSettings();
    void StartMediumWatch();
    bool CheckScreenResolution();

public:
    // ---- Handlers of the command map -----------------------------------------------------------
    // Shell: start, media, lists
    void OnMinimize();
    void OnOpenDataFolder();
    void OnCloseFiles();
    void OnCloseDataFolder();
    void OnMenuLoadEvents();
    void OnMenuLoadNormal();
    void OnMenuLoadHistory();
    void OnEventListTab();
    void OnNormalListTab();
    void OnHistoryListTab();
    void OnSelectAll();
    void OnDeselectAll();
    // Ticks (or clears) every row of list 1080 and every entry of its list, and shows the other
    // of the tick-all / clear-all buttons.
    void TickAllRows(bool tick);
    void OnLoadChecked();
    void OnSortList();
    // Views and projections
    void OnSingleView();
    void OnSplit16View();
    void OnMultiCameraView();
    void OnToggleSingleView();
    void OnChooseProjection();
    void OnMultiCameraSeparateView();
    void OnMoveSubUpperLeft();
    void OnMoveSubUpperRight();
    void OnMoveSubLowerLeft();
    void OnSwapCameras();
    void OnSeparateWindows();
    void OnProjectionFisheye();
    void OnProjectionFlat();
    void OnProjectionPanorama();
    void OnProjectionRing();
    void OnProjectionDome();
    void OnProjectionHalfSphere();
    void OnSwapMainSub();
    // Picture commands
    void OnResetView();
    void OnResetViewSub();
    void OnToolRangeZoom();
    void OnToolMove();
    void OnToolRotate();
    void OnToolRotateSub();
    void OnMirror();
    void OnUpsideDown();
    void OnFrontBackFlip();
    void OnMirrorSub();
    void OnUpsideDownSub();
    void OnZoomIn();
    void OnZoomOut();
    void OnZoomInSub();
    void OnZoomOutSub();
    void OnRotateClockwise();
    void OnRotateAnticlockwise();
    void OnRotateClockwiseSub();
    void OnRotateAnticlockwiseSub();
    void OnLensAdjustMove();
    void OnLensAdjustSize();
    void OnLensAdjustReset();
    void OnNightMode();
    void OnSubProjectionFisheye();
    void OnSubProjectionFlat();
    void OnSubProjectionPanorama();
    void OnSubProjectionRing();
    void OnSubProjectionDome();
    void OnSubProjectionHalfSphere();
    void OnPanUp();
    void OnPanDown();
    void OnPanLeft();
    void OnPanRight();
    // Transport, sound, graphs, speed and map
    void OnPlay();
    void OnFastForward();
    void OnNextFrame();
    void OnReversePlay();
    void OnPrevFrame();
    void OnFastRewind();
    void OnStop();
    void OnVolumeDown();
    void OnVolumeUp();
    void OnMuteToggle();
    void OnGraphScaleLarge();
    void OnGraphScaleStandard();
    void OnGraphScaleSmall1();
    void OnGraphScaleSmall2();
    void OnGraphZoomIn();
    void OnGraphZoomOut();
    void OnSpeedSourceGps();
    void OnSpeedSourcePulse();
    void OnToggleKnots();
    void OnShowMap();
    void OnHideMap();
    void OnHistorySearch();
    void OnSensorGraphClick();
    void OnHistoryGraphClick();
    // Menus and information
    void OnVersionInfo();
    void OnHomePage();
    void OnMapTerms();
    void OnPrivacyPolicy();
    void OnFileMenu();
    void OnViewMenu();
    void OnPlayMenu();
    void OnToolsMenu();
    void OnInfoMenu();
    void OnTriggerMarks();
    // List notifications
    void OnLoadedListSelChange();
    void OnTriggerListSelChange();
    void OnSearchResultChanged();
    void OnEventListColumnClick(int column);
    void OnResultListColumnClick(int column);
    // Window messages
    void OnSeekBar(uintptr_t wParam, intptr_t lParam);
    void OnVolume(uintptr_t wParam, intptr_t lParam);
    void OnSeriesBlock(uintptr_t wParam, intptr_t lParam);
    void OnSeriesDone(uintptr_t wParam, intptr_t lParam);
    void OnAudioPrimed(uintptr_t wParam, intptr_t lParam);
    void OnSeekBarPainted(uintptr_t wParam, intptr_t lParam);
    void OnNetDriveLost(uintptr_t wParam, intptr_t lParam);
    void OnShellChange(const std::vector<std::string>& removedMountPoints);
    void OnThresholdSpin(int spinId, int position);
    // Each threshold field of the history search moves its up-down as it is typed in.
    void ConnectThresholdFields();

    // ---- Opening media, lists, set-up after opening and closing -----------------------------
    // main_window_open.cpp, main_window_lists.cpp, main_window_setup.cpp

    // Opens `path` as the open command does once the chooser returned it (the command line,
    // tests): a folder, a removable card's mount folder, or a card image file.
    void OpenMediumPath(const QString& path);
    // Opens `path` as soon as the modal loop runs (the medium named on the command line).
    void OpenAtStart(const QString& path) { m_startPath = path; }
    bool SetupAfterOpen(uint8_t family);
    bool ShowSensorPanels(uint32_t oldFlags, uint32_t newFlags);
    bool CloseSource();
    void FillEventList(QTreeWidget* list);
    void SaveEventListChecks();

    // Runs the folder chooser's browser window in place of its modal loop (tests drive it).
    std::function<int(CFolderBrowser&)> m_runChooser;
    int32_t m_sortColumn = 0;
    int32_t m_hitSortColumn = 0;
    uint8_t m_sortBits = 0;          // column sort directions (bits 0-5), loaded-list order (6-7)
    std::vector<int64_t> m_hitTimes; // history-search hits, in hit order
    QString m_startPath;
    // The mount table the medium watch reads (tests give a table of their own before start).
    std::string m_mountTablePath = "/proc/self/mounts";
    CMediumWatch* MediumWatch() const { return m_mediumWatch.get(); }

private:
    void StopPlaybackForOpen();
    void OpenScannedMedium(CFolderScan& scan);
    // 1 go on, 0 refused (told, source closed), 2 cancelled (previous medium kept).
    int CheckCardPassword(const CFolderScan& scan);
    void ClearPreviousMedium();
    void RestoreListControls(uint8_t oldArea, uint32_t oldFlags);
    void ApplyFamilyListLayout(uint32_t deviceFlags);
    void TearDownRenderers(bool main, bool side);
    void TellListJobFailure(const CFolderScan& scan, int result);
    // The data parts of closing the medium and the loaded recording, and the close of the drive
    // reader; left until a late worker has returned when one still uses them.
    void CloseSourceData();
    void CloseRecordingData();
    void CloseDriveReader();
    // What the window shows while no recording is loaded: the placeholder texts of the time,
    // speed, sensors and position, no graph times, the seek knob at the start without marks, and
    // the picture and the graphs composed again.
    void ShowNothingLoaded();
    void SetListColumns(bool eventTitles);
    void FillRecordingList(uint8_t area);
    void ShowList(uint8_t area);
    void LoadFromList(uint8_t area);
    void SetTab(int id, bool checked, bool enabled);
    bool AllTicked(uint8_t area) const;
    void ShowSelectButton(bool selectAll);
    uint16_t ListCount(uint8_t area) const;
    void RunRemovalActions(const CRemovalActions& actions);
    void RunOrDeferRemoval(const CRemovalActions& actions);

public:
    // ---- Progress jobs (main_window_jobs.cpp) ----------------------------------------------------
    // Runs a job's dialog over the window. A removal that arrives meanwhile is carried out once the
    // dialog has ended (the result is then 4). A worker still running then is kept until it
    // returns (JobStillEnding).
    int RunJob(CComProgDLG& dialog);
    // A job's worker is reading after its dialog ended: the data set, the graph and the drive
    // reader stay as it leaves them until it returns.
    bool JobStillEnding() const { return m_lateJob != nullptr; }
    // A job's dialog is running: the window, its owner, takes no command until it has ended.
    bool JobRunning() const { return m_jobRunning; }
    // Waits for a late worker, at most `limitMs` when that is not negative, and finishes what
    // waited for it (the window's end). False when the worker has still not returned.
    bool WaitForLateJob(int limitMs = -1);
    // True (and the user told) when the command must wait for a late worker.
    bool RefusedWhileJobEnds(int commandId);
    // True when a late worker keeps this input event from the window's controls.
    bool InputRefusedWhileJobEnds(QObject* watched, QEvent* event);
    // Says that the recording of line `row` of 1090 could not be read.
    void TellLoadFailure(int row);
    // After a load or reload job that ended without its recording (RunJob's result not 1): says
    // so (TellLoadFailure), unless the user cancelled the job or the removal of its medium, seen
    // while it ran, was told.
    void TellJobWithoutRecording(const CComProgDLG& job, int row);
    // After a load or reload set up: when the window's own reads of the medium failed since
    // `failuresBefore` (ReadFailuresOfThisThread), the recording is closed again and the user
    // told. True when it was.
    bool CloseIfReadsFailed(uint32_t failuresBefore, int row);
    // Says that the loaded recording can no longer be read, as stopped playback says it; once,
    // however many reads fail meanwhile. A pulled medium fails its reads a moment before its
    // mount leaves the table: the table is read at once and again after m_readLossHoldMs, and a
    // removal found meanwhile is told alone, in its own words. `recording` is the
    // m_recordingSerial the failure was found in: a failure of a recording closed or replaced
    // since is not told.
    void TellReadFailure(uint32_t recording);
    int m_readLossHoldMs = 1500;
    // A read failure is waiting for the removal of its medium.
    bool ReadFailureHeld() const { return m_heldReadLoss != 0; }

    // Declared by a command that shows another frame of the loaded recording: when a read of the
    // medium failed while the command fetched, the frame still on screen stays the one counted,
    // the next fetch decodes afresh, and the failure is told (TellReadFailure).
    class CFrameFetchWatch {
    public:
        explicit CFrameFetchWatch(CTarnwick_MFCDlg& window);
        ~CFrameFetchWatch();
        CFrameFetchWatch(const CFrameFetchWatch&) = delete;
        CFrameFetchWatch& operator=(const CFrameFetchWatch&) = delete;

    private:
        CTarnwick_MFCDlg& m_window;
        uint32_t m_shown;
        uint32_t m_failures;
        uint32_t m_recording;
    };

private:
    void ShowHeldReadFailure(uint32_t held);
    // The loaded recording goes (closed, or another loaded in its place): its read failure still
    // held, or still on its way from a tick, goes with it, and the next recording's failures are
    // told as its own.
    void DropReadFailures();
    // A new number whenever the loaded recording is closed or replaced; read by the play ticks.
    std::atomic<uint32_t> m_recordingSerial{0};
    uint32_t m_heldReadLoss = 0;  // the read failure waiting to be told (its number), 0 none
    uint32_t m_readLosses = 0;    // read failures told or held so far
    bool m_readLossShown = false; // the box of a read failure is open
    static constexpr uint8_t kCloseRecording = 1;
    static constexpr uint8_t kCloseSource = 2;
    static constexpr uint8_t kCloseReader = 4;
    void FinishLateJob();
    std::unique_ptr<CJobWorker> m_lateJob;
    uint8_t m_closeAfterJob = 0;           // kCloseRecording, kCloseSource, kCloseReader: waiting for m_lateJob
    bool m_jobRunning = false;             // a job's dialog is running
    std::optional<CRemovalActions> m_removalAfterJob;
    bool m_jobRemovalTold = false;         // the last job ended on a removal whose message was shown

public:

    // ---- Loading recordings, the video area and the telemetry panel --------------------------
    // main_window_loading.cpp: the load command and the view chosen for a first load.
    // main_window_video_area.cpp: the paint of the video area and the panels around it.
    CVideoArea m_videoArea;
    CTelemetryPanel m_telemetryPanel;
    QString m_historyStartText;   // static 6140
    QString m_rangeTimeTexts[3];  // statics 6110, 6111, 6112
    // The state the video area and the telemetry panel read, as it is now.
    CVideoAreaState VideoAreaState();
    // The window's paint of the video area and the panels (both halves); nothing while minimised.
    void PaintVideoArea();
    // The seek bar's and the volume slider's knobs at the shown frame and the volume.
    void DrawKnobs();
    // What a tick changed, shown: the video area and the panels, and the camera windows.
    void ShowTickFrame();
    // Draws a control the video area or the telemetry panel paints; false for the others.
    bool PaintVideoAreaControl(int id, QPainter& painter);
    // Whether the paint of this region must compose the video area.
    bool VideoAreaNeedsPaint(const QRegion& region) const;
    // Steps of the load command.
    bool CollectCheckedRows();
    void SetUpFamily(uint8_t listKind);
    void ChooseViewMode();
    void SetUpViewRenderers();
    void SetUpHistoryView();
    // "記録開始時刻" with the time of the frame the data set read last, into 6140.
    void ShowHistoryStartText();
    void SetUpGraphAndSeekBar(uint8_t listKind);
    // Shared by the load and the reload of a recording: the graph's series made for `count`
    // frames, the acceleration series, the history items' marks with the angular rate, and the
    // recording's marks on the seek bar `bar` (may be null) and the graph.
    void AllocateGraph(uint32_t count);
    void SetAccelSeries(uint8_t format);
    void AddItemMarksAndRate(uint8_t format);
    void SetRecordingMarks(CPSliderCtrl* bar, uint8_t format);
    void SetUpPositionAndMap();
    void SetUpSound();
    void SetUpRenderer(CSphereRenderer& renderer, uint8_t mode, bool sideCamera);
    void CheckProjectionButton(uint8_t low, bool tall);
    void SetButtonChecked(int id, bool checked);

    // ---- Transport, sound, graphs, history search, speed source and map ---------------------
    // main_window_transport.cpp: the play commands, the seek bar, the sound hand-shake and the
    // three tick procedures that run on the playback timer's thread.

    // The pause of the stop command without its exact re-decode and repaint: stops the timer and
    // the audible sound (a muted pre-roll starts at the shown frame) and waits for a running tick.
    bool StopPlayback();
    // Waits while a playback tick runs (1 ms steps, giving up after about 30 s). Always true.
    bool WaitWhileTimerBusy();
    // The tick procedures; `timerId` is the m_playTimerId of the timer that runs them.
    void ForwardStepProc(uint32_t timerId);
    void ReverseStepProc(uint32_t timerId);
    void AudioClockStepProc(uint32_t timerId);
    // Stops the timer and closes the sound before the loaded recording or the medium is closed.
    void HaltPlaybackForClose();
    // Work the ticks have done since the window was made: frames whose repaint they asked for.
    uint32_t TickRepaints() const { return m_tickRepaints.load(); }

    // main_window_playback_panels.cpp: sound volume, graphs, history search, speed source and the
    // map.
    // The mouse position of the click a graph command handles (graph pixels), or -1 for "read the
    // cursor now".
    void SetGraphClickX(int x) { m_graphClickX = x; }
    // A loader's series report, with the load generation it belongs to.
    void OnSeriesMessage(const CSeriesMessageEvent& event);
    // Hands the map view this installation's tile source.
    void ConfigureMap();

    std::vector<int64_t> m_searchHitTimes; // the time of each history-search row, in row order

private:
    enum class TickKind : uint8_t { Forward, Reverse, AudioClock };
    // Runs one tick of `kind`; when a read of the medium made by the tick failed, the play stops
    // at the frame shown before the tick and the user is told (main_window_jobs.cpp).
    void WatchedTick(uint32_t timerId, TickKind kind);
    bool SoundAvailable() const;
    void KillPlayTimer();
    bool StartPlayTimer(uint8_t state, TickKind kind);
    // The speed label (static 1031); UI thread only.
    void SetSpeedLabel(const char* text);
    // The tick's frame shown from any thread (requests are merged until it runs).
    void RequestRepaint();
    void DecimatedRepaint(uint32_t frame);
    // A tick met either end: the frame there is shown, then the label cleared and the pause
    // button focused (from any thread).
    void ShowEndOfPlay();
    // The end and the start of the recording as a tick meets them.
    void EndOfRecording(uint32_t timerId, bool stopSound);
    void StartOfRecording(uint32_t timerId);
    // Picture fetches by layout: forward tick (or the step command), step back, reverse tick,
    // seek, the sound-clocked tick. False when a one-picture fetch found no frame.
    bool FetchForward(uint32_t& frame, bool stepCommand);
    bool FetchStepBack(uint32_t& frame);
    bool FetchReverse(uint32_t& frame);
    void FetchSeek(uint32_t& frame);
    bool FetchAudioClocked(uint32_t& frame, uint32_t next);
    // A camera window is open (user-interface thread; the playback paths ask m_separateSeen).
    bool HasSeparateWindow() const { return m_separateWnd[0] != nullptr || m_separateWnd[1] != nullptr; }
    // The stop of a graph click or a search: timer, state, label, busy wait.
    void HaltForSeek();
    // The history-picture size check after a seek in a block-stream log.
    void CheckHistoryPictureSize();
    // Graph scale commands: the new level's axis texts and graphs.
    void ApplyGraphScale(uint8_t level);
    void ApplyVolumeKnob();

    // The camera windows as the playback paths see them: whether one is open, and the layout they
    // return to (camera 1's window's, camera 2's when only that one is open). The ticks read this
    // copy, never the windows, which a close deletes while the ticks run.
    struct CSeparateWindowsSeen {
        uint8_t open = 0;
        uint8_t savedMode = 0;
    };
    std::atomic<CSeparateWindowsSeen> m_separateSeen{};
    bool SeparateWindowSeen() const { return m_separateSeen.load().open != 0; }

    CPeriodicTimer m_playTimer;
    std::atomic<uint32_t> m_timerSerial{0};
    std::atomic<bool> m_repaintQueued{false};
    std::atomic<uint32_t> m_tickRepaints{0};
    int m_graphClickX = -1;

public:
    // ---- View modes, side panes, camera corners and projections ------------------------------
    // main_window_views.cpp: the layout commands, the pause before a view change, the chooser.
    // main_window_projections.cpp: side-pane layouts, camera and corner buttons, projections.
    enum class PauseKind {
        Full,           // timer, sound re-armed at the shown frame, state, label, busy wait
        NoAudioState,   // leaves a sound start that waits for its pre-roll waiting
        NoSoundRestart, // the sound is only stopped
        KeepSyncFrame,  // the frame the sound is synchronised to stays
    };
    void PauseForViewChange(PauseKind kind = PauseKind::Full);
    // Runs the projection chooser in place of its modal loop (tests answer it); the result is
    // DoModal's.
    std::function<int(CDXViewDLG&)> m_runChooserDialog;
    uint8_t m_tileSlots[16] = {};

private:
    void StopViewTimer();
    void ApplyCameraMask(uint8_t cleared = 0, bool unzoomed = false);
    void RepaintView(bool always);
    void MarkOne(int id, std::initializer_list<int> group);
    void EnableCameraButtonsByCount();
    void MarkSelectedCamera();
    void MarkCorner();
    void ShowLayoutGroup();
    void SetTransportSteps(bool enabled, bool stepBack);
    void ShowMapOrPicture(bool map);
    void RestorePanel(int variant);
    void EnterSidePanel();
    void ShowSidePane();
    void ResetTileRing();
    void LeaveTiles();
    void EnterMultiAfterPause();
    void EnterMultiWithoutPause();
    void EnterPipAfterPause();
    uint8_t Nibble(uint8_t camera) const;
    void SetNibble(uint8_t camera, uint8_t value);
    uint8_t CameraCode(uint8_t camera) const;
    int32_t CameraAngle(uint8_t camera) const;
    void SetRendererUp(CSphereRenderer& renderer, uint8_t nibble);
    void EnterLayoutByProjection();
    void FinishSidePaneA();
    void PauseUnlessBothTurned();
    bool ProjectableRecording() const;
    void ShowCameraButtonGroup(bool projections);
    void RecreateDevices();
    void SwapRenderers();
    void HandOverBeforeSwap(CSphereRenderer& renderer, uint8_t camera);
    void HandOverAfterSwap(CSphereRenderer& renderer, uint8_t camera);
    void FinishCameraButton(int pressed);
    void ExchangeInPip(bool renderers);
    void SelectCamera(uint8_t camera, int button);
    bool ProjectionGate() const;
    bool ForwardProjectionToWindows(int windowCommand);
    void FinishProjection(int button, bool always, bool hideLayoutInTall);
    void MarkSecondCamera(uint8_t s);
    void EnterSidePaneForProjection();
    void ApplyProjection(uint8_t kind);

public:

    // ---- Picture commands, mouse tools, keys and wheel ---------------------------------------
    // main_window_picture_commands.cpp: the picture commands of both cameras and the shared steps
    // after a change of the view (pause, camera mask, decode again, repaint).
    // main_window_mouse_tools.cpp: the left-button drags on the picture and the window drag.
    // main_window_keys.cpp: the keys and the wheel seen before the window's controls, the pans.
    int32_t m_dragStart[2] = {};   // client x, y of the press of the current drag
    int32_t m_circleLast[2] = {};  // last mouse point of a picture-circle drag
    int32_t m_dragBaseAngle = 0;   // angle of the dragged camera at the press of a turning drag
    CPictureOverlay m_pictureOverlay;

    // The left-button drag in client pixels (the window's mouse events end here).
    void OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnLButtonUp(int x, int y);
    // Breaks off a drag under way (Esc, a cancelled grab): no change is applied, the mouse is let go.
    void CancelDrag();
    // Sees every key, wheel and mouse event for the window and its controls before they do;
    // true when the event is consumed.
    bool PreTranslateMessage(QObject* watched, QEvent* event);
    // A key of the accelerator table: it runs its command wherever the focus is in the window,
    // also in an edit that would take the key for itself.
    bool IsAcceleratorKey(const QKeyEvent* key) const;

    // The pause of a view change: playback stops at the shown frame. `withFocus` gives "||" the
    // focus when playback ran; `sync` writes the sync frame; `audioStep` ends a starting sound.
    void PauseForPictureCommand(bool withFocus, bool sync, bool audioStep);
    // The camera mask for the cameras the current view draws in 2-D.
    void SetCameraMaskByView();
    // Decodes the shown frame again for the current view (only while stopped).
    void RefetchByView();
    // Repaints the window unless a playback tick is painting.
    void RepaintWhenIdle();
    // The ProjectionMode nibble of camera 0 (camera 1) or 1 (camera 2).
    uint8_t CameraNibble(int camera) const;
    // The client position of a pane's own pixel (0, 0) and its turning centre (1010 or 1063).
    QPoint PaneOrigin(int paneId) const;
    QPoint PaneCentre(int paneId) const;
    // Shows a cursor shape over everything while a drag needs it (0: the usual cursors again).
    void SetDragCursor(int shape);
    int m_dragCursor = 0;
    // One wheel notch over the main picture or over the side pane (true zooms in).
    void WheelMainPane(bool in);
    void WheelSidePane(bool in);
    // Moves the picture of the pan commands by the step of its zoom in the signs' direction.
    void PanPicture(int32_t xSign, int32_t ySign);
    void InstallPictureInputHooks();
    QObject* m_pictureInputHook = nullptr; // sees the application's events; gone before the window

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

public:

    // ---- Switching loaded recordings and separate camera windows -----------------------------
    // main_window_switching.cpp: another line of the loaded-recordings list (a reload keeping the
    // view, or a jump within a loaded history) and the trigger-list seek.
    // main_window_separate.cpp: the separate camera windows (CAWViewDLG, separate_window.h).

    // Stops playback before a list moves the picture: the timer, the sound (closed or only
    // stopped), the play state and the speed label; then waits for a running tick.
    void StopForListSeek(bool closeSound);
    // A closing separate window hands back its camera's state; after the last one the layout
    // shown before comes back. `rect` is the window's client rectangle (left, top, right, bottom).
    bool OnSeparateWindowClosed(uint8_t savedMode, CSphereRenderer* renderer, uint8_t projModes, uint8_t savedMask,
                                uint8_t camera, uint8_t tool, int32_t x, int32_t y, const int32_t* rect);
    void CloseSeparateWindows();
    // Takes what the playback ticks need of the camera windows into m_separateSeen; run whenever
    // a window opens or closes or changes the layout it returns to.
    void PublishSeparateWindows();
    // Wires the loaded-recordings list: a new line, or a click on the line already shown, loads it.
    void ConnectLoadedList();
    int32_t m_loadedRowAtPress = -1; // the list's line when the mouse button went down on it

private:
    void JumpWithinHistory();
    void ReloadSelectedRecording(uint8_t previousMode, uint8_t kind);
    void ReloadFamilySetUp(uint8_t previousMode, uint8_t kind);
    void ReloadGraphAndMarks(uint8_t kind);
    void ReloadViewMode(uint8_t kind);
    void ApplyViewCarryOver(const ViewCarryResult& result);
    void ResetSearchPanel();
    void FetchFirstFrameForMode(uint8_t mode);
    void ReloadPositionAndMap();
    // The stop of a view change (StopPlayback), and a sound still starting counts as idle.
    void StopForViewChange();

public:

    // ---- Menus ----------------------------------------------------------------------------------
    // The popup of a menu-bar button or of a picture while it is shown, and its menu number
    // (200 to 204, 210 to 213); null and 0 when none is open.
    QPointer<QMenu> m_openMenu;
    int m_openMenuId = 0;
    // Range-zoom rectangle last drawn (x0, y0, x1, y1 in pane pixels), all 0 when there is none.
    int32_t m_selectionRect[4] = {};

    // A right-button release at (x, y), client pixels: the context menu of the picture there.
    void OnRButtonUp(int x, int y);
    // The popup of menu-bar menu 200 to 204 for the window's state as it is now (not shown);
    // null for any other number.
    std::unique_ptr<QMenu> BuildMenuBarPopup(int menuId);

private:
    // Shows the menu at a screen point, routes its commands to OnCommand and lets it go when it
    // closes; `button` (may be null) is repainted then, so it loses its pressed look.
    void ShowPopup(std::unique_ptr<QMenu> menu, int menuId, QPoint globalPos, QWidget* button);
    void ShowMenuBarPopup(int buttonId, int menuId);
    void InstallMenuHooks();

private:
    std::map<int, QWidget*> m_controls;
    QFont m_titleFont;
    std::unique_ptr<CMediumWatch> m_mediumWatch;
    QImage m_deviceImage; // decoded custom device picture, once
    bool m_deviceImageLoaded = false;
    bool m_initialised = false;
    bool m_destroyed = false;
};
