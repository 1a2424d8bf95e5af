// Commands of the window whose work is not built yet: each is routed, and does nothing.

#include "app/main_window.h"

void CTarnwick_MFCDlg::OnSingleView() {}
void CTarnwick_MFCDlg::OnSplit16View() {}
void CTarnwick_MFCDlg::OnMultiCameraView() {}
void CTarnwick_MFCDlg::OnToggleSingleView() {}
void CTarnwick_MFCDlg::OnChooseProjection() {}
void CTarnwick_MFCDlg::OnMultiCameraSeparateView() {}
void CTarnwick_MFCDlg::OnMoveSubUpperLeft() {}
void CTarnwick_MFCDlg::OnMoveSubUpperRight() {}
void CTarnwick_MFCDlg::OnMoveSubLowerLeft() {}
void CTarnwick_MFCDlg::OnSwapCameras() {}
void CTarnwick_MFCDlg::OnProjectionFisheye() {}
void CTarnwick_MFCDlg::OnProjectionFlat() {}
void CTarnwick_MFCDlg::OnProjectionPanorama() {}
void CTarnwick_MFCDlg::OnProjectionRing() {}
void CTarnwick_MFCDlg::OnProjectionDome() {}
void CTarnwick_MFCDlg::OnProjectionHalfSphere() {}
void CTarnwick_MFCDlg::OnSwapMainSub() {}
void CTarnwick_MFCDlg::OnResetView() {}
void CTarnwick_MFCDlg::OnResetViewSub() {}
void CTarnwick_MFCDlg::OnToolRangeZoom() {}
void CTarnwick_MFCDlg::OnToolMove() {}
void CTarnwick_MFCDlg::OnToolRotate() {}
void CTarnwick_MFCDlg::OnToolRotateSub() {}
void CTarnwick_MFCDlg::OnMirror() {}
void CTarnwick_MFCDlg::OnUpsideDown() {}
void CTarnwick_MFCDlg::OnFrontBackFlip() {}
void CTarnwick_MFCDlg::OnMirrorSub() {}
void CTarnwick_MFCDlg::OnUpsideDownSub() {}
void CTarnwick_MFCDlg::OnZoomIn() {}
void CTarnwick_MFCDlg::OnZoomOut() {}
void CTarnwick_MFCDlg::OnZoomInSub() {}
void CTarnwick_MFCDlg::OnZoomOutSub() {}
void CTarnwick_MFCDlg::OnRotateClockwise() {}
void CTarnwick_MFCDlg::OnRotateAnticlockwise() {}
void CTarnwick_MFCDlg::OnRotateClockwiseSub() {}
void CTarnwick_MFCDlg::OnRotateAnticlockwiseSub() {}
void CTarnwick_MFCDlg::OnLensAdjustMove() {}
void CTarnwick_MFCDlg::OnLensAdjustSize() {}
void CTarnwick_MFCDlg::OnLensAdjustReset() {}
void CTarnwick_MFCDlg::OnNightMode() {}
void CTarnwick_MFCDlg::OnSubProjectionFisheye() {}
void CTarnwick_MFCDlg::OnSubProjectionFlat() {}
void CTarnwick_MFCDlg::OnSubProjectionPanorama() {}
void CTarnwick_MFCDlg::OnSubProjectionRing() {}
void CTarnwick_MFCDlg::OnSubProjectionDome() {}
void CTarnwick_MFCDlg::OnSubProjectionHalfSphere() {}
void CTarnwick_MFCDlg::OnPanUp() {}
void CTarnwick_MFCDlg::OnPanDown() {}
void CTarnwick_MFCDlg::OnPanLeft() {}
void CTarnwick_MFCDlg::OnPanRight() {}
void CTarnwick_MFCDlg::OnPlay() {}
void CTarnwick_MFCDlg::OnFastForward() {}
void CTarnwick_MFCDlg::OnNextFrame() {}
void CTarnwick_MFCDlg::OnReversePlay() {}
void CTarnwick_MFCDlg::OnPrevFrame() {}
void CTarnwick_MFCDlg::OnFastRewind() {}
void CTarnwick_MFCDlg::OnStop() {}
void CTarnwick_MFCDlg::OnVolumeDown() {}
void CTarnwick_MFCDlg::OnVolumeUp() {}
void CTarnwick_MFCDlg::OnMuteToggle() {}
void CTarnwick_MFCDlg::OnGraphScaleLarge() {}
void CTarnwick_MFCDlg::OnGraphScaleStandard() {}
void CTarnwick_MFCDlg::OnGraphScaleSmall1() {}
void CTarnwick_MFCDlg::OnGraphScaleSmall2() {}
void CTarnwick_MFCDlg::OnGraphZoomIn() {}
void CTarnwick_MFCDlg::OnGraphZoomOut() {}
void CTarnwick_MFCDlg::OnSpeedSourceGps() {}
void CTarnwick_MFCDlg::OnSpeedSourcePulse() {}
void CTarnwick_MFCDlg::OnToggleKnots() {}
void CTarnwick_MFCDlg::OnShowMap() {}
void CTarnwick_MFCDlg::OnHideMap() {}
void CTarnwick_MFCDlg::OnHistorySearch() {}
void CTarnwick_MFCDlg::OnSensorGraphClick() {}
void CTarnwick_MFCDlg::OnHistoryGraphClick() {}
void CTarnwick_MFCDlg::OnSearchResultChanged() {}
void CTarnwick_MFCDlg::OnSeekBar(uintptr_t, intptr_t) {}
void CTarnwick_MFCDlg::OnVolume(uintptr_t, intptr_t) {}
void CTarnwick_MFCDlg::OnSeriesBlock(uintptr_t, intptr_t) {}
void CTarnwick_MFCDlg::OnSeriesDone(uintptr_t, intptr_t) {}
void CTarnwick_MFCDlg::OnAudioPrimed(uintptr_t, intptr_t) {}
