#pragma once
// A writer-made card with a recording loaded into a running main window, for the tests of what
// the window does with a loaded recording (playback, graphs, search, panels).
//
// The card is opened by the window's own open path (as the command line does) and the recording
// loaded by its load command (first row ticked, the load button). The thread-sanitizer stress test
// lists and opens through the data set instead and gives the window the state a load leaves behind.

#include "app/main_window.h"
#include "app/seek_bar.h"
#include "app/transport_rules.h"
#include "players/recording_player.h"
#include "sources/source_types.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/picture.h"

#include <QImage>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <string>

namespace windowtest {

struct CardOptions {
    uint32_t segments = 2;
    uint32_t framesPerSegment = 30;
    uint16_t frameRate = 15;
    uint8_t cameras = 1;
    bool sound = true;
    bool h264 = true;
    // A size a resolution code names: the recording carries that code.
    int width = 320;
    int height = 240;
    // A log session of this many records (0: none), whose GPS speed runs 0, 10, 20, ... km/h up to
    // 60 and down again, so a speed search finds known records.
    uint32_t logRecords = 0;
    // Vehicle-speed pulses every frame carries (the card's divisor is 4: 100 pulses are 141 km/h).
    uint16_t speedPulses = 0;
};

// Speed of log record i in km/h: a saw of period 12 records (0, 10, ..., 60, 50, ..., 10).
inline uint32_t LogSpeedKmh(uint32_t i)
{
    const uint32_t k = i % 12;
    return (k <= 6 ? k : 12 - k) * 10;
}

inline mw::CardDescription MakeCard(const CardOptions& o)
{
    mw::CardDescription d;
    // The card's management area sits at its fixed sector, as on a card of 1 GiB and more (the
    // image is sparse).
    const uint64_t frames = uint64_t(o.segments) * o.framesPerSegment * o.cameras;
    d.cardBytes = std::max<uint64_t>(1ull << 30, frames * uint64_t(o.width) * o.height / 4 + (256ull << 20));
    d.header.channel = o.cameras;
    d.header.areaTableCount = 1;
    d.header.modelIndex = 36;
    d.streamModelIndex = 36;
    mw::EncodedPictureSource::Settings pictures;
    pictures.h264 = o.h264;
    pictures.width = o.width;
    pictures.height = o.height;
    pictures.fps = o.frameRate;
    pictures.gop = 15;
    pictures.distinctGops = o.h264 ? 4 : 60;
    d.pictures = std::make_shared<mw::EncodedPictureSource>(pictures);
    d.header.settings.storageMode = o.h264 ? 2 : 1;
    mw::RecordingSpec rec;
    rec.start = mw::DateTime{2024, 5, 6, 10, 0, 0};
    rec.frameRate = o.frameRate;
    rec.segments = o.segments;
    rec.framesPerSegment = o.framesPerSegment;
    rec.cameras = o.cameras;
    rec.sound.enabled = o.sound;
    rec.telemetry.speedPulses = o.speedPulses;
    d.normalRecordings.push_back(rec);
    if (o.logRecords > 0) {
        mw::LogSessionSpec log;
        log.start = mw::DateTime{2024, 5, 6, 11, 0, 0};
        log.records = o.logRecords;
        log.recordHook = [](uint32_t i, mw::LogRecord& r) { r.speedCmPerS = LogSpeedKmh(i) * 100000 / 3600 + 1; };
        d.logSessions.push_back(log);
    }
    return d;
}

// Lists the card in the window's data set and opens entry 0 of `format` (17 normal, 20 log), then
// sets up the window as a load would. False (with the reason in *error) when any step fails.
// `openCommand` false lists the card through the data set directly, without the open command's
// progress dialog (the thread-sanitizer stress test, which checks the playback threads only).
inline bool LoadIntoWindow(CTarnwick_MFCDlg& w, const std::string& cardPath, uint8_t format,
                           std::string* error = nullptr, bool openCommand = true)
{
    CPlaybackDataSet& data = w.m_dataSet;
    if (openCommand) {
        w.OpenMediumPath(QString::fromStdString(cardPath));
    } else {
        data.SetBlockScanSource(cardPath, 0, SOURCE_RAW_CARD, &w.m_driveReader);
        if (data.LoadBlockSourceLists() == 1) {
            w.m_sourceOpen = 1;
            w.m_deviceFlags = data.GetDeviceFlags();
        }
    }
    if (w.m_sourceOpen != 1) {
        if (error != nullptr)
            *error = "the card did not open";
        return false;
    }
    if (openCommand) {
        // The user's way: the list of the recording's kind, its first row ticked, the load button.
        if (format == RF_BLOCK_LOG)
            w.OnCommand(1022);
        auto* rows = w.ControlAs<QTreeWidget>(1080);
        if (rows == nullptr || rows->topLevelItemCount() == 0) {
            if (error != nullptr)
                *error = "no rows to load";
            return false;
        }
        rows->topLevelItem(0)->setCheckState(0, Qt::Checked);
        w.OnCommand(1070);
        if (w.m_loaded != 1) {
            if (error != nullptr)
                *error = "the load command did not load";
            return false;
        }
        w.m_deviceFlags |= 1u; // the acceleration graph
        return true;
    }
    data.SetPlayerWindow(&w);
    data.SelectRecording(format, 0);
    uint8_t opened = 0;
    if (format == RF_BLOCK_LOG) {
        data.SetLogItemFlag(0, 1);
        opened = data.OpenBlockLogs();
    } else {
        opened = data.OpenBlockRecording();
    }
    if (opened != 1) {
        if (error != nullptr)
            *error = "open job gave " + std::to_string(opened);
        return false;
    }
    w.m_sourceOpen = 1;
    w.m_loaded = 1;
    w.m_recordingFormat = format;
    w.m_deviceFlags |= 1u; // the acceleration graph
    w.m_deviceCode = data.GetDeviceCode();
    w.m_viewMode = format == RF_BLOCK_LOG ? 3 : 1;
    w.m_frameIndex = 0;
    w.m_syncFrameIndex = 0;
    w.m_playState = PS_STOPPED;
    const uint32_t count = data.GetFrameCount();

    // Graph series: a log's series are complete at once, a recording's come from its loader.
    CGraphSeries& g = w.m_graph;
    g.FreeSamples();
    g.AllocateSeries(count, data.GetFrameRate());
    g.SetLoadGeneration(data.m_player.GetLoadGeneration());
    if (format == RF_BLOCK_LOG) {
        const std::vector<CTime> times = data.GetSampleTimes(format);
        g.SetSeries(data.GetAccelSeriesX(format), data.GetAccelSeriesY(format), data.GetAccelSeriesZ(format), times);
        g.SetGpsSpeedSeries(data.GetLogGpsSpeeds(format), false);
        g.SetPulseSpeedSeries(data.GetLogPulseCounts(format), data.GetPulseDivisor(0x10), false);
        const uint32_t items = data.GetLogItemCount(format);
        for (uint32_t i = 0; i < items; ++i)
            g.AddItemMark(data.GetLogItemFrame(i, format), data.GetLogItemFlag(i, format));
    }
    g.UpdateScale();

    auto* bar = w.ControlAs<CPSliderCtrl>(1040);
    bar->SetRange(count);
    bar->m_enabled = 1;
    bar->DrawKnob(0);

    if (data.HasAudio() != 0) {
        w.m_audio.BindDataSet(&w, &data, format);
        const int rate = data.GetTimeScale() == 1 ? data.GetFrameRate() : 1;
        if (w.m_audio.Open(rate, data.GetAudioRate(), data.GetAudioChannels(), data.GetAudioBits())) {
            w.m_audio.SetVolume(w.m_muted != 0 ? 0 : 2 * w.m_volume - 16);
            w.m_audioState = AS_OPENED;
        }
    }
    uint32_t first = 0;
    if (format == RF_BLOCK_LOG)
        data.ShowOneCamera(first, format, 0);
    else
        data.ShowAllCameras(first, format, 0);
    w.update();
    return true;
}

// The frame number the writer painted into the shown picture (the band along its top), -1 when
// there is no picture or no band.
inline int ShownFrameMark(const CPlaybackDataSet& data)
{
    QImage picture = data.GetPictureBitmap();
    if (picture.isNull()) {
        const QByteArray jpeg = data.GetPictureJpeg();
        if (jpeg.isEmpty() || !picture.loadFromData(jpeg, "JPEG"))
            return -1;
    }
    picture = picture.convertToFormat(QImage::Format_RGB888);
    return mw::ReadFrameMark(picture.constBits(), static_cast<int>(picture.bytesPerLine()), picture.width(),
                             picture.height(), 3);
}

} // namespace windowtest
