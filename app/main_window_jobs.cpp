// The window's side of the progress jobs: running a job's dialog, a removal that arrives while
// the job reads, and a worker still blocked in a read after its dialog gave up waiting. Such a
// late worker keeps using the data set, the graph and the drive reader, so until it returns they
// are neither closed nor used: their closing waits for it, and the commands that need them are
// refused with a message.

#include "app/main_window.h"

#include "app/medium_watch.h"
#include "app/progress_dialog.h"
#include "app/prompts.h"
#include "app/seek_bar.h"
#include "app/skin_controls.h"
#include "sources/source_types.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>

namespace {

const char kErrorCaption[] = "エラー";
const char kJobStillEndingText[] = "中止した処理がまだ終わっていません。しばらくしてから、もう一度操作してください。";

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
    case 390:  // information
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
    update();
}

void CTarnwick_MFCDlg::WaitForLateJob()
{
    if (m_lateJob == nullptr)
        return;
    m_lateJob->Wait();
    FinishLateJob();
}

void CTarnwick_MFCDlg::CloseRecordingData()
{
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
    // they may run now; the volume knob needs no recording.
    auto* control = qobject_cast<QWidget*>(watched);
    while (control != nullptr && control->parentWidget() != nullptr && control->parentWidget() != this)
        control = control->parentWidget();
    if (control != nullptr && control != this &&
        (qobject_cast<QAbstractButton*>(control) != nullptr || control == Control(1050)))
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
