#include "app/progress_dialog.h"

#include "app/control_fonts.h"

#include "platform/messages.h"
#include "playback/graph_series.h"
#include "playback/playback_data_set.h"
#include "sources/source_types.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <system_error>

namespace {

// Posted by the worker thread as its very last act, after the job's own final message, so that
// the thread may be joined without blocking.
QEvent::Type WorkerReturnedEvent()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

std::atomic<int> g_workerWaitMs{CComProgDLG::kWorkerWaitMs};

const char* const kCardText = "SDカード解析中・・・";
const char* const kBackupText = "バックアップファイル解析中・・・";

// Final message of the data and log workers: their failures all end the dialog with 2.
int PostOpenResult(CPlaybackDataSet* dataSet, uint8_t r)
{
    if (r == 1)
        PostMessageTo(dataSet->m_notifyWnd, UM_PROGRESS_DONE, 0, 0);
    else
        PostMessageTo(dataSet->m_notifyWnd, UM_PROGRESS_FAIL, 2, 0);
    return r;
}

// A list job that did not finish hands its own step result to the opener, which closes the
// source for anything but 1 (and tells cancel and removal apart by it).
int PostListResult(CPlaybackDataSet* dataSet, uint8_t r)
{
    if (r == 1)
        PostMessageTo(dataSet->m_notifyWnd, UM_PROGRESS_DONE, 0, 0);
    else
        PostMessageTo(dataSet->m_notifyWnd, UM_PROGRESS_FAIL, r, 0);
    return r;
}

} // namespace

int ListReadProcForBlock(CPlaybackDataSet* dataSet)
{
    if (dataSet == nullptr)
        return 0;
    return PostListResult(dataSet, dataSet->LoadBlockSourceLists());
}

int ListReadProcForFolder(CPlaybackDataSet* dataSet)
{
    if (dataSet == nullptr)
        return 0;
    // Reported like the block-stream lists: a failed, cancelled or removed channel-folder read
    // must not pass for a finished one, or the window would be set up on partial lists.
    return PostListResult(dataSet, dataSet->LoadChannelFolderLists());
}

int DataReadProcForBlock(CPlaybackDataSet* dataSet)
{
    if (dataSet == nullptr)
        return 0;
    return PostOpenResult(dataSet, dataSet->OpenBlockRecording());
}

int DataReadProcForFolder(CPlaybackDataSet* dataSet)
{
    if (dataSet == nullptr)
        return 0;
    return PostOpenResult(dataSet, dataSet->OpenChannelRecording());
}

int LogReadProcForBlock(CPlaybackDataSet* dataSet)
{
    if (dataSet == nullptr)
        return 0;
    return PostOpenResult(dataSet, dataSet->OpenBlockLogs());
}

int LogReadProcForFolder(CPlaybackDataSet* dataSet)
{
    if (dataSet == nullptr)
        return 0;
    return PostOpenResult(dataSet, dataSet->OpenChannelLogs());
}

CComProgDLG::CComProgDLG() : QDialog(nullptr)
{
    // A framed popup with a caption but no system menu or close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setFont(DialogFont()); // 12 points at 96 DPI, the proportional face of every dialog
    // 170 x 73 dialog units at two pixels per unit for this font.
    setFixedSize(340, 146);

    m_textStatic = new QLabel(this);
    m_textStatic->setObjectName(QStringLiteral("10100"));
    m_textStatic->setTextFormat(Qt::PlainText);
    m_textStatic->setGeometry(14, 12, 312, 22);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("10000"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setGeometry(14, 42, 312, 18);

    m_stepStatic = new QLabel(this);
    m_stepStatic->setObjectName(QStringLiteral("10101"));
    m_stepStatic->setTextFormat(Qt::PlainText);
    m_stepStatic->setGeometry(14, 66, 312, 22);

    m_cancelButton = new QPushButton(QStringLiteral("キャンセル"), this);
    m_cancelButton->setObjectName(QStringLiteral("10010"));
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setDefault(false);
    m_cancelButton->setGeometry(126, 104, 88, 28);
    m_cancelButton->installEventFilter(this);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { OnCancelJob(); });

    m_waitLimit = new QTimer(this);
    m_waitLimit->setSingleShot(true);
    connect(m_waitLimit, &QTimer::timeout, this, [this] { EndNow(); });
    // The queue exists before the run: a stop request may be waiting for the job when it starts.
    m_worker = std::make_unique<CJobWorker>();
}

CComProgDLG::~CComProgDLG()
{
    // A worker nobody took over is asked to stop and waited for: its context must not be trusted
    // to the caller again while it runs.
    if (IsWorkerRunning()) {
        m_worker->Queue().Post(UM_WORKER_ABORT, 0, 0);
        m_worker->Wait();
    }
}

void CComProgDLG::SetWorkerWaitLimit(int milliseconds)
{
    g_workerWaitMs.store(milliseconds > 0 ? milliseconds : kWorkerWaitMs);
}

int CComProgDLG::WorkerWaitLimit()
{
    return g_workerWaitMs.load();
}

std::unique_ptr<CJobWorker> CComProgDLG::TakeLateWorker()
{
    if (!m_ended || !IsWorkerRunning())
        return nullptr;
    m_worker->SetDialog(nullptr);
    std::unique_ptr<CJobWorker> late = std::move(m_worker);
    // The handlers of the ended dialog still reach a queue, which nobody reads.
    m_worker = std::make_unique<CJobWorker>();
    return late;
}

bool CComProgDLG::PrepareListJob(CPlaybackDataSet* dataSet, const CListJobSource& scan, CSourceReader* reader)
{
    if (dataSet == nullptr)
        return false;
    m_dataSet = dataSet;
    m_family = scan.m_family;
    m_jobKind = PJ_LIST_READ;
    m_title = QStringLiteral("リスト読み込み");
    m_jobText = QString::fromUtf8(scan.m_kind == SOURCE_RAW_CARD ? kCardText : kBackupText);
    if (m_family == SF_BLOCK_STREAM)
        dataSet->SetBlockScanSource(scan.m_path, scan.m_totalFiles, scan.m_kind, reader);
    else if (m_family == SF_CHANNEL_FOLDER)
        dataSet->SetChannelScanSource(scan.m_path, scan.m_normalFiles, scan.m_eventFiles, scan.m_logFiles, 0,
                                      scan.m_extraCameras);
    return true;
}

bool CComProgDLG::PrepareDataJob(CPlaybackDataSet* dataSet, uint8_t format, uint16_t index)
{
    if (dataSet == nullptr)
        return false;
    m_dataSet = dataSet;
    m_family = static_cast<uint8_t>(format & 0xF0);
    m_jobKind = PJ_DATA_READ;
    dataSet->SelectRecording(format, index);
    m_title = QStringLiteral("データ読み込み");
    const bool card = dataSet->m_store.m_kind == SOURCE_RAW_CARD || dataSet->m_folderStore.m_onCard != 0;
    m_jobText = QString::fromUtf8(card ? kCardText : kBackupText);
    return true;
}

bool CComProgDLG::SetLogJob()
{
    m_jobKind = PJ_LOG_READ;
    return true;
}

int CComProgDLG::DoModal()
{
    return exec();
}

int CComProgDLG::exec()
{
    if (m_ran)
        return kResultNoJob;
    m_ran = true;
    if (!OnInitDialog()) {
        // Nothing would ever end the modal run: report that no job ran.
        setResult(kResultNoJob);
        return kResultNoJob;
    }
    return QDialog::exec();
}

bool CComProgDLG::OnInitDialog()
{
    setWindowTitle(m_title);
    m_stepStatic->setEnabled(false);
    m_stepStatic->clear();
    m_textStatic->setText(m_jobText);
    m_progress->setRange(0, 100);

    WorkerProc proc = nullptr;
    if (m_jobKind == PJ_LIST_READ || m_jobKind == PJ_DATA_READ || m_jobKind == PJ_LOG_READ) {
        if (m_dataSet == nullptr)
            return false;
        const bool block = m_family == SF_BLOCK_STREAM;
        if (!block && m_family != SF_CHANNEL_FOLDER)
            return false;
        if (m_jobKind == PJ_LIST_READ)
            proc = block ? ListReadProcForBlock : ListReadProcForFolder;
        else if (m_jobKind == PJ_DATA_READ)
            proc = block ? DataReadProcForBlock : DataReadProcForFolder;
        else
            proc = block ? LogReadProcForBlock : LogReadProcForFolder;
        m_dataSet->m_notifyWnd = m_worker.get();
        m_worker->SetContext(m_dataSet, nullptr);
    } else if (m_jobKind == PJ_HISTORY_SEARCH) {
        if (m_series == nullptr)
            return false;
        m_series->m_progressWnd = m_worker.get();
        m_worker->SetContext(nullptr, m_series);
    } else {
        return false;
    }
    m_worker->SetDialog(this);
    CPlaybackDataSet* dataSet = m_dataSet;
    CGraphSeries* series = m_series;
    if (m_worker->Start([proc, dataSet, series] { return proc != nullptr ? proc(dataSet) : HistorySearchProc(series); }))
        return true;
    m_worker->Forget();
    return false;
}

void CComProgDLG::OnProgressPos(uintptr_t percent)
{
    if (percent <= 100)
        m_progress->setValue(static_cast<int>(percent));
}

void CComProgDLG::OnProgressDone()
{
    if (m_pendingResult < 0)
        m_progress->setValue(100);
    EndWith(1);
}

void CComProgDLG::OnProgressFail(uintptr_t result)
{
    if (m_pendingResult < 0)
        m_worker->Queue().Post(UM_WORKER_ABORT, 0, 0);
    EndWith(static_cast<int>(result));
}

void CComProgDLG::OnCancelJob()
{
    if (m_pendingResult >= 0)
        return;
    m_cancelledByUser = true;
    m_worker->Queue().Post(UM_WORKER_ABORT, 0, 0);
    EndWith(2);
}

void CComProgDLG::OnSourceRemoved()
{
    if (m_pendingResult >= 0)
        return;
    m_worker->Queue().Post(UM_SOURCE_REMOVED, 0, 0);
    EndWith(4);
}

void CComProgDLG::OnWorkerReturned()
{
    // A worker that returned without a final message for us (its context lost the window)
    // has nothing to report: end as a failed job instead of waiting for ever.
    if (m_pendingResult < 0)
        m_pendingResult = kResultNoJob;
    EndIfSettled();
}

void CComProgDLG::EndWith(int result)
{
    if (m_pendingResult < 0) {
        m_pendingResult = result;
        // The result is decided; what remains is waiting for the worker to return, for at most
        // the wait limit.
        m_cancelButton->setEnabled(false);
        if (!m_worker->HasReturned())
            m_waitLimit->start(g_workerWaitMs.load());
    }
    EndIfSettled();
}

void CComProgDLG::EndIfSettled()
{
    if (m_pendingResult >= 0 && m_worker->HasReturned())
        EndNow();
}

void CComProgDLG::EndNow()
{
    if (m_ended)
        return;
    m_ended = true;
    m_waitLimit->stop();
    QDialog::done(m_pendingResult);
}

bool CComProgDLG::PreTranslateMessage(const QKeyEvent* key) const
{
    if (key == nullptr)
        return false;
    const int k = key->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape;
}

bool CComProgDLG::event(QEvent* e)
{
    const unsigned type = static_cast<unsigned>(e->type());
    switch (type) {
    case UM_PROGRESS_POS:
        OnProgressPos(static_cast<CMessageEvent*>(e)->wParam());
        return true;
    case UM_PROGRESS_DONE:
        OnProgressDone();
        return true;
    case UM_PROGRESS_FAIL:
        OnProgressFail(static_cast<CMessageEvent*>(e)->wParam());
        return true;
    case UM_SOURCE_REMOVED:
        OnSourceRemoved();
        return true;
    default:
        break;
    }
    if (e->type() == QEvent::KeyPress && PreTranslateMessage(static_cast<QKeyEvent*>(e)))
        return true;
    return QDialog::event(e);
}

bool CComProgDLG::eventFilter(QObject* watched, QEvent* e)
{
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) &&
        PreTranslateMessage(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void CComProgDLG::keyPressEvent(QKeyEvent* e)
{
    if (PreTranslateMessage(e)) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CComProgDLG::closeEvent(QCloseEvent* e)
{
    e->ignore();
}

// ---- CJobWorker ----------------------------------------------------------------------------------

CJobWorker::~CJobWorker()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CJobWorker::Start(Body body)
{
    if (m_started)
        return false;
    try {
        m_thread = std::thread([this, body = std::move(body)] {
            // The job bodies poll this thread's queue for the dialog's stop requests.
            CThreadMessageQueue::Binding binding(&m_queue);
            m_result.store(body());
            QCoreApplication::postEvent(this, new QEvent(WorkerReturnedEvent()));
            std::lock_guard<std::mutex> lock(m_endMutex);
            m_bodyReturned = true;
            m_endChanged.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    m_started = true;
    return true;
}

void CJobWorker::SetContext(CPlaybackDataSet* dataSet, CGraphSeries* series)
{
    m_dataSet = dataSet;
    m_series = series;
}

bool CJobWorker::Wait(int limitMs)
{
    if (!m_started || m_returned)
        return true;
    if (limitMs >= 0) {
        std::unique_lock<std::mutex> lock(m_endMutex);
        if (!m_endChanged.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_bodyReturned; }))
            return false;
    }
    m_thread.join();
    // Its return event, still queued, finds the worker settled and tells nobody.
    m_returned = true;
    Forget();
    return true;
}

void CJobWorker::Forget()
{
    // The contexts outlive the job: leave them no pointer to it.
    if (m_dataSet != nullptr && m_dataSet->m_notifyWnd == this)
        m_dataSet->m_notifyWnd = nullptr;
    // A recording the job opened reported to the job: nobody gets its reports until a window
    // takes them.
    if (m_dataSet != nullptr && m_dataSet->m_player.m_hOwnerWnd == this)
        m_dataSet->SetPlayerWindow(nullptr);
    if (m_series != nullptr && m_series->m_progressWnd == this)
        m_series->m_progressWnd = nullptr;
}

bool CJobWorker::event(QEvent* e)
{
    if (e->type() == WorkerReturnedEvent()) {
        if (m_returned)
            return true;
        m_thread.join();
        m_returned = true;
        Forget();
        if (m_dialog != nullptr)
            m_dialog->OnWorkerReturned();
        else if (m_onReturned)
            m_onReturned();
        return true;
    }
    switch (static_cast<unsigned>(e->type())) {
    case UM_PROGRESS_POS:
    case UM_PROGRESS_DONE:
    case UM_PROGRESS_FAIL:
        // The job's own messages reach the dialog while it runs; later ones are dropped.
        if (m_dialog != nullptr && !m_dialog->m_ended)
            QCoreApplication::sendEvent(m_dialog, e);
        return true;
    default:
        return QObject::event(e);
    }
}
