// Moving the main window between its states: the set-up for a medium whose lists were just read
// (titles by device code, the first list, the sensor panels of the device), closing the loaded
// recordings, closing the medium, and the user's close command.

#include "app/main_window.h"

#include "app/control_layouts.h"
#include "app/reachability.h"
#include "app/program_config.h"
#include "app/seek_bar.h"
#include "app/skin_controls.h"
#include "app/spin_button.h"
#include "sources/source_types.h"

#include <QCheckBox>
#include <QTreeWidget>

namespace {

// Pairs a device code with the text set in brackets after the base window title.
struct ModelTitle {
    int32_t code;
    const char* model;
};

// Searched from the start by WindowTitleForDevice; the last code is written unsigned and cast, so
// it matches a negative device code.
const ModelTitle kModelTitles[] = {
    {5, "Model 03"},  {6, "Model 20"},  {7, "Model 24"},  {8, "Model 27"},  {13, "Model 08"}, {14, "Model 19"},
    {15, "Model 01"}, {16, "Model 02"}, {17, "Model 22"}, {18, "Model 25"}, {19, "Model 05"}, {20, "Model 09"},
    {21, "Model 12"}, {22, "Model 30"}, {23, "Model 04"}, {24, "Model 23"}, {25, "Model 26"}, {26, "Model 28"},
    {27, "Model 06"}, {28, "Model 10"}, {29, "Model 13"}, {30, "Model 15"}, {31, "Model 33"}, {32, "Model 31"},
    {33, "Model 32"}, {34, "Model 34"}, {35, "Model 39"}, {38, "Model 16"}, {43, "Model 44"}, {45, "Model 40"},
    {48, "Model 43"}, {49, "Model 41"}, {51, "Model 29"}, {52, "Model 35"}, {53, "Model 38"}, {54, "Model 07"},
    {55, "Model 11"}, {56, "Model 14"}, {58, "Model 17"}, {59, "Model 18"}, {60, "Model 45"}, {62, "Model 36"},
    {63, "Model 37"}, {64, "Model 42"}, {static_cast<int32_t>(0x80000006u), "Model 21"},
};

// Bits 12 and 13 of the device flags select the family; a value of 0 matches none of the three and
// takes the default branches.
constexpr uint32_t kFamilyMask = 0x3000;
constexpr uint32_t kFamilyWide = 0x2000;
constexpr uint32_t kFamilyTall = 0x3000;
constexpr uint32_t kFamilyStandard = 0x1000;

// Linear search of kModelTitles: the first equal code appends its text in brackets to the base
// title, and a code in no entry, such as the -1 that CloseSource stores, gets the base title
// alone.
QString WindowTitleForDevice(int32_t deviceCode)
{
    for (const ModelTitle& title : kModelTitles)
        if (title.code == deviceCode)
            return QStringLiteral("Lumetra Dido[") + QString::fromLatin1(title.model) + QStringLiteral("]");
    return QStringLiteral("Lumetra Dido");
}

} // namespace

void CTarnwick_MFCDlg::ApplyFamilyListLayout(uint32_t deviceFlags)
{
    // The layout is chosen from the device flags; the context tells it whether a medium is open
    // and points it at this object's projection modes, graph and window rects.
    ListLayoutContext ctx;
    ctx.mediumOpen = m_sourceOpen != 0;
    ctx.deviceFlags = deviceFlags;
    ctx.projModes = &m_projModes;
    ctx.graph = &m_graph;
    ctx.separateRects = m_separateRects;
    ApplyListLayout(this, ListLayoutForFamily(deviceFlags), ctx);
}

// Each renderer is destroyed only when its flag is set.
void CTarnwick_MFCDlg::TearDownRenderers(bool main, bool side)
{
    if (main)
        m_mainRenderer.Destroy();
    if (side)
        m_sideRenderer.Destroy();
}

// Resets the display to no recording: placeholder texts, both frame indices at 0, and a seek bar
// without marks, disabled, knob at 0; the bar step is skipped when control 1040 is not a
// CPSliderCtrl.
void CTarnwick_MFCDlg::ShowNothingLoaded()
{
    // Hidden texts too: a panel shown later must not show what belonged to the last recording.
    SetControlText(1030, QString::fromUtf8("----.--.-- [―] --:--:--"));
    SetControlText(2010, QStringLiteral("--"));
    for (int id : {2020, 2021, 2022, 2023, 2025, 2024, 2030, 2031, 2032})
        SetControlText(id, QStringLiteral("-.--"));
    SetControlText(2026, QStringLiteral("----"));
    SetControlText(2040, QString::fromUtf8(" --°--'--.--\" "));
    SetControlText(2041, QString::fromUtf8("---°--'--.--\" "));
    for (int id : {5030, 5031, 5032})
        SetControlText(id, QString());
    m_frameIndex = 0;
    m_syncFrameIndex = 0;
    if (auto* bar = ControlAs<CPSliderCtrl>(1040)) {
        bar->ClearMarks();
        bar->m_enabled = 0;
        bar->DrawKnob(0);
    }
    // The whole window: the picture, the graphs and the panels are composed again from a data set
    // that holds no recording.
    update();
}

// Sets a tab's checked and enabled state and repaints it; an id that is not a CImageTab is
// ignored.
void CTarnwick_MFCDlg::SetTab(int id, bool checked, bool enabled)
{
    if (auto* tab = ControlAs<CImageTab>(id)) {
        tab->SetChecked(checked ? 1 : 0);
        tab->setEnabled(enabled);
        tab->update();
    }
}

// Runs after a medium's lists were read. The family byte's high nibble replaces that of
// m_recordingFormat, while the low nibble, the list area, is set further down. Nothing counts as
// loaded afterwards (m_loaded 0). Returns true on every path.
bool CTarnwick_MFCDlg::SetupAfterOpen(uint8_t family)
{
    m_recordingFormat = static_cast<uint8_t>((m_recordingFormat & 0x0F) | (family & 0xF0));
    m_deviceCode = m_dataSet.GetDeviceCode();
    // The previous flags let ShowSensorPanels touch only the panels whose bits changed.
    const uint32_t oldFlags = m_deviceFlags;
    m_loaded = 0;
    m_deviceFlags = m_dataSet.GetDeviceFlags();
    // Bit 2 of the device flags sets bit 1 of m_mapFlags here, before the panels are shown.
    if (m_deviceFlags & 0x4)
        m_mapFlags |= 0x2;

    m_driveReader.m_hNotifyWnd.store(this);

    SetShown({3010, 3011, 3012, 3013}, false);
    SetEnabled({4016, 4010, 4012}, true);
    SetShown({1070, 1110}, true);
    SetShown({1111}, false);
    SetShown({1021, 1020, 1022, 1080, 1050, 4000}, true);
    SetShown({1023, 1071, 1090, 1100}, false);
    if (m_map.IsPageLoaded())
        m_map.ShowView(false);
    SetShown({1062}, true);
    m_sidePaneState &= static_cast<uint8_t>(~0x03);
    if (auto* marks = ControlAs<CImageCheckButton>(1024))
        marks->SetChecked(0);
    SetShown({1024}, false);
    SetEnabled({8001}, false);
    // Every history panel starts hidden.
    SetShown({6000, 6100, 6101, 6102, 6020, 6010, 6200, 6201, 6202, 6203, 6204, 6300, 6310, 6311, 6312, 6313, 6400,
              6410, 6411, 6412, 6420, 6500, 6501, 6510, 6511, 6512, 6110, 6111, 6112, 6120, 6121, 6122, 6123, 6124,
              6125, 6126, 6127, 6128, 6129, 6140, 6141, 6142, 6143, 6144, 6145},
             false);

    auto* list = ControlAs<QTreeWidget>(1080);
    list->clear();

    const uint16_t normals = m_dataSet.GetNormalListCount();
    const uint16_t events = m_dataSet.GetEventListCount();
    const uint16_t logs = m_dataSet.GetLogListCount();
    uint8_t area = AREA_NORMAL;
    // Area choice: normal lists first, then events, then logs. With no normal lists and some
    // events, the event tab is checked and the log tab enabled only if logs exist. With none of
    // the three every tab is disabled and the area stays AREA_NORMAL.
    if (normals != 0) {
        SetTab(1020, true, true);
        SetTab(1021, false, events != 0);
        SetTab(1022, false, logs != 0);
    }
    // The filter is applied whenever events exist, including when the normal area is chosen.
    if (events != 0)
        m_dataSet.ApplyEventFilter(family, m_eventFilter);
    SetListColumns(false);
    if (normals == 0 && events != 0) {
        area = AREA_EVENT;
        SetTab(1021, true, true);
        SetTab(1020, false, false);
        SetTab(1022, false, logs != 0);
    } else if (normals == 0 && logs != 0) {
        area = AREA_LOG;
        SetTab(1021, false, false);
        SetTab(1020, false, false);
        SetTab(1022, true, true);
    } else if (normals == 0) {
        SetTab(1021, false, false);
        SetTab(1020, false, false);
        SetTab(1022, false, false);
        // With no list at all, a block-stream family read from a raw card sets the drive reader's
        // kind to raw card too.
        if (family == SF_BLOCK_STREAM && m_dataSet.m_store.m_kind == SOURCE_RAW_CARD)
            m_driveReader.m_kind = SOURCE_RAW_CARD;
    }
    // The low nibble now holds the chosen area, the high nibble the family set above.
    m_recordingFormat = static_cast<uint8_t>((m_recordingFormat & 0xF0) | area);

    if (area == AREA_EVENT)
        FillEventList(list);
    else
        FillRecordingList(area);

    // Placeholders are reset after the list is filled; ShowNothingLoaded also repaints the whole
    // window.
    ShowNothingLoaded();
    list->setFocus();

    SetShown({1062}, true);
    SetShown({1064, 1063}, false);

    // The probe runs only while the internet has not been found reachable; once
    // m_internetReachable is 1, later openings skip it.
    if (m_internetReachable != 1) {
        CReachabilityProbe probe = DefaultReachabilityProbe();
        probe.m_host = ProgramConfig().m_probeHost;
        probe.m_port = ProgramConfig().m_probePort;
        m_internetReachable = CheckInternetConnection(probe) ? 1 : 0;
    }

    // m_sourceOpen is set only when the chosen area has lists; otherwise it keeps its previous
    // value.
    if (ListCount(area) != 0) {
        m_sourceOpen = 1;
        // The hint rows of an event list that the filter empties offer nothing to load or tick.
        const bool rows = list->topLevelItemCount() != 0 &&
                          (area != AREA_EVENT || list->topLevelItem(0)->data(0, Qt::UserRole).isValid());
        SetEnabled({1070, 1110}, rows);
    } else {
        // Nothing to load: not even what a medium opened before offered.
        SetEnabled({1070, 1110}, false);
    }

    // Layout for the new family first, then the panels from the old and new flags.
    ApplyFamilyListLayout(m_deviceFlags);
    ShowSensorPanels(oldFlags, m_deviceFlags);
    // Must follow ShowSensorPanels, which resets m_speedFromPulse to 0 on every call. Any of bits
    // 3–5 set with the preference at 1 turns it on.
    if ((m_deviceFlags & 0x38) != 0 && m_speedPulsePref == 1)
        m_speedFromPulse = 1;

    m_titleText = WindowTitleForDevice(m_deviceCode);
    setWindowTitle(m_titleText);
    update();
    return true;
}

bool CTarnwick_MFCDlg::ShowSensorPanels(uint32_t oldFlags, uint32_t newFlags)
{
    // An oldFlags of 0 treats every bit as changed, so the first medium sets every panel group.
    // Example: old 0x1001 and new 0x1005 give changed 0x4, so only control 2000 and the 2010,
    // 2040, 2041 group are set, and bit 1 of m_mapFlags goes on.
    const uint32_t changed = oldFlags == 0 ? 0xFFFFFFFFu : (oldFlags ^ newFlags);
    const uint32_t n = newFlags;
    if (oldFlags == 0 || (changed & 0x7) != 0)
        SetShown({2000}, (n & 0x7) != 0);
    // When bits 0, 1, 3 or 4 change, the group is rebuilt: all hidden, then one set chosen by n &
    // 0x3A while bit 0 is set. Example: 0x0A shows 2030–2032 and 2034; a kind matching no listed
    // value and not 0x28 in bits 3–5 shows 2020–2022.
    if ((changed & 0x1B) != 0) {
        SetShown({2020, 2021, 2022, 2023, 2024, 2025, 2026, 2030, 2031, 2032, 2034}, false);
        if ((n & 0x1) != 0) {
            const uint32_t kind = n & 0x3A;
            if (kind == 0x02 || kind == 0x10)
                SetShown({2023, 2025, 2024, 2026}, true);
            else if (kind == 0x08)
                SetShown({2030, 2031, 2032}, true);
            else if (kind == 0x0A || kind == 0x12 || kind == 0x1A)
                SetShown({2030, 2031, 2032, 2034}, true);
            else if ((n & 0x38) == 0x28)
                SetShown({2023, 2025, 2024}, true);
            else
                SetShown({2020, 2021, 2022}, true);
        }
        SetShown({5000, 5010, 5011, 5012, 5013, 5014, 5030, 5031, 5032, 5020, 5021, 5022}, (n & 0x1) != 0);
    }
    if ((changed & 0x2) != 0)
        SetShown({5015, 5016, 5017, 5018, 5019}, (n & 0x2) != 0);
    if ((changed & 0x4) != 0) {
        SetShown({2010, 2040, 2041}, (n & 0x4) != 0);
        if ((n & 0x4) != 0)
            m_mapFlags |= 0x2;
        else
            m_mapFlags &= static_cast<uint8_t>(~0x2);
    }
    if ((changed & 0x40) != 0)
        SetShown({1050, 4000}, (n & 0x40) != 0);
    // Bits 3 to 5 pick at most one group: 0x08, 0x10, 0x18 and 0x20 each show their own controls;
    // any other value leaves all hidden.
    if ((changed & 0x38) != 0) {
        SetShown({2001, 2002, 2003, 2004, 2033, 2035}, false);
        switch (n & 0x38) {
        case 0x08: SetShown({2002}, true); break;
        case 0x10: SetShown({2003, 2033}, true); break;
        case 0x18: SetShown({2001, 2035}, true); break;
        case 0x20: SetShown({2004}, true); break;
        default: break;
        }
    }
    // Both are set on every call whatever changed; knots only when bits 9–11 equal exactly 0xC00,
    // so 0xE00 does not count.
    m_speedFromPulse = 0;
    m_knots = (n & 0xE00) == 0xC00 ? 1 : 0;
    PlaceSensorTexts();
    return true;
}

void CTarnwick_MFCDlg::OnCloseFiles()
{
    // Does nothing unless a recording is loaded (m_loaded 1).
    if (m_loaded != 1)
        return;
    // The camera windows show the recording that closes: they close with it.
    CloseSeparateWindows();
    // Playback timer and audio stop after the windows close, and the speed label is emptied on
    // screen.
    m_playState = 0;
    KillPlayTimer();
    m_audio.StopAndClose();
    m_speedLabel.clear();
    SetControlText(1031, m_speedLabel);
    if (m_audioState == 2)
        m_audioState = 0;

    // Bit 1 of m_mapFlags is kept only while the data set's device flags still have bit 2.
    if ((m_dataSet.GetDeviceFlags() & 0x4) == 0)
        m_mapFlags &= static_cast<uint8_t>(~0x2);
    m_loaded = 0;

    const uint32_t family = m_deviceFlags & kFamilyMask;
    // History counts as shown when the low nibble of m_recordingFormat is AREA_LOG; it decides the
    // layout and which panels are reset below.
    const bool historyShown = (m_recordingFormat & 0x0F) == AREA_LOG;
    if ((family == kFamilyWide || family == kFamilyTall) && historyShown) {
        ApplyFamilyListLayout(m_deviceFlags);
    } else if (family == kFamilyStandard) {
        for (int id : {3000, 3001})
            if (auto* tab = ControlAs<CImageTab>(id)) {
                tab->SetChecked(0);
                tab->update();
            }
        SetShown({3000, 3001}, true);
    }
    for (int id : {3010, 3011, 3012, 3013, 3020, 3021, 3022, 3023, 3024, 3034})
        if (auto* tab = ControlAs<CImageTab>(id)) {
            tab->SetChecked(0);
            tab->update();
        }
    SetTip(3000, "1画面表示");

    // View settings return to the same starting values that CloseSource uses.
    m_viewMode = 1;
    m_showTriggerMarks = 0;
    m_mainCameraSel = 0;
    m_subInMainPane = 0;
    SetEnabled({4016, 4010, 4012}, true);
    // With bit 6 of m_dragTool set, any widget grabbing the mouse releases it and the bit is
    // cleared; bit 7 is then set and the projection modes cleared.
    if ((m_dragTool & 0x40) != 0) {
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        m_dragTool &= static_cast<uint8_t>(~0x40);
    }
    m_projModes = 0;
    m_dragTool |= 0x80;

    SetShown({3010, 3011, 3012, 3013, 3020, 3021, 3022, 3023, 3024, 3025, 3034}, false);
    SetShown({1070}, true);
    if (QWidget* load = Control(1070))
        load->setFocus();
    SetShown({1072}, false);

    // Recording data goes before ShowNothingLoaded, so its repaint draws from the emptied data
    // set.
    CloseRecordingData();
    ShowNothingLoaded();

    // The select button shows unless every row of the current area is ticked.
    ShowSelectButton(!AllTicked(m_recordingFormat & 0x0F));
    SetShown({1021, 1020, 1022, 1080}, true);
    SetShown({1023, 1071, 1090, 1100}, false);
    SetEnabled({8001}, false);
    if (m_map.IsPageLoaded())
        m_map.ShowView(false);
    SetShown({1062}, true);
    m_sidePaneState &= static_cast<uint8_t>(~0x03);
    SetShown({1050, 4000}, (m_deviceFlags & 0x40) != 0);
    // Device code 22 alone gets control 1072 enabled again.
    if (m_deviceCode == 22)
        SetEnabled({1072}, true);

    // Standard and unlisted families destroy both renderers, Wide and Tall only the main one.
    switch (family) {
    case kFamilyStandard:
        SetShown({2010, 2040, 2041}, false);
        TearDownRenderers(true, true);
        if (m_cameraLayout == 2) {
            SetEnabled({1189}, false);
            SetShown({1189}, false);
        }
        break;
    case kFamilyWide:
        if (!historyShown) {
            SetEnabled({1185}, false);
            SetShown({1185}, false);
        }
        TearDownRenderers(true, false);
        break;
    case kFamilyTall:
        TearDownRenderers(true, false);
        SetEnabled({3030, 3031, 3032, 3033, 8016}, false);
        if (!historyShown) {
            SetEnabled({1185}, false);
            SetShown({1185}, false);
        }
        break;
    default:
        if (m_cameraLayout == 2) {
            SetEnabled({1189}, false);
            SetShown({1189}, false);
        }
        TearDownRenderers(true, true);
        break;
    }

    // Outside history the marks button, view transform and picture controls are reset; in history
    // its result list, spinners, texts and check boxes return to zero and its panels hide.
    if (!historyShown) {
        if (auto* marks = ControlAs<CImageCheckButton>(1024))
            marks->SetChecked(0);
        SetShown({1024}, false);
        m_viewTransform.StoreAndReset();
        SetShown({1010}, true);
        SetShown({1011}, false);
    } else {
        if (auto* results = ControlAs<QTreeWidget>(6010))
            results->clear();
        for (int id : {6400, 6410, 6411, 6412})
            if (auto* spin = ControlAs<CSpinButton>(id))
                spin->SetPos(0);
        for (int id : {6510, 6511, 6512})
            SetControlText(id, QStringLiteral("0.00"));
        for (int id : {6300, 6310, 6311, 6312, 6313, 6320})
            if (auto* box = ControlAs<QCheckBox>(id))
                box->setChecked(false);
        SetControlText(6500, QStringLiteral("0"));
        SetEnabled({6020}, false);
        SetShown({6020}, false);
        SetShown({1010, 1040}, true);
        SetShown({6000, 6010, 6100, 6101, 6102, 6110, 6111, 6112, 6120, 6121, 6122, 6123, 6124, 6125, 6126, 6127,
                  6128, 6129, 6140, 6141, 6142, 6143, 6144, 6145, 6200, 6201, 6202, 6203, 6204, 6300, 6310, 6311,
                  6312, 6313, 6320, 6400, 6410, 6411, 6412, 6420, 6500, 6501, 6510, 6511, 6512},
                 false);
        SetEnabled({3010, 3011, 3012, 3013}, true);
    }
}

bool CTarnwick_MFCDlg::CloseSource()
{
    // OnCloseFiles runs only for a nonzero m_loaded and returns by itself unless that value is 1;
    // m_loaded is 0 afterwards either way.
    if (m_loaded != 0)
        OnCloseFiles();
    m_loaded = 0;
    // The data set, the rows and the marks go even when no list was shown (a medium without
    // recordings, a list job that failed after the previous medium was cleared): they may still
    // hold the medium's files open or show what belonged to the medium before.
    CloseSourceData();
    if (auto* list = ControlAs<QTreeWidget>(1080))
        list->clear();
    ShowNothingLoaded();
    m_sourceOpen = 0;
    m_knots = 0;
    // Tested before m_deviceFlags is cleared below: Wide and Tall families go back to the standard
    // list layout, other families keep theirs.
    const uint32_t family = m_deviceFlags & kFamilyMask;
    if (family == kFamilyWide || family == kFamilyTall) {
        ListLayoutContext ctx;
        ctx.projModes = &m_projModes;
        ctx.graph = &m_graph;
        ctx.separateRects = m_separateRects;
        ApplyListLayout(this, ControlLayout::ListStandard, ctx);
    }

    SetEnabled({1070, 1020, 1021, 1022, 1110}, false);
    SetShown({1111, 1071}, false);
    SetShown({1024}, false);
    SetEnabled({1024}, false);
    SetShown({1023}, false);
    SetShown({3000, 3001}, true);
    // Device identity and view state go back to the values of no medium; m_sortBits keeps only its
    // top two bits.
    m_deviceCode = -1;
    m_deviceFlags = 0;
    m_viewMode = 1;
    m_subCorner = 0;
    m_mainCameraSel = 0;
    m_subInMainPane = 0;
    SetShown({3010, 3011, 3012, 3013, 3020, 3021, 3022, 3023, 3024, 3025, 3034}, false);
    m_showTriggerMarks = 0;
    m_speedFromPulse = 0;
    m_sortBits &= 0xC0;

    SetShown({2050}, false);
    if ((m_dragTool & 0x40) != 0) {
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        m_dragTool &= static_cast<uint8_t>(~0x40);
    }
    SetShown({6020, 6300, 6310, 6311, 6312, 6313, 6320, 6400, 6410, 6411, 6412, 6420}, false);

    // The sensor panels return to the set shown with no device: the 5000 group shown, the rest
    // hidden.
    SetShown({5000, 5010, 5011, 5012, 5013, 5014, 5030, 5031, 5032, 5020, 5021, 5022}, true);
    SetShown({5015, 5016, 5017, 5018, 5019, 2020, 2021, 2022, 2023, 2024, 2025, 2026, 2030, 2031, 2032, 2034, 2001,
              2002, 2003, 2004, 2033, 2035, 2010, 2040, 2041},
             false);
    SetShown({6000, 6010, 6100, 6101, 6102, 6110, 6111, 6112, 6120, 6121, 6122, 6123, 6124, 6125, 6126, 6127, 6128,
              6129, 6140, 6141, 6142, 6143, 6144, 6145, 6200, 6201, 6202, 6203, 6204, 6500, 6501, 6510, 6511, 6512},
             false);
    SetShown({1050, 4000, 1010}, true);
    SetShown({1011}, false);

    if (m_map.IsPageLoaded())
        m_map.ShowView(false);
    SetShown({1062}, true);
    // Cleared whole, where the other close paths clear only its low two bits.
    m_sidePaneState = 0;
    SetShown({2000, 2002, 2003, 2001, 1072}, false);

    // Base title without brackets, the same as an unknown device code gets.
    m_titleText = QStringLiteral("Lumetra Dido");
    setWindowTitle(m_titleText);
    update();
    return true;
}

void CTarnwick_MFCDlg::OnCloseDataFolder()
{
    // Stops the timer and audio and blanks the speed label before ClearPreviousMedium and
    // CloseSource run; CloseSource then closes the files only if a recording is still loaded.
    KillPlayTimer();
    m_playState = 0;
    if (m_audioState == 2)
        m_audioState = 0;
    m_audio.Stop();
    m_speedLabel.clear();
    SetControlText(1031, m_speedLabel);

    // The same clearing as before another medium is opened, then back to no medium.
    ClearPreviousMedium();
    CloseSource();
}
