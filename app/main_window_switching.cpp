// Moving within what was loaded: another line of the loaded-recordings list (a reload of that
// recording keeping the view, or a jump within a loaded history timeline) and a line of the
// trigger list (a seek to that event mark). Each stops playback first and leaves it stopped.

#include "app/main_window.h"

#include "app/progress_dialog.h"
#include "app/seek_bar.h"
#include "app/separate_window.h"
#include "app/skin_controls.h"
#include "app/spin_button.h"
#include "app/view_carry_over.h"
#include "platform/codepage.h"
#include "platform/read_failures.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <functional>
#include <span>

namespace {

// The kind, kept in the low four bits of m_recordingFormat, that the code below treats as a
// history list: it chooses the jump within the timeline over a reload, marks the progress job as a
// log job, and selects the history view and the search-panel reset.
constexpr uint8_t kListLog = 4;

// Expects the family bits already masked out of the flags (flags & 0x3000u); passing the whole
// flags would compare the other bits as well and give false.
bool WideOrTall(uint32_t family)
{
    return family == FAMILY_WIDE || family == FAMILY_TALL;
}

} // namespace

// The play timer is killed before the sound stops, so no tick runs against a stopped sound; the
// wait at the end lets a tick already running finish. The loaded list passes true, because a new
// recording or position follows; the trigger list passes false, because it seeks the same sound
// and starts it again.
void CTarnwick_MFCDlg::StopForListSeek(bool closeSound)
{
    KillPlayTimer();
    if (closeSound)
        m_audio.StopAndClose();
    else
        m_audio.Stop();
    m_playState = 0;
    SetSpeedLabel("");
    WaitWhileTimerBusy();
}

// ---- The loaded-recordings list -----------------------------------------------------------------

namespace {

// Reports a mouse press on the list before the list acts on it.
class CPressWatch final : public QObject {
public:
    // The list is the parent, so the watcher is deleted together with it.
    CPressWatch(QObject* parent, std::function<void()> onPress) : QObject(parent), m_onPress(std::move(onPress)) {}

protected:
    // Returns false, so the press still reaches the list. The callback runs before the list moves
    // its current row, so whatever it reads is still the row from before the click. A double click
    // counts as a press too.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            m_onPress();
        return false;
    }

private:
    std::function<void()> m_onPress;
};

} // namespace

void CTarnwick_MFCDlg::ConnectLoadedList()
{
    // Without the list, nothing is connected and no selection on it ever reloads.
    auto* list = ControlAs<CDSListCtrl>(1090);
    if (list == nullptr)
        return;
    // This fires for keyboard and programmatic row changes as well as clicks, and each one runs
    // the full selection handler.
    connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
        m_loadedSel = row;
        OnLoadedListSelChange();
    });
    // The list reports no change for a click on the line that is already shown, yet the user
    // asked for that recording again: it is loaded anew, from its first frame.
    list->viewport()->installEventFilter(
        new CPressWatch(list, [this, list] { m_loadedRowAtPress = list->currentRow(); }));
    // itemClicked arrives after the press and after any row change. Example: row 2 is shown and
    // row 2 is clicked: the press stored 2 and no row change fired, so the reload happens here. If
    // row 3 is clicked instead, the press stored 2, the row change already reloaded 3, and 3 != 2
    // prevents a second reload. Resetting to -1 keeps a stale press from matching a later click.
    connect(list, &QListWidget::itemClicked, this, [this, list](QListWidgetItem* item) {
        const int row = list->row(item);
        const bool unchanged = row >= 0 && row == m_loadedRowAtPress;
        m_loadedRowAtPress = -1;
        if (unchanged) {
            m_loadedSel = row;
            OnLoadedListSelChange();
        }
    });
}

void CTarnwick_MFCDlg::OnLoadedListSelChange()
{
    // Runs only while a recording is loaded.
    if (m_loaded != 1)
        return;
    StopForListSeek(true);
    // A sound start in progress is dropped, since the sound was just closed.
    if (m_audioState == AS_STARTING)
        m_audioState = AS_IDLE;
    // The list's current row overrides whatever the signal stored.
    if (auto* list = ControlAs<CDSListCtrl>(1090))
        m_loadedSel = list->currentRow();
    // A row of -1 (cleared list) or one past the entries returns here, with playback already
    // stopped.
    if (m_loadedSel < 0 || static_cast<size_t>(m_loadedSel) >= m_loadedEntries.size())
        return;

    // Captured before the reload changes m_viewMode; the reload compares against it to choose the
    // first fetch.
    const uint8_t previousMode = m_viewMode;
    const uint8_t kind = m_recordingFormat & 0x0F;
    // A history with more than one log item jumps inside the already loaded timeline instead of
    // reopening.
    if (kind == kListLog && m_dataSet.GetLogListCount() > 1) {
        JumpWithinHistory();
        return;
    }
    ReloadSelectedRecording(previousMode, kind);
}

void CTarnwick_MFCDlg::JumpWithinHistory()
{
    const CFrameFetchWatch watch(*this);
    const uint8_t format = m_recordingFormat;
    const uint16_t entry = m_loadedEntries[static_cast<size_t>(m_loadedSel)];
    // Counts the log items before the entry that have nonzero flags. Example: entry 3, with items
    // 0, 1 and 2 flagged 1, 0 and 1, gives ordinal 2. The loop also stops at the log count.
    uint32_t ordinal = 0;
    for (uint16_t j = 0; j < entry && j < m_dataSet.GetLogListCount(); ++j)
        if (m_dataSet.GetLogItemFlags(j) != 0)
            ++ordinal;
    uint32_t frame = m_dataSet.GetLogItemFrame(ordinal, format);
    m_dataSet.StepOneCamera(frame, format, m_mainCameraSel != 0 ? 1 : 0);
    m_frameIndex = frame;

    // Sizes are compared before and after, so the renderer is rebuilt only when the frame size
    // changed to a positive one.
    const int32_t oldW = m_dataSet.GetFrameWidth();
    const int32_t oldH = m_dataSet.GetFrameHeight();
    m_dataSet.UpdateFrameSize(format & 0xF0);
    const int32_t w = m_dataSet.GetFrameWidth();
    const int32_t h = m_dataSet.GetFrameHeight();
    if ((w != oldW || h != oldH) && w > 0 && h > 0) {
        m_mainRenderer.Destroy();
        m_mainRenderer.CreateDevice(Control(1011), w, h);
        // The vertical radius of the circle is h / w; for example, 1280 x 720 gives 0.5625.
        m_mainRenderer.SetLensCircle(0.5f, 0.5f, static_cast<float>(h) / static_cast<float>(w), 1.0f);
        const uint32_t family = m_deviceFlags & 0x3000u;
        if (WideOrTall(family)) {
            // The mode number passed to the pose, mesh and camera steps follows the family: 7 for
            // wide, 9 for tall.
            const uint8_t mode = family == FAMILY_WIDE ? 7 : 9;
            if (family == FAMILY_WIDE)
                m_mainRenderer.PrepareWideFrame(w, h, 0, m_deviceCode);
            else
                m_mainRenderer.PrepareTallFrame(w, h, 0, m_deviceCode);
            m_mainRenderer.ResetCamera();
            m_mainRenderer.ResetPose(mode);
            m_mainRenderer.BuildMesh(mode);
            m_mainRenderer.ApplyCamera(mode);
        }
    }
    update();
}

void CTarnwick_MFCDlg::ReloadSelectedRecording(uint8_t previousMode, uint8_t kind)
{
    const uint8_t format = m_recordingFormat;
    // The count taken here is handed to CloseIfReadsFailed at the very end, together with the
    // selected line.
    const uint32_t readFailures = ReadFailuresOfThisThread();
    WaitWhileTimerBusy();
    DropReadFailures();
    // Teardown order: the recording, the graph samples, the bar marks and both renderers all go
    // before the job opens the new recording, so nothing still points at the old one.
    m_dataSet.CloseRecording();
    m_graph.FreeSamples();
    if (auto* bar = ControlAs<CPSliderCtrl>(1040))
        bar->ClearMarks();
    m_mainRenderer.Destroy();
    m_sideRenderer.Destroy();

    {
        // Scoped so the progress window is gone before the set-up below.
        CComProgDLG progress;
        progress.PrepareDataJob(&m_dataSet, format, m_loadedEntries[static_cast<size_t>(m_loadedSel)]);
        if (kind == kListLog)
            progress.SetLogJob();
        // Only a result of 1 counts as loaded.
        if (RunJob(progress) != 1) {
            // Nothing half-loaded stays: every loaded recording is closed and the browser returns.
            OnCloseFiles();
            TellJobWithoutRecording(progress, m_loadedSel);
            return;
        }
    }

    // The job opened the recording for its own progress window, which is gone now: the player's
    // reports of the segments it indexes (the graph's series) come to this window, whatever the
    // layout, also while the camera windows are open.
    m_dataSet.SetPlayerWindow(this);
    // The storage mode becomes the camera layout that ReloadViewMode switches on (1, 2 or 3) and
    // that decides whether 8001 is enabled.
    m_cameraLayout = m_dataSet.GetStorageMode();
    m_videoArea.Clear();
    // Family set-up may already swap m_viewMode between its 2D and 360 counterparts;
    // ReloadViewMode then works from that result.
    ReloadFamilySetUp(previousMode, kind);
    ReloadGraphAndMarks(kind);

    // With a separate window open, the mode saved in the first open window replaces the caller's
    // previous mode.
    if (HasSeparateWindow()) {
        CAWViewDLG* saved = m_separateWnd[0] != nullptr ? m_separateWnd[0] : m_separateWnd[1];
        previousMode = saved->GetSavedViewMode();
    }
    ReloadViewMode(kind);

    const int32_t w = m_dataSet.GetFrameWidth();
    const int32_t h = m_dataSet.GetFrameHeight();
    // History recordings skip the camera-1 transform and the 3000/3001/1024 buttons.
    if (kind != kListLog) {
        m_viewTransform.StoreAndReset();
        m_viewTransform.InitCamera1(w, h, m_subInMainPane);
        // A time scale other than 1 always hides 3001; 3000 stays only when there is a sub camera
        // in mode 0 or 3.
        if (m_dataSet.GetTimeScale() != 1) {
            SetShown({3001}, false);
            const uint8_t mode = m_dataSet.GetSubCameraMode();
            if (!(m_dataSet.GetSubCameraCount() > 0 && (mode == 0 || mode == 3)))
                SetShown({3000}, false);
        }
        SetShown({1024}, true);
        SetEnabled({1024}, m_dataSet.GetMarkCount() != 0);
    }

    // Bit 0x40 marks a drag in progress: the mouse grab is released and the bit cleared, so no
    // drag carries over into the new recording.
    if ((m_dragTool & 0x40) != 0) {
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        m_dragTool &= static_cast<uint8_t>(~0x40);
    }
    m_frameIndex = 0;
    m_syncFrameIndex = 0;
    // The first fetch uses the new mode when ReloadViewMode changed it to anything but
    // VM_SEPARATE, and the previous mode otherwise. Example: VM_PIP before and VM_MULTI now
    // fetches for VM_MULTI; VM_SEPARATE now fetches for VM_PIP.
    const uint8_t fetchMode = (m_viewMode != previousMode && m_viewMode != VM_SEPARATE) ? m_viewMode : previousMode;
    FetchFirstFrameForMode(fetchMode);

    // Each open separate window keeps the main mode as its saved mode (unless that mode is already
    // VM_SEPARATE) and is set up again; only then does the main window switch to VM_SEPARATE.
    if (HasSeparateWindow()) {
        m_dataSet.SetCameraMask(0);
        m_dataSet.FetchPicture(m_frameIndex, format, m_subInMainPane);
        for (CAWViewDLG* wnd : m_separateWnd)
            if (wnd != nullptr) {
                if (m_viewMode != VM_SEPARATE)
                    wnd->SetSavedViewMode(m_viewMode);
                wnd->ReinitForRecording();
            }
        PublishSeparateWindows();
        m_viewMode = VM_SEPARATE;
    }

    ReloadPositionAndMap();
    SetUpSound();
    // The loaded flag is set only after every step above.
    m_loaded = 1;
    update();
    CloseIfReadsFailed(readFailures, m_loadedSel);
}

void CTarnwick_MFCDlg::ReloadFamilySetUp(uint8_t previousMode, uint8_t kind)
{
    const uint32_t family = m_deviceFlags & 0x3000u;
    const bool surround = m_dataSet.HasSurroundCamera(m_recordingFormat) != 0;
    const int32_t w = m_dataSet.GetFrameWidth();
    const int32_t h = m_dataSet.GetFrameHeight();
    const int32_t subW = m_dataSet.GetSubCameraWidth(0);
    const int32_t subH = m_dataSet.GetSubCameraHeight(0);
    // The side renderer is created only for a sub camera with a positive size; the main renderer
    // is always created.
    auto devices = [&] {
        m_mainRenderer.CreateDevice(Control(1011), w, h);
        // A recording without a size keeps the renderer's circle: h / w would not be a number.
        if (w > 0 && h > 0)
            m_mainRenderer.SetLensCircle(0.5f, 0.5f, static_cast<float>(h) / static_cast<float>(w), 1.0f);
        if (m_dataSet.GetSubCameraCount() > 0 && subW > 0 && subH > 0) {
            m_sideRenderer.CreateDevice(Control(1063), subW, subH);
            m_sideRenderer.SetLensCircle(0.5f, 0.5f, static_cast<float>(subH) / static_cast<float>(subW), 1.0f);
        }
    };
    // 8001 is enabled only for camera layout 2 outside the separate-window mode.
    auto multiButton = [&] { SetEnabled({8001}, m_cameraLayout == 2 && m_viewMode != VM_SEPARATE); };

    switch (family) {
    case FAMILY_STANDARD: {
        multiButton();
        const uint8_t v = m_viewMode;
        // Modes 10, 11, 12 and 14 keep their buttons. Without a surround camera, each 360 mode
        // falls back to its 2D form: VM_BOTH_2D becomes VM_PIP and VM_MULTI_360 becomes VM_MULTI.
        if (v != 10 && v != 11 && v != 12 && v != 14) {
            if (!surround) {
                ShowProjectionButtons(false);
                if (v == VM_BOTH_2D)
                    m_viewMode = VM_PIP;
                else if (v == VM_MULTI_360)
                    m_viewMode = VM_MULTI;
            } else if (v != VM_PIP && v != VM_MULTI) {
                ShowProjectionButtons(true);
            }
        }
        if (kind == kListLog)
            SetShown({3000, 3001}, false);
        devices();
        break;
    }
    case FAMILY_WIDE:
    case FAMILY_TALL: {
        // The wide and tall pictures keep the user's mirror and flip across recordings.
        const uint8_t mirror = m_mainRenderer.IsMirrored();
        const uint8_t flip = m_mainRenderer.IsFlipped();
        if (family == FAMILY_WIDE)
            SetShown({3000, 3001}, false);
        m_mainRenderer.CreateDevice(Control(1011), w, h);
        if (family == FAMILY_WIDE)
            m_mainRenderer.PrepareWideFrame(w, h, 1, m_deviceCode);
        else
            m_mainRenderer.PrepareTallFrame(w, h, 1, m_deviceCode);
        m_mainRenderer.SetMirrorFlip(mirror, flip);
        break;
    }
    default:
        // Without a surround camera, this family sets nothing up here, not even the renderers.
        if (!surround)
            break;
        multiButton();
        // Coming from VM_SPLIT16_MULTI, the projection buttons and tips are left as they were.
        if (previousMode != VM_SPLIT16_MULTI) {
            ShowProjectionButtons(true);
            SetCameraTipsColumnOrder();
        }
        if (m_dataSet.GetSubCameraCount() == 0)
            SetShown({3011, 3013}, false);
        // The reverse of the standard family's fallback: the 2D modes become their 360 forms.
        if (m_viewMode == VM_PIP)
            m_viewMode = VM_BOTH_2D;
        else if (m_viewMode == VM_MULTI)
            m_viewMode = VM_MULTI_360;
        devices();
        break;
    }
}

void CTarnwick_MFCDlg::ReloadGraphAndMarks(uint8_t kind)
{
    const uint8_t format = m_recordingFormat;
    const uint32_t count = m_dataSet.GetFrameCount();
    AllocateGraph(count);

    const bool channel = (format & 0xF0) == SF_CHANNEL_FOLDER;
    // Accelerometer series, marks and rate are set only for a history or a channel folder; GPS
    // speeds come only with a history, and only format 36 sets a time range.
    if (kind == kListLog || channel) {
        SetAccelSeries(format);
        if (kind == kListLog)
            m_graph.SetGpsSpeedSeries(m_dataSet.GetLogGpsSpeeds(format), m_knots != 0);
        if (format == 36)
            m_graph.SetTimeRange(m_dataSet.GetFirstSampleTime(format), m_dataSet.GetLastSampleTime(format));
        AddItemMarksAndRate(format);
    }
    // The scale and the bar range are updated for every recording, whatever its kind.
    m_graph.UpdateScale();
    auto* bar = ControlAs<CPSliderCtrl>(1040);
    if (bar != nullptr)
        bar->SetRange(count);
    SetRecordingMarks(bar, format);
}

void CTarnwick_MFCDlg::ReloadViewMode(uint8_t kind)
{
    const uint32_t family = m_deviceFlags & 0x3000u;
    const bool surround = m_dataSet.HasSurroundCamera(m_recordingFormat) != 0;
    const uint8_t extra = m_dataSet.GetSubCameraCount();

    // With one camera or a history, the camera layout alone decides the mode; a layout other than
    // 1, 2 or 3 keeps the current mode.
    if (extra == 0 || kind == kListLog) {
        SetEnabled({4016, 4010, 4012}, true);
        switch (m_cameraLayout) {
        case 1: m_viewMode = VM_SINGLE; break;
        case 2:
            // Wide and tall layouts go to VM_360_FULL unless they are in the separate-window mode;
            // the mesh is built from the low nibble of m_projModes.
            if (WideOrTall(family)) {
                if (m_viewMode != VM_SEPARATE)
                    m_viewMode = VM_360_FULL;
                m_mainRenderer.BuildMesh(m_projModes & 0x0F);
            } else {
                m_viewMode = surround ? VM_MULTI_360 : VM_MULTI;
            }
            break;
        case 3: m_viewMode = VM_SINGLE_OF_MULTI; break;
        default: break;
        }
        // Camera 2 becomes the main selection only when the sub-camera mode is 2.
        m_mainCameraSel = m_dataSet.GetSubCameraMode() == 2 ? 1 : 0;
        // The one camera takes the main pane: an exchange made on a two-camera recording before
        // would place its picture, and size a stored one, as the inset's.
        m_subInMainPane = 0;
        if (kind == kListLog) {
            m_viewMode = VM_HISTORY;
            ResetSearchPanel();
        } else {
            // The layout group shows the camera buttons; without a second camera only camera 1's may
            // choose, or a press would show a camera the recording does not have. The mark goes
            // with the camera now shown, not the one or the corner of the recording before.
            EnableCameraButtonsByCount();
            MarkSelectedCamera();
        }
        return;
    }
    // The separate-window mode keeps its state; the caller takes the mode from the separate window
    // instead.
    if (m_viewMode == VM_SEPARATE)
        return;

    SetButtonChecked(3001, false);
    // The carry-over is decided from a snapshot of the current state and then applied, so the
    // decision reads no state that the application changes.
    ViewCarryInput in;
    in.viewMode = m_viewMode;
    in.cameraMode = m_dataSet.GetSubCameraMode();
    in.deviceFlags = static_cast<uint16_t>(m_deviceFlags & 0x3000u);
    in.surround = surround;
    in.projModes = m_projModes;
    in.mainCameraSel = m_mainCameraSel;
    in.subInMainPane = m_subInMainPane;
    in.subCorner = m_subCorner;
    in.sidePaneState = m_sidePaneState;
    in.listKind = kind;
    in.extraCameraCount = extra;
    in.timeScale = m_dataSet.GetTimeScale();
    in.subTimeScale = m_dataSet.GetSubCameraTimeScale(0);
    ApplyViewCarryOver(DecideViewCarryOver(in));

    if (WideOrTall(family)) {
        SetShown({3010, 3011, 3012, 3013}, false);
    } else {
        for (int id : {3010, 3011, 3012, 3013})
            if (QWidget* b = Control(id))
                b->update();
        SetShown({3010, 3012}, true);
        // Relies on the numeric order of the modes: 3011 and 3013 are shown only outside
        // VM_BOTH_2D through VM_360_FULL.
        if (m_viewMode < VM_BOTH_2D || m_viewMode > VM_360_FULL)
            SetShown({3011, 3013}, true);
    }
    SetEnabled({4016, 4010, 4012}, true);
}

void CTarnwick_MFCDlg::ApplyViewCarryOver(const ViewCarryResult& r)
{
    // A result that does not apply leaves every field and control as it is.
    if (!r.applies)
        return;
    m_viewMode = r.viewMode;
    m_mainCameraSel = r.mainCameraSel;
    m_subInMainPane = r.subInMainPane;
    m_projModes = r.projModes;
    m_sidePaneState = r.sidePaneState;
    for (const CarryControl& c : r.controls) {
        QWidget* w = Control(c.id);
        if (w == nullptr)
            continue;
        // For each control, a negative value means "leave as is". An immediate repaint takes
        // precedence over a deferred update.
        if (c.checked >= 0)
            SetButtonChecked(c.id, c.checked != 0);
        if (c.enabled >= 0)
            w->setEnabled(c.enabled != 0);
        if (c.visible >= 0)
            w->setVisible(c.visible != 0);
        if (c.repaint)
            w->repaint();
        else if (c.invalidate)
            w->update();
    }
    if (r.showProjectionButtons >= 0)
        ShowProjectionButtons(r.showProjectionButtons != 0);
    switch (r.cameraTips) {
    case CarryTips::Move: SetCameraMoveTips(); break;
    case CarryTips::RowOrder: SetCameraTipsRowOrder(); break;
    case CarryTips::ColumnOrder: SetCameraTipsColumnOrder(); break;
    case CarryTips::None: break;
    }
    // An empty tip keeps the existing one.
    if (!r.tip3000.empty())
        SetTip(3000, r.tip3000.c_str());
    if (!r.tip3025.empty())
        SetTip(3025, r.tip3025.c_str());
    // The map is hidden only once its page has loaded.
    if (r.hideMap && m_map.IsPageLoaded())
        m_map.ShowView(false);
    ApplyCarryRendererSteps(r.rendererSteps, &m_mainRenderer, &m_sideRenderer, &m_viewTransform, Control(1063),
                            m_dataSet.GetSubCameraWidth(0), m_dataSet.GetSubCameraHeight(0));
    const uint8_t format = m_recordingFormat;
    // The rects are updated before the mask is read from them.
    if (r.fetchMultiCamera) {
        m_viewTransform.UpdateRects();
        m_dataSet.SetCameraMask(m_viewTransform.GetPlainCameraMask());
        m_dataSet.FetchCameraPicture(m_frameIndex, format, m_mainCameraSel);
    }
    if (r.loadTiles) {
        // The tile load waits for a running tick before it replaces the tile frames.
        WaitWhileTimerBusy();
        m_viewTransform.FitCamera1ToMultiTile(1);
        m_dataSet.SetCameraMask(m_viewTransform.GetUnzoomedCameraMask());
        m_dataSet.LoadCameraTileFrames(m_frameIndex, m_tileOffset, format, m_mainCameraSel);
        m_dataSet.ResetTileSlots(static_cast<uint8_t>(m_frameIndex), m_tileOffset);
    }
}

void CTarnwick_MFCDlg::ResetSearchPanel()
{
    for (int id : {6300, 6310, 6311, 6312, 6313})
        if (auto* box = ControlAs<QAbstractButton>(id))
            box->setChecked(false);
    if (auto* hits = ControlAs<QTreeWidget>(6010)) {
        // Signals are blocked, so clearing the hits runs no selection handler.
        const QSignalBlocker quiet(hits);
        hits->clear();
    }
    for (int id : {6400, 6410, 6411, 6412})
        if (auto* spin = ControlAs<CSpinButton>(id))
            spin->SetPos(0);
    SetControlText(6500, QStringLiteral("0"));
    for (int id : {6510, 6511, 6512})
        SetControlText(id, QStringLiteral("0.00"));
}

void CTarnwick_MFCDlg::FetchFirstFrameForMode(uint8_t mode)
{
    const uint8_t format = m_recordingFormat;
    uint32_t frame = m_frameIndex;
    const uint8_t extra = m_dataSet.GetSubCameraCount();
    // Only VM_PIP passes fullPane 1.
    auto extraCameras = [&](uint8_t fullPane) {
        m_viewTransform.InitExtraCameras(extra, m_dataSet.GetSubCameraWidth(0), m_dataSet.GetSubCameraHeight(0),
                                         m_subInMainPane, fullPane);
    };
    // Clears the given bits from the plain mask: bit 1 goes with the main renderer's 360 view and
    // bit 2 with the side renderer's.
    auto mask = [&](uint8_t cleared) {
        m_dataSet.SetCameraMask(static_cast<uint8_t>(m_viewTransform.GetPlainCameraMask() & ~cleared));
    };
    // The low nibble is the main renderer's projection, the high nibble the side renderer's.
    const uint8_t low = m_projModes & 0x0F;
    const uint8_t high = m_projModes >> 4;
    switch (mode) {
    case VM_SPLIT16:
    case VM_SPLIT16_OF_7:
        // Tiles always load from frame 0 here, the start of a reload.
        m_dataSet.LoadTileFrames(0, m_tileOffset, format);
        m_dataSet.ResetTileSlots(static_cast<uint8_t>(frame), m_tileOffset);
        m_dataSet.FetchTelemetry(frame, format);
        break;
    case VM_HISTORY: {
        m_dataSet.ShowAllCameras(frame, format, 0);
        ShowHistoryStartText();
        break;
    }
    case VM_PIP:
    case VM_BOTH_2D:
        extraCameras(mode == VM_PIP ? 1 : 0);
        mask(0);
        m_dataSet.ShowAllCameras(frame, format, m_subInMainPane);
        // A direct fetch is made only when showing the cameras left the picture buffer empty.
        if (m_dataSet.GetPictureBufferSize() == 0)
            m_dataSet.FetchPicture(frame, format, m_subInMainPane);
        break;
    case VM_MULTI:
    case VM_MULTI_360:
        extraCameras(0);
        mask(0);
        m_dataSet.ShowOneCamera(frame, format, m_mainCameraSel);
        break;
    case VM_SPLIT16_MULTI:
        extraCameras(0);
        mask(0);
        m_dataSet.LoadCameraTileFrames(frame, m_tileOffset, format, m_mainCameraSel);
        m_dataSet.ResetTileSlots(static_cast<uint8_t>(frame), m_tileOffset);
        m_dataSet.FetchTelemetry(frame, format);
        break;
    case VM_2D_AND_360:
    case VM_360_AND_2D:
    case VM_BOTH_360:
        extraCameras(0);
        // Example: VM_360_AND_2D clears bit 1 and applies only the main renderer's camera;
        // VM_2D_AND_360 clears bit 2 and applies only the side renderer's; VM_BOTH_360 clears both
        // and applies both.
        mask(mode == VM_2D_AND_360 ? 2 : mode == VM_360_AND_2D ? 1 : 3);
        m_dataSet.ShowAllCameras(frame, format, m_subInMainPane);
        if (mode != VM_2D_AND_360)
            m_mainRenderer.ApplyCamera(low);
        if (mode != VM_360_AND_2D)
            m_sideRenderer.ApplyCamera(high);
        break;
    case VM_360_FULL:
        extraCameras(0);
        mask(1);
        m_dataSet.ShowOneCamera(frame, format, m_mainCameraSel);
        // Only the renderer of the selected camera gets its projection.
        if (m_mainCameraSel == 0)
            m_mainRenderer.ApplyCamera(low);
        else
            m_sideRenderer.ApplyCamera(high);
        break;
    default:
        m_dataSet.ShowAllCameras(frame, format, 0);
        break;
    }
    m_frameIndex = frame;
}

void CTarnwick_MFCDlg::ReloadPositionAndMap()
{
    const uint8_t format = m_recordingFormat;
    m_dataSet.CheckGpsAvailable(format);
    const bool cameraInSidePane = (m_sidePaneState & 3) == 2;
    const uint8_t cameraMode = m_dataSet.GetSubCameraMode();
    // The map is used when position bit 0 is set, both map bits 0 and 1 are set, and the internet
    // is reachable. The side pane becomes the map unless it holds the camera and the camera mode
    // is other than 1.
    if ((m_dataSet.GetPositionFlags() & 1) != 0 && (m_mapFlags & 3) == 3 && m_internetReachable != 0) {
        m_dataSet.UpdatePosition(format);
        m_map.SetCenter(m_dataSet.GetLatitude(), m_dataSet.GetLongitude());
        if (!(cameraInSidePane && cameraMode != 1)) {
            m_map.ShowView(true);
            SetShown({1062}, false);
            // Clears bit 1 and sets bit 0; for example, state 2 becomes 1.
            m_sidePaneState = static_cast<uint8_t>((m_sidePaneState & 0xFD) | 1);
        }
        SetShown({2010, 2040, 2041}, true);
        return;
    }
    // Otherwise the device picture returns and the low two bits are cleared, unless the side pane
    // holds the camera.
    if (!cameraInSidePane) {
        if (m_map.IsPageLoaded())
            m_map.ShowView(false);
        SetShown({1062}, true);
        m_sidePaneState &= static_cast<uint8_t>(~0x03);
    }
    // Only device kind 0xA00 continues past this point.
    if ((m_deviceFlags & 0xE00u) != 0xA00u)
        return;
    if (m_dataSet.GetPositionFlags() != 0 && (m_mapFlags & 1) != 0) {
        m_mapFlags |= 2;
        if (m_internetReachable != 0) {
            m_dataSet.UpdatePosition(format);
            m_map.SetCenter(m_dataSet.GetLatitude(), m_dataSet.GetLongitude());
        }
        // Sets the device flag bit 0x4, which SpeedPanelImageId reads when it chooses the speed
        // panel.
        m_deviceFlags |= 4u;
        SetShown({2010, 2040, 2041}, true);
        if ((m_sidePaneState & 3) == 2 && cameraMode == 1) {
            m_map.ShowView(true);
            SetShown({1062}, false);
            m_sidePaneState = static_cast<uint8_t>((m_sidePaneState & 0xFD) | 1);
        }
    } else {
        if (m_map.IsPageLoaded())
            m_map.ShowView(false);
        SetShown({2010, 2040, 2041}, false);
        update();
    }
}

// ---- The trigger list -----------------------------------------------------------------------------

void CTarnwick_MFCDlg::OnTriggerListSelChange()
{
    if (m_loaded != 1)
        return;
    // The sound stays open, since the seek is within the same recording.
    StopForListSeek(false);
    const CFrameFetchWatch watch(*this);
    m_audioState = AS_SEEKED;
    auto* list = ControlAs<CDSListCtrl>(1100);
    QListWidgetItem* item = list != nullptr ? list->currentItem() : nullptr;
    // Only an item that stands for a mark seeks; the "no data" line has none, and a mark index
    // beyond the recording's marks addresses nothing.
    const QVariant markData = item != nullptr ? item->data(Qt::UserRole) : QVariant();
    // Lines without a mark, such as "no data", return with playback stopped.
    if (!markData.isValid())
        return;
    const int mark = markData.toInt();
    const uint32_t* positions = m_dataSet.GetMarkPositions();
    if (mark < 0 || mark >= m_dataSet.GetMarkCount() || positions == nullptr)
        return;
    uint32_t frame = positions[mark];
    // Clamps to the last frame; for example, count 500 and a mark at 520 give 499. A count of 0
    // leaves the frame as it is.
    if (const uint32_t count = m_dataSet.GetFrameCount(); count != 0 && frame >= count)
        frame = count - 1;
    m_frameIndex = frame;
    m_syncFrameIndex = frame;

    const uint8_t format = m_recordingFormat;
    // Selects camera 2 when the main camera selection is nonzero.
    const uint8_t camera2 = m_mainCameraSel != 0 ? 1 : 0;
    switch (m_viewMode) {
    case VM_SPLIT16:
    case VM_SPLIT16_OF_7:
        m_dataSet.LoadTileFrames(frame, m_tileOffset, format);
        m_dataSet.ResetTileSlots(static_cast<uint8_t>(frame), m_tileOffset);
        m_dataSet.FetchTelemetryAfterJump(frame, format);
        break;
    case VM_HISTORY:
    case VM_MULTI:
    case VM_MULTI_360:
    case VM_360_FULL:
        m_dataSet.ShowOneCamera(frame, format, camera2);
        break;
    case VM_PIP:
    case VM_BOTH_2D:
    case VM_2D_AND_360:
    case VM_360_AND_2D:
    case VM_BOTH_360:
        m_dataSet.ShowAllCameras(frame, format, m_subInMainPane);
        break;
    case VM_SPLIT16_MULTI:
        m_dataSet.LoadCameraTileFrames(frame, m_tileOffset, format, camera2);
        m_dataSet.ResetTileSlots(static_cast<uint8_t>(frame), m_tileOffset);
        m_dataSet.FetchTelemetryAfterJump(frame, format);
        break;
    case VM_SEPARATE:
        // Without an open separate window, this mode fetches nothing.
        if (HasSeparateWindow()) {
            m_dataSet.ShowAllCameras(frame, format, 0);
            for (CAWViewDLG* wnd : m_separateWnd)
                if (wnd != nullptr)
                    wnd->Repaint();
        }
        break;
    default:
        m_dataSet.ShowAllCameras(frame, format, 0);
        break;
    }
    m_frameIndex = frame;
    // The sound is moved to the chosen frame and started, while the play timer stays killed.
    m_audio.SeekToFrame(frame);
    m_audio.Start();
    update();
}
