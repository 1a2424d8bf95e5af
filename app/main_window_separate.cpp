// Each camera of the loaded recording in a window of its own: the command that opens and closes
// them, and the hand-back of a closing window's state that restores the layout shown before.

#include "app/main_window.h"
#include "videoarea/picture_tools.h"

#include "app/separate_window.h"
#include "app/skin_controls.h"

#include <QApplication>

#include <algorithm>

namespace {

// Low-nibble value of m_recordingFormat for which OnSeparateWindows returns at once, and for which
// closing the last window leaves control 8001 disabled in the default family branch.
constexpr uint8_t kListLog = 4;

// Maps one camera's projection nibble to the id of the button checked for it. Nibbles 2 and 10
// share a button, as do 6 and 14; 0, 1, 7 and every other unlisted value fall to 3020. For example
// nibble 10 gives 3021 and nibble 9 gives 3020.
int ProjectionButton(uint8_t nibble)
{
    switch (nibble) {
    case 2: case 10: return 3021;
    case 3: return 3022;
    case 4: return 3023;
    case 5: return 3024;
    case 6: case 14: return 3034;
    default: return 3020;
    }
}

} // namespace

// Cancels each open camera window and skips empty slots, so with none open it does nothing. The
// slots are not cleared here; OnSeparateWindowClosed sets a slot back to null.
void CTarnwick_MFCDlg::CloseSeparateWindows()
{
    for (int camera = 0; camera < 2; ++camera)
        if (m_separateWnd[camera] != nullptr)
            m_separateWnd[camera]->OnCancel();
}

// Stops playback and drops an audio state still at AS_STARTING back to 0; both callers run it
// before the camera layout changes.
void CTarnwick_MFCDlg::StopForViewChange()
{
    StopPlayback();
    if (m_audioState == AS_STARTING)
        m_audioState = 0;
}

void CTarnwick_MFCDlg::OnSeparateWindows()
{
    const uint8_t v = m_viewMode;
    // Works only with a recording loaded (m_loaded == 1) and refuses the 16-way, history and
    // list-log layouts; in those cases no control is touched.
    if (m_loaded != 1 || v == VM_SPLIT16 || v == VM_HISTORY || v == VM_SPLIT16_MULTI || v == VM_SPLIT16_OF_7 ||
        (m_recordingFormat & 0x0F) == kListLog)
        return;
    const uint32_t family = m_deviceFlags & 0x3000u;
    // The controls are disabled, hidden and unchecked before the toggle test below, so the closing
    // path leaves them that way too; OnSeparateWindowClosed restores them once the last window
    // closes.
    SetEnabled({8001, 3000, 3001, 3010, 3011, 3012, 3013}, false);
    SetShown({3020, 3021, 3022, 3023, 3024, 3034, 3025}, false);
    for (int id : {3020, 3021, 3022, 3023, 3024, 3034})
        SetButtonChecked(id, false);
    if (family == FAMILY_TALL)
        SetEnabled({8016}, false);
    StopForViewChange();
    // Held until the method returns, on the closing path as well as the opening one.
    const CFrameFetchWatch watch(*this);
    // The windows repaint while the user drags their edges.
    const uint8_t fullDrag = 1;

    // The command toggles: in VM_SEPARATE it only closes the windows, and the earlier layout comes
    // back through OnSeparateWindowClosed.
    if (v == VM_SEPARATE) {
        CloseSeparateWindows();
        return;
    }

    const uint8_t mode = m_dataSet.GetSubCameraMode();
    // Camera 0 gets a window when the data set has no sub-camera or bit 0 of the mode is set;
    // camera 1 only when bit 1 is set. With one sub-camera and mode 2, only camera 1 opens.
    const bool want[2] = {m_dataSet.GetSubCameraCount() == 0 || (mode & 1) != 0, (mode & 2) != 0};
    // Camera 1 is handled first, so camera 0's window is created last.
    for (int camera = 1; camera >= 0; --camera) {
        if (!want[camera])
            continue;
        // A window already open for this camera is cancelled rather than doubled.
        if (m_separateWnd[camera] != nullptr) {
            m_separateWnd[camera]->OnCancel();
            continue;
        }
        // Each window gets its own copy of the drag tool. When the camera's nibble is above 1, the
        // low five bits become the roll drag if they held the rotate tool and the view drag
        // otherwise; the top three bits stay. m_dragTool itself is left as it was.
        uint8_t tool = m_dragTool;
        const uint8_t nibble = camera == 0 ? (m_projModes & 0x0F) : (m_projModes >> 4);
        if (nibble > 1)
            tool = static_cast<uint8_t>((tool & 0xE0) | ((tool & 0x1F) == DT_ROTATE ? DT_ROLL_DRAG : DT_VIEW_DRAG));

        auto* wnd = new CAWViewDLG(this);
        // The window receives pointers into this object's shared state, including its slots in
        // m_separatePos (two values per camera) and m_separateRects (four per camera); camera 1
        // uses entries 2–3 and 4–7.
        wnd->Setup(&m_dataSet, camera == 1 ? &m_sideRenderer : &m_mainRenderer, &m_viewTransform, fullDrag,
                   m_deviceCode, m_deviceFlags, m_viewMode, m_recordingFormat, &m_projModes, tool, &m_frameIndex,
                   &m_separatePos[camera * 2], &m_separateRects[camera * 4], static_cast<uint8_t>(camera));
        // Stored before the window initialises and shows.
        m_separateWnd[camera] = wnd;
        wnd->OnInitDialog();
        wnd->show();
        wnd->Repaint();
        // Focus goes back to the main window after each window opens.
        activateWindow();

        // Camera 1's window leaving a both-camera layout frees the side pane: the map shows only
        // when both low bits of m_mapFlags are set, the internet was found reachable and the data
        // set has valid GPS; otherwise control 1062 shows. Bit 0 of m_sidePaneState records which.
        if (camera == 1 && v >= VM_BOTH_2D && v <= VM_BOTH_360) {
            SetShown({1064, 1063}, false);
            const bool map = (m_mapFlags & 3) == 3 && m_internetReachable != 0 && m_dataSet.IsGpsValid();
            m_sidePaneState = static_cast<uint8_t>((m_sidePaneState & 0xFC) | (map ? 1 : 0));
            SetShown({1062}, !map);
            if (m_map.IsPageLoaded())
                m_map.ShowView(map);
        }
        // Camera 0's window switches the main window to VM_SEPARATE at once.
        if (camera == 0) {
            m_viewMode = VM_SEPARATE;
            SetShown({1010}, true);
            update();
        }
    }
    // When only camera 1 got a window, the switch to VM_SEPARATE happens here instead.
    if (m_separateWnd[0] == nullptr && m_separateWnd[1] != nullptr) {
        m_viewMode = VM_SEPARATE;
        SetShown({1010}, true);
        update();
    }
    // Published once, after both slots hold their final values.
    PublishSeparateWindows();
}

// Takes the state a closing window saved: the layout to restore, its renderer, projection modes,
// camera mask, drag tool, position and an optional four-value rect. Every path returns true; the
// full layout is rebuilt only when no other window remains.
bool CTarnwick_MFCDlg::OnSeparateWindowClosed(uint8_t savedMode, CSphereRenderer* renderer, uint8_t projModes,
                                              uint8_t savedMask, uint8_t camera, uint8_t tool, int32_t x, int32_t y,
                                              const int32_t* rect)
{
    // The camera's view goes back to the renderer that shows it in the main window.
    CSphereRenderer& own = camera == 0 ? m_mainRenderer : m_sideRenderer;
    if (own.HasDevice() && renderer != nullptr) {
        // The view goes to the side renderer when "camera is 0" and "m_subInMainPane is 1" are
        // both true or both false, else to the main renderer: camera 0 with m_subInMainPane 1
        // gives m_sideRenderer, camera 1 with it 1 gives m_mainRenderer.
        CSphereRenderer& target = (camera == 0) == (m_subInMainPane == 1) ? m_sideRenderer : m_mainRenderer;
        target.CopyViewState(renderer);
        const uint8_t nibble = camera == 0 ? (projModes & 0x0F) : (projModes >> 4);
        // Nibble 1 gets a fixed flat zoom on the camera's own renderer.
        if (nibble == 1)
            own.m_zoomFlat = 0.913602f;
    }

    CAWViewDLG* other = m_separateWnd[camera == 0 ? 1 : 0];
    // Only camera 1 closing hands its saved camera mask to camera 0's window; camera 0 closing
    // first hands nothing on.
    if (camera == 1 && other != nullptr)
        other->TakeSavedCameraMask(savedMask);

    const uint8_t S = m_subInMainPane;
    // Keeps the top three bits of m_dragTool and takes the low five from the closing window's
    // tool.
    auto takeTool = [&] { m_dragTool = static_cast<uint8_t>((m_dragTool & 0xE0) | (tool & 0x1F)); };
    // While the other window stays open, its saved layout is shifted to account for this camera
    // closing, and some shifts also take this window's tool. Values matched by no branch keep o.
    // Example: camera 0 closing with nibble 3, o 9 and S 0 gives next 11 with the tool taken.
    if (other != nullptr) {
        const uint8_t n = camera == 0 ? (projModes & 0x0F) : (projModes >> 4);
        const uint8_t o = other->GetSavedViewMode();
        uint8_t next = o;
        bool withTool = false;
        if (camera == 0 && n == 1) {
            if (o == 10 && S != 0) next = 9;
            else if (o == 11 && S != 1) { next = 9; withTool = true; }
            else if (o == 12) { if (S == 0) { next = 10; withTool = true; } else next = 11; }
        } else if (camera == 0) {
            if (o == 4 || o == 9) { if (S != 0) next = 10; else { next = 11; withTool = true; } }
            else if (o == 10 && S != 1) { next = 12; withTool = true; }
            else if (o == 11 && S != 0) next = 12;
        } else if (n == 1) {
            if (o == 10 && S != 1) next = 9;
            else if (o == 11 && S != 0) { next = 9; withTool = true; }
            else if (o == 12) { if (S == 0) next = 11; else { next = 10; withTool = true; } }
        } else {
            if (o == 4 || o == 9) { if (S != 0) { next = 11; withTool = true; } else next = 10; }
            else if (o == 10 && S != 0) { next = 12; withTool = true; }
            else if (o == 11 && S != 1) next = 12;
        }
        other->SetSavedViewMode(next);
        if (withTool)
            takeTool();
    }
    // Also taken when the saved layout was VM_MULTI_360 or VM_360_FULL and the closing camera is
    // the one selected for the main pane, whether or not another window stays open.
    if ((savedMode == VM_MULTI_360 || savedMode == VM_360_FULL) && (camera == 0) == (m_mainCameraSel == 0))
        takeTool();

    // Position and rect go back into the slots that the next OnSeparateWindows hands to a new
    // window through Setup; a null rect keeps the old one.
    m_separatePos[camera * 2] = x;
    m_separatePos[camera * 2 + 1] = y;
    if (rect != nullptr)
        std::copy(rect, rect + 4, &m_separateRects[camera * 4]);
    // Cleared and published before the early return, so the remaining window's later close finds
    // no other window and restores the layout.
    m_separateWnd[camera] = nullptr;
    PublishSeparateWindows();
    if (other != nullptr)
        return true;

    // The last window closed: the layout shown before comes back. Playback stops first, since the
    // ticks read the camera choice and the layout changed here.
    StopForViewChange();
    m_syncFrameIndex = m_frameIndex.load();
    // The main pane's camera follows m_subInMainPane.
    m_mainCameraSel = m_subInMainPane != 0 ? 1 : 0;
    // Nibble 1 in either half becomes 0: 0x31 gives 0x30 and 0x13 gives 0x03.
    uint8_t modes = projModes;
    if ((modes & 0x0F) == 1)
        modes &= 0xF0;
    if ((modes >> 4) == 1)
        modes &= 0x0F;
    m_projModes = modes;

    const uint32_t family = m_deviceFlags & 0x3000u;
    // Re-enables per device family what OnSeparateWindows disabled; FAMILY_WIDE enables nothing
    // here.
    switch (family) {
    case FAMILY_STANDARD:
        if (m_cameraLayout == 2) {
            SetEnabled({8001}, true);
            if (savedMode != VM_PIP && savedMode != VM_MULTI) {
                SetShown({3000, 3001}, false);
                SetShown({3020, 3021, 3022, 3023, 3024, 3034, 3025}, true);
            }
        }
        SetEnabled({3000, 3001, 1189}, true);
        break;
    case FAMILY_TALL:
        SetEnabled({8001, 3030, 3031, 3032, 3033, 1185, 8016, 3000, 3001}, true);
        break;
    case FAMILY_WIDE:
        break;
    default:
        // Formats 16 to 18 with a surround camera get the projection buttons back, with camera 0's
        // button checked; any other format gets 3000 and 3001.
        if (m_recordingFormat >= 16 && m_recordingFormat <= 18 && m_dataSet.HasSurroundCamera(m_recordingFormat) != 0) {
            if (m_cameraLayout == 2 && (m_recordingFormat & 0x0F) != kListLog)
                SetEnabled({8001}, true);
            ShowProjectionButtons(true);
            SetButtonChecked(ProjectionButton(m_projModes & 0x0F), true);
        } else {
            SetEnabled({3000, 3001}, true);
        }
        break;
    }
    SetEnabled({1080, 1090, 1100}, true);

    // Layout and camera mask return to the values the closing window saved.
    m_viewMode = savedMode;
    m_dataSet.SetCameraMask(savedMask);

    const uint8_t cameraMode = m_dataSet.GetSubCameraMode();
    const uint8_t selectedNibble = m_mainCameraSel == 0 ? (m_projModes & 0x0F) : (m_projModes >> 4);
    // VM_MULTI_360 and VM_360_FULL are swapped to match the selected camera's nibble: above 1
    // needs VM_360_FULL, below 2 needs VM_MULTI_360, so nibble 0 under VM_360_FULL ends as
    // VM_MULTI_360.
    switch (m_viewMode) {
    case VM_PIP:
        SetEnabled({3010, 3011, 3012, 3013}, true);
        break;
    case VM_MULTI:
        // 3010 stays disabled when cameraMode is 2, and 3011 when it is 1.
        SetEnabled({3010}, cameraMode != 2);
        SetEnabled({3011}, cameraMode != 1);
        // The camera shown is the one chosen above, which need not be the one marked when the
        // windows opened.
        MarkSelectedCamera();
        break;
    case VM_BOTH_2D: case VM_2D_AND_360: case VM_360_AND_2D: case VM_BOTH_360:
        // With cameraMode 3 the side pane returns to 1064 and 1063, the map view hides and the low
        // bits of m_sidePaneState record 2.
        if (cameraMode == 3) {
            SetShown({1064, 1063}, true);
            SetShown({1062}, false);
            if (m_map.IsPageLoaded())
                m_map.ShowView(false);
            m_sidePaneState = static_cast<uint8_t>((m_sidePaneState & 0xFC) | 2);
        }
        break;
    case VM_MULTI_360:
        if (selectedNibble > 1)
            m_viewMode = VM_360_FULL;
        break;
    case VM_360_FULL:
        if (selectedNibble < 2)
            m_viewMode = VM_MULTI_360;
        break;
    default:
        if (family == FAMILY_STANDARD)
            SetShown({3000, 3001}, true);
        break;
    }
    // Tested after the swap above, so the corrected mode decides. Only 3010 and 3012 remain as
    // camera buttons, checked by m_mainCameraSel; 3025 is disabled when cameraMode is 1 or 2.
    if (m_viewMode >= VM_BOTH_2D && m_viewMode <= VM_360_FULL) {
        if (cameraMode == 1) {
            SetEnabled({3010}, true);
            SetEnabled({3025}, false);
        } else if (cameraMode == 2) {
            SetEnabled({3012}, true);
            SetEnabled({3025}, false);
        } else {
            SetEnabled({3010, 3012}, true);
        }
        SetShown({3011, 3013}, false);
        SetButtonChecked(3010, m_mainCameraSel == 0);
        SetButtonChecked(3012, m_mainCameraSel != 0);
        SetTip(3010, "カメラ1表示");
        SetTip(3012, "カメラ2表示");
    }

    const uint8_t format = m_recordingFormat;
    const uint8_t low = m_projModes & 0x0F;
    const uint8_t high = m_projModes >> 4;
    const uint8_t plain = m_viewTransform.GetPlainCameraMask();
    uint32_t frame = m_frameIndex.load();
    // Nibble 7 only applies the camera, nibble 0 only builds the mesh, and every other nibble
    // builds the mesh and then applies the camera.
    auto rebuild = [](CSphereRenderer& r, uint8_t nibble) {
        if (nibble == 7) {
            r.ApplyCamera(7);
            return;
        }
        r.BuildMesh(nibble);
        if (nibble != 0)
            r.ApplyCamera(nibble);
    };
    // The camera mask is set before the picture is fetched for the restored layout.
    switch (m_viewMode) {
    case VM_PIP:
    case VM_BOTH_2D:
        m_dataSet.SetCameraMask(plain);
        m_dataSet.FetchPicture(frame, format, m_subInMainPane);
        break;
    case VM_MULTI:
    case VM_MULTI_360:
        m_dataSet.SetCameraMask(plain);
        m_dataSet.FetchCameraPicture(frame, format, m_mainCameraSel);
        break;
    case VM_2D_AND_360:
    case VM_360_AND_2D:
    case VM_BOTH_360: {
        // VM_2D_AND_360 clears bit 1 and rebuilds only the side renderer, VM_360_AND_2D clears bit
        // 0 and rebuilds only the main one, VM_BOTH_360 clears both and rebuilds both. With plain
        // 3 under VM_2D_AND_360 the mask becomes 1.
        const uint8_t cleared = m_viewMode == VM_2D_AND_360 ? 2 : m_viewMode == VM_360_AND_2D ? 1 : 3;
        m_dataSet.SetCameraMask(static_cast<uint8_t>(plain & ~cleared));
        if (m_viewMode != VM_2D_AND_360)
            rebuild(m_mainRenderer, low);
        if (m_viewMode != VM_360_AND_2D)
            rebuild(m_sideRenderer, high);
        m_dataSet.FetchPicture(frame, format, m_subInMainPane);
        break;
    }
    case VM_360_FULL:
        // Clears only the selected camera's bit and rebuilds only its renderer.
        m_dataSet.SetCameraMask(static_cast<uint8_t>(plain & ~(m_mainCameraSel == 0 ? 1 : 2)));
        if (m_mainCameraSel == 0)
            rebuild(m_mainRenderer, low);
        else
            rebuild(m_sideRenderer, high);
        m_dataSet.FetchCameraPicture(frame, format, m_mainCameraSel);
        break;
    default:
        break;
    }
    // These three layouts show control 1011 in place of 1010.
    if (m_viewMode == VM_360_AND_2D || m_viewMode == VM_BOTH_360 || m_viewMode == VM_360_FULL) {
        SetShown({1010}, false);
        SetShown({1011}, true);
    }
    // Checks the button for the selected camera's nibble, as mapped by ProjectionButton.
    SetButtonChecked(ProjectionButton(selectedNibble), true);
    update();
    return true;
}
