// The progress dialog runs real jobs against writer-made cards: result codes, cancel, removal,
// swallowed keys, and that it never hands the data set back while its worker still runs.

#include "app/progress_dialog.h"

#include "tests/read_stall.h"

#include "platform/messages.h"
#include "playback/graph_series.h"
#include "playback/playback_data_set.h"
#include "sources/source_reader.h"
#include "sources/source_types.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

namespace {

void PinTokyo()
{
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    av_log_set_level(AV_LOG_ERROR);
}

// Runs `action` on the user-interface thread as the first thing of the dialog's modal loop, ahead
// of anything the worker posts (the worker starts only when the run starts).
void AtModalStart(CComProgDLG& dlg, std::function<void()> action)
{
    QMetaObject::invokeMethod(&dlg, std::move(action), Qt::QueuedConnection);
}

mw::RecordingSpec BlockRecording(uint32_t frames, int minute)
{
    mw::RecordingSpec r;
    r.start = mw::DateTime{2024, 5, 6, 9, minute, 0, 0};
    r.cameras = 1;
    r.segments = 1;
    r.framesPerSegment = frames;
    r.frameRate = 15;
    r.resolution = 2;
    return r;
}

// A raw card image with two normal recordings and one history session.
struct BlockCard {
    mw::TempDir dir{"progress"};
    std::string path;
    CSourceReader reader;
    CPlaybackDataSet data;

    bool Write()
    {
        PinTokyo();
        mw::CardDescription d;
        d.cardBytes = 32ull << 20;
        d.header.channel = 1;
        d.header.areaTableCount = 1;
        d.header.modelIndex = 36;
        d.streamModelIndex = 36;
        d.header.settings.storageMode = 1;
        d.header.settings.sdCardId = "SD0123456789ABCDEF";
        d.header.settings.deviceId = "QV00000001";
        d.normalRecordings = {BlockRecording(30, 0), BlockRecording(45, 3)};
        mw::LogSessionSpec log;
        log.start = mw::DateTime{2024, 5, 6, 10, 0, 0, 0};
        log.records = 20;
        d.logSessions = {log};
        path = dir.Path("card.img").string();
        std::string error;
        mw::CardManifest manifest;
        if (!mw::WriteCard(path, d, &manifest, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return true;
    }

    CListJobSource Scan() const
    {
        CListJobSource scan;
        scan.m_family = SF_BLOCK_STREAM;
        scan.m_kind = SOURCE_RAW_CARD;
        scan.m_path = path;
        return scan;
    }

    // Lists the card through a dialog; the dialog's result.
    int List()
    {
        CComProgDLG dlg;
        dlg.PrepareListJob(&data, Scan(), &reader);
        return dlg.DoModal();
    }
};

mw::ChannelCardSpec ChannelPlan()
{
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec normal;
    normal.files = {mw::ChannelFileSpec{10, {}, true, true}};
    plan.recordings = {normal};
    mw::ChannelLogSpec log;
    log.samples = 6;
    plan.logs = {log};
    return plan;
}

} // namespace

TEST(ProgressDialog, BlockCardListDataAndLogJobsEndDone)
{
    BlockCard card;
    ASSERT_TRUE(card.Write());
    {
        CComProgDLG dlg;
        ASSERT_TRUE(dlg.PrepareListJob(&card.data, card.Scan(), &card.reader));
        EXPECT_EQ(dlg.m_title, QStringLiteral("リスト読み込み"));
        EXPECT_EQ(dlg.m_jobText, QStringLiteral("SDカード解析中・・・"));
        EXPECT_EQ(dlg.DoModal(), 1);
        EXPECT_EQ(dlg.JobResult(), 1);
        EXPECT_FALSE(dlg.IsWorkerRunning());
        EXPECT_EQ(dlg.m_progress->value(), 100);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("リスト読み込み"));
        EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("10100"))->text(), QStringLiteral("SDカード解析中・・・"));
        // The data set outlives the job and keeps no pointer to where its messages went.
        EXPECT_EQ(card.data.m_notifyWnd, nullptr);
        // One job per dialog.
        EXPECT_EQ(dlg.DoModal(), CComProgDLG::kResultNoJob);
    }
    EXPECT_EQ(card.data.GetNormalListCount(), 2);
    EXPECT_EQ(card.data.GetLogListCount(), 1);

    CComProgDLG data;
    ASSERT_TRUE(data.PrepareDataJob(&card.data, RF_BLOCK_NORMAL, 1));
    EXPECT_EQ(data.m_title, QStringLiteral("データ読み込み"));
    EXPECT_EQ(data.m_jobText, QStringLiteral("SDカード解析中・・・"));
    EXPECT_EQ(data.m_family, SF_BLOCK_STREAM);
    EXPECT_EQ(data.DoModal(), 1);

    // A history open that fails (no history entry ticked): open failures end with 2.
    card.data.CloseRecording();
    CComProgDLG logs;
    ASSERT_TRUE(logs.PrepareDataJob(&card.data, RF_BLOCK_LOG, 0));
    ASSERT_TRUE(logs.SetLogJob());
    EXPECT_EQ(logs.m_jobKind, PJ_LOG_READ);
    EXPECT_EQ(logs.DoModal(), 2);
    EXPECT_EQ(logs.JobResult(), 0);
}

TEST(ProgressDialog, ChannelFolderJobsAndStoppedListIsNotReportedAsDone)
{
    PinTokyo();
    mw::TempDir dir{"progress_ch"};
    mw::ChannelCardRecord record;
    std::string error;
    ASSERT_TRUE(mw::WriteChannelCard(dir.Root(), ChannelPlan(), &record, &error)) << error;

    CPlaybackDataSet data;
    CListJobSource scan;
    scan.m_family = SF_CHANNEL_FOLDER;
    scan.m_kind = SOURCE_CHANNEL_FOLDER;
    scan.m_path = dir.Root().string();
    scan.m_normalFiles = scan.m_eventFiles = scan.m_logFiles = 64;
    {
        CComProgDLG dlg;
        dlg.PrepareListJob(&data, scan, nullptr);
        EXPECT_EQ(dlg.m_jobText, QStringLiteral("バックアップファイル解析中・・・"));
        EXPECT_EQ(dlg.DoModal(), 1);
    }
    ASSERT_EQ(data.GetNormalListCount(), 1);
    {
        CComProgDLG dlg;
        dlg.PrepareDataJob(&data, RF_CHANNEL_NORMAL, 0);
        EXPECT_EQ(dlg.m_family, SF_CHANNEL_FOLDER);
        EXPECT_EQ(dlg.DoModal(), 1);
    }
    data.CloseRecording();
    ASSERT_EQ(data.GetLogListCount(), 1);
    data.SetLogItemFlag(0, 1);
    {
        CComProgDLG dlg;
        dlg.PrepareDataJob(&data, RF_CHANNEL_LOG, 0);
        dlg.SetLogJob();
        EXPECT_EQ(dlg.DoModal(), 1);
    }

    // A list read that the removal of the medium stopped must not pass for a finished one (the
    // opener would set the window up on partial lists): it ends with the job's own result.
    CPlaybackDataSet removed;
    CComProgDLG dlg;
    dlg.PrepareListJob(&removed, scan, nullptr);
    dlg.WorkerQueue().Post(UM_SOURCE_REMOVED);
    EXPECT_EQ(dlg.DoModal(), 4);
    EXPECT_EQ(dlg.JobResult(), 4);
}

TEST(ProgressDialog, BrokenBlockCardEndsWithTheJobsStepResult)
{
    PinTokyo();
    mw::TempDir dir{"progress_bad"};
    const std::string path = dir.Path("junk.img").string();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string junk(4096, '\x5a');
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
    }
    CSourceReader reader;
    CPlaybackDataSet data;
    CListJobSource scan;
    scan.m_family = SF_BLOCK_STREAM;
    scan.m_kind = SOURCE_RAW_CARD;
    scan.m_path = path;
    CComProgDLG dlg;
    dlg.PrepareListJob(&data, scan, &reader);
    EXPECT_EQ(dlg.DoModal(), 0);
    EXPECT_EQ(dlg.JobResult(), 0);
}

// A stop request already waiting when the worker starts: the job stops at its first look, and the
// dialog ends with the value its worker reports.
TEST(ProgressDialog, StopRequestsSeenByTheJob)
{
    BlockCard card;
    ASSERT_TRUE(card.Write());
    struct Case {
        uint8_t kind;
        unsigned request;
        int job;
        int dialog;
    } const cases[] = {
        {PJ_LIST_READ, UM_WORKER_ABORT, 2, 2},
        {PJ_LIST_READ, UM_SOURCE_REMOVED, 4, 4},
        // Open jobs report every failure as 2, removal included: the window learns of the removal
        // from its own watcher.
        {PJ_DATA_READ, UM_SOURCE_REMOVED, 4, 2},
        {PJ_DATA_READ, UM_WORKER_ABORT, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.request);
        if (c.kind == PJ_DATA_READ) {
            ASSERT_EQ(card.List(), 1);
        }
        CComProgDLG dlg;
        if (c.kind == PJ_LIST_READ)
            dlg.PrepareListJob(&card.data, card.Scan(), &card.reader);
        else
            dlg.PrepareDataJob(&card.data, RF_BLOCK_NORMAL, 0);
        dlg.WorkerQueue().Post(c.request);
        EXPECT_EQ(dlg.DoModal(), c.dialog);
        EXPECT_EQ(dlg.JobResult(), c.job);
        card.data.CloseRecording();
    }
}

// The user's cancel and the window's removal notice end the dialog with 2 and 4, forward the
// request to the job, and return only after the worker has returned.
TEST(ProgressDialog, CancelAndRemovalWaitForTheWorker)
{
    BlockCard card;
    ASSERT_TRUE(card.Write());
    struct Case {
        bool removal;
        int result;
        unsigned forwarded;
    } const cases[] = {{false, 2, UM_WORKER_ABORT}, {true, 4, UM_SOURCE_REMOVED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removal);
        CComProgDLG dlg;
        dlg.PrepareListJob(&card.data, card.Scan(), &card.reader);
        QPushButton* cancel = dlg.findChild<QPushButton*>(QStringLiteral("10010"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("キャンセル"));
        bool forwarded = false;
        AtModalStart(dlg, [&] {
            if (c.removal)
                SendMessageTo(&dlg, UM_SOURCE_REMOVED);
            else
                cancel->click();
            forwarded = dlg.WorkerQueue().Peek(c.forwarded);
            // A later request does not change the decided result.
            SendMessageTo(&dlg, c.removal ? UM_PROGRESS_DONE : UM_SOURCE_REMOVED);
            EXPECT_FALSE(cancel->isEnabled());
        });
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_TRUE(forwarded);
        EXPECT_NE(dlg.JobResult(), -1); // the worker had returned
        EXPECT_FALSE(dlg.IsWorkerRunning());
        card.data.CloseSource();
    }
}

// A read that never answers (a dying card reader): a cancel ends the dialog after the wait limit
// with its result, and the dialog hands over the worker, which the job's posts still reach. Once
// the read returns, the job sees the cancel and its return is told to whoever took it over.
TEST(ProgressDialog, CancelEndsAfterTheWaitLimitAndHandsOverTheBlockedWorker)
{
    BlockCard card;
    ASSERT_TRUE(card.Write());
    struct ShortWait {
        ShortWait() { CComProgDLG::SetWorkerWaitLimit(50); }
        ~ShortWait() { CComProgDLG::SetWorkerWaitLimit(0); }
    } shortWait;
    CReadStall stall(card.reader);
    stall.Arm();
    std::unique_ptr<CJobWorker> late;
    {
        CComProgDLG dlg;
        dlg.PrepareListJob(&card.data, card.Scan(), &card.reader);
        QPushButton* cancel = dlg.findChild<QPushButton*>(QStringLiteral("10010"));
        AtModalStart(dlg, [&] {
            ASSERT_TRUE(stall.WaitUntilBlocked());
            cancel->click();
        });
        EXPECT_EQ(dlg.DoModal(), 2);
        EXPECT_TRUE(dlg.IsWorkerRunning());
        EXPECT_EQ(dlg.JobResult(), -1);
        late = dlg.TakeLateWorker();
        ASSERT_NE(late, nullptr);
        EXPECT_EQ(dlg.TakeLateWorker(), nullptr);
    }
    // The dialog is gone; the job still works on the data set and posts to its worker.
    EXPECT_FALSE(late->HasReturned());
    EXPECT_EQ(card.data.m_notifyWnd, late.get());
    bool told = false;
    late->SetOnReturned([&] { told = true; });
    stall.Release();
    for (int i = 0; i < 120000 && !told; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    EXPECT_TRUE(told);
    EXPECT_TRUE(late->HasReturned());
    EXPECT_EQ(late->Result(), 2); // the cancel, seen at the job's next look
    EXPECT_EQ(card.data.m_notifyWnd, nullptr);
}

TEST(ProgressDialog, EnterEscAndCloseDoNotEndTheRun)
{
    BlockCard card;
    ASSERT_TRUE(card.Write());
    CComProgDLG dlg;
    dlg.PrepareListJob(&card.data, card.Scan(), &card.reader);
    QPushButton* cancel = dlg.findChild<QPushButton*>(QStringLiteral("10010"));
    AtModalStart(dlg, [&] {
        for (QObject* target : {static_cast<QObject*>(&dlg), static_cast<QObject*>(cancel)}) {
            for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QCoreApplication::sendEvent(target, &press);
            }
        }
        dlg.close();
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(cancel->isEnabled());
    });
    EXPECT_EQ(dlg.DoModal(), 1);
}

TEST(ProgressDialog, NoWorkerForUnknownKindOrFamilyEndsAtOnce)
{
    CPlaybackDataSet data;
    CComProgDLG unknownKind;
    unknownKind.m_dataSet = &data;
    unknownKind.m_family = SF_BLOCK_STREAM;
    unknownKind.m_jobKind = 7;
    EXPECT_EQ(unknownKind.DoModal(), CComProgDLG::kResultNoJob);

    CComProgDLG unknownFamily;
    EXPECT_TRUE(unknownFamily.PrepareDataJob(&data, 0x30, 0));
    EXPECT_EQ(unknownFamily.DoModal(), CComProgDLG::kResultNoJob);
    EXPECT_FALSE(unknownFamily.IsWorkerRunning());

    CComProgDLG noContext;
    noContext.m_jobKind = PJ_HISTORY_SEARCH;
    EXPECT_EQ(noContext.DoModal(), CComProgDLG::kResultNoJob);
    EXPECT_FALSE(noContext.PrepareDataJob(nullptr, RF_BLOCK_NORMAL, 0));
}

TEST(ProgressDialog, HistorySearchJob)
{
    CGraphSeries series;
    const uint32_t n = 2000;
    series.m_gpsSpeed.assign(n, 0);
    for (uint32_t i = 100; i < n; ++i)
        series.m_gpsSpeed[i] = 50;
    series.m_accelX.assign(n, 0);
    series.m_accelY.assign(n, 0);
    series.m_accelZ.assign(n, 0);
    series.m_sampleTimes.assign(n, 0);
    series.m_sampleCount = n;
    series.m_allocated = 1;
    series.m_searchSpeed = 1;
    series.m_speedThreshold = 40;

    for (unsigned request : {0u, UM_WORKER_ABORT}) {
        SCOPED_TRACE(request);
        CComProgDLG dlg;
        dlg.m_series = &series;
        dlg.m_jobKind = PJ_HISTORY_SEARCH;
        dlg.m_title = QStringLiteral("履歴検索");
        dlg.m_jobText = QStringLiteral("履歴検索中・・・");
        if (request != 0)
            dlg.WorkerQueue().Post(request);
        const int result = dlg.DoModal();
        if (request == 0) {
            EXPECT_EQ(result, 1);
            ASSERT_EQ(series.m_searchHits.size(), 1u);
            EXPECT_EQ(series.m_searchHits[0], 100u);
        } else {
            EXPECT_EQ(result, 2);
            EXPECT_TRUE(series.m_searchHits.empty());
        }
    }
    EXPECT_EQ(series.m_progressWnd, nullptr);
}

TEST(ProgressDialog, ProgressPositionFollowsTheJob)
{
    CComProgDLG dlg;
    PostMessageTo(&dlg, UM_PROGRESS_POS, 55);
    QCoreApplication::sendPostedEvents(&dlg);
    EXPECT_EQ(dlg.m_progress->value(), 55);
    SendMessageTo(&dlg, UM_PROGRESS_POS, 101); // out of range: ignored
    EXPECT_EQ(dlg.m_progress->value(), 55);
}
