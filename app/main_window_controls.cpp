// The controls of the main window as data: one table of id, class, place and text read by one
// loop, the fonts and colours of the controls, their tool tips and the names assistive tools know
// them by, the accelerator keys and the command map from an id to its handler.

#include "app/main_window.h"

#include "app/control_fonts.h"
#include "app/control_layouts.h"
#include "app/seek_bar.h"
#include "app/skin_art.h"
#include "app/skin_controls.h"
#include "app/spin_button.h"
#include "playback/input_lamps.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace {

enum ControlKind : uint8_t {
    K_BUTTON,     // CImageButton
    K_PLAY,       // CImagePlayButton
    K_CHECK,      // CImageCheckButton
    K_TAB,        // CImageTab
    K_SEEK,       // CPSliderCtrl
    K_VOLUME,     // CVolumeSlider
    K_LAMP,       // input lamp panel
    K_REPORT,     // report list with columns
    K_DSLIST,     // CDSListCtrl
    K_TEXT,       // static text
    K_PANE,       // picture or panel static, painted by the window
    K_NUMEDIT,    // CNumEdit
    K_EDIT,       // digits-only edit
    K_SPIN,       // up-down control
    K_CHECKBOX,   // check box
    K_HIDDEN,     // hidden push button that only carries a command id (pan commands)
};

// A control of the window. Controls placed by the standard list layout have no place here
// (w = 0): the layout table places them right after they are made.
struct ControlDef {
    int id;
    ControlKind kind;
    int x, y, w, h;
    const char* text; // initial text (UTF-8), or null
};

const char kDegLat[] = " --°--'--.--\" ";
const char kDegLon[] = "---°--'--.--\" ";

const ControlDef kControls[] = {
    // Title band and menu bar
    {1001, K_PANE, 8, 7, 18, 16, nullptr},
    {7000, K_BUTTON, 440, 4, 90, 22, nullptr},
    {7001, K_BUTTON, 532, 4, 90, 22, nullptr},
    {7002, K_BUTTON, 624, 4, 90, 22, nullptr},
    {7003, K_BUTTON, 716, 4, 90, 22, nullptr},
    {7004, K_BUTTON, 808, 4, 130, 22, nullptr},
    {8009, K_BUTTON, 912, 42, 100, 24, nullptr},
    {1002, K_BUTTON, 970, 5, 20, 20, nullptr},
    {1003, K_BUTTON, 994, 5, 20, 20, nullptr},
    // Row above the picture: layout, corner and projection groups; open, view chooser
    {3000, K_TAB, 14, 44, 60, 22, nullptr},
    {3001, K_TAB, 76, 44, 60, 22, nullptr},
    {3010, K_TAB, 150, 44, 40, 22, nullptr},
    {3011, K_TAB, 192, 44, 40, 22, nullptr},
    {3012, K_TAB, 234, 44, 40, 22, nullptr},
    {3013, K_TAB, 276, 44, 40, 22, nullptr},
    {3020, K_TAB, 14, 44, 54, 22, nullptr},
    {3021, K_TAB, 70, 44, 54, 22, nullptr},
    {3022, K_TAB, 126, 44, 54, 22, nullptr},
    {3023, K_TAB, 182, 44, 54, 22, nullptr},
    {3024, K_TAB, 238, 44, 54, 22, nullptr},
    {3034, K_TAB, 294, 44, 54, 22, nullptr},
    {3025, K_TAB, 350, 44, 54, 22, nullptr},
    {3030, K_TAB, 14, 44, 80, 22, nullptr},
    {3031, K_TAB, 96, 44, 80, 22, nullptr},
    {3032, K_TAB, 178, 44, 80, 22, nullptr},
    {3033, K_TAB, 260, 44, 80, 22, nullptr},
    {1189, K_TAB, 586, 43, 69, 24, nullptr},
    {8016, K_BUTTON, 470, 43, 100, 24, nullptr},
    {8000, K_BUTTON, 669, 42, 80, 24, nullptr},
    {8001, K_BUTTON, 753, 42, 80, 24, nullptr},
    // Picture area and the panes of the lower right
    {1010, K_PANE, 0, 0, 0, 0, nullptr},
    {1011, K_PANE, 0, 0, 0, 0, nullptr},
    {1061, K_PANE, 0, 0, 0, 0, nullptr},
    {1062, K_PANE, 0, 0, 0, 0, nullptr},
    {1063, K_PANE, 0, 0, 0, 0, nullptr},
    {1064, K_PANE, 0, 0, 0, 0, nullptr},
    // Lists and their buttons
    {1020, K_TAB, 0, 0, 0, 0, nullptr},
    {1021, K_TAB, 0, 0, 0, 0, nullptr},
    {1022, K_TAB, 0, 0, 0, 0, nullptr},
    {1023, K_BUTTON, 0, 0, 0, 0, nullptr},
    {1080, K_REPORT, 0, 0, 0, 0, nullptr},
    {1090, K_DSLIST, 0, 0, 0, 0, nullptr},
    {1100, K_DSLIST, 0, 0, 0, 0, nullptr},
    {1110, K_BUTTON, 0, 0, 0, 0, nullptr},
    {1111, K_BUTTON, 0, 0, 0, 0, nullptr},
    {1024, K_CHECK, 0, 0, 0, 0, nullptr},
    {1072, K_BUTTON, 810, 392, 77, 23, nullptr},
    {1070, K_BUTTON, 0, 0, 0, 0, nullptr},
    {1071, K_BUTTON, 0, 0, 0, 0, nullptr},
    // Seek bar, transport, sound and time
    {1040, K_SEEK, 0, 0, 0, 0, nullptr},
    {4000, K_CHECK, 0, 0, 0, 0, nullptr},
    {1050, K_VOLUME, 0, 0, 0, 0, nullptr},
    {1185, K_TAB, 0, 0, 0, 0, nullptr},
    {1030, K_TEXT, 0, 0, 0, 0, "----.--.-- [―] --:--:--"},
    {1031, K_TEXT, 0, 0, 0, 0, ""},
    {4010, K_PLAY, 0, 0, 0, 0, nullptr},
    {4011, K_BUTTON, 0, 0, 0, 0, nullptr},
    {4012, K_PLAY, 0, 0, 0, 0, nullptr},
    {4013, K_BUTTON, 0, 0, 0, 0, nullptr},
    {4014, K_PLAY, 0, 0, 0, 0, nullptr},
    {4015, K_BUTTON, 0, 0, 0, 0, nullptr},
    {4016, K_PLAY, 0, 0, 0, 0, nullptr},
    // Speed panel and telemetry. The panel comes first: a control stacks above the controls made
    // before it, and the lamps and texts lie on the panel.
    {2000, K_PANE, 0, 0, 0, 0, nullptr},
    {2001, K_LAMP, 14, 615, 163, 38, nullptr},
    {2002, K_LAMP, 14, 615, 163, 38, nullptr},
    {2003, K_LAMP, 14, 615, 163, 38, nullptr},
    {2004, K_LAMP, 14, 615, 163, 38, nullptr},
    {2050, K_PANE, 119, 577, 59, 14, nullptr},
    {2010, K_TEXT, 0, 0, 0, 0, "--"},
    {2020, K_TEXT, 0, 0, 0, 0, "-.--"},
    {2021, K_TEXT, 0, 0, 0, 0, "-.--"},
    {2022, K_TEXT, 0, 0, 0, 0, "-.--"},
    // Turn-rate panels: X, Y, Z and rate in four rows.
    {2023, K_TEXT, 102, 616, 60, 20, ""},
    {2025, K_TEXT, 102, 638, 60, 20, ""},
    {2024, K_TEXT, 102, 660, 60, 20, ""},
    {2026, K_TEXT, 102, 682, 60, 20, ""},
    // Lamp panels: X, Y, Z three across (with a rate the telemetry refresh sets them two by two).
    {2030, K_TEXT, 15, 672, 50, 26, ""},
    {2031, K_TEXT, 71, 672, 50, 26, ""},
    {2032, K_TEXT, 127, 672, 50, 26, ""},
    {2034, K_TEXT, 43, 658, 50, 21, ""},
    // Lamp numbers over the input lamps of the two panels that have them (2003: four lamps 30
    // pixels apart, 2001: four lamps 20 pixels apart).
    {2033, K_TEXT, 48, 616, 102, 13, "1  2  3  4"},
    {2035, K_TEXT, 98, 616, 72, 13, "1 2 3 4"},
    {2040, K_TEXT, 0, 0, 0, 0, kDegLat},
    {2041, K_TEXT, 0, 0, 0, 0, kDegLon},
    // Sensor graph
    {5000, K_PANE, 0, 0, 0, 0, nullptr},
    {5010, K_TEXT, 0, 0, 0, 0, ""},
    {5011, K_TEXT, 0, 0, 0, 0, ""},
    {5012, K_TEXT, 0, 0, 0, 0, ""},
    {5013, K_TEXT, 0, 0, 0, 0, ""},
    {5014, K_TEXT, 0, 0, 0, 0, ""},
    {5015, K_TEXT, 607, 696, 25, 18, ""},
    {5016, K_TEXT, 607, 674, 25, 20, ""},
    {5017, K_TEXT, 607, 656, 25, 20, ""},
    {5018, K_TEXT, 607, 717, 25, 18, ""},
    {5019, K_TEXT, 607, 735, 25, 18, ""},
    {5020, K_BUTTON, 0, 0, 0, 0, nullptr},
    {5021, K_BUTTON, 0, 0, 0, 0, nullptr},
    {5022, K_BUTTON, 0, 0, 0, 0, nullptr},
    {5030, K_TEXT, 0, 0, 0, 0, ""},
    {5031, K_TEXT, 0, 0, 0, 0, ""},
    {5032, K_TEXT, 0, 0, 0, 0, ""},
    // History view
    {6000, K_PANE, 0, 0, 0, 0, nullptr},
    {6100, K_PANE, 0, 0, 0, 0, nullptr},
    {6101, K_PANE, 37, 435, 592, 119, nullptr},
    {6102, K_PANE, 37, 435, 592, 119, nullptr},
    {6010, K_REPORT, 0, 0, 0, 0, nullptr},
    {6020, K_BUTTON, 0, 0, 0, 0, nullptr},
    {6110, K_TEXT, 0, 0, 0, 0, ""},
    {6111, K_TEXT, 0, 0, 0, 0, ""},
    {6112, K_TEXT, 0, 0, 0, 0, ""},
    {6120, K_TEXT, 0, 0, 0, 0, ""},
    {6121, K_TEXT, 0, 0, 0, 0, ""},
    {6122, K_TEXT, 0, 0, 0, 0, ""},
    {6123, K_TEXT, 0, 0, 0, 0, ""},
    {6124, K_TEXT, 0, 0, 0, 0, ""},
    {6125, K_TEXT, 630, 489, 25, 18, ""},
    {6126, K_TEXT, 630, 461, 25, 20, ""},
    {6127, K_TEXT, 630, 437, 25, 20, ""},
    {6128, K_TEXT, 630, 518, 25, 18, ""},
    {6129, K_TEXT, 630, 540, 25, 18, ""},
    {6140, K_TEXT, 0, 0, 0, 0, "記録開始時刻　:　----.--.-- --:--:--"},
    {6141, K_TEXT, 0, 0, 0, 0, "本体時刻　　　:　----.--.-- --:--:--"},
    {6142, K_TEXT, 0, 0, 0, 0, "ＧＰＳ時刻　　:　----.--.-- --:--:--"},
    {6143, K_TEXT, 0, 0, 0, 0, "緯度　　　　　:　-- -- -- -- N"},
    {6144, K_TEXT, 0, 0, 0, 0, "経度　　　　　:　--- -- -- -- E"},
    {6145, K_TEXT, 0, 0, 0, 0, "速度　　　　　:　- km/h[-]"},
    {6200, K_TEXT, 0, 0, 0, 0, "速度検索値"},
    {6201, K_TEXT, 0, 0, 0, 0, "加速度しきい値 X ±"},
    {6202, K_TEXT, 0, 0, 0, 0, "加速度しきい値 Y ±"},
    {6203, K_TEXT, 0, 0, 0, 0, "加速度しきい値 Z ±"},
    {6204, K_TEXT, 47, 225, 121, 23, "角速度しきい値 ω ±"},
    {6300, K_CHECKBOX, 0, 0, 0, 0, nullptr},
    {6310, K_CHECKBOX, 0, 0, 0, 0, nullptr},
    {6311, K_CHECKBOX, 0, 0, 0, 0, nullptr},
    {6312, K_CHECKBOX, 0, 0, 0, 0, nullptr},
    {6313, K_CHECKBOX, 0, 0, 0, 0, nullptr},
    {6320, K_CHECKBOX, 21, 230, 14, 12, nullptr},
    {6500, K_EDIT, 0, 0, 0, 0, "0"},
    {6510, K_NUMEDIT, 0, 0, 0, 0, nullptr},
    {6511, K_NUMEDIT, 0, 0, 0, 0, nullptr},
    {6512, K_NUMEDIT, 0, 0, 0, 0, nullptr},
    {6501, K_NUMEDIT, 179, 222, 98, 19, nullptr},
    {6400, K_SPIN, 0, 0, 0, 0, nullptr},
    {6410, K_SPIN, 0, 0, 0, 0, nullptr},
    {6411, K_SPIN, 0, 0, 0, 0, nullptr},
    {6412, K_SPIN, 0, 0, 0, 0, nullptr},
    {6420, K_SPIN, 280, 219, 16, 23, nullptr},
    // Pan commands reached by keys only
    {1180, K_HIDDEN, 0, 0, 1, 1, nullptr},
    {1181, K_HIDDEN, 0, 0, 1, 1, nullptr},
    {1182, K_HIDDEN, 0, 0, 1, 1, nullptr},
    {1183, K_HIDDEN, 0, 0, 1, 1, nullptr},
};

// The command map: one handler per command id.
using Handler = void (CTarnwick_MFCDlg::*)();
struct CommandDef {
    std::initializer_list<int> ids;
    Handler handler;
};

const CommandDef kCommands[] = {
    {{1002}, &CTarnwick_MFCDlg::OnMinimize},
    {{300, 8000}, &CTarnwick_MFCDlg::OnOpenDataFolder},
    {{304, 1071}, &CTarnwick_MFCDlg::OnCloseFiles},
    {{307}, &CTarnwick_MFCDlg::OnCloseDataFolder},
    {{301}, &CTarnwick_MFCDlg::OnMenuLoadEvents},
    {{302}, &CTarnwick_MFCDlg::OnMenuLoadNormal},
    {{303}, &CTarnwick_MFCDlg::OnMenuLoadHistory},
    {{1021}, &CTarnwick_MFCDlg::OnEventListTab},
    {{1020}, &CTarnwick_MFCDlg::OnNormalListTab},
    {{1022}, &CTarnwick_MFCDlg::OnHistoryListTab},
    {{1110}, &CTarnwick_MFCDlg::OnSelectAll},
    {{1111}, &CTarnwick_MFCDlg::OnDeselectAll},
    {{1070}, &CTarnwick_MFCDlg::OnLoadChecked},
    {{306, 1003}, &CTarnwick_MFCDlg::reject},
    {{310}, &CTarnwick_MFCDlg::OnSingleView},
    {{311, 3001}, &CTarnwick_MFCDlg::OnSplit16View},
    {{312, 531}, &CTarnwick_MFCDlg::OnMultiCameraView},
    {{3000}, &CTarnwick_MFCDlg::OnToggleSingleView},
    {{8001}, &CTarnwick_MFCDlg::OnChooseProjection},
    {{313}, &CTarnwick_MFCDlg::OnMultiCameraSeparateView},
    {{3010}, &CTarnwick_MFCDlg::OnMoveSubUpperLeft},
    {{3011}, &CTarnwick_MFCDlg::OnMoveSubUpperRight},
    {{3012}, &CTarnwick_MFCDlg::OnMoveSubLowerLeft},
    {{3013}, &CTarnwick_MFCDlg::OnSwapCameras},
    {{314, 516, 8016}, &CTarnwick_MFCDlg::OnSeparateWindows},
    {{340, 3020, 3030}, &CTarnwick_MFCDlg::OnProjectionFisheye},
    {{341, 3021, 3031}, &CTarnwick_MFCDlg::OnProjectionFlat},
    {{342, 3022, 3032}, &CTarnwick_MFCDlg::OnProjectionPanorama},
    {{343, 3023}, &CTarnwick_MFCDlg::OnProjectionRing},
    {{344, 3024, 3033}, &CTarnwick_MFCDlg::OnProjectionDome},
    {{345, 3034}, &CTarnwick_MFCDlg::OnProjectionHalfSphere},
    {{3025}, &CTarnwick_MFCDlg::OnSwapMainSub},
    {{501}, &CTarnwick_MFCDlg::OnResetView},
    {{521}, &CTarnwick_MFCDlg::OnResetViewSub},
    {{502, 522}, &CTarnwick_MFCDlg::OnToolRangeZoom},
    {{503, 523}, &CTarnwick_MFCDlg::OnToolMove},
    {{504}, &CTarnwick_MFCDlg::OnToolRotate},
    {{524}, &CTarnwick_MFCDlg::OnToolRotateSub},
    {{505}, &CTarnwick_MFCDlg::OnMirror},
    {{506}, &CTarnwick_MFCDlg::OnUpsideDown},
    {{507}, &CTarnwick_MFCDlg::OnFrontBackFlip},
    {{525}, &CTarnwick_MFCDlg::OnMirrorSub},
    {{526}, &CTarnwick_MFCDlg::OnUpsideDownSub},
    {{508}, &CTarnwick_MFCDlg::OnZoomIn},
    {{509}, &CTarnwick_MFCDlg::OnZoomOut},
    {{527}, &CTarnwick_MFCDlg::OnZoomInSub},
    {{528}, &CTarnwick_MFCDlg::OnZoomOutSub},
    {{510}, &CTarnwick_MFCDlg::OnRotateClockwise},
    {{511}, &CTarnwick_MFCDlg::OnRotateAnticlockwise},
    {{529}, &CTarnwick_MFCDlg::OnRotateClockwiseSub},
    {{530}, &CTarnwick_MFCDlg::OnRotateAnticlockwiseSub},
    {{512}, &CTarnwick_MFCDlg::OnLensAdjustMove},
    {{513}, &CTarnwick_MFCDlg::OnLensAdjustSize},
    {{514}, &CTarnwick_MFCDlg::OnLensAdjustReset},
    {{517, 1185, 1189}, &CTarnwick_MFCDlg::OnNightMode},
    {{555}, &CTarnwick_MFCDlg::OnSubProjectionFisheye},
    {{556}, &CTarnwick_MFCDlg::OnSubProjectionFlat},
    {{557}, &CTarnwick_MFCDlg::OnSubProjectionPanorama},
    {{558}, &CTarnwick_MFCDlg::OnSubProjectionRing},
    {{559}, &CTarnwick_MFCDlg::OnSubProjectionDome},
    {{560}, &CTarnwick_MFCDlg::OnSubProjectionHalfSphere},
    {{1180}, &CTarnwick_MFCDlg::OnPanUp},
    {{1181}, &CTarnwick_MFCDlg::OnPanDown},
    {{1182}, &CTarnwick_MFCDlg::OnPanLeft},
    {{1183}, &CTarnwick_MFCDlg::OnPanRight},
    {{350, 4014}, &CTarnwick_MFCDlg::OnPlay},
    {{351, 4016}, &CTarnwick_MFCDlg::OnFastForward},
    {{352, 4015}, &CTarnwick_MFCDlg::OnNextFrame},
    {{353, 4012}, &CTarnwick_MFCDlg::OnReversePlay},
    {{354, 4011}, &CTarnwick_MFCDlg::OnPrevFrame},
    {{355, 4010}, &CTarnwick_MFCDlg::OnFastRewind},
    {{356, 4013}, &CTarnwick_MFCDlg::OnStop},
    {{360}, &CTarnwick_MFCDlg::OnVolumeDown},
    {{361}, &CTarnwick_MFCDlg::OnVolumeUp},
    {{362, 4000}, &CTarnwick_MFCDlg::OnMuteToggle},
    {{330}, &CTarnwick_MFCDlg::OnGraphScaleLarge},
    {{331, 5021}, &CTarnwick_MFCDlg::OnGraphScaleStandard},
    {{332}, &CTarnwick_MFCDlg::OnGraphScaleSmall1},
    {{333}, &CTarnwick_MFCDlg::OnGraphScaleSmall2},
    {{5020}, &CTarnwick_MFCDlg::OnGraphZoomIn},
    {{5022}, &CTarnwick_MFCDlg::OnGraphZoomOut},
    {{380}, &CTarnwick_MFCDlg::OnSpeedSourceGps},
    {{381}, &CTarnwick_MFCDlg::OnSpeedSourcePulse},
    {{384}, &CTarnwick_MFCDlg::OnToggleKnots},
    {{382}, &CTarnwick_MFCDlg::OnShowMap},
    {{383}, &CTarnwick_MFCDlg::OnHideMap},
    {{6020}, &CTarnwick_MFCDlg::OnHistorySearch},
    {{5000}, &CTarnwick_MFCDlg::OnSensorGraphClick},
    {{6100}, &CTarnwick_MFCDlg::OnHistoryGraphClick},
    {{390}, &CTarnwick_MFCDlg::OnVersionInfo},
    {{391, 8009}, &CTarnwick_MFCDlg::OnHomePage},
    {{392}, &CTarnwick_MFCDlg::OnMapTerms},
    {{393}, &CTarnwick_MFCDlg::OnPrivacyPolicy},
    {{7000}, &CTarnwick_MFCDlg::OnFileMenu},
    {{7001}, &CTarnwick_MFCDlg::OnViewMenu},
    {{7002}, &CTarnwick_MFCDlg::OnPlayMenu},
    {{7003}, &CTarnwick_MFCDlg::OnToolsMenu},
    {{7004}, &CTarnwick_MFCDlg::OnInfoMenu},
    {{1024}, &CTarnwick_MFCDlg::OnTriggerMarks},
    {{1072}, &CTarnwick_MFCDlg::OnSortList},
};

// Accelerator keys: translated before the focused control sees the key.
struct AccelDef {
    QKeyCombination key;
    int command;
};

const AccelDef kAccelerators[] = {
    {Qt::ALT | Qt::Key_F, 7000},
    {Qt::ALT | Qt::Key_V, 7001},
    {Qt::ALT | Qt::Key_P, 7002},
    {Qt::ALT | Qt::Key_T, 7003},
    {Qt::ALT | Qt::Key_I, 7004},
    {Qt::CTRL | Qt::Key_O, 300},
    {Qt::CTRL | Qt::Key_L, 1070},
    {Qt::CTRL | Qt::Key_W, 1071},
    {Qt::CTRL | Qt::Key_A, 1110},
    {Qt::CTRL | Qt::Key_Q, 306},
    {Qt::ALT | Qt::Key_F4, 306},
    {Qt::CTRL | Qt::Key_E, 516},
    {QKeyCombination(Qt::Key_Right), 352},
    {QKeyCombination(Qt::Key_Left), 354},
    {Qt::SHIFT | Qt::Key_Up, 1180},
    {Qt::SHIFT | Qt::Key_Down, 1181},
    {Qt::SHIFT | Qt::Key_Left, 1182},
    {Qt::SHIFT | Qt::Key_Right, 1183},
};

struct TipDef {
    std::initializer_list<int> ids;
    const char* text;
};

const TipDef kToolTips[] = {
    {{8000}, "データフォルダを指定"},
    {{8001}, "周囲カメラ表示変更"},
    {{8009}, "ホームページ"},
    {{4010}, "早戻し"},
    {{4011}, "前コマ"},
    {{4012}, "逆再生"},
    {{4013}, "停止"},
    {{4014}, "再生"},
    {{4015}, "次コマ"},
    {{4016}, "早送り"},
    {{3000, 3025}, "1画面表示"},
    {{3001}, "16分割表示"},
    {{3010}, "カメラ2移動(左上)"},
    {{3011}, "カメラ2移動(右上)"},
    {{3012}, "カメラ2移動(左下)"},
    {{3013}, "カメラ1⇔2表示切替"},
    {{3020, 3030}, "魚眼表示"},
    {{3021, 3031}, "拡大フラット表示"},
    {{3022}, "パノラマ表示"},
    {{3023}, "リング型表示"},
    {{3024}, "ドーム型表示"},
    {{3034, 3033}, "180°VRパノラマ表示"},
    {{3032}, "2画面表示"},
    {{8016}, "別ウィンドウで表示"},
    {{1185, 1189}, "NIGHTモード"},
    {{5020}, "グラフ拡大"},
    {{5021}, "グラフ標準"},
    {{5022}, "グラフ縮小"},
    {{6020}, "検索"},
    {{1002}, "最小化"},
    {{1003}, "終了"},
};

// The names assistive tools know the controls by that show no words of their own (the skin
// buttons name themselves): the caption each stands beside in the history search, else the
// words of the window for what it holds.
struct NameDef {
    std::initializer_list<int> ids;
    int caption;      // a static whose text is the name, or 0
    const char* text; // the name when there is no caption
};

const NameDef kAccessibleNames[] = {
    {{6300, 6500, 6400}, 6200, nullptr},
    {{6311, 6510, 6410}, 6201, nullptr},
    {{6312, 6511, 6411}, 6202, nullptr},
    {{6313, 6512, 6412}, 6203, nullptr},
    {{6320, 6501, 6420}, 6204, nullptr},
    // At the head of the X row, the switch of all three acceleration axes.
    {{6310}, 0, "加速度しきい値"},
    {{1040}, 0, "再生位置"},
    {{1050}, 0, "音量"},
    {{1080}, 0, "ファイルリスト"},
    {{1090}, 0, "読み込み済み"},
    {{1100}, 0, "トリガ"},
    {{6010}, 0, "検索結果"},
};

// Text colours and backgrounds of the statics.
const QColor kBack(61, 61, 61);
const QColor kAccent(50, 50, 205);
const QColor kListBack(62, 62, 62);
const QColor kLabelGrey(200, 200, 200);
const QColor kScaleYellow(215, 215, 0);
const QColor kTimeOlive(170, 170, 0);

struct ColourDef {
    std::initializer_list<std::pair<int, int>> ranges;
    QColor text;
    QColor back; // invalid: see-through
};

const ColourDef kColours[] = {
    {{{2010, 2010}, {2020, 2026}, {2030, 2032}, {2034, 2034}, {2040, 2041}, {5010, 5014}, {6120, 6124}},
     kLabelGrey, kBack},
    {{{2033, 2033}, {2035, 2035}}, kLabelGrey, QColor()},
    {{{5030, 5032}, {6110, 6112}}, kTimeOlive, kBack},
    {{{5015, 5019}, {6125, 6129}}, kScaleYellow, kBack},
    {{{1030, 1031}}, QColor(255, 255, 255), kAccent},
    {{{6200, 6200}, {6140, 6145}}, kLabelGrey, kListBack},
    {{{6201, 6201}}, QColor(255, 0, 0), kListBack},
    {{{6202, 6202}}, QColor(0, 170, 0), kListBack},
    {{{6203, 6203}}, QColor(0, 0, 255), kListBack},
    {{{6204, 6204}}, kScaleYellow, kListBack},
};

void ColourControl(QWidget* w, const QColor& text, const QColor& back)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Text, text);
    if (back.isValid()) {
        pal.setColor(QPalette::Window, back);
        pal.setColor(QPalette::Base, back);
        w->setAutoFillBackground(true);
    }
    w->setPalette(pal);
}

QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// What assistive tools see of the window: its controls, less the hidden buttons that only carry
// the command ids of keys, which no one can see, click or reach with the keyboard.
class MainWindowAccessible : public QAccessibleWidget {
public:
    explicit MainWindowAccessible(CTarnwick_MFCDlg* window) : QAccessibleWidget(window, QAccessible::Dialog) {}

    int childCount() const override { return static_cast<int>(Children().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const std::vector<QAccessibleInterface*> children = Children();
        return index >= 0 && index < static_cast<int>(children.size()) ? children[index] : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const std::vector<QAccessibleInterface*> children = Children();
        const auto it = std::find(children.begin(), children.end(), child);
        return it == children.end() ? -1 : static_cast<int>(it - children.begin());
    }

private:
    std::vector<QAccessibleInterface*> Children() const
    {
        const auto* window = static_cast<const CTarnwick_MFCDlg*>(widget());
        const auto commandOnly = [window](const QObject* object) {
            for (const ControlDef& def : kControls)
                if (def.kind == K_HIDDEN && window->Control(def.id) == object)
                    return true;
            return false;
        };
        std::vector<QAccessibleInterface*> children;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
            QAccessibleInterface* child = QAccessibleWidget::child(i);
            if (child != nullptr && !commandOnly(child->object()))
                children.push_back(child);
        }
        return children;
    }
};

// The window has no meta-object of its own: it is asked for as QDialog.
QAccessibleInterface* MainWindowAccessibleFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QDialog"))
        return nullptr;
    auto* window = dynamic_cast<CTarnwick_MFCDlg*>(object);
    return window != nullptr ? new MainWindowAccessible(window) : nullptr;
}

} // namespace

QWidget* CTarnwick_MFCDlg::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CTarnwick_MFCDlg::CreateControls()
{
    static const bool accessible = [] {
        QAccessible::installFactory(&MainWindowAccessibleFactory);
        return true;
    }();
    (void)accessible;
    for (const ControlDef& def : kControls) {
        QWidget* w = nullptr;
        switch (def.kind) {
        case K_BUTTON: w = new CImageButton(this); break;
        case K_PLAY: w = new CImagePlayButton(this); break;
        case K_CHECK: w = new CImageCheckButton(this); break;
        case K_TAB: w = new CImageTab(this); break;
        case K_SEEK: {
            auto* bar = new CPSliderCtrl(this);
            bar->SetNotifyWindow(this);
            w = bar;
            break;
        }
        case K_VOLUME: {
            auto* slider = new CVolumeSlider(this);
            slider->SetNotifyWindow(this);
            w = slider;
            break;
        }
        case K_REPORT: {
            auto* list = new QTreeWidget(this);
            list->setRootIsDecorated(false);
            list->setUniformRowHeights(true);
            list->setAllColumnsShowFocus(true);
            list->setSelectionBehavior(QAbstractItemView::SelectRows);
            list->header()->setStretchLastSection(false);
            list->header()->setSectionsClickable(true);
            w = list;
            break;
        }
        case K_DSLIST: w = new CDSListCtrl(this); break;
        case K_TEXT: {
            auto* label = new QLabel(this);
            // Texts may come from the medium: never taken as markup.
            label->setTextFormat(Qt::PlainText);
            w = label;
            break;
        }
        case K_LAMP:
        case K_PANE: {
            w = new QWidget(this);
            w->installEventFilter(this);
            break;
        }
        case K_NUMEDIT: w = new CNumEdit(this); break;
        case K_EDIT: {
            auto* edit = new QLineEdit(this);
            edit->setValidator(new QIntValidator(0, 999999, edit));
            w = edit;
            break;
        }
        case K_SPIN: {
            auto* spin = new CSpinButton(this);
            const int id = def.id;
            spin->SetOnChange([this, id](int pos) { OnThresholdSpin(id, pos); });
            w = spin;
            break;
        }
        case K_CHECKBOX: w = new QCheckBox(this); break;
        case K_HIDDEN: {
            auto* button = new QPushButton(this);
            button->setFocusPolicy(Qt::NoFocus);
            button->hide();
            w = button;
            break;
        }
        }
        w->setObjectName(QString::number(def.id));
        if (def.w > 0)
            w->setGeometry(def.x, def.y, def.w, def.h);
        m_controls[def.id] = w;
        if (def.text != nullptr)
            SetControlText(def.id, Utf8(def.text));

        const int id = def.id;
        if (auto* button = qobject_cast<QAbstractButton*>(w); button != nullptr && def.kind != K_CHECKBOX)
            connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    }
    ApplyControlPlaces(this, ControlLayout::ListStandard);
    for (const NameDef& def : kAccessibleNames)
        for (int id : def.ids)
            Control(id)->setAccessibleName(def.caption != 0 ? ControlAs<QLabel>(def.caption)->text() : Utf8(def.text));

    auto* results = ControlAs<QTreeWidget>(6010);
    connect(results, &QTreeWidget::itemSelectionChanged, this, [this] { OnSearchResultChanged(); });
    connect(results->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnResultListColumnClick(column); });
    connect(ControlAs<QTreeWidget>(1080)->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnEventListColumnClick(column); });
    ConnectLoadedList();
    ConnectThresholdFields();
    connect(ControlAs<CDSListCtrl>(1100), &QListWidget::currentRowChanged, this,
            [this] { OnTriggerListSelChange(); });
}

void CTarnwick_MFCDlg::SetControlText(int id, const QString& text)
{
    QWidget* w = Control(id);
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
}

void CTarnwick_MFCDlg::SetShown(std::initializer_list<int> ids, bool shown)
{
    for (int id : ids)
        if (QWidget* w = Control(id))
            w->setVisible(shown);
}

void CTarnwick_MFCDlg::SetEnabled(std::initializer_list<int> ids, bool enabled)
{
    for (int id : ids)
        if (QWidget* w = Control(id))
            w->setEnabled(enabled);
}

void CTarnwick_MFCDlg::SetTip(int id, const char* utf8Text)
{
    if (QWidget* w = Control(id))
        w->setToolTip(Utf8(utf8Text));
}

void CTarnwick_MFCDlg::AddToolTips()
{
    for (const TipDef& tip : kToolTips)
        for (int id : tip.ids)
            SetTip(id, tip.text);
}

void CTarnwick_MFCDlg::CreateAccelerators()
{
    for (const AccelDef& accel : kAccelerators) {
        auto* shortcut = new QShortcut(QKeySequence(accel.key), this);
        // Keys reach the window wherever the focus is inside it.
        shortcut->setContext(Qt::WindowShortcut);
        const int command = accel.command;
        connect(shortcut, &QShortcut::activated, this, [this, command] { OnCommand(command); });
    }
}

bool CTarnwick_MFCDlg::IsAcceleratorKey(const QKeyEvent* key) const
{
    const QKeyCombination pressed(key->modifiers() & ~Qt::KeypadModifier, static_cast<Qt::Key>(key->key()));
    for (const AccelDef& accel : kAccelerators)
        if (QKeyCombination(accel.key) == pressed)
            return true;
    return false;
}

bool CTarnwick_MFCDlg::OnCommand(int id)
{
    for (const CommandDef& command : kCommands)
        for (int commandId : command.ids)
            if (commandId == id) {
                if (m_commandTrace)
                    m_commandTrace(id);
                // The window owns the job's modal dialog and takes no command while it runs, also
                // none chosen before it: a menu's command comes through the event queue, so a
                // click handled first can start the job and the command then arrives inside it.
                // It would act on the recording the job replaces, or start a job inside the job.
                if (!m_jobRunning && !RefusedWhileJobEnds(id))
                    (this->*command.handler)();
                return true;
            }
    return false;
}

void CTarnwick_MFCDlg::LoadControlImages()
{
    for (const auto& [id, w] : m_controls)
        if (auto* button = dynamic_cast<CImageButton*>(w))
            ApplyButtonSkin(*button, id);
    // The sliders keep pointers to their images, so these live as long as the program.
    static const QImage seekBar = SkinArtImage(40004);
    static const QImage knob = SkinArtImage(40005);
    static const QImage volumeBack = SkinArtImage(40006);
    ControlAs<CPSliderCtrl>(1040)->Init(&seekBar, &knob);
    ControlAs<CPSliderCtrl>(1040)->DrawKnob(0);
    ControlAs<CVolumeSlider>(1050)->SetBitmaps(&volumeBack, &knob);

    for (int id : {1020, 1021, 1022})
        ControlAs<CImageTab>(id)->SetActive();
    SetShown({2001, 2002, 2003, 2004}, false);
}

void CTarnwick_MFCDlg::SetAxisLabels()
{
    const uint8_t level = m_graph.m_scaleLevel;
    for (int id : {5011, 5012, 5013, 5014, 5016, 5017, 5018, 5019, 6121, 6122, 6123, 6124, 6126, 6127,
                   6128, 6129})
        if (const char* text = CGraphSeries::AxisText(level, id))
            SetControlText(id, QString::fromLatin1(text));
}

void CTarnwick_MFCDlg::ApplyControlFonts()
{
    SetControlFonts(this, ControlLayout::ListStandard, FontScope::StartUp);
    if (auto* time = ControlAs<QLabel>(1030))
        time->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The lowest scale label of the sensor graph stands at the top of its box: the wide layout
    // puts the graph's time labels over the lower part of that box.
    if (auto* lowest = ControlAs<QLabel>(5014))
        lowest->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The history graph's time labels stand at the foot of their boxes: the lowest scale labels'
    // boxes lie over the top of the outer two.
    for (int id : {6110, 6111, 6112})
        if (auto* label = ControlAs<QLabel>(id))
            label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // Positions of the same length in the fixed-pitch face, centred in their fields.
    for (int id : {2040, 2041})
        if (auto* label = ControlAs<QLabel>(id))
            label->setAlignment(Qt::AlignCenter);
    // The lamp panels' values keep a little room from the captions right before their fields, the
    // turn-rate scale labels from the graph's frame right before them.
    for (int id : {2030, 2031, 2032, 2034, 5015, 5016, 5017, 5018, 5019, 6125, 6126, 6127, 6128, 6129})
        if (auto* label = ControlAs<QLabel>(id))
            label->setIndent(2);
    for (int id : {2033, 2035})
        if (auto* label = ControlAs<QLabel>(id))
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_titleFont = TitleFont();
}

void CTarnwick_MFCDlg::ApplyControlColours()
{
    for (const ColourDef& def : kColours)
        for (const auto& [first, last] : def.ranges)
            for (int id = first; id <= last; ++id)
                if (QWidget* w = Control(id))
                    ColourControl(w, def.text, def.back);
    for (int id : {1020, 1021, 1022, 1023, 4010, 4016, 5020, 5022})
        ColourControl(Control(id), kLabelGrey, kBack);
    // The list boxes: dark items in a black frame.
    for (int id : {1090, 1100}) {
        auto* list = ControlAs<CDSListCtrl>(id);
        ColourControl(list, QColor(255, 255, 0), kListBack);
        list->setFrameShape(QFrame::Box);
        QPalette pal = list->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        list->setPalette(pal);
    }
    // The history-search panel sits on the list colour. Its captions, the pure red, green and
    // blue ones among them, each lie on a plate that sets their colour off. Its check boxes keep
    // the style's own colours: a black tick in a white box.
    for (int id : {6200, 6201, 6202, 6203, 6204})
        InstallTextPlate(ControlAs<QLabel>(id));
}

void CTarnwick_MFCDlg::SetInitialControlState()
{
    // Event list and result list columns.
    auto* events = ControlAs<QTreeWidget>(1080);
    const std::pair<const char*, int> eventColumns[] = {{"選択", 45}, {"No.", 35}, {"時刻", 145},
                                                        {"期間", 75}, {"機器ID", 95}, {"SDカードID", 185}};
    QStringList headers;
    for (const auto& [title, width] : eventColumns)
        headers << Utf8(title);
    events->setHeaderLabels(headers);
    for (int c = 0; c < static_cast<int>(std::size(eventColumns)); ++c)
        events->setColumnWidth(c, eventColumns[c].second);
    auto* results = ControlAs<QTreeWidget>(6010);
    results->setHeaderLabels({Utf8("No."), Utf8("日付　時刻")});
    results->setColumnWidth(0, 40);
    results->setColumnWidth(1, 160);

    SetShown({1080}, true);
    SetShown({1090, 1100}, false);

    // Up-down ranges, all at position 0.
    const std::pair<int, int> spins[] = {{6400, 255}, {6410, 999}, {6411, 999}, {6412, 999}, {6420, 99999}};
    for (const auto& [id, high] : spins) {
        auto* spin = ControlAs<CSpinButton>(id);
        spin->SetRange(0, high);
        spin->SetPos(0);
    }

    SetEnabled({1070, 1020, 1021, 1022, 1110, 1024, 8001, 8016, 1185, 1189, 3030, 3031, 3032, 3033}, false);
    SetShown({1071, 1111, 1072, 1024, 1023, 8016, 3010, 3011, 3012, 3013, 3020, 3021, 3022, 3023, 3024,
              3025, 3034, 1185, 1189, 3030, 3031, 3032, 3033, 6020, 6300, 6310, 6311, 6312, 6313, 6320,
              6400, 6410, 6411, 6412, 6420, 5015, 5016, 5017, 5018, 5019, 2010, 2020, 2021, 2022, 2023,
              2024, 2025, 2026, 2030, 2031, 2032, 2033, 2034, 2035, 2040, 2041},
             false);
    SetAxisLabels();
    ApplyControlFonts();
    for (int id : {5030, 5031, 5032, 6110, 6111, 6112, 2026, 2034})
        SetControlText(id, QString());

    SetShown({6100, 6101, 6102}, false);
    SetShown({6010, 6510, 6511, 6512, 6500, 6501, 6140, 6141, 6142, 6143, 6144, 6145, 6110, 6111, 6112,
              6120, 6121, 6122, 6123, 6124, 6125, 6126, 6127, 6128, 6129, 6200, 6201, 6202, 6203, 6204},
             false);
    for (int id : {6410, 6411, 6412})
        OnThresholdSpin(id, ControlAs<CSpinButton>(id)->GetPos());
    OnThresholdSpin(6420, ControlAs<CSpinButton>(6420)->GetPos());

    SetShown({1011}, false);
    SetShown({1062}, true);
    m_sidePaneState = 0;
    SetShown({2000}, false);
    // Nothing is shown in the panes the video area paints until a recording is loaded.
    SetShown({6000, 1063, 1064, 1061}, false);
}

void CTarnwick_MFCDlg::OnThresholdSpin(int spinId, int position)
{
    // The up-down writes its position into its field: hundredths for the acceleration
    // thresholds, tenths for the angular rate, whole numbers for the speed.
    switch (spinId) {
    case 6410:
    case 6411:
    case 6412:
        SetControlText(spinId + 100, QString::asprintf("%d.%d%d", position / 100, (position % 100) / 10,
                                                       position % 10));
        break;
    case 6420:
        SetControlText(6501, QString::asprintf("%d.%d", position / 10, position % 10));
        break;
    case 6400:
        SetControlText(6500, QString::number(position));
        break;
    default:
        break;
    }
}

void CTarnwick_MFCDlg::PlaceSensorTexts()
{
    // The speed panel pictures give the texts their fields: four rows beside the captions of
    // the turn-rate panels, three across or two by two under the lamps of the lamp panels.
    const auto place = [this](int id, int x, int y, int w, int h) {
        if (QWidget* text = Control(id))
            text->setGeometry(x, y, w, h);
    };
    switch (SpeedPanelImageId()) {
    case 40024:
    case 40025:
    case 40028:
    case 40037:
        place(2034, 43, 658, 50, 21); // X
        place(2032, 127, 658, 50, 21); // Y
        place(2030, 43, 681, 50, 21); // Z
        place(2031, 127, 681, 50, 21); // rate
        break;
    case 40022:
    case 40023: {
        const int across[2][3] = {{2030, 2031, 2032}, {2023, 2025, 2024}};
        for (const auto& row : across)
            for (int i = 0; i < 3; ++i)
                place(row[i], 15 + 56 * i, 672, 50, 26);
        // No field for a rate on these panels.
        SetShown({2026}, false);
        break;
    }
    default: {
        const int rows[4] = {2023, 2025, 2024, 2026};
        for (int r = 0; r < 4; ++r)
            place(rows[r], 102, 616 + 22 * r, 60, 20);
        break;
    }
    }
}

// ---- Camera button tips and the button groups under the picture ---------------------------------

bool CTarnwick_MFCDlg::ShowProjectionButtons(bool show)
{
    SetShown({3020, 3021, 3022, 3023, 3024, 3034, 3025}, show);
    SetShown({3000, 3001, 3011, 3013}, !show);
    return true;
}

bool CTarnwick_MFCDlg::SetCameraMoveTips()
{
    const bool camera1Moves = m_mainCameraSel != 0;
    const int ids[4] = {3010, 3011, 3012, 3013};
    const char* const camera1Tips[4] = {"カメラ1移動(左上)", "カメラ1移動(右上)", "カメラ1移動(左下)",
                                        "カメラ1移動(右下)"};
    const char* const camera2Tips[4] = {"カメラ2移動(左上)", "カメラ2移動(右上)", "カメラ2移動(左下)",
                                        "カメラ2移動(右下)"};
    for (int i = 0; i < 4; ++i)
        SetTip(ids[i], camera1Moves ? camera1Tips[i] : camera2Tips[i]);
    if (m_subCorner <= 3)
        SetTip(ids[m_subCorner], "カメラ1⇔2表示切替");
    return true;
}

bool CTarnwick_MFCDlg::SetCameraTipsRowOrder()
{
    SetTip(3010, "カメラ1表示");
    SetTip(3011, "カメラ2表示");
    SetTip(3012, "カメラ3表示");
    SetTip(3013, "カメラ4表示");
    return true;
}

bool CTarnwick_MFCDlg::SetCameraTipsColumnOrder()
{
    SetTip(3010, "カメラ1表示");
    SetTip(3011, "カメラ3表示");
    SetTip(3012, "カメラ2表示");
    SetTip(3013, "カメラ4表示");
    return true;
}
