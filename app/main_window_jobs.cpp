// The window's side of the progress jobs: running a job's dialog, a removal that arrives while
// the job reads, and a worker still blocked in a read after its dialog gave up waiting. Such a
// late worker keeps using the data set, the graph and the drive reader, so until it returns they
// are neither closed nor used: their closing waits for it, and the commands that need them are
// refused with a message. Also what the user is told when reading a recording fails.

#include "app/main_window.h"

#include "app/medium_watch.h"
#include "app/progress_dialog.h"
#include "app/prompts.h"
#include "app/seek_bar.h"
#include "app/skin_controls.h"
#include "platform/read_failures.h"
#include "sources/source_types.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

namespace {

const char kErrorCaption[] = "エラー";
const char kJobStillEndingText[] = "中止した処理がまだ終わっていません。しばらくしてから、もう一度操作してください。";
const char kLoadFailedText[] = "記録データを読み込めませんでした。";
const char kPlayReadFailedText[] = "記録データを読み込めなくなったため、再生を停止しました。";

// Commands that need neither the medium nor a recording: they run while a late worker ends.
bool RunsWhileJobEnds(int id)
{
    switch (id) {
    case 306:  // quit
    case 1003:
    case 1002: // minimise
    case 360:  // volume and mute
    case 361:
    case 362:
    case 4000:
    case 7004: // the information menu and its items
    case 390:
    case 391:
    case 392:
    case 393:
    case 8009:
        return true;
    default:
        return false;
    }
}

} // namespace

int CTarnwick_MFCDlg::RunJob(CComProgDLG& dialog)
{
    // Owned by the window, so that a removal reaches it.
    dialog.setParent(this, dialog.windowFlags());
    m_jobRemovalTold = false;
    m_jobRunning = true;
    int result = dialog.DoModal();
    m_jobRunning = false;
    if (std::unique_ptr<CJobWorker> late = dialog.TakeLateWorker()) {
        m_lateJob = std::move(late);
        // Told from the worker's own event: finished once that event has been handled.
        m_lateJob->SetOnReturned(
            [this] { QMetaObject::invokeMethod(this, [this] { FinishLateJob(); }, Qt::QueuedConnection); });
    }
    // A removal during the job was left until now, so that nothing was closed under the worker.
    if (m_removalAfterJob) {
        const CRemovalActions actions = *m_removalAfterJob;
        m_removalAfterJob.reset();
        RunRemovalActions(actions);
        m_jobRemovalTold = actions.m_message != RM_NONE;
        result = 4;
    }
    return result;
}

void CTarnwick_MFCDlg::FinishLateJob()
{
    if (m_lateJob == nullptr || !m_lateJob->HasReturned())
        return;
    m_lateJob.reset();
    const uint8_t deferred = m_closeAfterJob;
    m_closeAfterJob = 0;
    if ((deferred & kCloseRecording) != 0)
        CloseRecordingData();
    if ((deferred & kCloseSource) != 0)
        CloseSourceData();
    if ((deferred & kCloseReader) != 0)
        m_driveReader.Close();
    update();
}

bool CTarnwick_MFCDlg::WaitForLateJob(int limitMs)
{
    if (m_lateJob == nullptr)
        return true;
    if (!m_lateJob->Wait(limitMs))
        return false;
    FinishLateJob();
    return true;
}

void CTarnwick_MFCDlg::CloseRecordingData()
{
    DropReadFailures();
    if (m_lateJob != nullptr) {
        m_closeAfterJob |= kCloseRecording;
        return;
    }
    m_dataSet.CloseRecording();
    m_dataSet.FreeCameraPictures();
    m_graph.FreeSamples();
}

void CTarnwick_MFCDlg::CloseSourceData()
{
    DropReadFailures();
    if (m_lateJob != nullptr) {
        m_closeAfterJob |= kCloseSource;
        return;
    }
    m_dataSet.CloseSource();
    m_graph.Reset();
    m_dataSet.ClearSourcePaths();
    m_driveReader.Close();
    m_driveReader.m_kind = SOURCE_NONE;
    m_driveReader.ClearEntries();
}

void CTarnwick_MFCDlg::CloseDriveReader()
{
    // The late worker reads through the reader's descriptors and hands its open path on: closing
    // them now would leave it reading a closed descriptor, or one already reused for another file.
    if (m_lateJob != nullptr) {
        m_closeAfterJob |= kCloseReader;
        return;
    }
    m_driveReader.Close();
}

bool CTarnwick_MFCDlg::RefusedWhileJobEnds(int commandId)
{
    if (m_lateJob == nullptr || RunsWhileJobEnds(commandId))
        return false;
    ShowPrompt(this, QString::fromUtf8(kJobStillEndingText), QString::fromUtf8(kErrorCaption));
    return true;
}

bool CTarnwick_MFCDlg::InputRefusedWhileJobEnds(QObject* watched, QEvent* event)
{
    if (m_lateJob == nullptr)
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::KeyPress &&
        type != QEvent::Wheel)
        return false;
    // The control the event is for: buttons run their commands, which say for themselves whether
    // they may run now; the volume knob needs no recording; the window's own surface only moves
    // the window (presses on the pictures reach their panes first).
    auto* control = qobject_cast<QWidget*>(watched);
    while (control != nullptr && control != this && control->parentWidget() != this)
        control = control->parentWidget();
    if (control == this || qobject_cast<QAbstractButton*>(control) != nullptr || control == Control(1050))
        return false;
    if (type == QEvent::KeyPress) {
        // A modifier alone is no command yet; with its key it comes as an accelerator or a key.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta: return false;
        default: break;
        }
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress)
        RefusedWhileJobEnds(0);
    return true;
}

void CTarnwick_MFCDlg::TellLoadFailure(int row)
{
    QString text = QString::fromUtf8(kLoadFailedText);
    if (auto* loaded = ControlAs<CDSListCtrl>(1090); loaded != nullptr && row >= 0 && row < loaded->count())
        text += QStringLiteral("\n") + loaded->item(row)->text();
    ShowPrompt(this, text, QString::fromUtf8(kErrorCaption));
}

void CTarnwick_MFCDlg::TellJobWithoutRecording(const CComProgDLG& job, int row)
{
    // However the job ended without its recording (failed, gave no final word, stopped by
    // something other than the user, or left running when its dialog gave up waiting), the user
    // learns that it was not loaded; only a cancel of the user's own and a removal whose message
    // was shown say it already.
    if (job.CancelledByUser() || m_jobRemovalTold)
        return;
    TellLoadFailure(row);
}

bool CTarnwick_MFCDlg::CloseIfReadsFailed(uint32_t failuresBefore, int row)
{
    // A recording whose medium was cut short or went away since it was listed opens (its place
    // is known from the list), but its frames cannot be read: nothing half-loaded stays.
    if (ReadFailuresOfThisThread() == failuresBefore)
        return false;
    OnCloseFiles();
    TellLoadFailure(row);
    return true;
}

void CTarnwick_MFCDlg::WatchedTick(uint32_t timerId, TickKind kind)
{
    const uint32_t shown = m_frameIndex;
    const uint32_t failures = ReadFailuresOfThisThread();
    const uint32_t recording = m_recordingSerial;
    switch (kind) {
    case TickKind::Forward: ForwardStepProc(timerId); break;
    case TickKind::Reverse: ReverseStepProc(timerId); break;
    case TickKind::AudioClock: AudioClockStepProc(timerId); break;
    }
    if (ReadFailuresOfThisThread() == failures)
        return;
    // The medium went away or was cut short: the frames ahead cannot be read, and playing on
    // would only pass them with the last picture frozen. Only the timer of this tick is stopped:
    // a command may have started another meanwhile, or the tick ended the play itself.
    uint32_t expected = timerId;
    if (!m_playTimerId.compare_exchange_strong(expected, 0))
        return;
    m_playTimer.Kill();
    m_dataSet.SetKeyReadAhead(0);
    m_audio.Stop();
    m_catchingUp = 0;
    m_frameIndex = shown;
    m_syncFrameIndex = shown;
    m_refetchPending = 1;
    m_playState = PS_STOPPED;
    QMetaObject::invokeMethod(
        this,
        [this, recording] {
            SetSpeedLabel("");
            if (QWidget* pause = Control(4013))
                pause->setFocus();
            update();
            TellReadFailure(recording);
        },
        Qt::QueuedConnection);
}

void CTarnwick_MFCDlg::DropReadFailures()
{
    m_heldReadLoss = 0;
    ++m_recordingSerial;
}

void CTarnwick_MFCDlg::TellReadFailure(uint32_t recording)
{
    // The recording is no longer the one loaded (a removal or a command closed or replaced it
    // before this was told), or its failure is told already.
    if (recording != m_recordingSerial || m_loaded != 1 || m_heldReadLoss != 0 || m_readLossShown)
        return;
    if (m_mediumWatch != nullptr)
        m_mediumWatch->Check();
    if (m_loaded != 1)
        return;
    if (++m_readLosses == 0)
        ++m_readLosses;
    const uint32_t held = m_heldReadLoss = m_readLosses;
    QTimer::singleShot(m_readLossHoldMs, this, [this, held] { ShowHeldReadFailure(held); });
}

void CTarnwick_MFCDlg::ShowHeldReadFailure(uint32_t held)
{
    if (m_heldReadLoss != held)
        return;
    m_heldReadLoss = 0;
    if (m_mediumWatch != nullptr)
        m_mediumWatch->Check();
    if (m_loaded != 1)
        return;
    m_readLossShown = true;
    ShowPrompt(this, QString::fromUtf8(kPlayReadFailedText), QString::fromUtf8(kErrorCaption));
    m_readLossShown = false;
}

CTarnwick_MFCDlg::CFrameFetchWatch::CFrameFetchWatch(CTarnwick_MFCDlg& window)
    : m_window(window),
      m_shown(window.m_frameIndex),
      m_failures(ReadFailuresOfThisThread()),
      m_recording(window.m_recordingSerial)
{
}

CTarnwick_MFCDlg::CFrameFetchWatch::~CFrameFetchWatch()
{
    if (ReadFailuresOfThisThread() == m_failures)
        return;
    // The frame that could not be read is not the one on screen: the count and the sound stay
    // with the frame shown, and the decoders, left anywhere by the failed fetch, start afresh.
    CTarnwick_MFCDlg& w = m_window;
    w.m_frameIndex = m_shown;
    w.m_syncFrameIndex = m_shown;
    w.m_refetchPending = 1;
    if (w.SoundAvailable()) {
        w.m_audio.Stop();
        w.m_audio.SeekToFrame(m_shown);
        w.m_audio.Start();
    }
    w.update();
    w.TellReadFailure(m_recording);
}
