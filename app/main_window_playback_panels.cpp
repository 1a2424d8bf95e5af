// The panels around the picture that playback drives: the sound's volume and mute, the sensor and
// history graphs (scale, clicks, the loader's series reports), the history search with its result
// rows, the speed source and unit, and the map.

#include "app/main_window.h"

#include "app/program_config.h"
#include "app/prompts.h"
#include "app/progress_dialog.h"
#include "app/seek_bar.h"
#include "app/skin_controls.h"
#include "app/spin_button.h"
#include "players/recording_player.h"

#include <QCheckBox>
#include <QCursor>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

bool IsChecked(const CTarnwick_MFCDlg& window, int id)
{
    const auto* box = window.ControlAs<QCheckBox>(id);
    return box != nullptr && box->isChecked();
}

// The threshold fields of the history search, the up-down each belongs to, and its steps per
// unit: whole km/h (or knots) for the speed, hundredths for the accelerations, tenths for the
// angular rate.
struct ThresholdField {
    int edit, spin, unitsPerOne;
};
constexpr ThresholdField kThresholdFields[] = {
    {6500, 6400, 1}, {6510, 6410, 100}, {6511, 6411, 100}, {6512, 6412, 100}, {6501, 6420, 10},
};

// A threshold field moves its up-down as it is typed in (the search and the arrows then go on from
// the value shown); `showHeld` writes a value beyond the up-down's range back as the value it was
// held to.
void TakeThresholdText(CTarnwick_MFCDlg& window, const ThresholdField& f, bool showHeld)
{
    auto* edit = window.ControlAs<QLineEdit>(f.edit);
    auto* spin = window.ControlAs<CSpinButton>(f.spin);
    if (edit == nullptr || spin == nullptr)
        return;
    bool tooLarge = false;
    const int position = ThresholdPositionFromText(edit->text().toStdString(), f.unitsPerOne, spin->High(), &tooLarge);
    spin->SetPos(position);
    if (showHeld && tooLarge) {
        window.OnThresholdSpin(f.spin, position);
        edit->update();
    }
}

int SpinPos(const CTarnwick_MFCDlg& window, int id)
{
    const auto* spin = window.ControlAs<CSpinButton>(id);
    return spin != nullptr ? spin->GetPos() : 0;
}

// The x of a click on a graph control: the mouse event's, or the cursor's now.
int GraphClickX(const QWidget* graph, int eventX)
{
    if (eventX >= 0 || graph == nullptr)
        return eventX;
    return graph->mapFromGlobal(QCursor::pos()).x();
}

} // namespace

// ---- Sound: volume and mute ---------------------------------------------------------------------

void CTarnwick_MFCDlg::ApplyVolumeKnob()
{
    // The knob (8 to 58) stands for 2 x knob - 16 per cent; while muted the buffer stays silent.
    if (m_muted == 0)
        m_audio.SetVolume(2 * m_volume - 16);
}

void CTarnwick_MFCDlg::OnVolume(uintptr_t wParam, intptr_t)
{
    const auto x = static_cast<intptr_t>(wParam);
    m_volume = static_cast<int32_t>(std::clamp<intptr_t>(x, 8, 58));
    ApplyVolumeKnob();
}

void CTarnwick_MFCDlg::OnVolumeDown()
{
    m_volume = std::max(8, m_volume - 10);
    ApplyVolumeKnob();
    if (auto* slider = ControlAs<CVolumeSlider>(1050))
        slider->DrawKnob(m_volume - 8);
}

void CTarnwick_MFCDlg::OnVolumeUp()
{
    m_volume = std::min(58, m_volume + 10);
    ApplyVolumeKnob();
    if (auto* slider = ControlAs<CVolumeSlider>(1050))
        slider->DrawKnob(m_volume - 8);
}

void CTarnwick_MFCDlg::OnMuteToggle()
{
    auto* button = ControlAs<CImageCheckButton>(4000);
    if (button != nullptr) {
        button->Toggle();
        button->update();
    }
    if (m_muted != 0) {
        m_muted = 0;
        ApplyVolumeKnob();
    } else {
        m_muted = 1;
        m_audio.SetVolume(0);
    }
    update();
}

// ---- Graphs -------------------------------------------------------------------------------------

void CTarnwick_MFCDlg::ApplyGraphScale(uint8_t level)
{
    m_graph.SetScaleLevel(level);
    SetAxisLabels();
    // The graphs are pictures drawn for the frame shown: they are drawn again at the new scale
    // now, so a paused frame's curves agree with the new labels before the next frame.
    PaintVideoArea();
}

void CTarnwick_MFCDlg::OnGraphZoomIn()
{
    if (m_loaded == 1)
        ApplyGraphScale(static_cast<uint8_t>(std::max(1, m_graph.m_scaleLevel - 1)));
}

void CTarnwick_MFCDlg::OnGraphZoomOut()
{
    if (m_loaded == 1)
        ApplyGraphScale(static_cast<uint8_t>(std::min(4, m_graph.m_scaleLevel + 1)));
}

void CTarnwick_MFCDlg::OnGraphScaleLarge()
{
    if (m_loaded == 1)
        ApplyGraphScale(1);
}

void CTarnwick_MFCDlg::OnGraphScaleStandard()
{
    if (m_loaded == 1)
        ApplyGraphScale(2);
}

void CTarnwick_MFCDlg::OnGraphScaleSmall1()
{
    if (m_loaded == 1)
        ApplyGraphScale(3);
}

void CTarnwick_MFCDlg::OnGraphScaleSmall2()
{
    if (m_loaded == 1)
        ApplyGraphScale(4);
}

namespace {

// The data set's series as the graph takes them; the vectors hold the copies the spans show.
struct SeriesCopies {
    std::vector<int16_t> x, y, z, rate;
    std::vector<int64_t> times;
    SeriesSource Source() const { return SeriesSource{x, y, z, times, rate}; }
};

SeriesCopies CopySeries(const CPlaybackDataSet& data, uint8_t format, bool withRate)
{
    SeriesCopies c;
    c.x = data.GetAccelSeriesX(format);
    c.y = data.GetAccelSeriesY(format);
    c.z = data.GetAccelSeriesZ(format);
    c.times = data.GetSampleTimes(format);
    if (withRate)
        c.rate = data.GetAngularRateSeries(format);
    return c;
}

} // namespace

void CTarnwick_MFCDlg::OnSeriesMessage(const CSeriesMessageEvent& event)
{
    const uint8_t rf = m_recordingFormat;
    m_dataSet.BuildEventMarks(rf);
    const SeriesCopies copies = CopySeries(m_dataSet, rf, (m_deviceFlags & 2) != 0);
    // A report of a recording that is no longer loaded changes nothing (the graph checks the
    // generation and the bounds).
    m_graph.OnSeriesMessage(event, copies.Source(), m_deviceFlags);
    if (event.message() == UM_SERIES_DONE)
        m_dataSet.CheckGpsAvailable(rf);
    // The graph and its times are drawn by the window's paint: a paused frame shows the new
    // samples now, not at the next step.
    update();
}

void CTarnwick_MFCDlg::OnSeriesBlock(uintptr_t wParam, intptr_t lParam)
{
    OnSeriesMessage(CSeriesMessageEvent(UM_SERIES_BLOCK, wParam, lParam, m_graph.m_seriesGeneration));
}

void CTarnwick_MFCDlg::OnSeriesDone(uintptr_t wParam, intptr_t lParam)
{
    OnSeriesMessage(CSeriesMessageEvent(UM_SERIES_DONE, wParam, lParam, m_graph.m_seriesGeneration));
}

void CTarnwick_MFCDlg::HaltForSeek()
{
    KillPlayTimer();
    m_playState = PS_STOPPED;
    SetSpeedLabel("");
    WaitWhileTimerBusy();
}

void CTarnwick_MFCDlg::CheckHistoryPictureSize()
{
    if ((m_recordingFormat & 0xF0) != SF_BLOCK_STREAM)
        return;
    // True when the log's pictures keep the stored size: nothing to rebuild.
    if (m_dataSet.UpdateFrameSize(SF_BLOCK_STREAM))
        return;
    const int32_t w = m_dataSet.GetFrameWidth();
    const int32_t h = m_dataSet.GetFrameHeight();
    if (w <= 0 || h <= 0)
        return;
    m_mainRenderer.Destroy();
    m_mainRenderer.CreateDevice(Control(1011), w, h);
    m_mainRenderer.SetLensCircle(0.5f, 0.5f, static_cast<float>(h) / static_cast<float>(w), 1.0f);
    const uint32_t family = m_deviceFlags & 0x3000u;
    if (family == 0x2000u || family == 0x3000u) {
        const uint8_t mode = family == 0x2000u ? 7 : 9;
        if (family == 0x2000u)
            m_mainRenderer.PrepareWideFrame(w, h, 0, m_deviceCode);
        else
            m_mainRenderer.PrepareTallFrame(w, h, 0, m_deviceCode);
        m_mainRenderer.ResetCamera();
        m_mainRenderer.ResetPose(mode);
        m_mainRenderer.BuildMesh(mode);
        m_mainRenderer.ApplyCamera(mode);
    }
}

void CTarnwick_MFCDlg::OnSensorGraphClick()
{
    const int clickX = m_graphClickX;
    m_graphClickX = -1;
    if (m_loaded != 1 || (m_deviceFlags & 1) == 0)
        return;
    const int dx = GraphClickX(Control(5000), clickX);
    HaltForSeek();
    const CFrameFetchWatch watch(*this);
    m_audioState = AS_SEEKED;
    m_audio.Stop();
    m_syncFrameIndex = m_frameIndex.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    uint32_t target = 0;
    if (!m_graph.SensorGraphClickFrame(dx, m_frameIndex, &target))
        return;
    const uint32_t count = m_dataSet.GetFrameCount();
    if (count == 0)
        return;
    target = std::min(target, count - 1);
    m_frameIndex = target;
    m_syncFrameIndex = target;

    const uint8_t mode = m_viewMode;
    const uint8_t rf = m_recordingFormat;
    const uint8_t sel = m_mainCameraSel != 0 ? 1 : 0;
    uint32_t frame = target;
    if (mode == 2 || mode == 8) {
        m_dataSet.LoadTileFrames(frame, m_tileOffset, rf);
        m_dataSet.ResetTileSlots(static_cast<uint8_t>(frame & 0xFF), m_tileOffset);
        m_dataSet.FetchTelemetry(frame, rf);
    } else if (mode == 6) {
        m_dataSet.LoadCameraTileFrames(frame, m_tileOffset, rf, sel);
        m_dataSet.ResetTileSlots(static_cast<uint8_t>(frame & 0xFF), m_tileOffset);
        m_dataSet.FetchTelemetry(frame, rf);
    } else if (mode == 3) {
        m_dataSet.ShowOneCamera(frame, rf, sel);
        CheckHistoryPictureSize();
    } else if (mode == 4 || (mode >= 9 && mode <= 12)) {
        m_dataSet.ShowAllCameras(frame, rf, m_subInMainPane);
    } else if (mode == 5 || mode == 13 || mode == 14) {
        m_dataSet.ShowOneCamera(frame, rf, sel);
    } else if (mode == 16) {
        if (HasSeparateWindow())
            m_dataSet.ShowAllCameras(frame, rf, 0);
    } else {
        m_dataSet.ShowAllCameras(frame, rf, 0);
    }
    m_frameIndex = frame;
    m_audio.SeekToFrame(frame);
    m_audio.Start();
    m_dataSet.CheckGpsAvailable(rf);
    update();
}

void CTarnwick_MFCDlg::OnHistoryGraphClick()
{
    const int clickX = m_graphClickX;
    m_graphClickX = -1;
    if (m_loaded != 1)
        return;
    const int dx = GraphClickX(Control(6100), clickX);
    HaltForSeek();
    const CFrameFetchWatch watch(*this);
    uint32_t target = 0;
    // A log without item marks has no places to click on: the click only stops playback.
    if (!m_graph.HistoryGraphClickFrame(dx, &target))
        return;
    const uint32_t count = m_dataSet.GetFrameCount();
    if (count == 0)
        return;
    uint32_t frame = std::min(target, count - 1);
    m_frameIndex = frame;
    m_dataSet.ShowOneCamera(frame, m_recordingFormat, m_mainCameraSel != 0 ? 1 : 0);
    m_frameIndex = frame;
    CheckHistoryPictureSize();
    m_dataSet.CheckGpsAvailable(m_recordingFormat);
    update();
}

// ---- History search -----------------------------------------------------------------------------

void CTarnwick_MFCDlg::ConnectThresholdFields()
{
    for (const ThresholdField& f : kThresholdFields) {
        auto* edit = ControlAs<QLineEdit>(f.edit);
        connect(edit, &QLineEdit::textEdited, this, [this, f] { TakeThresholdText(*this, f, false); });
        connect(edit, &QLineEdit::editingFinished, this, [this, f] { TakeThresholdText(*this, f, true); });
    }
}

void CTarnwick_MFCDlg::OnHistorySearch()
{
    if (m_loaded != 1)
        return;
    // Every threshold is searched as its field shows it: the texts become the up-down positions,
    // a value beyond an up-down's range shown as the largest one (9.99 for an acceleration).
    for (const ThresholdField& f : kThresholdFields)
        TakeThresholdText(*this, f, true);

    // Playback stops; a pending start of the sound is dropped, the sound itself is left alone.
    KillPlayTimer();
    m_playState = PS_STOPPED;
    if (m_audioState == AS_STARTING)
        m_audioState = AS_IDLE;
    SetSpeedLabel("");
    WaitWhileTimerBusy();

    auto* results = ControlAs<QTreeWidget>(6010);
    if (results != nullptr)
        results->clear();
    if (!IsChecked(*this, 6300) && !IsChecked(*this, 6310) && !IsChecked(*this, 6320))
        return;
    m_searchHitTimes.clear();

    m_graph.m_searchAccelX = IsChecked(*this, 6311) ? 1 : 0;
    m_graph.m_searchAccelY = IsChecked(*this, 6312) ? 1 : 0;
    m_graph.m_searchAccelZ = IsChecked(*this, 6313) ? 1 : 0;
    m_graph.m_searchSpeed = IsChecked(*this, 6300) ? 1 : 0;
    m_graph.m_searchAccel = IsChecked(*this, 6310) ? 1 : 0;
    m_graph.m_speedThreshold = static_cast<uint16_t>(SpinPos(*this, 6400));
    m_graph.m_accelThresholdX = static_cast<int16_t>(SpinPos(*this, 6410) * 10);
    m_graph.m_accelThresholdY = static_cast<int16_t>(SpinPos(*this, 6411) * 10);
    m_graph.m_accelThresholdZ = static_cast<int16_t>(SpinPos(*this, 6412) * 10);
    m_graph.m_searchPulseSpeed = m_speedFromPulse;
    if ((m_deviceFlags & 2) != 0) {
        m_graph.m_searchAngular = IsChecked(*this, 6320) ? 1 : 0;
        m_graph.m_angularThreshold = AngularThresholdFromPosition(SpinPos(*this, 6420));
    } else {
        m_graph.m_searchAngular = 0;
    }

    int result = 0;
    {
        CComProgDLG dialog;
        dialog.m_jobKind = PJ_HISTORY_SEARCH;
        dialog.m_series = &m_graph;
        dialog.m_title = QString::fromUtf8("履歴検索");
        dialog.m_jobText = QString::fromUtf8("履歴検索中・・・");
        result = RunJob(dialog);
    }
    if (result == 2 || result == 4)
        return;
    // The limit's message box belongs to the UI thread: the search only noted it.
    if (m_graph.m_searchLimitReached != 0)
        ShowPrompt(this, QString::fromUtf8(kSearchLimitText), QString::fromUtf8(kSearchTitle), QMessageBox::Ok,
                   QMessageBox::Information);

    const uint8_t logFormat = static_cast<uint8_t>((m_recordingFormat & 0xF4) | 4);
    if (results != nullptr) {
        QList<QTreeWidgetItem*> rows;
        for (size_t k = 0; k < m_graph.m_searchHits.size(); ++k) {
            m_dataSet.ReadTimeAndPosition(m_graph.m_searchHits[k], logFormat);
            const int64_t time = m_dataSet.GetFrameTime();
            auto* row = new QTreeWidgetItem;
            row->setText(0, QString::number(k + 1));
            row->setText(1, QString::fromStdString(FormatSearchHitTime(time)));
            rows.push_back(row);
            m_searchHitTimes.push_back(time);
        }
        // The rows appear without a selection: selecting one is the user's seek.
        const QSignalBlocker quiet(results);
        results->addTopLevelItems(rows);
    }
    // The data set's current time and position belong to the shown frame again.
    m_dataSet.ReadTimeAndPosition(m_frameIndex, logFormat);
}

void CTarnwick_MFCDlg::OnSearchResultChanged()
{
    auto* results = ControlAs<QTreeWidget>(6010);
    if (results == nullptr || m_loaded != 1)
        return;
    const QList<QTreeWidgetItem*> selected = results->selectedItems();
    if (selected.isEmpty())
        return;
    bool ok = false;
    const int number = selected.front()->text(0).toInt(&ok);
    if (!ok || number < 1 || static_cast<size_t>(number) > m_graph.m_searchHits.size())
        return;
    KillPlayTimer();
    m_playState = PS_STOPPED;
    SetSpeedLabel("");
    WaitWhileTimerBusy();
    const CFrameFetchWatch watch(*this);
    m_audio.Stop();
    uint32_t frame = m_graph.m_searchHits[static_cast<size_t>(number - 1)];
    const uint32_t count = m_dataSet.GetFrameCount();
    if (count == 0)
        return;
    frame = std::min(frame, count - 1);
    m_frameIndex = frame;
    m_dataSet.ShowOneCamera(frame, m_recordingFormat, m_mainCameraSel != 0 ? 1 : 0);
    m_frameIndex = frame;
    CheckHistoryPictureSize();
    update();
}

// ---- Speed source, unit and map -----------------------------------------------------------------

void CTarnwick_MFCDlg::OnSpeedSourceGps()
{
    if (m_speedFromPulse == 0)
        return;
    m_speedFromPulse = 0;
    m_speedPulsePref = 0;
    SetShown({2010, 2040, 2041}, (m_deviceFlags & 0x4) != 0);
    SetShown({2050}, false);
    update();
}

void CTarnwick_MFCDlg::OnSpeedSourcePulse()
{
    if (m_speedFromPulse == 1)
        return;
    m_speedFromPulse = 1;
    m_speedPulsePref = 1;
    // The badge (static 2050) paints the pulse picture by itself.
    SetShown({2050, 2010}, true);
    update();
}

void CTarnwick_MFCDlg::OnToggleKnots()
{
    if (m_sourceOpen == 0)
        return;
    m_knots = m_knots == 0 ? 1 : 0;
    m_dataSet.SetKnots(m_knots);
    update();
}

void CTarnwick_MFCDlg::ConfigureMap()
{
    const CProgramConfig& config = ProgramConfig();
    m_map.SetTileSource(MapTileSource{config.m_mapTileUrl, config.m_mapTileKey, config.m_mapAttribution});
    // A web view module that does not load leaves the device picture in place; no map is offered.
    m_map.SetFailureHandler([this] {
        m_webView2Present = 0;
        SetShown({1061}, false);
        SetShown({1062}, true);
    });
}

void CTarnwick_MFCDlg::OnShowMap()
{
    m_mapFlags |= 0x01;
    if (m_internetReachable == 1) {
        if (m_loaded != 1 && m_sourceOpen == 1 && m_webView2Present == 1) {
            m_map.SetCenter(kDefaultMapLatitude, kDefaultMapLongitude);
            m_dataSet.ResetPositionFlags();
        }
        return;
    }
    const QMessageBox::StandardButton answer = ShowPrompt(
        this,
        QString::fromUtf8("地図表示にはインターネット接続が必要です。\nインターネット接続を確認します。\nよろしいですか？"),
        QStringLiteral("Lumetra Dido"), QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    m_internetReachable = 1;
    if (m_webView2Present == 0)
        return;
    // The view is made and its page loaded on the event loop; it stays hidden until a position
    // comes to show.
    ConfigureMap();
    SetShown({1061}, true);
    m_map.CreateOnHost(Control(1061), MAP_PAGE_ID);
    m_dataSet.ResetPositionFlags();
    SetShown({1062}, false);
    m_sidePaneState = static_cast<uint8_t>((m_sidePaneState & ~0x03u) | 0x01u);
}

void CTarnwick_MFCDlg::OnHideMap()
{
    m_mapFlags = static_cast<uint8_t>(m_mapFlags & ~0x01u);
}
