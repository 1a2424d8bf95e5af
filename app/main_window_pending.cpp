// Commands of the window whose work is not built yet: each is routed, and does nothing.

#include "app/main_window.h"

// Every command in this file has an empty body: routing one returns at once, with no pause of
// playback, no change to the view transform, the renderers or the camera mask, and no repaint.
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
// The six second-camera projection commands below take no projection mode and switch no view, so
// the current projection modes stay as they are.
void CTarnwick_MFCDlg::OnSubProjectionFisheye() {}
void CTarnwick_MFCDlg::OnSubProjectionFlat() {}
void CTarnwick_MFCDlg::OnSubProjectionPanorama() {}
void CTarnwick_MFCDlg::OnSubProjectionRing() {}
void CTarnwick_MFCDlg::OnSubProjectionDome() {}
void CTarnwick_MFCDlg::OnSubProjectionHalfSphere() {}
// The four pan commands move neither renderer's camera.
void CTarnwick_MFCDlg::OnPanUp() {}
void CTarnwick_MFCDlg::OnPanDown() {}
void CTarnwick_MFCDlg::OnPanLeft() {}
void CTarnwick_MFCDlg::OnPanRight() {}
