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
void CTarnwick_MFCDlg::OnSeparateWindows() {}
void CTarnwick_MFCDlg::OnProjectionFisheye() {}
void CTarnwick_MFCDlg::OnProjectionFlat() {}
void CTarnwick_MFCDlg::OnProjectionPanorama() {}
void CTarnwick_MFCDlg::OnProjectionRing() {}
void CTarnwick_MFCDlg::OnProjectionDome() {}
void CTarnwick_MFCDlg::OnProjectionHalfSphere() {}
void CTarnwick_MFCDlg::OnSwapMainSub() {}
void CTarnwick_MFCDlg::OnLoadedListSelChange() {}
void CTarnwick_MFCDlg::OnTriggerListSelChange() {}
