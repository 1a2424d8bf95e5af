// Playback: the seven play commands, the seek bar, the hand-shake with the sound's muted pre-roll,
// and the three tick procedures that run on the playback timer's own thread.
//
// Threads. Commands run on the UI thread; the ticks on the timer's thread, one at a time. Every
// command stops the timer first, and stopping it from the UI thread returns only once no tick
// runs any more, so a command never fetches beside a tick. A tick never waits for the UI thread:
// what it has to show (repaint, speed label, focus) it posts there. The state both sides touch
// (play state, frame index, the flags) is atomic; the pictures are read by painting under the data
// set's own lock.

#include "app/main_window.h"

#include "app/seek_bar.h"
#include "app/separate_window.h"

#include <QLabel>
#include <QMetaObject>

#include <chrono>
#include <thread>

namespace {

constexpr int kPauseButton = 4013;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool IsTileView(uint8_t mode)
{
    return mode == 2 || mode == 8;
}

bool IsPictureInPicture(uint8_t mode)
{
    return mode == 4 || (mode >= 9 && mode <= 12);
}

bool IsOneCameraView(uint8_t mode)
{
    return mode == 5 || mode == 13 || mode == 14;
}

} // namespace

void CTarnwick_MFCDlg::PublishSeparateWindows()
{
    const CAWViewDLG* first = m_separateWnd[0] != nullptr ? m_separateWnd[0] : m_separateWnd[1];
    CSeparateWindowsSeen seen;
    if (first != nullptr) {
        seen.open = 1;
        seen.savedMode = first->GetSavedViewMode();
    }
    m_separateSeen = seen;
}

// ---- Timer, label and repaints ------------------------------------------------------------------

bool CTarnwick_MFCDlg::SoundAvailable() const
{
    return m_dataSet.HasAudio() != 0 && m_audio.IsOpen();
}

void CTarnwick_MFCDlg::KillPlayTimer()
{
    // From the UI thread this returns only when no tick runs any more.
    m_playTimer.Kill();
    m_playTimerId = 0;
    m_dataSet.SetKeyReadAhead(0);
}

bool CTarnwick_MFCDlg::StartPlayTimer(uint8_t state, TickKind kind)
{
    m_playTimer.Kill();
    // The ticks that show only the key frames find the next one decoded ahead; the tile views
    // show other frames than the tick's, and stored JPEG pictures need no decoding.
    const uint8_t mode = m_viewMode;
    const bool keyTicks = kind != TickKind::AudioClock && m_dataSet.GetStorageMode() != STORAGE_JPEG &&
                          mode != 3 && mode != 6 && !IsTileView(mode);
    m_dataSet.SetKeyReadAhead(keyTicks ? KeyReadAheadDirection(state) : 0);
    const unsigned period = PlayPeriodMs(state, m_dataSet.GetTimeScale(), m_dataSet.GetFrameRate());
    uint32_t id = ++m_timerSerial;
    if (id == 0)
        id = ++m_timerSerial;
    // A tick whose reads of the medium fail ends the play (WatchedTick).
    std::function<void()> proc = [this, id, kind] { WatchedTick(id, kind); };
    // The id is in place before the first tick can compare it.
    m_playTimerId = id;
    if (!m_playTimer.Start(period, std::move(proc))) {
        m_playTimerId = 0;
        return false;
    }
    return true;
}

bool CTarnwick_MFCDlg::WaitWhileTimerBusy()
{
    for (int count = 0; m_tickBusy.load() == 1;) {
        SleepMs(1);
        if (++count > 30000)
            break;
    }
    return true;
}

void CTarnwick_MFCDlg::SetSpeedLabel(const char* text)
{
    m_speedLabel = QString::fromLatin1(text);
    if (auto* label = ControlAs<QLabel>(1031))
        label->setText(m_speedLabel);
}

void CTarnwick_MFCDlg::RequestRepaint()
{
    m_tickRepaints.fetch_add(1);
    // At 2 ms ticks the UI thread could not keep up with one event per tick: requests made while
    // one is waiting are merged into it.
    if (m_repaintQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_repaintQueued = false;
            ShowTickFrame();
        },
        Qt::QueuedConnection);
}

void CTarnwick_MFCDlg::ShowEndOfPlay()
{
    m_tickRepaints.fetch_add(1);
    // The frame at the end is shown first: the seek bar's message of a knob at either end moves
    // the focus to the list. The play has ended, so the pause button takes the focus after that.
    QMetaObject::invokeMethod(
        this,
        [this] {
            ShowTickFrame();
            QMetaObject::invokeMethod(
                this,
                [this] {
                    SetSpeedLabel("");
                    if (QWidget* pause = Control(kPauseButton))
                        pause->setFocus();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void CTarnwick_MFCDlg::DecimatedRepaint(uint32_t frame)
{
    const uint32_t d = RepaintDivisor(m_playState, m_dataSet.GetStorageMode(), m_dataSet.GetTimeScale(),
                                      m_dataSet.GetFrameRate(), m_recordingFormat);
    if (frame % d == 0)
        RequestRepaint();
}

void CTarnwick_MFCDlg::EndOfRecording(uint32_t timerId, bool stopSound)
{
    const uint32_t last = m_dataSet.GetFrameCount() == 0 ? 0 : m_dataSet.GetFrameCount() - 1;
    m_frameIndex = last;
    // Only the timer that runs this tick is stopped: a command may have started another meanwhile.
    uint32_t expected = timerId;
    if (m_playTimerId.compare_exchange_strong(expected, 0)) {
        m_playTimer.Kill();
        m_dataSet.SetKeyReadAhead(0);
    }
    if (stopSound) {
        m_audio.Stop();
        m_catchingUp = 0;
    } else {
        m_audio.SeekToFrame(last);
        m_syncFrameIndex = last;
    }
    // The stopped state is published last, when everything it stands for holds.
    m_playState = PS_STOPPED;
    ShowEndOfPlay();
}

void CTarnwick_MFCDlg::StartOfRecording(uint32_t timerId)
{
    uint32_t expected = timerId;
    if (m_playTimerId.compare_exchange_strong(expected, 0)) {
        m_playTimer.Kill();
        m_dataSet.SetKeyReadAhead(0);
    }
    m_frameIndex = 0;
    m_audio.Stop();
    m_audio.SeekToFrame(0);
    m_syncFrameIndex = 0;
    m_playState = PS_STOPPED;
    ShowEndOfPlay();
}

// ---- Picture fetches by layout ------------------------------------------------------------------

bool CTarnwick_MFCDlg::FetchForward(uint32_t& frame, bool stepCommand)
{
    const uint8_t mode = m_viewMode;
    const uint8_t rf = m_recordingFormat;
    const uint8_t sel = m_mainCameraSel != 0 ? 1 : 0;
    const uint8_t pane = m_subInMainPane;
    const bool flag = m_refetchPending.load() != 0;
    CPlaybackDataSet& data = m_dataSet;

    if (IsTileView(mode)) {
        if (flag) {
            data.ShowTiles(frame, m_tileOffset, rf);
            m_refetchPending = 0;
        } else {
            data.StepTiles(frame, m_tileOffset, rf, 1);
        }
        data.RotateTileSlots(true);
        return true;
    }
    if (mode == 6) {
        if (flag) {
            data.ShowCameraTiles(frame, m_tileOffset, rf, 1, sel);
            m_refetchPending = 0;
        } else {
            data.StepCameraTiles(frame, m_tileOffset, rf, 1, sel);
        }
        data.RotateTileSlots(true);
        return true;
    }
    if (mode == 16) {
        const CSeparateWindowsSeen separate = m_separateSeen.load();
        if (separate.open == 0)
            return true;
        // Windows opened from the single picture show the frame's stored picture: the step
        // command reads it by random access.
        if (stepCommand && separate.savedMode == VM_SINGLE)
            return data.ShowAllCameras(frame, rf, 0) == 1;
        if (flag && !stepCommand) {
            const bool ok = data.ShowAllCameras(frame, rf, 0) == 1;
            if (ok)
                m_refetchPending = 0;
            return ok;
        }
        return data.StepAllCameras(frame, rf, 0) == 1;
    }
    const bool oneCamera = mode == 3 || IsOneCameraView(mode);
    const bool pip = IsPictureInPicture(mode);
    // The step command always steps in these layouts and leaves the flag alone.
    if (stepCommand && (oneCamera || pip))
        return (oneCamera ? data.StepOneCamera(frame, rf, sel) : data.StepAllCameras(frame, rf, pane)) == 1;
    if (flag) {
        uint8_t r = 0;
        if (oneCamera)
            r = data.ShowOneCamera(frame, rf, sel);
        else
            r = data.ShowAllCameras(frame, rf, pip ? pane : 0);
        if (r == 1)
            m_refetchPending = 0;
        return r == 1;
    }
    if (oneCamera)
        return data.StepOneCamera(frame, rf, sel) == 1;
    return data.StepAllCameras(frame, rf, pip ? pane : 0) == 1;
}

bool CTarnwick_MFCDlg::FetchStepBack(uint32_t& frame)
{
    const uint8_t mode = m_viewMode;
    const uint8_t rf = m_recordingFormat;
    const uint8_t sel = m_mainCameraSel != 0 ? 1 : 0;
    CPlaybackDataSet& data = m_dataSet;
    if (IsTileView(mode)) {
        data.StepTiles(frame, m_tileOffset, rf, 0);
        data.RotateTileSlots(false);
        m_refetchPending = 1;
        return true;
    }
    if (mode == 6) {
        data.ShowCameraTiles(frame, m_tileOffset, rf, 0, sel);
        data.RotateTileSlots(false);
        m_refetchPending = 1;
        return true;
    }
    if (mode == 3 || IsOneCameraView(mode))
        return data.ShowOneCamera(frame, rf, sel) == 1;
    if (IsPictureInPicture(mode))
        return data.ShowAllCameras(frame, rf, m_subInMainPane) == 1;
    if (mode == 7) {
        m_refetchPending = 1;
        return data.ShowAllCameras(frame, rf, 0) == 1;
    }
    if (mode == 16)
        return !SeparateWindowSeen() || data.ShowAllCameras(frame, rf, 0) == 1;
    return data.ShowAllCameras(frame, rf, 0) == 1;
}

bool CTarnwick_MFCDlg::FetchReverse(uint32_t& frame)
{
    const uint8_t mode = m_viewMode;
    const uint8_t rf = m_recordingFormat;
    const uint8_t sel = m_mainCameraSel != 0 ? 1 : 0;
    CPlaybackDataSet& data = m_dataSet;
    if (IsTileView(mode)) {
        data.StepTiles(frame, m_tileOffset, rf, 0);
        data.RotateTileSlots(false);
        return true;
    }
    if (mode == 6) {
        data.StepCameraTiles(frame, m_tileOffset, rf, 0, sel);
        data.RotateTileSlots(false);
        return true;
    }
    if (mode == 3 || IsOneCameraView(mode))
        return data.ShowOneCamera(frame, rf, sel) == 1;
    if (IsPictureInPicture(mode))
        return data.ShowAllCameras(frame, rf, m_subInMainPane) == 1;
    if (mode == 16)
        return !SeparateWindowSeen() || data.ShowAllCameras(frame, rf, 0) == 1;
    return data.ShowAllCameras(frame, rf, 0) == 1;
}

void CTarnwick_MFCDlg::FetchSeek(uint32_t& frame)
{
    const uint8_t mode = m_viewMode;
    const uint8_t rf = m_recordingFormat;
    const uint8_t sel = m_mainCameraSel != 0 ? 1 : 0;
    CPlaybackDataSet& data = m_dataSet;
    if (IsTileView(mode)) {
        data.LoadTileFrames(frame, m_tileOffset, rf);
        data.ResetTileSlots(static_cast<uint8_t>(frame & 0xFF), m_tileOffset);
        data.FetchTelemetry(frame, rf);
    } else if (mode == 6) {
        data.LoadCameraTileFrames(frame, m_tileOffset, rf, sel);
        data.ResetTileSlots(static_cast<uint8_t>(frame & 0xFF), m_tileOffset);
        data.FetchTelemetry(frame, rf);
        if (SeparateWindowSeen())
            data.ShowAllCameras(frame, rf, 0);
    } else if (mode == 3) {
        data.ShowAllCameras(frame, rf, 0);
    } else if (IsPictureInPicture(mode)) {
        if (m_subCorner <= 3)
            SetEnabled({3010 + m_subCorner}, true);
        data.ShowAllCameras(frame, rf, m_subInMainPane);
    } else if (IsOneCameraView(mode)) {
        data.ShowOneCamera(frame, rf, sel);
    } else if (mode == 16) {
        if (SeparateWindowSeen())
            data.ShowAllCameras(frame, rf, 0);
    } else {
        data.ShowAllCameras(frame, rf, 0);
    }
}

bool CTarnwick_MFCDlg::FetchAudioClocked(uint32_t& frame, uint32_t next)
{
    const uint8_t mode = m_viewMode;
    const uint8_t rf = m_recordingFormat;
    const uint8_t sel = m_mainCameraSel != 0 ? 1 : 0;
    const uint8_t pane = m_subInMainPane;
    CPlaybackDataSet& data = m_dataSet;
    const bool flag = m_refetchPending.load() != 0;
    // Pictures more than three frames behind the sound are decoded in catch-up mode.
    const bool behind = m_syncFrameIndex.load() > next + 3;

    if (!flag && IsPictureInPicture(mode)) {
        m_catchingUp = behind ? 1 : 0;
        if (behind) {
            data.FetchFrameParallel(next, rf, pane != 0 ? 1 : 0);
            return true;
        }
        return data.StepAllCameras(frame, rf, pane) == 1;
    }
    if (!flag && IsOneCameraView(mode)) {
        m_catchingUp = behind ? 1 : 0;
        if (behind) {
            data.FetchFrameParallel(next, rf, sel);
            return true;
        }
        return data.StepOneCamera(frame, rf, sel) == 1;
    }
    if (!flag && mode == 16) {
        const CSeparateWindowsSeen separate = m_separateSeen.load();
        if (separate.open == 0)
            return true;
        // The single picture's window draws the picture the fetch stores, which a catch-up
        // decode leaves alone: it steps on every tick.
        if (separate.savedMode == VM_SINGLE)
            return data.StepAllCameras(frame, rf, 0) == 1;
        m_catchingUp = behind ? 1 : 0;
        if (behind) {
            data.FetchFrameParallel(next, rf, 0);
            return true;
        }
        return data.StepAllCameras(frame, rf, 0) == 1;
    }
    if (flag && (mode == 1 || mode == 7 || mode == 15 || mode > 16 || mode == 0)) {
        // The random-access fetch the flag asks for is left to the next command.
        m_refetchPending = 0;
        return true;
    }
    return FetchForward(frame, false);
}

// ---- Tick procedures (playback timer thread) ----------------------------------------------------

void CTarnwick_MFCDlg::ForwardStepProc(uint32_t timerId)
{
    m_tickBusy = 1;
    const uint32_t count = m_dataSet.GetFrameCount();
    if (count == 0) {
        m_tickBusy = 0;
        return;
    }
    const uint32_t last = count - 1;
    const uint32_t previous = m_frameIndex;
    uint32_t frame = previous + 1;
    if (frame >= last) {
        frame = last;
        m_audio.SeekToFrame(last);
    }
    m_frameIndex = frame;

    const uint8_t state = m_playState;
    if (m_dataSet.GetStorageMode() != STORAGE_JPEG && m_viewMode != 3 &&
        (state == PS_FORWARD_X4 || state == PS_FORWARD_X8 || state == PS_FORWARD_X16)) {
        // Fast play of coded video shows the frames that can be decoded alone and passes the
        // others with their telemetry only.
        const int32_t r = m_dataSet.FetchTelemetryFast(frame, m_recordingFormat, 0, nullptr);
        if (r == 0 && frame < last) {
            if (m_dataSet.GetTimeScale() != 1)
                RequestRepaint();
            m_tickBusy = 0;
            return;
        }
        // The last frame ends the play and stays on screen: it is decoded exactly even when it
        // cannot be decoded alone.
        if (r == -1 || (r == 0 && frame >= last))
            m_refetchPending = 1;
    }

    if (!FetchForward(frame, false)) {
        // The next tick tries the same frame again.
        m_frameIndex = previous;
        m_tickBusy = 0;
        return;
    }
    m_frameIndex = frame;
    m_tickBusy = 0;
    if (frame >= last) {
        EndOfRecording(timerId, false);
        return;
    }
    m_audio.SeekToFrame(frame);
    DecimatedRepaint(frame);
}

void CTarnwick_MFCDlg::ReverseStepProc(uint32_t timerId)
{
    m_tickBusy = 1;
    uint32_t frame = m_frameIndex;
    if (frame == 0)
        m_audio.SeekToFrame(0);
    else
        --frame;
    m_frameIndex = frame;

    bool skipPicture = false;
    if (m_dataSet.GetStorageMode() != STORAGE_JPEG && m_viewMode != 3) {
        const int32_t r = m_dataSet.FetchTelemetryFast(frame, m_recordingFormat, 0, nullptr);
        m_refetchPending = 1;
        if (r == 0 || (r > 0 && static_cast<uint32_t>(r) == m_dataSet.GetPictureBufferSize())) {
            if (r == 0) {
                if (m_dataSet.GetTimeScale() != 1)
                    RequestRepaint();
                m_catchingUp = 1;
            }
            m_tickBusy = 0;
            // Frame 0 still ends the reverse play, whatever its picture.
            if (frame == 0)
                StartOfRecording(timerId);
            return;
        }
        if (r == -1) {
            m_catchingUp = 1;
            skipPicture = true;
        }
    }
    if (!skipPicture) {
        if (!FetchReverse(frame)) {
            // The index stays back by one: that frame is skipped.
            m_tickBusy = 0;
            return;
        }
        m_frameIndex = frame;
        m_audio.SeekToFrame(frame);
    }
    m_tickBusy = 0;
    if (frame == 0)
        StartOfRecording(timerId);
    else
        DecimatedRepaint(frame);
}

void CTarnwick_MFCDlg::AudioClockStepProc(uint32_t timerId)
{
    m_tickBusy = 1;
    const uint32_t count = m_dataSet.GetFrameCount();
    if (count == 0) {
        m_tickBusy = 0;
        return;
    }
    const uint32_t last = count - 1;
    const uint32_t previous = m_frameIndex;
    uint32_t next = previous + 1;
    // Pictures follow the sound the device plays (not the sound merely fed to its buffer, which
    // runs a pre-roll ahead of it), so that picture and sound stay in step.
    if (m_audio.GetPlayingFrame() < next) {
        m_tickBusy = 0;
        return;
    }
    if (next >= last)
        next = last;
    uint32_t frame = next;
    m_frameIndex = frame;
    if (!FetchAudioClocked(frame, next)) {
        m_frameIndex = previous;
        m_audio.Stop();
        m_tickBusy = 0;
        return;
    }
    m_frameIndex = frame;
    if (frame >= last) {
        m_tickBusy = 0;
        EndOfRecording(timerId, true);
        return;
    }
    RequestRepaint();
    m_tickBusy = 0;
}

// ---- Commands (UI thread) -----------------------------------------------------------------------

void CTarnwick_MFCDlg::OnPlay()
{
    if (m_loaded != 1)
        return;
    const bool sound = SoundAvailable();
    if (sound) {
        switch (m_audioState) {
        case AS_OPENED:
            // The first press only starts the muted pre-roll; its UM_AUDIO_PRIMED starts the play.
            m_audio.Start();
            m_audioState = AS_STARTING;
            return;
        case AS_STARTING:
            return;
        case AS_SEEKED:
            m_audioState = AS_STARTING;
            return;
        default:
            break;
        }
    }
    KillPlayTimer();
    WaitWhileTimerBusy();
    const uint32_t count = m_dataSet.GetFrameCount();
    const uint32_t frame = m_frameIndex;
    if (count == 0 || frame >= count - 1) {
        m_playState = PS_STOPPED;
        SetSpeedLabel("");
        return;
    }
    const uint8_t state = m_playState;
    if (state == PS_FORWARD_X1) {
        m_playState = PS_FORWARD_HALF;
        StartPlayTimer(PS_FORWARD_HALF, TickKind::Forward);
        m_audio.Stop();
        SetSpeedLabel(SpeedLabel(PS_FORWARD_HALF));
        return;
    }
    if (state != PS_STOPPED && sound) {
        // Back to x1 from another speed: the sound starts again at this frame, and the primed
        // message runs this command once more. The label keeps its text meanwhile.
        m_audio.Stop();
        m_audio.SeekToFrame(frame);
        m_audio.Start();
        m_syncFrameIndex = frame;
        m_playState = PS_STOPPED;
        m_audioState = AS_STARTING;
        return;
    }
    m_playState = PS_FORWARD_X1;
    if (m_viewMode != 3 && sound) {
        StartPlayTimer(PS_FORWARD_X1, TickKind::AudioClock);
        if (m_audio.HasDevice())
            m_audio.PlayAudible();
    } else {
        StartPlayTimer(PS_FORWARD_X1, TickKind::Forward);
        m_audio.Stop();
    }
    SetSpeedLabel(SpeedLabel(PS_FORWARD_X1));
}

void CTarnwick_MFCDlg::OnAudioPrimed(uintptr_t, intptr_t)
{
    ++m_syncFrameIndex;
    switch (m_audioState) {
    case AS_OPENED:
    case AS_SEEKED:
        m_audioState = AS_IDLE;
        break;
    case AS_STARTING:
        m_audioState = AS_IDLE;
        if (m_playState == PS_STOPPED || m_playState == PS_FORWARD_X1)
            OnPlay();
        break;
    default:
        break;
    }
}

void CTarnwick_MFCDlg::OnFastForward()
{
    if (m_loaded != 1)
        return;
    KillPlayTimer();
    m_audio.Stop();
    WaitWhileTimerBusy();
    const uint32_t count = m_dataSet.GetFrameCount();
    const uint32_t frame = m_frameIndex;
    if (count == 0 || frame >= count - 1)
        return;
    m_syncFrameIndex = frame;
    const uint8_t next = NextFastForwardState(m_playState);
    m_playState = next;
    SetSpeedLabel(SpeedLabel(next));
    StartPlayTimer(next, TickKind::Forward);
}

void CTarnwick_MFCDlg::OnReversePlay()
{
    if (m_loaded != 1)
        return;
    KillPlayTimer();
    m_audio.Stop();
    WaitWhileTimerBusy();
    if (m_frameIndex == 0) {
        m_playState = PS_STOPPED;
        SetSpeedLabel("");
        return;
    }
    const uint8_t next = m_playState == PS_REVERSE_X1 ? PS_REVERSE_HALF : PS_REVERSE_X1;
    m_playState = next;
    SetSpeedLabel(SpeedLabel(next));
    StartPlayTimer(next, TickKind::Reverse);
}

void CTarnwick_MFCDlg::OnFastRewind()
{
    if (m_loaded != 1)
        return;
    KillPlayTimer();
    m_audio.Stop();
    WaitWhileTimerBusy();
    if (m_frameIndex == 0)
        return;
    const uint8_t next = NextFastRewindState(m_playState);
    m_playState = next;
    SetSpeedLabel(SpeedLabel(next));
    StartPlayTimer(next, TickKind::Reverse);
}

bool CTarnwick_MFCDlg::StopPlayback()
{
    SetSpeedLabel("");
    if (m_playState == PS_STOPPED)
        return true;
    KillPlayTimer();
    m_audio.Stop();
    const uint32_t frame = m_frameIndex;
    m_audio.SeekToFrame(frame);
    // The buffer keeps running muted, so that the next play is primed.
    m_audio.Start();
    m_syncFrameIndex = frame;
    m_playState = PS_STOPPED;
    WaitWhileTimerBusy();
    return true;
}

void CTarnwick_MFCDlg::OnStop()
{
    if (m_loaded != 1)
        return;
    if (m_playState == PS_STOPPED) {
        SetSpeedLabel("");
        return;
    }
    StopPlayback();

    // The shown frame may have been decoded for speed: decode it again exactly.
    const uint8_t mode = m_viewMode;
    const uint8_t rf = m_recordingFormat;
    const uint8_t sel = m_mainCameraSel != 0 ? 1 : 0;
    uint32_t frame = m_frameIndex;
    if (IsPictureInPicture(mode) || IsOneCameraView(mode)) {
        const bool realTime = m_dataSet.GetTimeScale() == 1 && m_dataSet.GetSubCameraTimeScale(0) == 1;
        if (m_catchingUp != 0 || !realTime) {
            WaitWhileTimerBusy();
            if (IsPictureInPicture(mode))
                m_dataSet.ShowAllCameras(frame, rf, m_subInMainPane);
            else
                m_dataSet.ShowOneCamera(frame, rf, sel);
            m_frameIndex = frame;
            m_catchingUp = 0;
        }
    } else if (mode == 6) {
        if (m_catchingUp != 0) {
            m_dataSet.LoadCameraTileFrames(frame, m_tileOffset, rf, sel);
            m_dataSet.ResetTileSlots(static_cast<uint8_t>(frame & 0xFF), m_tileOffset);
            m_dataSet.FetchTelemetry(frame, rf);
            m_catchingUp = 0;
        }
    }
    update();
}

void CTarnwick_MFCDlg::OnNextFrame()
{
    if (m_loaded != 1)
        return;
    if (m_playTimerId != 0) {
        KillPlayTimer();
        SleepMs(50);
    }
    m_audio.Stop();
    m_playState = PS_STOPPED;
    SetSpeedLabel("");
    WaitWhileTimerBusy();
    const CFrameFetchWatch watch(*this);
    const uint32_t count = m_dataSet.GetFrameCount();
    uint32_t frame = m_frameIndex + 1;
    if (count == 0 || frame > count - 1)
        return;
    m_frameIndex = frame;
    FetchForward(frame, true);
    m_frameIndex = frame;
    m_audio.SeekToFrame(frame);
    m_audio.Start();
    m_syncFrameIndex = frame;
    update();
}

void CTarnwick_MFCDlg::OnPrevFrame()
{
    if (m_loaded != 1)
        return;
    KillPlayTimer();
    m_audio.Stop();
    m_playState = PS_STOPPED;
    SetSpeedLabel("");
    WaitWhileTimerBusy();
    const CFrameFetchWatch watch(*this);
    if (m_frameIndex == 0)
        return;
    uint32_t frame = m_frameIndex - 1;
    m_frameIndex = frame;
    FetchStepBack(frame);
    m_frameIndex = frame;
    m_audio.SeekToFrame(frame);
    m_audio.Start();
    m_syncFrameIndex = frame;
    update();
}

void CTarnwick_MFCDlg::OnSeekBar(uintptr_t wParam, intptr_t lParam)
{
    if (m_loaded != 1)
        return;
    KillPlayTimer();
    m_playState = PS_STOPPED;
    SetSpeedLabel("");
    WaitWhileTimerBusy();
    m_audioState = AS_SEEKED;
    m_audio.Stop();
    SleepMs(300);
    // A press pauses; the recording stays paused while the knob is dragged.
    if (lParam == 1)
        return;
    const CFrameFetchWatch watch(*this);

    const auto* bar = ControlAs<CPSliderCtrl>(1040);
    uint32_t frame = CPSliderCtrl::FrameFromSeekValue(static_cast<intptr_t>(wParam),
                                                      bar != nullptr ? bar->m_scaledTotal : 0,
                                                      m_dataSet.GetFrameCount());
    m_frameIndex = frame;
    m_syncFrameIndex = frame;
    FetchSeek(frame);
    m_frameIndex = frame;
    m_graph.m_complete = m_dataSet.m_player.IsLoaderRunning() ? 0 : 1;
    m_audio.SeekToFrame(frame);
    m_audio.Start();
    m_dataSet.CheckGpsAvailable(m_recordingFormat);
    update();
}

void CTarnwick_MFCDlg::HaltPlaybackForClose()
{
    // The timer first: no tick may touch what the close frees.
    KillPlayTimer();
    m_playState = PS_STOPPED;
    m_audio.StopAndClose();
    m_audioState = AS_IDLE;
    m_catchingUp = 0;
    m_refetchPending = 0;
    SetSpeedLabel("");
}
