#pragma once
// The modal progress dialog that runs one long job (list read, recording open, history open,
// history search) on a worker thread while the user interface stays responsive.
//
// Talking across threads: the worker posts UM_PROGRESS_POS / UM_PROGRESS_DONE / UM_PROGRESS_FAIL
// to the dialog; the dialog asks the worker to stop through the worker's thread message queue
// (UM_WORKER_ABORT, UM_SOURCE_REMOVED), which the job bodies peek at in their long loops.
//
// Ending: the dialog never returns from its modal run, and is never destroyed, while the worker
// still runs. A cancel, a removed medium or a failure decides the result at once, greys the
// cancel button, and the dialog ends as soon as the worker has returned. The caller closes the
// data set right after the run, so handing it back while the worker still used it would be a
// use-after-free.

#include "platform/thread_queue.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class CGraphSeries;
class CPlaybackDataSet;
class CSourceReader;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;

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

class CComProgDLG : public QDialog {
public:
    // Result of a run that could not start a job (unknown kind or family, no context).
    static constexpr int kResultNoJob = 0;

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
    int JobResult() const { return m_jobResult.load(); }
    // True from the worker's start until it has been joined.
    bool IsWorkerRunning() const { return m_worker.joinable(); }
    // The worker's thread message queue (what the cancel and removal handlers post to).
    CThreadMessageQueue& WorkerQueue() { return m_workerQueue; }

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
    using WorkerProc = int (*)(CPlaybackDataSet*);

    // Fills the controls and starts the worker; false when the kind or family has no worker.
    bool OnInitDialog();
    void WorkerMain(WorkerProc proc);
    // Decides the result once (the first decision wins) and ends when the worker has returned.
    void EndWith(int result);
    void EndIfSettled();

    QLabel* m_textStatic = nullptr;   // 10100
    QLabel* m_stepStatic = nullptr;   // 10101
    QPushButton* m_cancelButton = nullptr; // 10010
    CThreadMessageQueue m_workerQueue;
    std::thread m_worker;
    std::atomic<int> m_jobResult{-1};
    int m_pendingResult = -1;
    bool m_workerReturned = false;
    bool m_ran = false;
};
