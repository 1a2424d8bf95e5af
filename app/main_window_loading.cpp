// The load command: the ticked rows of the recording list become the loaded recordings, the
// data-read job opens the first of them, and the window is set up to play it: renderers, the
// ViewMode and placement, first frame, graphs, seek bar, map, sound and controls.

#include "app/main_window.h"

#include "app/control_layouts.h"
#include "app/progress_dialog.h"
#include "app/prompts.h"
#include "app/seek_bar.h"
#include "app/skin_controls.h"
#include "platform/codepage.h"
#include "platform/read_failures.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <ctime>
#include <span>

namespace {

// Values of the low four bits of m_recordingFormat that choose which list of the data set the
// browser rows address. Any value other than the event or log kind falls to the normal list in the
// switches below.
constexpr uint8_t kListNormal = 1;
constexpr uint8_t kListEvent = 2;
constexpr uint8_t kListLog = 4;
// Only the low five bits of m_dragTool are compared with a drag tool. The bits above them take no
// part in the rotate check of OnLoadChecked.
constexpr uint8_t kDragToolMask = 0x1F;

// Turns code page 932 bytes from the data set into a QString by way of UTF-8. Labels and mark
// times are stored in that code page.
QString Text(const std::string& cp932)
{
    return QString::fromStdString(Cp932ToUtf8(cp932));
}

bool WideOrTall(uint32_t family)
{
    return family == FAMILY_WIDE || family == FAMILY_TALL;
}

} // namespace

// Ticks or unticks the control with this id if it is an image tab or an image check button. Any
// other widget is only repainted, and an id without a control does nothing.
void CTarnwick_MFCDlg::SetButtonChecked(int id, bool checked)
{
    QWidget* w = Control(id);
    if (auto* tab = dynamic_cast<CImageTab*>(w))
        tab->SetChecked(checked ? 1 : 0);
    else if (auto* check = dynamic_cast<CImageCheckButton*>(w))
        check->SetChecked(checked ? 1 : 0);
    if (w != nullptr)
        w->update();
}

// Maps the low nibble of the projection modes to the one button to tick. For example, low 3 ticks
// 3022. Low 14 ticks 3034 only for the tall family, and the unlisted values (1, 7 to 13, 15) tick
// nothing and untick nothing.
void CTarnwick_MFCDlg::CheckProjectionButton(uint8_t low, bool tall)
{
    int id = 0;
    switch (low) {
    case 0: id = 3020; break;
    case 2: id = 3021; break;
    case 3: id = 3022; break;
    case 4: id = 3023; break;
    case 5: id = 3024; break;
    case 6: id = 3034; break;
    case 14: id = tall ? 3034 : 0; break;
    default: break;
    }
    if (id != 0)
        SetButtonChecked(id, true);
}

// Prepares a renderer for one projection mode. The lens circle comes from the frame size, and
// sideCamera takes sub camera 0's size instead of the main frame's. After that the camera, the
// pose and the mesh are reset in that order. For example, a 1920×1080 frame passes 1080/1920 =
// 0.5625 as the third argument of SetLensCircle.
void CTarnwick_MFCDlg::SetUpRenderer(CSphereRenderer& renderer, uint8_t mode, bool sideCamera)
{
    const int32_t w = sideCamera ? m_dataSet.GetSubCameraWidth(0) : m_dataSet.GetFrameWidth();
    const int32_t h = sideCamera ? m_dataSet.GetSubCameraHeight(0) : m_dataSet.GetFrameHeight();
    // A recording without a size keeps the renderer's circle: h / w would not be a number.
    if (w > 0 && h > 0)
        renderer.SetLensCircle(0.5f, 0.5f, static_cast<float>(h) / static_cast<float>(w), 1.0f);
    renderer.ResetCamera();
    renderer.ResetPose(mode);
    renderer.BuildMesh(mode);
}

// Rebuilds the loaded list (1090) and m_loadedEntries from the browser rows and writes each
// addressed row's state back into the data set's list for the current kind. Returns whether at
// least one row was taken. The clears happen under signal blockers, so emptying the lists raises
// no selection handlers.
bool CTarnwick_MFCDlg::CollectCheckedRows()
{
    auto* rows = ControlAs<QTreeWidget>(1080);
    auto* loaded = ControlAs<CDSListCtrl>(1090);
    {
        const QSignalBlocker quiet(loaded);
        loaded->clear();
    }
    // Holds zero-based list indices in row order. OnLoadChecked reads its front element and
    // indexes it with m_loadedSel.
    m_loadedEntries.clear();
    if (auto* triggers = ControlAs<CDSListCtrl>(1100)) {
        const QSignalBlocker quiet(triggers);
        triggers->clear();
    }

    const uint8_t kind = m_recordingFormat & 0x0F;
    // The entry count of the chosen list. It bounds the row numbers accepted below, so a row
    // pointing past the list is skipped.
    uint16_t count = 0;
    switch (kind) {
    case kListEvent: count = m_dataSet.GetEventListCount(); break;
    case kListLog: count = m_dataSet.GetLogListCount(); break;
    default: count = m_dataSet.GetNormalListCount(); break;
    }
    auto label = [&](uint16_t n) {
        switch (kind) {
        case kListEvent: return m_dataSet.FormatEventItemLabel(n);
        case kListLog: return m_dataSet.FormatLogItemLabel(n);
        default: return m_dataSet.FormatNormalItemLabel(n);
        }
    };
    // The event list takes a bool setter, while the normal and log lists take a 0/1 flag.
    auto flag = [&](uint16_t n, bool ticked) {
        switch (kind) {
        case kListEvent: m_dataSet.SetEventItemChecked(n, ticked); break;
        case kListLog: m_dataSet.SetLogItemFlag(n, ticked ? 1 : 0); break;
        default: m_dataSet.SetNormalItemFlag(n, ticked ? 1 : 0); break;
        }
    };

    int ticked = 0;
    // Without a tree the loop does not run, nothing is ticked, and the function returns false.
    for (int r = 0; rows != nullptr && r < rows->topLevelItemCount(); ++r) {
        QTreeWidgetItem* row = rows->topLevelItem(r);
        // The row's entry: the one it keeps in its item data (sorted rows keep theirs), else its
        // "No." minus 1. A row that names no entry of the list (a hint row, a damaged text)
        // addresses nothing and is neither ticked nor unticked.
        bool ok = false;
        const QVariant kept = row->data(0, Qt::UserRole);
        // For example, item data 4 gives number 5 and entry 4. Without item data, a "No." text of
        // " 7 " gives number 7 and entry 6, which is skipped when the list has only 6 entries.
        const int number = kept.isValid() ? static_cast<int>(kept.toUInt(&ok)) + 1 : row->text(1).trimmed().toInt(&ok);
        if (!ok || number < 1 || number > count)
            continue;
        const auto n = static_cast<uint16_t>(number - 1);
        // Only a box that is not ticked counts as unticked; a row without a box counts as ticked.
        const QVariant state = row->data(0, Qt::CheckStateRole);
        if (state.isValid() && state.toInt() == Qt::Unchecked) {
            flag(n, false);
            continue;
        }
        {
            // The label is added under a blocker, so the loaded list raises no change signal for
            // each row it gains.
            const QSignalBlocker quiet(loaded);
            loaded->addItem(Text(label(n)));
        }
        ++ticked;
        flag(n, true);
        m_loadedEntries.push_back(n);
        row->setSelected(false);
    }
    return ticked > 0;
}

// Works only while a source is open and nothing is loaded. After a successful load m_loaded is 1,
// so a second call returns at once.
void CTarnwick_MFCDlg::OnLoadChecked()
{
    if (m_sourceOpen != 1 || m_loaded != 0)
        return;
    const uint8_t format = m_recordingFormat;
    const uint8_t kind = format & 0x0F;
    // Even when no row is ticked, CollectCheckedRows has already emptied the loaded list and
    // rewritten the unticked flags before the prompt appears.
    if (!CollectCheckedRows()) {
        ShowPrompt(this, QString::fromUtf8("ファイルを選択してください。"), QString::fromUtf8("ファイルの読み込み"));
        return;
    }

    // The count of read failures on this thread before the job. It is handed to CloseIfReadsFailed
    // at the end, so that call can compare it with the count after the load.
    const uint32_t readFailures = ReadFailuresOfThisThread();
    {
        CComProgDLG progress;
        // The job opens only the first loaded entry. m_loadedEntries is not empty here, because
        // CollectCheckedRows returned true.
        progress.PrepareDataJob(&m_dataSet, format, m_loadedEntries.front());
        if (kind == kListLog)
            progress.SetLogJob();
        // A result other than 1 counts as a failed job. The recording data is closed and the
        // window stays unloaded.
        if (RunJob(progress) != 1) {
            // The browser stays as it was; a recording that could not be read is said so.
            CloseRecordingData();
            TellJobWithoutRecording(progress, 0);
            return;
        }
    }

    // The set-up after a successful load.
    m_loadedSel = 0;
    m_cameraLayout = m_dataSet.GetStorageMode();
    m_deviceFlags = m_dataSet.GetDeviceFlags();
    m_videoArea.Clear();
    // SetUpFamily runs before ChooseViewMode so the renderer devices of the family exist. The
    // surround branch of ChooseViewMode creates one only when it is still missing.
    SetUpFamily(kind);
    m_dataSet.SetKnots(m_knots);

    // For a history, the start frame belongs to the first loaded entry's position among the
    // flagged log items. For example, if the first entry is 5 and items 1 and 3 are flagged,
    // ordinal is 2 and the frame is that of the third flagged item.
    if (kind == kListLog) {
        m_viewMode = VM_HISTORY;
        uint32_t ordinal = 0;
        const uint16_t first = m_loadedEntries[static_cast<size_t>(m_loadedSel)];
        for (uint16_t j = 0; j < first && j < m_dataSet.GetLogListCount(); ++j)
            if (m_dataSet.GetLogItemFlags(j) != 0)
                ++ordinal;
        m_frameIndex = m_dataSet.GetLogItemFrame(ordinal, format);
        // Only the wide and tall families get a history layout; other families keep the current
        // layout.
        const uint32_t family = m_deviceFlags & 0x3000u;
        if (family == FAMILY_WIDE)
            ApplyHistoryLayout(this, ControlLayout::HistoryWide);
        else if (family == FAMILY_TALL)
            ApplyHistoryLayout(this, ControlLayout::HistoryTall);
    } else {
        ChooseViewMode();
        m_frameIndex = 0;
    }

    m_syncFrameIndex = 0;
    // The start frame goes through a local and is stored back after the call. The two multi modes
    // and full 360 show only the selected main camera, and every other mode shows all cameras.
    uint32_t first = m_frameIndex;
    if (m_viewMode == VM_MULTI || m_viewMode == VM_MULTI_360 || m_viewMode == VM_360_FULL)
        m_dataSet.ShowOneCamera(first, format, m_mainCameraSel);
    else
        m_dataSet.ShowAllCameras(first, format, 0);
    m_frameIndex = first;

    // The graph and seek bar are set before the position step, and the position step is set before
    // SetUpHistoryView further down. That step can set bit 2 of m_deviceFlags, which the history
    // view's panel switch reads.
    SetUpGraphAndSeekBar(kind);
    SetUpPositionAndMap();
    SetUpSound();

    // Marks the window as loaded; a further load command does nothing until this is reset.
    m_loaded = 1;
    // Hides the browser controls and shows the playback controls. Focus first goes to 1071 and
    // later to 4013.
    SetShown({1070, 1110, 1111, 1021, 1020, 1022, 1080}, false);
    SetShown({1071, 1023, 1090}, true);
    SetEnabled({1071}, true);
    SetEnabled({1023}, false);
    if (QWidget* close = Control(1071))
        close->setFocus();
    SetShown({1100}, false);
    if (auto* loaded = ControlAs<CDSListCtrl>(1090)) {
        // Selecting the first line is no change of the loaded recording.
        const QSignalBlocker quiet(loaded);
        loaded->setCurrentRow(0);
    }

    if (kind == kListEvent && m_deviceCode == 22)
        SetShown({1072}, true);
    if (kind != kListLog) {
        // The control 1024 is shown for every non-history recording but enabled only when the
        // recording has marks.
        SetShown({1024}, true);
        SetEnabled({1024}, m_dataSet.GetMarkCount() != 0);
        // When the time scale is not 1, 3001 is hidden. 3000 is hidden too, unless there is a sub
        // camera in sub-camera mode 0 or 3.
        if (m_dataSet.GetTimeScale() != 1) {
            SetShown({3001}, false);
            const uint8_t mode = m_dataSet.GetSubCameraMode();
            if (!(m_dataSet.GetSubCameraCount() > 0 && (mode == 0 || mode == 3)))
                SetShown({3000}, false);
        }
        // With the rotate tool and bit 0 of the stored codes clear, the stored angle becomes 180
        // if bit 1 is set and 0 otherwise. The codes then become 3. For example, codes 2 give
        // angle 180, and a later load skips this step because bit 0 is now set.
        if ((m_dragTool & kDragToolMask) == DT_ROTATE && (m_viewTransform.m_storedCodes & 1) == 0) {
            m_viewTransform.m_storedAngle = (m_viewTransform.m_storedCodes & 2) != 0 ? 180 : 0;
            m_viewTransform.m_storedCodes = 3;
        }
        // Camera 1 of the view transform is set up before SetUpViewRenderers, which reads that
        // transform for its camera mask and pane placement.
        m_viewTransform.InitCamera1(m_dataSet.GetFrameWidth(), m_dataSet.GetFrameHeight(), m_subInMainPane);
        // The night view value reaches the player only for these formats, and it stays 0 unless
        // bit 0x4000 of the device flags is set.
        if (format == 16 || format == RF_BLOCK_NORMAL || format == RF_BLOCK_EVENT)
            m_dataSet.m_player.m_nightView.store((m_deviceFlags & 0x4000u) != 0 ? m_nightView : 0);
        SetUpViewRenderers();
    } else {
        SetUpHistoryView();
    }
    if (QWidget* pause = Control(4013))
        pause->setFocus();
    update();
    CloseIfReadsFailed(readFailures, 0);
}

// Chooses projection buttons and renderer devices by the family bits (0x3000) of the device flags.
// The standard family and unlisted families create the main device, plus the side device when bit
// 1 of the sub-camera mode is set. The wide and tall families create only the main device and
// prepare its frame for their own shape.
void CTarnwick_MFCDlg::SetUpFamily(uint8_t listKind)
{
    const uint32_t family = m_deviceFlags & 0x3000u;
    const uint8_t low = m_projModes & 0x0F;
    const bool surround = m_dataSet.HasSurroundCamera(m_recordingFormat) != 0;
    const int32_t w = m_dataSet.GetFrameWidth();
    const int32_t h = m_dataSet.GetFrameHeight();
    // Control 8001 is enabled only for camera layout 2 outside histories, and only in the standard
    // family, the tall family, or an unlisted family with a surround camera.
    const bool multiLayout = m_cameraLayout == 2 && listKind != kListLog;
    auto devices = [&] {
        m_mainRenderer.CreateDevice(Control(1011), w, h);
        if ((m_dataSet.GetSubCameraMode() & 2) != 0)
            m_sideRenderer.CreateDevice(Control(1063), m_dataSet.GetSubCameraWidth(0), m_dataSet.GetSubCameraHeight(0));
    };
    switch (family) {
    case FAMILY_STANDARD:
        if (multiLayout)
            SetEnabled({8001}, true);
        if (surround) {
            ShowProjectionButtons(true);
            CheckProjectionButton(low, false);
        } else {
            ShowProjectionButtons(false);
            SetButtonChecked(3020, false);
        }
        devices();
        break;
    case FAMILY_WIDE:
        SetShown({3000, 3001}, false);
        m_mainRenderer.CreateDevice(Control(1011), w, h);
        m_mainRenderer.PrepareWideFrame(w, h, 0, m_deviceCode);
        break;
    case FAMILY_TALL:
        if (multiLayout)
            SetEnabled({8001}, true);
        SetShown({3000, 3001, 3020, 3021, 3022, 3023, 3024, 3034, 3025}, false);
        SetEnabled({3030, 3031, 3032, 3033, 8016}, true);
        CheckProjectionButton(low, true);
        m_mainRenderer.CreateDevice(Control(1011), w, h);
        m_mainRenderer.PrepareTallFrame(w, h, 0, m_deviceCode);
        break;
    default:
        if (!surround) {
            // Without a surround camera, an unlisted family drops every projection mode, so the
            // low and high nibbles read later are both 0.
            m_projModes = 0;
            ShowProjectionButtons(false);
        } else {
            if (multiLayout)
                SetEnabled({8001}, true);
            ShowProjectionButtons(true);
            CheckProjectionButton(low, false);
        }
        if (m_dataSet.GetSubCameraCount() == 0)
            SetShown({3011, 3013}, false);
        devices();
        break;
    }
}

// Sets m_viewMode, m_mainCameraSel and the camera button states from the family, the projection
// modes, the surround camera and the sub-camera mode. Every path also hands this window to the
// data set as its player window.
void CTarnwick_MFCDlg::ChooseViewMode()
{
    const uint32_t family = m_deviceFlags & 0x3000u;
    const uint8_t low = m_projModes & 0x0F;
    const uint8_t high = m_projModes >> 4;
    const bool surround = m_dataSet.HasSurroundCamera(m_recordingFormat) != 0;
    const uint8_t extra = m_dataSet.GetSubCameraCount();
    const uint8_t cameraMode = m_dataSet.GetSubCameraMode();

    // With no extra camera, the view mode follows m_cameraLayout. A layout other than 1 to 3
    // leaves the previous m_viewMode in place.
    if (extra == 0) {
        m_dataSet.SetPlayerWindow(this);
        switch (m_cameraLayout) {
        case 1: m_viewMode = VM_SINGLE; break;
        case 2: m_viewMode = VM_MULTI; break;
        case 3: m_viewMode = VM_SINGLE_OF_MULTI; break;
        default: break;
        }
        m_mainCameraSel = cameraMode == 2 ? 1 : 0;
        // The layout group shows the camera buttons; without a second camera only camera 1's may
        // choose, or a press would show a camera the recording does not have.
        EnableCameraButtonsByCount();
        // The tall family always plays in full 360, whatever the layout chose.
        if (family == FAMILY_TALL)
            m_viewMode = VM_360_FULL;
        if (WideOrTall(family)) {
            SetEnabled({1185}, true);
            SetShown({1185}, true);
            SetEnabled({1189}, false);
            SetShown({1189}, false);
        } else if (m_cameraLayout == 2) {
            SetEnabled({1189}, true);
            SetShown({1189}, true);
            SetEnabled({1185}, false);
            SetShown({1185}, false);
        }
        return;
    }

    switch (cameraMode) {
    case 1:
        m_mainCameraSel = 0;
        m_subInMainPane = 0;
        SetButtonChecked(3000, true);
        SetEnabled({3010}, true);
        SetEnabled({3011, 3012, 3013}, false);
        SetButtonChecked(3010, true);
        m_dataSet.SetPlayerWindow(this);
        m_viewMode = surround ? VM_MULTI_360 : VM_MULTI;
        if (surround)
            SetEnabled({3025}, false);
        // For example, low 3 with a surround camera gives VM_360_FULL. Low 8, or any nonzero low
        // without a surround camera, gives VM_MULTI_360 and resets the projection modes to 1 (low
        // 1, high 0).
        if (low != 0) {
            if (low < 7 && surround) {
                m_viewMode = VM_360_FULL;
            } else {
                m_viewMode = VM_MULTI_360;
                m_projModes = 1;
            }
        }
        if (WideOrTall(family))
            m_viewMode = VM_360_FULL;
        break;
    case 2:
        m_mainCameraSel = 1;
        m_subInMainPane = 1;
        SetButtonChecked(3000, true);
        SetEnabled({3010, 3013}, false);
        SetButtonChecked(3011, true);
        m_dataSet.SetPlayerWindow(this);
        if (!surround) {
            m_viewMode = VM_MULTI;
            SetEnabled({3011}, true);
            SetEnabled({3012}, false);
        } else {
            m_viewMode = VM_MULTI_360;
            SetEnabled({3025, 3011}, false);
            SetEnabled({3012}, true);
        }
        // Here a nonzero high nibble opens the switch, while low < 7 with a surround camera still
        // decides between full 360 and multi 360. For example, 0x12 with a surround camera gives
        // VM_360_FULL.
        if (high != 0) {
            if (low < 7 && surround) {
                m_viewMode = VM_360_FULL;
            } else {
                m_viewMode = VM_MULTI_360;
                m_projModes = 1;
            }
        }
        break;
    default:
        // Without a surround camera, picture-in-picture ticks only the corner button that matches
        // m_subCorner. A corner above 3 leaves all four ticks as they were.
        if (!surround) {
            m_viewMode = VM_PIP;
            SetEnabled({3010, 3011, 3012, 3013}, true);
            if (m_subCorner <= 3)
                for (int k = 0; k < 4; ++k)
                    SetButtonChecked(3010 + k, k == m_subCorner);
        } else {
            m_viewMode = VM_BOTH_2D;
            // The surround branch creates devices only if SetUpFamily did not, for instance the
            // side device when sub-camera mode bit 1 is clear.
            if (!m_mainRenderer.HasDevice())
                m_mainRenderer.CreateDevice(Control(1011), m_dataSet.GetFrameWidth(), m_dataSet.GetFrameHeight());
            if (!m_sideRenderer.HasDevice() && (cameraMode & 2) != 0)
                m_sideRenderer.CreateDevice(Control(1063), m_dataSet.GetSubCameraWidth(0),
                                            m_dataSet.GetSubCameraHeight(0));
            SetEnabled({3010, 3012, 3025}, true);
            SetEnabled({3011, 3013}, false);
            SetButtonChecked(3010, true);
            for (int id : {3011, 3012, 3013})
                SetButtonChecked(id, false);
        }
        for (int id : {3010, 3011, 3012, 3013})
            if (QWidget* w = Control(id))
                w->repaint();
        m_dataSet.SetPlayerWindow(this);
        // Projection modes survive only in the standard family with low < 7 and a surround camera.
        // For example, 0x20 gives VM_2D_AND_360, 0x03 gives VM_360_AND_2D and 0x23 gives
        // VM_BOTH_360. In any other case they are cleared and the mode chosen above stays.
        if (m_projModes != 0) {
            if (family == FAMILY_STANDARD && low < 7 && surround) {
                if (low != 0)
                    m_viewMode = high == 0 ? VM_360_AND_2D : VM_BOTH_360;
                else if (high != 0)
                    m_viewMode = VM_2D_AND_360;
            } else {
                m_projModes = 0;
            }
        } else if (!(family == FAMILY_STANDARD && surround) && WideOrTall(family)) {
            m_viewMode = VM_360_FULL;
        }
        break;
    }

    // Wide and tall hide the corner buttons and show 1185 in place of 1189. The other families
    // show 3011 and 3013 only without a surround camera.
    if (WideOrTall(family)) {
        SetShown({3010, 3011, 3012, 3013}, false);
        SetEnabled({1185}, true);
        SetShown({1185}, true);
        SetEnabled({1189}, false);
        SetShown({1189}, false);
    } else {
        SetShown({3010, 3012}, true);
        if (!surround)
            SetShown({3011, 3013}, true);
        if (m_cameraLayout == 2) {
            SetEnabled({1189}, true);
            SetShown({1189}, true);
            SetEnabled({1185}, false);
            SetShown({1185}, false);
        }
    }
}

// For the chosen view mode, this sets up the renderers, the extra cameras, the data set's camera
// mask and the first picture. It then picks which panes are visible and which camera tips apply.
void CTarnwick_MFCDlg::SetUpViewRenderers()
{
    const uint32_t family = m_deviceFlags & 0x3000u;
    const uint8_t format = m_recordingFormat;
    const bool surround = m_dataSet.HasSurroundCamera(format) != 0;
    const uint8_t extra = m_dataSet.GetSubCameraCount();
    const uint8_t cameraMode = m_dataSet.GetSubCameraMode();
    const int32_t subW = m_dataSet.GetSubCameraWidth(0);
    const int32_t subH = m_dataSet.GetSubCameraHeight(0);
    // These read m_projModes at each call, because the VM_360_FULL case rewrites it before using
    // low().
    auto low = [this] { return static_cast<uint8_t>(m_projModes & 0x0F); };
    auto high = [this] { return static_cast<uint8_t>(m_projModes >> 4); };
    auto extraCameras = [&](uint8_t fullPane) {
        m_viewTransform.InitExtraCameras(extra, subW, subH, m_subInMainPane, fullPane);
    };
    auto sidePane = [&] {
        // Clears bit 0 and sets bit 1 of the side pane state, then hides 1062.
        m_sidePaneState = static_cast<uint8_t>((m_sidePaneState & 0xFE) | 2);
        SetShown({1062}, false);
    };
    auto mask = [&](uint8_t cleared) {
        // The plain camera mask of the view transform, with the given bits removed. For example,
        // VM_2D_AND_360 removes bit value 2 and VM_BOTH_360 removes 3.
        m_dataSet.SetCameraMask(static_cast<uint8_t>(m_viewTransform.GetPlainCameraMask() & ~cleared));
    };

    switch (m_viewMode) {
    case VM_PIP:
        SetUpRenderer(m_mainRenderer, low(), false);
        if (!m_sideRenderer.HasDevice())
            m_sideRenderer.CreateDevice(Control(1063), subW, subH);
        SetUpRenderer(m_sideRenderer, high(), true);
        extraCameras(1);
        mask(0);
        m_dataSet.FetchPicture(m_frameIndex, format, m_subInMainPane);
        break;
    case VM_MULTI:
        SetUpRenderer(m_mainRenderer, low(), false);
        if ((cameraMode & 2) != 0)
            extraCameras(0);
        mask(0);
        m_dataSet.FetchCameraPicture(m_frameIndex, format, m_mainCameraSel);
        break;
    case VM_BOTH_2D:
    case VM_2D_AND_360:
    case VM_360_AND_2D:
    case VM_BOTH_360: {
        const uint8_t mode = m_viewMode;
        sidePane();
        SetUpRenderer(m_mainRenderer, low(), false);
        SetUpRenderer(m_sideRenderer, high(), true);
        if (mode == VM_360_AND_2D || mode == VM_BOTH_360)
            m_mainRenderer.ApplyCamera(low());
        if (mode == VM_2D_AND_360 || mode == VM_BOTH_360)
            m_sideRenderer.ApplyCamera(high());
        extraCameras(0);
        m_viewTransform.PlaceCamera1InPane(m_subInMainPane, 1, 0);
        mask(mode == VM_BOTH_2D ? 0 : mode == VM_2D_AND_360 ? 2 : mode == VM_360_AND_2D ? 1 : 3);
        m_dataSet.FetchPicture(m_frameIndex, format, m_subInMainPane);
        break;
    }
    case VM_MULTI_360:
        m_dataSet.FetchCameraPicture(m_frameIndex, format, m_mainCameraSel);
        SetUpRenderer(m_mainRenderer, low(), false);
        extraCameras(0);
        mask(0);
        break;
    case VM_360_FULL: {
        if (family == FAMILY_WIDE || family == FAMILY_TALL) {
            // The wide family fixes mode 7 and the tall family mode 9, so low() returns 7 or 9 in
            // the rest of this case.
            m_projModes = family == FAMILY_WIDE ? 7 : 9;
            m_dragTool = DT_VIEW_DRAG;
            SetShown({3010, 3011, 3012, 3013}, false);
        }
        const int32_t w = m_dataSet.GetFrameWidth();
        const int32_t h = m_dataSet.GetFrameHeight();
        if (w > 0 && h > 0)
            m_mainRenderer.SetLensCircle(0.5f, 0.5f, static_cast<float>(h) / static_cast<float>(w), 1.0f);
        m_mainRenderer.ResetCamera();
        m_mainRenderer.ResetPose(low());
        const uint8_t code = m_viewTransform.GetTransformCode();
        // Transform code bit 2 syncs the mirror, and for the tall family bit 1 toggles the flip.
        // Both happen after the pose reset and before the mesh is built.
        if ((code & 4) != 0)
            m_mainRenderer.SyncMirror(low(), code);
        if (family == FAMILY_TALL && (code & 2) != 0)
            m_mainRenderer.ToggleFlip(low());
        m_mainRenderer.BuildMesh(low());
        m_mainRenderer.ApplyCamera(low());
        if ((cameraMode & 2) != 0)
            extraCameras(0);
        mask(1);
        m_dataSet.FetchCameraPicture(m_frameIndex, format, m_mainCameraSel);
        break;
    }
    default:
        break;
    }

    // 6000 is hidden in every mode here; SetUpHistoryView is the step that shows it.
    SetShown({6000}, false);
    switch (m_viewMode) {
    case VM_BOTH_2D:
    case VM_2D_AND_360:
        SetShown({1010, 1064, 1063}, true);
        SetShown({1011}, false);
        break;
    case VM_360_AND_2D:
    case VM_BOTH_360:
        SetShown({1010}, false);
        SetShown({1011, 1064, 1063}, true);
        break;
    case VM_360_FULL:
        SetShown({1010, 1064, 1063}, false);
        SetShown({1011}, true);
        break;
    default:
        SetShown({1010}, true);
        SetShown({1011, 1064, 1063}, false);
        break;
    }
    // The side pane lies in its frame, above it.
    if (QWidget* side = Control(1063); side != nullptr && side->isVisibleTo(this))
        side->raise();

    // Picture-in-picture gets the move tips. Multi and the range from VM_BOTH_2D to VM_360_FULL
    // get column-order tips with a surround camera and row-order tips without one.
    if (m_viewMode == VM_PIP)
        SetCameraMoveTips();
    else if (m_viewMode == VM_MULTI || (m_viewMode >= VM_BOTH_2D && m_viewMode <= VM_360_FULL)) {
        if (surround)
            SetCameraTipsColumnOrder();
        else
            SetCameraTipsRowOrder();
    }
}

// Allocates the graph for the recording's frame count, fills its series where they are already at
// hand, then resets the seek bar's marks and range to the same count.
void CTarnwick_MFCDlg::SetUpGraphAndSeekBar(uint8_t listKind)
{
    const uint8_t format = m_recordingFormat;
    const uint32_t count = m_dataSet.GetFrameCount();
    m_graph.FreeSamples();
    AllocateGraph(count);

    // Histories and channel-folder recordings have their series at once; the block-stream
    // player's loaders deliver the others later.
    const bool channel = (format & 0xF0) == SF_CHANNEL_FOLDER;
    if (listKind == kListLog || channel) {
        SetAccelSeries(format);
        const CTime first = m_dataSet.GetFirstSampleTime(format);
        const CTime last = m_dataSet.GetLastSampleTime(format);
        // Channel-folder recordings set a range from two times, while histories set it from three,
        // adding the middle sample time.
        if (channel)
            m_graph.SetTimeRange(first, last);
        else
            m_graph.SetRangeTimes(first, m_dataSet.GetMiddleSampleTime(format), last);
        if (listKind == kListLog) {
            const std::vector<uint32_t> table = m_dataSet.GetLogIndexTable(format);
            m_graph.SetIndexTable(table, static_cast<uint16_t>(m_dataSet.GetLogIndexCount(format)));
            m_graph.SetGpsSpeedSeries(m_dataSet.GetLogGpsSpeeds(format), m_knots != 0);
            // The pulse speed series is set only if at least one of the device flag bits 0x38 is
            // set.
            if ((m_deviceFlags & 0x38u) != 0)
                m_graph.SetPulseSpeedSeries(m_dataSet.GetLogPulseCounts(format),
                                            m_dataSet.GetPulseDivisor(format & 0xF0), m_knots != 0);
        }
        AddItemMarksAndRate(format);
    }

    // The scale is updated after any series were set. Non-history recordings then receive their
    // marks on the seek bar and the graph.
    m_graph.UpdateScale();
    auto* bar = ControlAs<CPSliderCtrl>(1040);
    if (bar != nullptr) {
        bar->ClearMarks();
        bar->SetRange(count);
    }
    if (listKind != kListLog)
        SetRecordingMarks(bar, format);
}

// Shows the first frame's time in local time as year.month.day hour:minute:second. A zero time, or
// a failed conversion, keeps the dashes. tm_year counts from 1900 and tm_mon from 0, which is why
// 1900 and 1 are added.
void CTarnwick_MFCDlg::ShowHistoryStartText()
{
    QString start = QStringLiteral("----.--.-- --:--:--");
    if (const CTime t0 = m_dataSet.GetFrameTime(); t0 != 0) {
        const time_t t = static_cast<time_t>(t0);
        struct tm local = {};
        if (localtime_r(&t, &local) != nullptr)
            start = QString::asprintf("%04d.%02d.%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    }
    m_historyStartText = QString::fromUtf8("記録開始時刻　:　") + start;
    SetControlText(6140, m_historyStartText);
}

void CTarnwick_MFCDlg::AllocateGraph(uint32_t count)
{
    m_graph.AllocateSeries(count, m_dataSet.GetFrameRate());
    // Tags the graph with the player's current load generation.
    m_graph.SetLoadGeneration(m_dataSet.m_player.GetLoadGeneration());
    // The angular-rate array exists only with device flag bit 1 and angular-rate data.
    // AddItemMarksAndRate fills it only when it is not empty.
    if ((m_deviceFlags & 2u) != 0 && m_dataSet.HasAngularRate() != 0)
        m_graph.AllocateAngularRate();
}

void CTarnwick_MFCDlg::SetAccelSeries(uint8_t format)
{
    const std::vector<int16_t> x = m_dataSet.GetAccelSeriesX(format);
    const std::vector<int16_t> y = m_dataSet.GetAccelSeriesY(format);
    const std::vector<int16_t> z = m_dataSet.GetAccelSeriesZ(format);
    const std::vector<CTime> times = m_dataSet.GetSampleTimes(format);
    // The times vector is viewed as int64_t values, which compiles only while CTime is int64_t.
    m_graph.SetSeries(x, y, z, std::span<const int64_t>(times.data(), times.size()));
}

void CTarnwick_MFCDlg::AddItemMarksAndRate(uint8_t format)
{
    const uint32_t items = m_dataSet.GetLogItemCount(format);
    // Item marks are added only when the log has more than one item.
    if (items > 1)
        for (uint32_t j = 0; j < items; ++j)
            m_graph.AddItemMark(m_dataSet.GetLogItemFrame(j, format), m_dataSet.GetLogItemFlag(j, format));
    if ((m_deviceFlags & 2u) != 0 && !m_graph.m_angularRate.empty()) {
        const std::vector<int16_t> rate = m_dataSet.GetAngularRateSeries(format);
        if (!rate.empty())
            m_graph.SetAngularRateSeries(rate);
    }
}

void CTarnwick_MFCDlg::SetRecordingMarks(CPSliderCtrl* bar, uint8_t format)
{
    const uint16_t marks = m_dataSet.GetMarkCount();
    const uint32_t* positions = m_dataSet.GetMarkPositions();
    if (marks == 0 || positions == nullptr)
        return;
    // The seek bar takes the positions as int32_t copies, while the graph is given the data set's
    // own uint32_t positions.
    const std::vector<int32_t> frames(positions, positions + marks);
    if (bar != nullptr) {
        bar->SetMarks(frames.data(), marks);
        // Device code 48 also colours the seek bar marks by their kinds.
        if (m_deviceCode == 48)
            bar->SetMarkColors(m_dataSet.GetMarkKinds());
    }
    m_graph.SetMarks(std::span<const uint32_t>(positions, marks), marks);
    // Mark texts are filled only up to the length of the graph's text array, whatever the mark
    // count.
    for (uint16_t i = 0; i < marks && i < m_graph.m_markTexts.size(); ++i)
        m_graph.m_markTexts[i] = Cp932ToUtf8(m_dataSet.FormatMarkTime(i, format));
}

// Shows the map with the recording's position, or the pane 1062 in its place. The choice depends
// on whether the recording moved, the map flags, reachability, and a picture kind taken from
// device flag bits 9 to 11 (0xA00 matches; 0xE00 does not).
void CTarnwick_MFCDlg::SetUpPositionAndMap()
{
    const uint8_t format = m_recordingFormat;
    m_dataSet.CheckGpsAvailable(format);
    const bool moved = (m_dataSet.GetPositionFlags() & 1) != 0;
    const bool pictureA00 = (m_deviceFlags & 0xE00u) == 0xA00u;
    if (moved && (m_mapFlags & 3) == 3 && m_internetReachable == 1) {
        m_dataSet.UpdatePosition(format);
        m_map.SetCenter(m_dataSet.GetLatitude(), m_dataSet.GetLongitude());
        m_map.ShowView(true);
        SetShown({1062}, false);
        // Clears bits 1 and 3 of the side pane state and sets bits 0 and 2.
        m_sidePaneState = static_cast<uint8_t>((m_sidePaneState & 0xF5) | 5);
        SetShown({2010, 2040, 2041}, true);
        if (pictureA00)
            m_deviceFlags |= 4u;
        return;
    }
    SetShown({1062}, true);
    // From here on, the low four bits of the side pane state are all clear before any bit is set
    // again.
    m_sidePaneState &= 0xF0;
    if (!pictureA00)
        return;
    // With map flag bit 0 and a moved recording, map flag bit 1 and pane bit 0 are set. The map is
    // centred only when reachability is nonzero, and device flag bit 2 is set in either case.
    if (moved && (m_mapFlags & 1) != 0) {
        m_mapFlags |= 2;
        m_sidePaneState |= 1;
        if (m_internetReachable != 0) {
            m_dataSet.UpdatePosition(format);
            m_map.SetCenter(m_dataSet.GetLatitude(), m_dataSet.GetLongitude());
        }
        m_deviceFlags |= 4u;
        SetShown({2010, 2040, 2041}, true);
    } else {
        m_map.ShowView(false);
        SetShown({2010, 2040, 2041}, false);
        update();
    }
}

void CTarnwick_MFCDlg::SetUpSound()
{
    if (m_dataSet.HasAudio() == 1) {
        const uint8_t format = m_recordingFormat;
        m_audio.BindDataSet(this, &m_dataSet, format);
        // The frame rate is passed only when the time scale is 1, and 1 otherwise.
        const int rate = m_dataSet.GetTimeScale() == 1 ? m_dataSet.GetFrameRate() : 1;
        m_audio.Open(rate, m_dataSet.GetAudioRate(), m_dataSet.GetAudioChannels(), m_dataSet.GetAudioBits());
        // The volume becomes 2 * m_volume - 16: for example, 10 gives 4, and muting gives 0.
        m_audio.SetVolume(m_muted != 0 ? 0 : 2 * m_volume - 16);
        m_audioState = AS_OPENED;
        SetShown({1050, 4000}, true);
    } else {
        SetShown({1050, 4000}, false);
    }
}

// Lays out the history view: the camera buttons or the fixed wide/tall projection, the start time,
// the telemetry of the start frame, the graph's range times, and the panels chosen by device flag
// bits 0, 1 and 2.
void CTarnwick_MFCDlg::SetUpHistoryView()
{
    const uint32_t family = m_deviceFlags & 0x3000u;
    const uint8_t format = m_recordingFormat;
    SetShown({3000, 3001, 1050, 4000}, false);
    if (family == FAMILY_WIDE || family == FAMILY_TALL) {
        // Uses the same fixed modes 7 and 9 as the VM_360_FULL case of SetUpViewRenderers.
        const uint8_t mode = family == FAMILY_WIDE ? 7 : 9;
        SetUpRenderer(m_mainRenderer, mode, false);
        m_mainRenderer.ApplyCamera(mode);
        m_dataSet.FetchCameraPicture(m_frameIndex, format, m_mainCameraSel);
    } else if (const uint8_t extra = m_dataSet.GetSubCameraCount(); extra > 0) {
        switch (m_dataSet.GetSubCameraMode()) {
        case 1:
            m_subCorner = 0;
            m_mainCameraSel = 0;
            SetButtonChecked(3010, true);
            SetEnabled({3010}, true);
            SetEnabled({3011, 3012, 3013}, false);
            break;
        case 2:
            m_subCorner = 1;
            m_mainCameraSel = 1;
            SetButtonChecked(3011, true);
            SetEnabled({3010}, false);
            SetEnabled({3011}, true);
            SetEnabled({3012, 3013}, false);
            break;
        default:
            m_mainCameraSel = 0;
            SetButtonChecked(3010, true);
            SetEnabled({3010, 3011}, true);
            // In the default sub-camera mode, 3012 needs two extra cameras and 3013 needs three.
            // For example, two extra cameras enable 3010 to 3012.
            SetEnabled({3012}, extra >= 2);
            SetEnabled({3013}, extra >= 3);
            break;
        }
        SetShown({3010, 3011, 3012, 3013}, true);
        SetCameraTipsRowOrder();
    }

    // The time and position of frame 0 are read before the start text, which formats the data
    // set's frame time.
    m_dataSet.ReadTimeAndPosition(0, format);
    ShowHistoryStartText();

    m_dataSet.ResetPositionFlags();
    m_dataSet.FetchTelemetry(m_frameIndex, format);
    update();

    for (int id : {6101, 6102})
        if (QWidget* w = Control(id))
            w->setGeometry(-10, 639, 10, 119);
    SetShown({1010, 1011}, false);
    SetShown({6000, 6100, 6102, 6101, 6110, 6111, 6112}, true);
    // These times come from the range that SetUpGraphAndSeekBar gave the graph earlier in the
    // load.
    m_rangeTimeTexts[0] = QString::fromStdString(m_graph.FormatRangeStartTime());
    m_rangeTimeTexts[1] = QString::fromStdString(m_graph.FormatRangeMidTime());
    m_rangeTimeTexts[2] = QString::fromStdString(m_graph.FormatRangeEndTime());
    for (int k = 0; k < 3; ++k)
        SetControlText(6110 + k, m_rangeTimeTexts[k]);

    SetShown({6122, 6121, 6120, 6123, 6124}, true);
    // Copies the current texts of the labels 5012, 5011, 5013 and 5014 to 6122, 6121, 6123 and
    // 6124.
    const std::pair<int, int> labels[] = {{6122, 5012}, {6121, 5011}, {6123, 5013}, {6124, 5014}};
    for (const auto& [to, from] : labels)
        if (auto* source = ControlAs<QLabel>(from))
            SetControlText(to, source->text());
    SetShown({6140, 6141}, true);

    // Device flag bits 0 and 2 pick the panel groups: 5 shows both, 1 and 4 show one each, and 0
    // hides both. Bit 2 may have been set during this load by SetUpPositionAndMap.
    switch (m_deviceFlags & 5u) {
    case 5:
        SetShown({6200, 6201, 6202, 6203, 6400, 6410, 6411, 6412, 6300, 6310, 6311, 6312, 6313, 6510, 6511, 6512,
                  6142, 6143, 6144, 6145, 6020, 6010, 6500},
                 true);
        SetEnabled({6020}, true);
        break;
    case 1:
        SetShown({6201, 6202, 6203, 6410, 6411, 6412, 6310, 6311, 6312, 6313, 6510, 6511, 6512, 6020, 6010}, true);
        SetEnabled({6020}, true);
        SetShown({6200, 6400, 6500, 6142, 6143, 6144, 6145}, false);
        break;
    case 4:
        SetShown({6200, 6400, 6500, 6142, 6143, 6144, 6145, 6020, 6010}, true);
        SetEnabled({6020}, true);
        SetShown({6201, 6202, 6203, 6410, 6411, 6412, 6310, 6311, 6312, 6313, 6510, 6511, 6512}, false);
        break;
    default:
        SetShown({6200, 6201, 6202, 6203, 6400, 6410, 6411, 6412, 6310, 6311, 6312, 6313, 6500, 6510, 6511, 6512,
                  6142, 6143, 6144, 6145, 6020, 6010},
                 false);
        break;
    }
    // Device flag bit 1, the same bit that gates the angular-rate series, shows or hides this
    // group.
    SetShown({6204, 6420, 6501, 6320, 6127, 6126, 6125, 6128, 6129}, (m_deviceFlags & 2u) != 0);
}
