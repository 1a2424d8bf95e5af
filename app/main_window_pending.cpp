// Commands of the window whose work is not built yet: each is routed, and does nothing.

#include "app/main_window.h"

void CTarnwick_MFCDlg::OnSeparateWindows() {}
void CTarnwick_MFCDlg::OnLoadedListSelChange() {}
void CTarnwick_MFCDlg::OnTriggerListSelChange() {}
