#pragma once
// The modal progress dialog that runs one long job (list read, recording open, history open,
// history search) on a worker thread while the user interface stays responsive.
//
// Talking across threads: the worker posts UM_PROGRESS_POS / UM_PROGRESS_DONE / UM_PROGRESS_FAIL
// to the dialog; the dialog asks the worker to stop through the worker's thread message queue
// (UM_WORKER_ABORT, UM_SOURCE_REMOVED), which the job bodies peek at in their long loops.
//
// Ending: a cancel, a removed medium or a failure decides the result at once, asks the worker to
// stop and greys the cancel button; the dialog ends as soon as the worker has returned, or after
// the wait limit (10 s) with the worker still running. A worker blocked in a read of a dying
// medium cannot be stopped, so it is handed over to the caller (TakeLateWorker), who keeps the
// job's context (the data set, the graph) and everything it reaches alive until that worker has
// returned. The worker posts only to its own CJobWorker, never to the dialog, so nothing it
// touches is freed when the dialog goes first.

#include "platform/thread_queue.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CGraphSeries;
class CPlaybackDataSet;
class CSourceReader;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class CComProgDLG;

// What the list job needs of the folder test of the open command (same member names as the
// folder test's result, so the caller copies them across).
struct CListJobSource {
    uint8_t m_family = 0;          // SF_BLOCK_STREAM or SF_CHANNEL_FOLDER
    uint8_t m_kind = 0;            // SourceKind; 1 a raw SD card
    std::string m_path;
    uint16_t m_totalFiles = 0;     // block-stream sources
    uint16_t m_normalFiles = 0;    // channel-folder sources
    uint16_t m_eventFiles = 0;
    uint16_t m_logFiles = 0;
    uint8_t m_extraCameras = 0;
};

// Worker procedures: each runs one job body on the calling (worker) thread, posts one final
// message to the progress window of its context and returns the body's step result.
int ListReadProcForBlock(CPlaybackDataSet* dataSet);
int ListReadProcForFolder(CPlaybackDataSet* dataSet);
int DataReadProcForBlock(CPlaybackDataSet* dataSet);
int DataReadProcForFolder(CPlaybackDataSet* dataSet);
int LogReadProcForBlock(CPlaybackDataSet* dataSet);
int LogReadProcForFolder(CPlaybackDataSet* dataSet);

// The worker thread of one job and the object its messages are posted to (the job context's
// progress window). It lives on the user-interface thread and forwards the job's messages to its
// dialog while the dialog runs; it outlives the dialog when the dialog ends before the worker
// has returned. Joins the thread when destroyed (blocking when the worker still runs).
class CJobWorker : public QObject {
public:
    using Body = std::function<int()>;

    CJobWorker() = default;
    ~CJobWorker() override;
    CJobWorker(const CJobWorker&) = delete;
    CJobWorker& operator=(const CJobWorker&) = delete;

    // Starts the thread with its message queue bound to it; false when it could not start.
    bool Start(Body body);
    bool HasStarted() const { return m_started; }
    // The thread has returned and been joined (user-interface thread).
    bool HasReturned() const { return m_returned; }
    // What the body returned; -1 while it has not returned or never ran.
    int Result() const { return m_result.load(); }
    CThreadMessageQueue& Queue() { return m_queue; }
    // Waits for the thread, at most `limitMs` when that is not negative; the return is then told
    // to nobody. False when the thread has still not returned.
    bool Wait(int limitMs = -1);
    // Leaves the contexts no pointer to this worker (after its return, or when it never started).
    void Forget();

    // Where the job's messages go while it runs; null drops them.
    void SetDialog(CComProgDLG* dialog) { m_dialog = dialog; }
    // Runs on the user-interface thread once the thread has returned (and been joined).
    void SetOnReturned(std::function<void()> onReturned) { m_onReturned = std::move(onReturned); }
    // The context pointers that lead the job's posts here; reset once the thread has returned.
    void SetContext(CPlaybackDataSet* dataSet, CGraphSeries* series);

protected:
    bool event(QEvent* e) override;

private:
    CThreadMessageQueue m_queue;
    std::thread m_thread;
    std::atomic<int> m_result{-1};
    // The thread's body has returned (a timed wait watches it).
    std::mutex m_endMutex;
    std::condition_variable m_endChanged;
    bool m_bodyReturned = false;
    bool m_started = false;
    bool m_returned = false;
    QPointer<CComProgDLG> m_dialog;
    std::function<void()> m_onReturned;
    CPlaybackDataSet* m_dataSet = nullptr;
    CGraphSeries* m_series = nullptr;
};

class CComProgDLG : public QDialog {
public:
    // Result of a run that could not start a job (unknown kind or family, no context).
    static constexpr int kResultNoJob = 0;
    // How long the dialog waits for the worker after a cancel, a removal or a failure.
    static constexpr int kWorkerWaitMs = 10000;
    // Tests shorten the wait; 0 or less restores kWorkerWaitMs.
    static void SetWorkerWaitLimit(int milliseconds);
    static int WorkerWaitLimit();

    CComProgDLG();
    ~CComProgDLG() override;
    CComProgDLG(const CComProgDLG&) = delete;
    CComProgDLG& operator=(const CComProgDLG&) = delete;

    // Sets up the list job of a newly opened medium and hands the source to the data set.
    // False only without a data set.
    bool PrepareListJob(CPlaybackDataSet* dataSet, const CListJobSource& scan, CSourceReader* reader);
    // Sets up the open job of entry `index` of list `format` (a RecordingFormat). False only
    // without a data set.
    bool PrepareDataJob(CPlaybackDataSet* dataSet, uint8_t format, uint16_t index);
    // Turns a prepared data job into the history (log) open job. True.
    bool SetLogJob();

    // Runs the dialog modally: 1 done, 2 cancelled, 4 medium removed, otherwise the failure value
    // of the job; kResultNoJob when no worker could be started. A dialog runs its job once; a
    // second run returns kResultNoJob at once.
    int DoModal();
    int exec() override;

    // What the worker procedure returned (the job's step result for kinds 1 to 3, the 0 of
    // HistorySearchProc for kind 13); -1 while it has not returned or never ran.
    int JobResult() const { return m_worker != nullptr ? m_worker->Result() : -1; }
    // True from the worker's start until it has been joined.
    bool IsWorkerRunning() const { return m_worker != nullptr && m_worker->HasStarted() && !m_worker->HasReturned(); }
    // The user's cancel decided the dialog's result (not a removal, nor the job's own end before
    // it).
    bool CancelledByUser() const { return m_cancelledByUser; }
    // The worker's thread message queue (what the cancel and removal handlers post to).
    CThreadMessageQueue& WorkerQueue() { return m_worker->Queue(); }
    // After the run: the worker that was still running when the wait limit ended the dialog, for
    // the caller to keep until it returns; null when the worker has returned (or never ran).
    // A late worker that nobody takes is waited for when the dialog is destroyed.
    std::unique_ptr<CJobWorker> TakeLateWorker();

    // ---- Handlers (the event dispatch calls them; public so the owner can forward to them) -------
    void OnProgressPos(uintptr_t percent);
    void OnProgressDone();
    void OnProgressFail(uintptr_t result);
    void OnCancelJob();
    void OnSourceRemoved();
    // True when the key press is swallowed (Enter and Esc never end the dialog).
    bool PreTranslateMessage(const QKeyEvent* key) const;

    // ---- Members: the caller fills them through the setters, or directly for the history search --

    QProgressBar* m_progress = nullptr;   // control 10000
    CPlaybackDataSet* m_dataSet = nullptr; // job context of kinds 1 to 3, not owned
    CGraphSeries* m_series = nullptr;      // search context of kind 13, not owned
    uint8_t m_family = 0;                  // SourceFamily
    uint8_t m_jobKind = 0;                 // ProgressJobKind
    QString m_title;
    QString m_jobText;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Esc and the window's close never end the dialog; only the handlers above do.
    void reject() override {}

private:
    friend class CJobWorker;
    using WorkerProc = int (*)(CPlaybackDataSet*);

    // Fills the controls and starts the worker; false when the kind or family has no worker.
    bool OnInitDialog();
    // The worker has returned (its CJobWorker tells the dialog).
    void OnWorkerReturned();
    // Decides the result once (the first decision wins) and ends when the worker has returned,
    // or when the wait limit has passed.
    void EndWith(int result);
    void EndIfSettled();
    void EndNow();

    QLabel* m_textStatic = nullptr;   // 10100
    QLabel* m_stepStatic = nullptr;   // 10101
    QPushButton* m_cancelButton = nullptr; // 10010
    QTimer* m_waitLimit = nullptr;
    std::unique_ptr<CJobWorker> m_worker;
    int m_pendingResult = -1;
    bool m_cancelledByUser = false;
    bool m_ended = false;
    bool m_ran = false;
};
