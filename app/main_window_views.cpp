// The layout commands of the video area: the pause every view change makes, the single picture,
// the 16-split, the picture-in-picture and one-camera layouts, the side-pane layouts and the
// projection chooser of button 8001.
//
// Every command changes the layout byte, the cameras' placement in the view transform, which
// pictures the data set decodes, and the buttons and panes; then it asks for a repaint, which the
// video area composes from that state. Commands that must not race a playback tick stop the timer
// and wait for the tick in progress first (PauseForViewChange); the picture-in-picture and
// one-camera switches only flip bytes the tick reads whole and let playback go on.

#include "app/main_window.h"

#include "render/projection_chooser_dialog.h"

#include <QLabel>


namespace {

// Play-state value the commands treat as stopped; PauseForViewChange writes it, and several
// commands fetch a still picture only while playback is at it.
constexpr uint8_t kStopped = 0;
constexpr uint8_t kAudioIdle = 0;
// Audio state that PauseForViewChange drops back to kAudioIdle, unless the NoAudioState kind is
// asked.
constexpr uint8_t kAudioStarting = 2;
// Drag tool the commands fall back to when they leave a layout with a projected picture or a side
// pane.
constexpr uint8_t kToolMove = 2;

// Playing faster than real time, either way (x2 to x16 forward, x2 to x16 reverse).
bool PlayingFast(uint8_t state)
{
    // Two ranges count: 3 to 6, and the multiples of 16 from 48 to 96 (48, 64, 80, 96). So 5 and
    // 80 are fast, while 7 and 56 are not.
    return (state >= 3 && state <= 6) || (state >= 48 && state <= 96 && state % 16 == 0);
}

} // namespace

// ---- Shared steps ---------------------------------------------------------------------------------

void CTarnwick_MFCDlg::StopViewTimer()
{
    // Returns once no tick of the playback timer runs any more. The id is cleared as well: a tick
    // marks itself busy before it looks at the id, so once the id is cleared and no tick is busy,
    // no tick fetches beside the command.
    KillPlayTimer();
    m_playTimerId = 0;
}

// Stops the timer only when one is set, then always stops sound, resets the play state and empties
// both speed texts. Each kind leaves out one step: NoSoundRestart keeps the sound stopped,
// KeepSyncFrame keeps the old sync frame, and NoAudioState keeps a starting audio state. Full runs
// every step.
void CTarnwick_MFCDlg::PauseForViewChange(PauseKind kind)
{
    if (m_playTimerId != 0)
        StopViewTimer();
    m_audio.Stop();
    // Restarting needs an open device, and the seek must come before Start so the buffer begins at
    // the frame on screen.
    if (kind != PauseKind::NoSoundRestart && m_audio.IsOpen()) {
        // The sound buffer keeps running, silent, at the frame shown.
        m_audio.SeekToFrame(m_frameIndex);
        m_audio.Start();
    }
    // The frame on screen becomes the sync frame unless KeepSyncFrame asks to keep the old one.
    if (kind != PauseKind::KeepSyncFrame)
        m_syncFrameIndex = static_cast<uint32_t>(m_frameIndex);
    // Every kind leaves playback stopped, so PlayingFast is false afterwards and the stopped-only
    // fetches in the commands run.
    m_playState = kStopped;
    if (kind != PauseKind::NoAudioState && m_audioState == kAudioStarting)
        m_audioState = kAudioIdle;
    // Both the stored speed text and the text of control 1031 are emptied.
    m_speedLabel.clear();
    if (auto* label = ControlAs<QLabel>(1031))
        label->clear();
    // A tick that does not end within about 30 s is left running; the command carries on.
    WaitWhileTimerBusy();
}

// Takes the view transform's camera mask, the unzoomed one when asked, and removes the bits in
// cleared before the data set gets it. For example, mask 0b0111 with cleared 2 gives 0b0101.
void CTarnwick_MFCDlg::ApplyCameraMask(uint8_t cleared, bool unzoomed)
{
    const uint8_t mask = unzoomed ? m_viewTransform.GetUnzoomedCameraMask() : m_viewTransform.GetPlainCameraMask();
    m_dataSet.SetCameraMask(static_cast<uint8_t>(mask & ~cleared));
}

// Unless forced, nothing is repainted while m_tickBusy reads 1. A tick can still read busy after
// the pause gave up waiting for it, so callers that must show new tiles pass true.
void CTarnwick_MFCDlg::RepaintView(bool always)
{
    if (always || m_tickBusy != 1)
        update();
}

// Checks id and unchecks every other button of the group; an id outside the group leaves them all
// unchecked.
void CTarnwick_MFCDlg::MarkOne(int id, std::initializer_list<int> group)
{
    for (int other : group)
        SetButtonChecked(other, other == id);
}

// The first camera button is always enabled, plus one more for each sub camera counted. A count
// above 3 is taken as unknown and leaves only the first. For example, n = 2 enables 3010 to 3012,
// and n = 5 enables only 3010.
void CTarnwick_MFCDlg::EnableCameraButtonsByCount()
{
    const uint8_t n = m_dataSet.GetSubCameraCount();
    const bool known = n <= 3;
    SetEnabled({3010}, true);
    SetEnabled({3011}, known && n >= 1);
    SetEnabled({3012}, known && n >= 2);
    SetEnabled({3013}, known && n == 3);
}

void CTarnwick_MFCDlg::MarkSelectedCamera()
{
    // Only two buttons can end up marked: 3010 for selection 0, and 3011 for any other value.
    MarkOne(m_mainCameraSel == 0 ? 3010 : 3011, {3010, 3011, 3012, 3013});
}

void CTarnwick_MFCDlg::MarkCorner()
{
    // The low two bits of the corner pick one of the four buttons. Corner 6 gives 6 & 3 = 2, so
    // 3012.
    MarkOne(3010 + (m_subCorner & 3), {3010, 3011, 3012, 3013});
}

void CTarnwick_MFCDlg::ShowLayoutGroup()
{
    SetShown({3000, 3001, 3011, 3013}, true);
    SetShown({3020, 3021, 3022, 3023, 3024, 3034, 3025}, false);
}

// Button 4012 changes only when stepBack is set; the other two always follow enabled.
void CTarnwick_MFCDlg::SetTransportSteps(bool enabled, bool stepBack)
{
    SetEnabled({4016, 4010}, enabled);
    if (stepBack)
        SetEnabled({4012}, enabled);
}

// Control 1062 and the map view are set opposite ways: one is shown and the other hidden.
void CTarnwick_MFCDlg::ShowMapOrPicture(bool map)
{
    SetShown({1062}, !map);
    m_map.ShowView(map);
}

// Bits 2-3 hold the panel EnterSidePanel saved. They are copied into bits 0-1 and the high nibble
// is kept: 0x38 has saved value 2 and becomes 0x3A. The variant then picks which widgets follow.
// Variant 1 shows the picture or the map only for 0 or 1 and hides the side pane. Variant 2 shows
// the map for 1 only when the GPS data is valid. Any other variant just shows the widget of the
// saved value.
void CTarnwick_MFCDlg::RestorePanel(int variant)
{
    const uint8_t s = (m_sidePaneState >> 2) & 3;
    m_sidePaneState = static_cast<uint8_t>((m_sidePaneState & 0xF0) | (s << 2) | s);
    switch (variant) {
    case 1:
        if (s <= 1) {
            ShowMapOrPicture(s == 1);
            SetShown({1064, 1063}, false);
        }
        break;
    case 2:
        if (s == 0)
            ShowMapOrPicture(false);
        else if (s == 1)
            ShowMapOrPicture(m_dataSet.IsGpsValid() != 0);
        break;
    default:
        if (s == 0)
            SetShown({1062}, true);
        else if (s == 1)
            m_map.ShowView(true);
        else if (s == 2)
            SetShown({1064, 1063}, true);
        break;
    }
}

void CTarnwick_MFCDlg::EnterSidePanel()
{
    // Bits 2-3 keep what the panel showed before the side pane took it. Entered again while the
    // state already says side pane, they stay: copying the side-pane value there would lose the
    // map or device picture to give back.
    const uint8_t shown = m_sidePaneState & 3;
    const uint8_t saved = shown == PANEL_SIDE_PANE ? ((m_sidePaneState >> 2) & 3) : shown;
    m_sidePaneState = static_cast<uint8_t>((m_sidePaneState & 0xF0) | (saved << 2) | PANEL_SIDE_PANE);
}

// The picture and the map are both hidden, and 1063 is raised above its sibling widgets.
void CTarnwick_MFCDlg::ShowSidePane()
{
    SetShown({1062}, false);
    m_map.ShowView(false);
    SetShown({1064, 1063}, true);
    if (QWidget* side = Control(1063))
        side->raise();
}

// Slot i gets (frame + offset + i) mod 16, so the slots hold 0 to 15 rotated. With frame 37 and
// offset 2, slot 0 is 39 % 16 = 7 and slot 9 is 0. The data set gets frame & 15, which is 5 here,
// with the offset passed apart.
void CTarnwick_MFCDlg::ResetTileRing()
{
    for (int i = 0; i < 16; ++i)
        m_tileSlots[i] = static_cast<uint8_t>((m_frameIndex + m_tileOffset + i) % 16);
    m_dataSet.ResetTileSlots(static_cast<uint8_t>(m_frameIndex & 15), m_tileOffset);
}

// ---- Layout commands ------------------------------------------------------------------------------

void CTarnwick_MFCDlg::LeaveTiles()
{
    // Only the two 16-split modes come here. VM_SPLIT16 goes back to VM_SINGLE and VM_SPLIT16_OF_7
    // to VM_SINGLE_OF_MULTI, the reverse of OnSplit16View's mapping.
    m_viewMode = m_viewMode == VM_SPLIT16 ? VM_SINGLE : VM_SINGLE_OF_MULTI;
    PauseForViewChange();
    // The camera pictures are freed only after the pause has waited for the running tick.
    m_dataSet.FreeCameraPictures();
    m_viewTransform.FitCamera1ToTile(0);
    ApplyCameraMask();
    uint32_t frame = m_frameIndex;
    m_dataSet.ShowAllCameras(frame, m_recordingFormat, 0);
    m_frameIndex = frame;
    SetTransportSteps(true, true);
    RepaintView(false);
}

// Expects PauseForViewChange to have run: it changes the transform and fetches the picture without
// checking the play state. The sub-camera mode decides the layout. Mode 1 shows only the first
// camera, mode 2 only the second, and any other mode enables buttons by count and shows the camera
// in m_mainCameraSel.
void CTarnwick_MFCDlg::EnterMultiAfterPause()
{
    m_viewMode = VM_MULTI;
    SetButtonChecked(3000, true);
    SetButtonChecked(3001, false);
    switch (m_dataSet.GetSubCameraMode()) {
    case 1:
        SetEnabled({3010}, true);
        SetEnabled({3011, 3012, 3013}, false);
        MarkOne(3010, {3010, 3011, 3012, 3013});
        m_viewTransform.FitCamera1ToMultiTile(0);
        ApplyCameraMask();
        m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, 0);
        break;
    case 2:
        // Camera 2's button is the one enabled, so it is the one marked.
        SetEnabled({3011}, true);
        SetEnabled({3010, 3012, 3013}, false);
        MarkOne(3011, {3010, 3011, 3012, 3013});
        m_viewTransform.FitSubToMultiTile(0, 0);
        ApplyCameraMask();
        m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, 1);
        break;
    default:
        EnableCameraButtonsByCount();
        MarkSelectedCamera();
        SetTip(3000, "複数カメラ表示");
        SetCameraTipsRowOrder();
        if (m_mainCameraSel == 0)
            m_viewTransform.UpdateRects();
        else
            m_viewTransform.UpdateSubRects(0);
        ApplyCameraMask();
        m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, m_mainCameraSel);
        break;
    }
}

// No pause runs here. The picture is fetched only while stopped, since a running tick brings its
// next frame itself. Mode 1 only updates the rects and mode 2 leaves the transform as it is. The
// default branch takes the camera back from m_subInMainPane.
void CTarnwick_MFCDlg::EnterMultiWithoutPause()
{
    m_viewMode = VM_MULTI;
    SetButtonChecked(3000, true);
    SetButtonChecked(3001, false);
    SetTransportSteps(true, true);
    const bool stopped = m_playState == kStopped;
    switch (m_dataSet.GetSubCameraMode()) {
    case 1:
        SetEnabled({3010}, true);
        SetEnabled({3011, 3012, 3013}, false);
        MarkOne(3010, {3010, 3011, 3012, 3013});
        m_viewTransform.UpdateRects();
        ApplyCameraMask();
        if (stopped)
            m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, 0);
        break;
    case 2:
        SetEnabled({3011}, true);
        SetEnabled({3010, 3012, 3013}, false);
        MarkOne(3011, {3010, 3011, 3012, 3013});
        if (stopped)
            m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, 1);
        break;
    default:
        EnableCameraButtonsByCount();
        m_mainCameraSel = m_subInMainPane;
        MarkSelectedCamera();
        SetTip(3000, "複数カメラ表示");
        SetCameraTipsRowOrder();
        if (m_mainCameraSel == 0)
            m_viewTransform.UpdateRects();
        else
            m_viewTransform.UpdateSubRects(0);
        ApplyCameraMask();
        if (stopped)
            m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, m_mainCameraSel);
        break;
    }
}

// Acts only with data loaded and only by the current layout. The 16-split modes go back to a
// single picture, and the camera 16-split goes to multi after a pause. PIP goes to multi while
// playback continues, the multi layouts go to PIP, and the four side-pane layouts go back to a 360
// layout. Any other layout does nothing.
void CTarnwick_MFCDlg::OnToggleSingleView()
{
    if (m_loaded != 1)
        return;
    const uint8_t cameraMode = m_dataSet.GetSubCameraMode();
    switch (m_viewMode) {
    case VM_SPLIT16:
    case VM_SPLIT16_OF_7:
        LeaveTiles();
        break;
    case VM_SPLIT16_MULTI:
        // This pause keeps a starting audio state, unlike the other pauses.
        PauseForViewChange(PauseKind::NoAudioState);
        EnterMultiAfterPause();
        SetTransportSteps(true, true);
        RepaintView(false);
        break;
    case VM_PIP:
        // Playback goes on: the tick reads the new layout with its next frame.
        EnterMultiWithoutPause();
        RepaintView(false);
        break;
    case VM_MULTI:
    case VM_MULTI_360:
        // Modes 1 and 2 leave a single camera button enabled; they get no PIP.
        if (cameraMode == 1 || cameraMode == 2)
            return;
        m_viewMode = VM_PIP;
        SetButtonChecked(3000, false);
        SetTip(3000, "1画面表示");
        SetCameraMoveTips();
        MarkCorner();
        SetEnabled({3010, 3011, 3012, 3013}, true);
        // The selected camera becomes the main-pane camera, which EnterMultiWithoutPause and the
        // side-pane layouts copy back later.
        m_subInMainPane = m_mainCameraSel;
        m_viewTransform.SetSubAsMain(m_subInMainPane);
        ApplyCameraMask();
        if (m_playState == kStopped)
            m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, m_subInMainPane);
        // While playing fast, the corner camera's button is disabled again after all four were
        // enabled; corner 1 disables 3011.
        if (PlayingFast(m_playState))
            SetEnabled({3010 + (m_subCorner & 3)}, false);
        RepaintView(false);
        break;
    case VM_BOTH_2D:
    case VM_2D_AND_360:
    case VM_360_AND_2D:
    case VM_BOTH_360:
        RestorePanel(1);
        // The side-pane layouts split at VM_2D_AND_360: those up to it give VM_MULTI_360, and the
        // rest give VM_360_FULL.
        m_viewMode = m_viewMode <= VM_2D_AND_360 ? VM_MULTI_360 : VM_360_FULL;
        RepaintView(false);
        break;
    default:
        break;
    }
}

// Has two entries. From the single layouts it makes the 16-split of one camera's frames. From PIP,
// multi and the side-pane or 360 layouts it makes the camera 16-split VM_SPLIT16_MULTI, after
// undoing what the layout being left set up. Other layouts are ignored.
void CTarnwick_MFCDlg::OnSplit16View()
{
    if (m_loaded != 1)
        return;
    const uint8_t from = m_viewMode;
    if (from == VM_SINGLE || from == VM_SINGLE_OF_MULTI) {
        // VM_SINGLE gives VM_SPLIT16, and VM_SINGLE_OF_MULTI gives VM_SPLIT16_OF_7; LeaveTiles
        // maps them back.
        m_viewMode = from == VM_SINGLE ? VM_SPLIT16 : VM_SPLIT16_OF_7;
        PauseForViewChange();
        m_viewTransform.FitCamera1ToTile(1);
        ApplyCameraMask();
        m_dataSet.LoadTileFrames(m_frameIndex, m_tileOffset, m_recordingFormat);
        ResetTileRing();
        SetEnabled({4016, 4010}, false);
        if (from == VM_SINGLE_OF_MULTI)
            SetEnabled({4012}, false);
        // Forced, so the tiles are painted even if a tick still reads busy.
        RepaintView(true);
        return;
    }
    if (from != VM_PIP && from != VM_MULTI && !(from >= VM_BOTH_2D && from <= VM_360_FULL))
        return;

    // What the layout being left has to give back, from the most involved layout down.
    if (from == VM_360_FULL)
        m_subInMainPane = m_mainCameraSel;
    if (from == VM_2D_AND_360 || from == VM_360_AND_2D || from == VM_BOTH_360 || from == VM_360_FULL) {
        // The projection byte keeps the main-pane camera's mode in the low nibble for camera 0,
        // and in the high nibble otherwise. With 0x30 and the other camera, the value is 3. Any
        // non-zero value brings 1010 back in place of 1011.
        const uint8_t nibble = m_subInMainPane == 0 ? (m_projModes & 0x0F) : (m_projModes >> 4);
        if (nibble != 0) {
            SetShown({1010}, true);
            SetShown({1011}, false);
        }
        m_projModes = 0;
    }
    // Every side-pane layout except VM_MULTI_360 hides the side pane and resets the drag tool.
    if (from >= VM_BOTH_2D && from <= VM_360_FULL && from != VM_MULTI_360) {
        SetShown({1064, 1063}, false);
        m_dragTool = kToolMove;
    }
    // The other layouts keep their camera in m_subInMainPane; it is copied back so the tiles show
    // that camera.
    if (from != VM_MULTI && from != VM_MULTI_360)
        m_mainCameraSel = m_subInMainPane;
    // The renderer panes give way to the window's own drawing.
    if (from == VM_MULTI_360 || from == VM_360_FULL) {
        SetShown({1010}, true);
        SetShown({1011}, false);
    }
    RestorePanel(3);
    m_viewMode = VM_SPLIT16_MULTI;
    SetButtonChecked(3001, true);
    SetButtonChecked(3000, false);

    const uint8_t n = m_dataSet.GetSubCameraCount();
    const uint8_t cameraMode = m_dataSet.GetSubCameraMode();
    // Which of the four camera buttons stay enabled. With one camera, mode 1 keeps the first and
    // mode 2 the second. Any other mode keeps each of the two only when its time scale is 1. Two
    // or three cameras enable buttons up to that count, and any other count keeps only the first.
    bool on[4] = {true, false, false, false};
    // One camera in mode 1 keeps the defaults.
    if (n == 1 && cameraMode == 1) {
    } else if (n == 1 && cameraMode == 2) {
        on[0] = false;
        on[1] = true;
    } else if (n == 1) {
        on[0] = m_dataSet.GetTimeScale() == 1;
        on[1] = m_dataSet.GetSubCameraTimeScale(0) == 1;
    } else if (n == 2 || n == 3) {
        on[1] = on[2] = true;
        on[3] = n == 3;
    }
    for (int i = 0; i < 4; ++i)
        SetEnabled({3010 + i}, on[i]);
    MarkSelectedCamera();
    SetTip(3000, "1画面表示");
    SetCameraTipsRowOrder();

    PauseForViewChange();
    if (m_mainCameraSel == 0)
        m_viewTransform.FitCamera1ToMultiTile(1);
    else
        m_viewTransform.FitSubToMultiTile(1, 0);
    // The tiles use the unzoomed camera mask, with no bits cleared.
    ApplyCameraMask(0, true);
    m_dataSet.LoadCameraTileFrames(m_frameIndex, m_tileOffset, m_recordingFormat, m_mainCameraSel);
    ResetTileRing();
    // All three step buttons are disabled while the tiles show.
    SetTransportSteps(false, true);
    ShowLayoutGroup();
    RepaintView(true);
}

// Fetches without checking the play state, so a pause must run first.
void CTarnwick_MFCDlg::EnterPipAfterPause()
{
    m_viewTransform.SetSubAsMain(m_subInMainPane);
    ApplyCameraMask();
    m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, m_subInMainPane);
}

// Leads to PIP from three places: from the side-pane layouts while the side pane is shown, from
// the multi and 360 layouts, and from the camera 16-split. From the 16-split with sub-camera mode
// 1 or 2, it goes to VM_MULTI with that single camera instead. Other layouts are ignored.
void CTarnwick_MFCDlg::OnMultiCameraView()
{
    if (m_loaded != 1)
        return;
    const uint8_t cameraMode = m_dataSet.GetSubCameraMode();
    const uint8_t from = m_viewMode;
    if (from >= VM_BOTH_2D && from <= VM_BOTH_360) {
        // The side-pane layouts switch only while bits 0-1 say the side pane is shown.
        if ((m_sidePaneState & 3) != PANEL_SIDE_PANE)
            return;
        SetShown({1064, 1063, 1011}, false);
        SetShown({1010}, true);
        m_projModes = 0;
        m_mainCameraSel = m_subInMainPane;
        RestorePanel(2);
        SetCameraMoveTips();
        SetTip(3000, "1画面表示");
        SetEnabled({3010, 3011, 3012, 3013}, true);
        SetShown({3011, 3013}, true);
        MarkCorner();
        m_viewMode = VM_PIP;
        m_viewTransform.SetSubAsMain(m_subInMainPane);
        m_viewTransform.PlaceCamera1InPane(m_subInMainPane, 0, 1);
        ApplyCameraMask();
        // Here the pause comes after the transform and mask have changed, just before the fetch.
        PauseForViewChange();
        m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, m_subInMainPane);
        ShowLayoutGroup();
        RepaintView(false);
        return;
    }
    if (from == VM_MULTI || from == VM_MULTI_360 || from == VM_360_FULL) {
        if (from == VM_360_FULL) {
            SetShown({3000, 3001}, true);
            SetShown({3020, 3021, 3022, 3023, 3024, 3034, 3025}, false);
        }
        if (cameraMode == 1 || cameraMode == 2)
            return;
        m_subInMainPane = m_mainCameraSel;
        SetCameraMoveTips();
        SetTip(3000, "1画面表示");
        const uint8_t nibble = m_mainCameraSel == 0 ? (m_projModes & 0x0F) : (m_projModes >> 4);
        // From VM_360_FULL the drawn picture comes back even when the nibble is zero.
        if (nibble != 0 || from == VM_360_FULL) {
            SetShown({1010}, true);
            SetShown({1011}, false);
            m_dragTool = kToolMove;
        }
        m_viewMode = VM_PIP;
        m_projModes = 0;
        SetButtonChecked(3000, false);
        PauseForViewChange();
        EnterPipAfterPause();
        MarkCorner();
        SetShown({3011, 3013}, true);
        SetEnabled({3010, 3011, 3012, 3013}, true);
        ShowLayoutGroup();
        RepaintView(false);
        return;
    }
    if (from != VM_SPLIT16_MULTI)
        return;
    SetShown({3011, 3013}, true);
    if (cameraMode == 1 || cameraMode == 2) {
        const bool second = cameraMode == 2;
        m_viewMode = VM_MULTI;
        SetButtonChecked(3001, false);
        SetButtonChecked(3000, true);
        // Only one button stays enabled and marked: 3012 for mode 2, and 3010 otherwise.
        const int only = second ? 3012 : 3010;
        for (int id : {3010, 3011, 3012, 3013})
            SetEnabled({id}, id == only);
        MarkOne(only, {3010, 3011, 3012, 3013});
        SetTransportSteps(true, true);
        // With the second camera, sound is not restarted after the pause.
        PauseForViewChange(second ? PauseKind::NoSoundRestart : PauseKind::Full);
        if (second)
            m_viewTransform.FitSubToMultiTile(0, 0);
        else
            m_viewTransform.FitCamera1ToMultiTile(0);
        ApplyCameraMask();
        m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, second ? 1 : 0);
        SetEnabled({3025}, false);
    } else {
        m_viewMode = VM_PIP;
        m_subInMainPane = m_mainCameraSel;
        SetButtonChecked(3001, false);
        SetCameraMoveTips();
        MarkCorner();
        SetEnabled({3010, 3011, 3012, 3013}, true);
        SetTransportSteps(true, true);
        PauseForViewChange();
        EnterPipAfterPause();
    }
    RepaintView(false);
}

void CTarnwick_MFCDlg::OnSingleView()
{
    if (m_loaded != 1)
        return;
    const uint8_t cameraMode = m_dataSet.GetSubCameraMode();
    switch (m_viewMode) {
    case VM_SPLIT16:
    case VM_SPLIT16_OF_7:
        LeaveTiles();
        break;
    case VM_SPLIT16_MULTI:
        PauseForViewChange();
        if (cameraMode == 2) {
            // The second camera alone: its own button marked, as the load leaves it.
            m_viewMode = VM_MULTI;
            SetButtonChecked(3000, true);
            SetButtonChecked(3001, false);
            SetEnabled({3011}, true);
            SetEnabled({3010, 3012, 3013}, false);
            MarkOne(3011, {3010, 3011, 3012, 3013});
            m_viewTransform.FitSubToMultiTile(0, 0);
            ApplyCameraMask();
            m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, 1);
        } else {
            EnterMultiAfterPause();
        }
        SetTransportSteps(true, true);
        RepaintView(false);
        break;
    case VM_PIP: {
        // The same restore of the saved panel bits as in RestorePanel, without touching any
        // widget.
        const uint8_t s = (m_sidePaneState >> 2) & 3;
        m_sidePaneState = static_cast<uint8_t>((m_sidePaneState & 0xF0) | (s << 2) | s);
        if (cameraMode == 2) {
            m_viewMode = VM_MULTI;
            SetButtonChecked(3000, true);
            SetButtonChecked(3001, false);
            SetTransportSteps(true, true);
            SetEnabled({3011}, true);
            SetEnabled({3010, 3012, 3013}, false);
            MarkOne(3011, {3010, 3011, 3012, 3013});
            if (m_playState == kStopped)
                m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, 1);
        } else {
            EnterMultiWithoutPause();
        }
        RepaintView(false);
        break;
    }
    case VM_BOTH_2D:
    case VM_2D_AND_360:
    case VM_360_AND_2D:
    case VM_BOTH_360: {
        // VM_360_AND_2D and VM_BOTH_360 count as full and end in VM_360_FULL; the other two end in
        // VM_MULTI_360.
        const bool full = m_viewMode >= VM_360_AND_2D;
        m_mainCameraSel = m_subInMainPane;
        // The camera the main renderer shows is decoded at its recorded size.
        ApplyCameraMask(full ? static_cast<uint8_t>(m_mainCameraSel == 1 ? 2 : 1) : 0);
        if (m_playState == kStopped)
            m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, m_mainCameraSel);
        m_viewMode = full ? VM_360_FULL : VM_MULTI_360;
        SetShown({1064, 1063}, false);
        if (full) {
            SetShown({1010}, false);
            SetShown({1011}, true);
        } else {
            SetShown({1010}, true);
            SetShown({1011}, false);
        }
        RestorePanel(2);
        SetTip(3025, "複数カメラ別画面表示");
        SetCameraTipsColumnOrder();
        RepaintView(false);
        break;
    }
    default:
        break;
    }
}

// Pauses, opens the chooser seeded with the current projection, then hands the chosen mode to its
// projection command. Only a dialog result of 1 acts. Outside the 360 layouts the chooser starts
// at 1, and 1 or any mode without a command of its own goes to OnMultiCameraView.
void CTarnwick_MFCDlg::OnChooseProjection()
{
    // While playing, focus moves to control 4013 before the pause.
    if (m_playState != kStopped)
        if (QWidget* pause = Control(4013))
            pause->setFocus();
    PauseForViewChange();
    uint8_t choice = 1;
    if (m_viewMode == VM_360_AND_2D || m_viewMode == VM_BOTH_360 || m_viewMode == VM_360_FULL)
        choice = m_mainCameraSel == 0 ? (m_projModes & 0x0F) : (m_projModes >> 4);

    int result = 0;
    uint8_t chosen = 0;
    {
        CDXViewDLG chooser(this);
        chooser.m_viewMode = m_viewMode;
        chooser.m_deviceFlags = m_deviceFlags;
        chooser.m_mode = choice;
        // When m_runChooserDialog is set, it runs the dialog in place of DoModal.
        result = m_runChooserDialog ? m_runChooserDialog(chooser) : chooser.DoModal();
        // The mode is read before the dialog goes out of scope at the brace.
        chosen = chooser.m_mode;
    }
    // Button 8001 is repainted whether or not the dialog was accepted.
    if (QWidget* button = Control(8001))
        button->update();
    if (result != 1)
        return;
    switch (chosen) {
    case 0: OnProjectionFisheye(); break;
    case 2: OnProjectionFlat(); break;
    case 3: OnProjectionPanorama(); break;
    case 4: OnProjectionRing(); break;
    case 5: OnProjectionDome(); break;
    case 6:
    // Modes 6 and 14 both lead to the half-sphere projection.
    case 14: OnProjectionHalfSphere(); break;
    default: OnMultiCameraView(); break;
    }
}
