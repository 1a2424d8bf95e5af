// The log player: writer-made log sessions (one and two records a second) scanned into one
// timeline and checked against the writer's records, the pictures the records name (stored JPEG
// bytes, H.264 decoded to JPEG or BGR24), the store's hand-over of the ticked logs, and damaged
// records.

#include "player_test_media.h"

#include "players/log_player.h"
#include "tools/mediawriter/picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

using namespace playertest;

namespace {

// The size the recordings' resolution code names; the player's stored and coded sizes and every
// BGR24 output are checked against it, even when Write is given pictures of another size.
constexpr int kWidth = 320; // resolution code 2
constexpr int kHeight = 240;

// Receives the scan's progress.
class ProgressReceiver : public QObject {
public:
    // The wParam of each UM_PROGRESS_POS event delivered to this object, in arrival order; the
    // scan test requires them to be non-decreasing and to end at 99 or 100.
    std::vector<uintptr_t> positions;
    ProgressReceiver() { App(); }
    // The progress events arrive as posted events, so nothing reaches event() until this delivers
    // them synchronously; without an event loop, positions stays empty unless Drain is called
    // first.
    void Drain() { QCoreApplication::sendPostedEvents(this); }

protected:
    // Takes only the progress message and marks it handled; every other event goes to QObject's
    // default handling.
    bool event(QEvent* e) override
    {
        // e->type() is a QEvent::Type enum, so it is cast before comparing it with the message
        // constant.
        if (static_cast<unsigned>(e->type()) == UM_PROGRESS_POS) {
            positions.push_back(static_cast<CMessageEvent*>(e)->wParam());
            return true;
        }
        return QObject::event(e);
    }
};

// Builds a session of seconds * rps records, e.g. Session(2, 9, …) gives 18 records, the 18 frames
// the hand-over test expects. The minute lets a second session start later (10) so that Write can
// pair it with its own recording. The single trigger is expected by the scan test on each
// session's frame 1.
mw::LogSessionSpec Session(uint8_t rps, uint32_t seconds, mw::LogLayout layout, int minute = 0)
{
    mw::LogSessionSpec s;
    s.start = mw::DateTime{2024, 5, 6, 9, minute, 0, 0};
    s.recordsPerSecond = rps;
    s.records = seconds * rps;
    s.layout = layout;
    s.telemetry.accelX = -120;
    s.telemetry.accelY = 340;
    s.telemetry.accelZ = 980;
    s.telemetry.speedCmPerS = 1234;
    s.telemetry.speedPulses = 77;
    s.telemetry.angularRate = 55;
    s.triggers = {{1, 0x000101}};
    return s;
}

// A card with normal recordings and log sessions of the same moments; every log record is made
// to name the picture the main camera stored at its time (the writer leaves the references out).
struct LogCard {
    // Written, patched, then opened; its manifest says where every log record and frame lies.
    OpenedCard card;
    // One recording per session, in session order, so a record's session index is also its
    // recording's index.
    std::vector<mw::RecordingSpec> recordings;

    // The pictures are width x height, the recordings' resolution code names 320 x 240.
    bool Write(bool h264, uint8_t cameras, const std::vector<mw::LogSessionSpec>& sessions, int width = kWidth,
               int height = kHeight)
    {
        mw::CardDescription d = CardWith(h264, true, {}, {}, width, height);
        for (const mw::LogSessionSpec& s : sessions) {
            // Each session gets a recording that starts at the session's minute, so the
            // recording's frames cover the same moments as its records.
            mw::RecordingSpec r = Recording(cameras, 3, 45, s.start.minute);
            recordings.push_back(r);
        }
        d.normalRecordings = recordings;
        d.logSessions = sessions;
        // The write must come first: the record sectors are known only from the manifest it
        // produces. NamePicture then patches those sectors, and Open runs last so the opened card
        // reads the patched records.
        if (!card.Write(d))
            return false;
        for (const mw::CardLogRecord& rec : card.manifest.log.records)
            if (!NamePicture(rec))
                return false;
        return card.Open();
    }

    // The camera-0 frame a record names: the frame of its moment in the recording of its session.
    const mw::CardFrame* FrameOf(const mw::CardLogRecord& rec) const
    {
        // The record's session gives the log rate that turns its index into a frame number.
        const mw::CardLogSession& s = card.manifest.log.sessions[rec.session];
        // The integer division rounds down, e.g. index 3 at two records a second gives 3 * 15 / 2
        // = 22.
        const uint32_t frame = rec.indexInSession * 15 / s.recordsPerSecond;
        const auto frames = FramesOf(card.manifest.normal, rec.session, 0);
        // A record past the end of its recording's camera-0 frames names no frame.
        return frame < frames.size() ? frames[frame] : nullptr;
    }

    // Writes into the record's half-sector the frame's block number (bytes 6 to 9) and its header
    // sector (10 to 13), both little-endian, then six date-time bytes from the frame header, and
    // writes the whole sector back. A record with no frame stays as written and still counts as
    // success.
    bool NamePicture(const mw::CardLogRecord& rec)
    {
        const mw::CardFrame* f = FrameOf(rec);
        if (f == nullptr)
            return true;
        uint8_t header[512];
        uint8_t sector[512];
        if (!card.Read(f->frameHeaderSector, header) || !card.Read(rec.sector, sector))
            return false;
        // Each 512-byte sector holds two 256-byte records; half picks which one.
        uint8_t* half = sector + rec.half * 256;
        for (int k = 0; k < 4; ++k) {
            // Byte k takes bits 8k to 8k+7, e.g. block 0x01020304 is stored as 04 03 02 01.
            half[6 + k] = static_cast<uint8_t>(f->blockNumber >> (8 * k));
            half[10 + k] = static_cast<uint8_t>(f->frameHeaderSector >> (8 * k));
        }
        std::memcpy(half + 14, header + 10, 6); // the frame's date-time, as its header holds it
        return card.Patch(rec.sector, sector);
    }

    // The store's log list entry of every session, as the list building makes it.
    bool ListLogs()
    {
        CRecordStore& store = card.store;
        for (const mw::ExpectedLogEntry& e : card.manifest.log.expected) {
            const mw::CardLogRecord* first = card.manifest.log.RecordByNumber(e.firstRecordNumber);
            const mw::CardLogRecord* last = card.manifest.log.RecordByNumber(e.lastRecordNumber);
            if (first == nullptr || last == nullptr)
                return false;
            CLogRec records[2];
            // Only the first and last records of a log are parsed; SetRecords takes the pair.
            for (int k = 0; k < 2; ++k) {
                const mw::CardLogRecord* r = k == 0 ? first : last;
                uint8_t sector[512];
                if (!card.Read(r->sector, sector))
                    return false;
                records[k].Parse(sector + r->half * 256, r->sector);
            }
            CQZLogList log;
            log.SetRecords(records[0], records[1]);
            log.m_sourceKind = SOURCE_RAW_CARD;
            log.m_storageMode = card.manifest.storageMode;
            log.m_nDeviceCode = card.manifest.deviceCode;
            log.m_nAreaNumber = e.areaNumber;
            log.m_timeOffset = e.timeOffset;
            log.m_nRecordsPerSecond = e.recordsPerSecond;
            log.m_startTime = LocalTime(e.startTime);
            log.m_paths.push_back(card.path);
            log.m_firstPositions.push_back(e.firstSector);
            log.m_lastPositions.push_back(e.lastSector);
            // The lap is taken from the log's last record.
            log.m_laps.push_back(last->lap);
            store.m_logList.push_back(log);
        }
        // The count follows the list, so calling this twice would list every log twice.
        store.m_nLogCount = static_cast<uint16_t>(store.m_logList.size());
        return true;
    }
};

// The independent decode of one recorded picture: the GOP's stored access units up to it.
mw::Picture ReferencePicture(const OpenedCard& card, const mw::CardFrame& target, int camera)
{
    // Stays empty if the decoder cannot be opened or yields no picture.
    mw::Picture out;
    const auto frames = FramesOf(card.manifest.normal, target.recording, camera);
    uint32_t key = target.frameIndex;
    // Walks back to the nearest earlier frame of picture type 2, or to frame 0, so that decoding
    // starts there.
    while (key > 0 && frames[key]->pictureType != 2)
        --key;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        // Every access unit from that frame up to the target goes through one decoder, so the last
        // picture it returns is the target's.
        for (uint32_t k = key; k <= target.frameIndex; ++k) {
            uint8_t sector[512];
            std::vector<uint8_t> bytes;
            // A picture's bytes begin in the sector after its frame header and are read in whole
            // sectors. For 1300 bytes, three sectors (1536 bytes) are read and only the first 1300
            // go into the packet.
            for (uint32_t s = 0; bytes.size() < frames[k]->pictureBytes; ++s) {
                card.Read(frames[k]->frameHeaderSector + 1 + s, sector);
                bytes.insert(bytes.end(), sector, sector + 512);
            }
            av_new_packet(pkt, static_cast<int>(frames[k]->pictureBytes));
            std::memcpy(pkt->data, bytes.data(), frames[k]->pictureBytes);
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            // Drains every picture the decoder has ready; each one overwrites out, so out keeps
            // the latest.
            while (avcodec_receive_frame(ctx, frame) == 0) {
                out.width = frame->width;
                out.height = frame->height;
                out.y.assign(size_t(out.width) * out.height, 0);
                out.u.assign(size_t(out.ChromaWidth()) * out.ChromaHeight(), 0);
                out.v.assign(out.u.size(), 0);
                // Rows are copied one at a time because the decoder's linesize may include padding
                // beyond the width.
                for (int r = 0; r < out.height; ++r)
                    std::memcpy(&out.y[size_t(r) * out.width], frame->data[0] + ptrdiff_t(r) * frame->linesize[0],
                                out.width);
                for (int r = 0; r < out.ChromaHeight(); ++r) {
                    std::memcpy(&out.u[size_t(r) * out.ChromaWidth()], frame->data[1] + ptrdiff_t(r) * frame->linesize[1],
                                out.ChromaWidth());
                    std::memcpy(&out.v[size_t(r) * out.ChromaWidth()], frame->data[2] + ptrdiff_t(r) * frame->linesize[2],
                                out.ChromaWidth());
                }
                av_frame_unref(frame);
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

// The luma plane of a JPEG file, decoded by FFmpeg.
std::vector<uint8_t> JpegLuma(const uint8_t* data, size_t size, int& width, int& height)
{
    std::vector<uint8_t> y;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0 && av_new_packet(pkt, static_cast<int>(size)) == 0) {
        std::memcpy(pkt->data, data, size);
        if (avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, frame) == 0) {
            width = frame->width;
            height = frame->height;
            // Copying only width bytes of each row drops the linesize padding, so the result is
            // width * height bytes.
            for (int r = 0; r < height; ++r)
                y.insert(y.end(), frame->data[0] + ptrdiff_t(r) * frame->linesize[0],
                         frame->data[0] + ptrdiff_t(r) * frame->linesize[0] + width);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return y;
}

// Every frame of the scanned timeline holds its record's values.
void ExpectTimeline(const CLogPlayer& p, const mw::LogManifest& log, const std::vector<uint32_t>& sessions)
{
    uint32_t o = 0;
    for (const uint32_t s : sessions) {
        // If several entries share the session, the last one is checked.
        const mw::ExpectedLogEntry* e = nullptr;
        for (const mw::ExpectedLogEntry& x : log.expected)
            if (x.session == s)
                e = &x;
        ASSERT_NE(e, nullptr);
        for (const mw::CardLogRecord& rec : log.records) {
            if (rec.session != s)
                continue;
            const uint32_t f = o + rec.recordNumber - e->firstRecordNumber;
            SCOPED_TRACE("frame " + std::to_string(f));
            ASSERT_LT(f, p.m_frameCount);
            // A frame's time is the record's device time shifted by its area's time offset, e.g.
            // -600 in the offset case.
            EXPECT_EQ(p.m_frameTime[f], LocalTime(rec.deviceTime) + e->timeOffset);
            EXPECT_EQ(p.m_accel[0][f], rec.record.accelX * 10); // the record's 0.01 G as milli-g
            EXPECT_EQ(p.m_accel[2][f], rec.record.accelZ * 10);
            EXPECT_EQ(p.m_gpsSpeed[f], rec.record.speedCmPerS);
            EXPECT_EQ(p.m_pulseCount[f], rec.record.speedPulses);
            EXPECT_EQ(p.m_angularRate[f], rec.record.angularRate);
            // A position counts half-sectors: the sector doubled, plus the half.
            EXPECT_EQ(p.m_framePos[f], rec.sector * 2 + rec.half);
        }
        o += e->frameCount();
    }
    // Frame count must equal the sum of the logs' frame counts, so the player holds no extra
    // frames.
    EXPECT_EQ(o, p.m_frameCount);
}

} // namespace

// Each case writes its own H.264 card with one camera, hands every listed log to the player and
// checks the timeline, per-log and overall rates, times, triggers, position, picture sizes,
// progress and the record loaded for a frame.
TEST(LogScan, OneAndTwoRecordsASecondMakeTheWritersTimeline)
{
    struct Case {
        const char* name;
        std::vector<mw::LogSessionSpec> sessions;
        std::vector<uint8_t> rates;
        uint16_t rate;
    } cases[] = {
        {"one a second", {Session(1, 9, mw::LogLayout::RecordAndSample)}, {1}, 1},
        {"two a second, pairs", {Session(2, 9, mw::LogLayout::RecordPair)}, {2}, 2},
        {"two a second, with samples", {Session(2, 9, mw::LogLayout::RecordAndSample)}, {2}, 2},
        {"time offset of its area", {[] {
             mw::LogSessionSpec s = Session(1, 9, mw::LogLayout::RecordAndSample);
             s.areaNumber = 7;
             s.timeOffset = -600;
             return s;
         }()},
         {1},
         1},
        // Mixed logs follow the majority of the votes: the samples of the first weigh in.
        {"both", {Session(1, 9, mw::LogLayout::RecordAndSample), Session(2, 9, mw::LogLayout::RecordPair, 10)}, {1, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCard lc;
        ASSERT_TRUE(lc.Write(true, 1, c.sessions)) << lc.card.error;
        ASSERT_TRUE(lc.ListLogs());
        ASSERT_EQ(lc.card.store.m_nLogCount, c.sessions.size());
        CLogPlayer p;
        ProgressReceiver progress;
        // One tick byte per listed log; 1 hands that log over.
        std::vector<uint8_t> ticked(c.sessions.size(), 1);
        uint16_t chosen = 0;
        // 1 means success; the cancel test shows 2 for an abort and 4 for a removed medium.
        ASSERT_EQ(SendSelectedLogsToPlayer(lc.card.store, p, ticked.data(), ticked.size(), chosen, &progress), 1);
        EXPECT_EQ(chosen, c.sessions.size());
        std::vector<uint32_t> sessions;
        for (uint32_t s = 0; s < c.sessions.size(); ++s)
            sessions.push_back(s);
        ExpectTimeline(p, lc.card.manifest.log, sessions);
        EXPECT_EQ(std::vector<uint8_t>(p.m_logRate.begin(), p.m_logRate.end()), c.rates);
        EXPECT_EQ(p.m_recordRate, c.rate);
        // One entry per log plus a closing one: with a single log this is {0, frame count}.
        EXPECT_EQ(p.m_logFirstFrame.front(), 0u);
        EXPECT_EQ(p.m_logFirstFrame.back(), p.m_frameCount);
        EXPECT_EQ(p.m_firstTime, p.m_frameTime[0]);
        EXPECT_EQ(p.m_lastTime, *std::max_element(p.m_frameTime.begin(), p.m_frameTime.end()));
        // The trigger of record 1 of every session.
        EXPECT_EQ(p.m_eventFlags.size(), c.sessions.size());
        for (size_t k = 0; k < p.m_eventFlags.size(); ++k) {
            EXPECT_EQ(p.m_eventFlags[k], 0x000101u);
            // Frame k's trigger sits one frame after its log's start.
            EXPECT_EQ(p.m_eventFrames[k], p.m_logFirstFrame[k] + 1);
        }
        EXPECT_EQ(p.m_hasGps, 1);
        EXPECT_NEAR(p.m_position[0], 35.681236, 0.01);
        EXPECT_NEAR(p.m_position[1], 139.767125, 0.01);
        // Every picture was found at the stored size of the recordings.
        EXPECT_EQ(p.m_storedWidth, uint32_t(kWidth));
        EXPECT_EQ(p.m_storedHeight, uint32_t(kHeight));
        for (uint32_t f = 0; f < p.m_frameCount; ++f)
            EXPECT_TRUE(p.HasPicture(f, 0)) << f;
        progress.Drain();
        ASSERT_FALSE(progress.positions.empty());
        // A percentage: 1,000,000 / frames per record, so a count that does not divide it ends
        // just short of 100.
        EXPECT_GE(progress.positions.back(), 99u);
        EXPECT_LE(progress.positions.back(), 100u);
        // The percentage must never go back.
        EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));

        // The record of a frame, its sample record's time base included.
        ASSERT_TRUE(p.LoadFrameRecord(3));
        EXPECT_EQ(p.m_record.m_recordNumber.Get(), lc.card.manifest.log.expected[0].firstRecordNumber + 3);
        EXPECT_EQ(p.m_record.m_recordTime, p.m_frameTime[3]);
        // Close empties the tables: the count drops to zero and the same record can no longer be
        // loaded.
        EXPECT_TRUE(p.Close());
        EXPECT_EQ(p.m_frameCount, 0u);
        EXPECT_FALSE(p.LoadFrameRecord(3));
    }
}

// Both sessions are written, but only the second is handed over, so the timeline holds its 2 * 9 =
// 18 frames from frame 0 at two records a second.
TEST(LogScan, StoreHandsOverOnlyTickedLogs)
{
    LogCard lc;
    ASSERT_TRUE(lc.Write(true, 1, {Session(1, 9, mw::LogLayout::RecordAndSample),
                                   Session(2, 9, mw::LogLayout::RecordPair, 10)})) << lc.card.error;
    CLogPlayer p;
    // Starts at a value the call cannot produce, so the test can tell whether the call wrote it.
    uint16_t chosen = 77;
    const uint8_t none[2] = {0, 0};
    // No log listed: nothing is handed over and the count stays.
    EXPECT_EQ(SendSelectedLogsToPlayer(lc.card.store, p, none, 2, chosen, nullptr), 0);
    EXPECT_EQ(chosen, 77);
    ASSERT_TRUE(lc.ListLogs());
    // Once logs are listed, a selection of none still returns 0 but resets the count to zero.
    EXPECT_EQ(SendSelectedLogsToPlayer(lc.card.store, p, none, 2, chosen, nullptr), 0);
    EXPECT_EQ(chosen, 0);
    const uint8_t second[2] = {0, 1};
    ASSERT_EQ(SendSelectedLogsToPlayer(lc.card.store, p, second, 2, chosen, nullptr), 1);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(p.m_frameCount, 18u);
    ExpectTimeline(p, lc.card.manifest.log, {1});
    EXPECT_EQ(p.m_recordRate, 2);
}

// A message posted to the worker's queue before the hand-over reaches the scan and is passed up as
// the call's result.
TEST(LogScan, CancelAndRemovedMediumPassUp)
{
    LogCard lc;
    ASSERT_TRUE(lc.Write(true, 1, {Session(1, 9, mw::LogLayout::RecordAndSample)})) << lc.card.error;
    ASSERT_TRUE(lc.ListLogs());
    // Each message gets a fresh queue and player so that the first one cannot affect the second.
    for (const unsigned message : {UM_WORKER_ABORT, UM_SOURCE_REMOVED}) {
        WorkerQueue worker;
        worker.queue.Post(message);
        CLogPlayer p;
        uint16_t chosen = 0;
        const uint8_t ticked = 1;
        EXPECT_EQ(SendSelectedLogsToPlayer(lc.card.store, p, &ticked, 1, chosen, nullptr),
                  message == UM_WORKER_ABORT ? 2 : 4);
    }
}

TEST(LogScan, RecordsOutsideTheirLogAreSkipped)
{
    // Record 4 claims a number far past the log, record 6 the number of record 2: the first is
    // dropped, and frame 2 keeps the first record the backward walk met (record 6's copy).
    LogCard lc;
    // The checks below expect frames 2, 4 and 6 to match the session's records 2, 4 and 6, with no
    // offset.
    ASSERT_TRUE(lc.Write(true, 1, {Session(1, 9, mw::LogLayout::RecordAndSample)})) << lc.card.error;
    const auto& records = lc.card.manifest.log.records;
    // Four bytes at offset 202 of the sector are the field the patch uses for the record number.
    ASSERT_TRUE(lc.card.PatchField(records[4].sector, 202, 0x7FFFFFF0u, 4));
    ASSERT_TRUE(lc.card.PatchField(records[6].sector, 202, records[2].recordNumber, 4));
    ASSERT_TRUE(lc.ListLogs());
    CLogPlayer p;
    uint16_t chosen = 0;
    const uint8_t ticked = 1;
    ASSERT_EQ(SendSelectedLogsToPlayer(lc.card.store, p, &ticked, 1, chosen, nullptr), 1);
    EXPECT_EQ(p.m_framePos[4], CLogPlayer::kNoPosition);
    EXPECT_EQ(p.m_framePos[6], CLogPlayer::kNoPosition);
    // Frame 2 takes record 6's copy: its sector, with half 0, and its device time.
    EXPECT_EQ(p.m_framePos[2], records[6].sector * 2);
    EXPECT_EQ(p.m_frameTime[2], LocalTime(records[6].deviceTime));

    // A frame count that no table may take is refused without tables.
    CLogPlayer q;
    // One past the largest frame count; the scan refuses it and returns 0.
    q.AttachLogs(&lc.card.reader, &lc.card.store.m_logList[0], CLogPlayer::kMaxFrameCount + 1, 1, 1, 0, 0);
    EXPECT_EQ(q.ScanLogs(&lc.card.store.m_logList[0], 1, nullptr), 0);
    // A zero frame count is refused the same way.
    q.AttachLogs(&lc.card.reader, &lc.card.store.m_logList[0], 0, 1, 1, 0, 0);
    EXPECT_EQ(q.ScanLogs(&lc.card.store.m_logList[0], 1, nullptr), 0);
}

// A JPEG card with two cameras: the player's picture of each camera at each record must equal the
// stored bytes of the frame with the same index in that camera's recording.
TEST(LogPictures, StoredJpegComesBackByteExact)
{
    LogCard lc;
    ASSERT_TRUE(lc.Write(false, 2, {Session(2, 9, mw::LogLayout::RecordPair)})) << lc.card.error;
    ASSERT_TRUE(lc.ListLogs());
    CLogPlayer p;
    uint16_t chosen = 0;
    const uint8_t ticked = 1;
    ASSERT_EQ(SendSelectedLogsToPlayer(lc.card.store, p, &ticked, 1, chosen, nullptr), 1);
    ASSERT_EQ(p.m_mode, SM_JPEG);
    // With two cameras the player counts one extra camera.
    ASSERT_EQ(p.m_extraCameras, 1);
    for (const mw::CardLogRecord& rec : lc.card.manifest.log.records) {
        const uint32_t f = rec.indexInSession;
        SCOPED_TRACE(f);
        const mw::CardFrame* frame = lc.FrameOf(rec);
        ASSERT_NE(frame, nullptr);
        for (int camera = 0; camera < 2; ++camera) {
            const mw::CardFrame* picture = FramesOf(lc.card.manifest.normal, rec.session, camera)[frame->frameIndex];
            ASSERT_TRUE(p.FetchFrameJpeg(f, static_cast<uint8_t>(camera)));
            std::vector<uint8_t> stored(picture->pictureBytes);
            uint8_t sector[512];
            for (uint32_t s = 0; s * 512 < stored.size(); ++s) {
                ASSERT_TRUE(lc.card.Read(picture->frameHeaderSector + 1 + s, sector));
                // The last sector may be partly used; only the bytes left in stored are copied.
                std::memcpy(stored.data() + s * 512, sector, std::min<size_t>(512, stored.size() - s * 512));
            }
            ASSERT_EQ(p.m_outputSize, stored.size());
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), p.m_output.begin()));
        }
    }
    EXPECT_FALSE(p.FetchFrameJpeg(0, 2));        // no such camera
    // The frame count itself is one past the last frame.
    EXPECT_FALSE(p.FetchFrameJpeg(p.m_frameCount, 0));
}

// An H.264 card with two cameras, checked at records 0, 3 and 8. The BGR24 picture must be within
// 45 dB PSNR of the reference decode, and the JPEG's luma within 40 dB. The mark read from the
// luma must equal the picture id modulo 65536.
TEST(LogPictures, H264PicturesAsJpegAndBgrMatchAnIndependentDecode)
{
    LogCard lc;
    ASSERT_TRUE(lc.Write(true, 2, {Session(1, 9, mw::LogLayout::RecordAndSample)})) << lc.card.error;
    ASSERT_TRUE(lc.ListLogs());
    CLogPlayer p;
    uint16_t chosen = 0;
    const uint8_t ticked = 1;
    ASSERT_EQ(SendSelectedLogsToPlayer(lc.card.store, p, &ticked, 1, chosen, nullptr), 1);
    ASSERT_EQ(p.m_mode, SM_H264);
    ASSERT_TRUE(p.m_decoder.opened);
    const auto& records = lc.card.manifest.log.records;
    for (const size_t k : {size_t{0}, size_t{3}, size_t{8}}) {
        const mw::CardLogRecord& rec = records[k];
        const uint32_t f = rec.indexInSession;
        SCOPED_TRACE(f);
        const mw::CardFrame* frame = lc.FrameOf(rec);
        for (int camera = 0; camera < 2; ++camera) {
            const mw::CardFrame* picture = FramesOf(lc.card.manifest.normal, rec.session, camera)[frame->frameIndex];
            const mw::Picture ref = ReferencePicture(lc.card, *picture, camera);
            ASSERT_EQ(ref.width, kWidth);

            ASSERT_TRUE(p.FetchFrameBgr(f, static_cast<uint8_t>(camera)));
            std::vector<uint8_t> bgr;
            // The reference is converted to the code's size, as the player's BGR24 picture is.
            ASSERT_TRUE(mw::PictureToBgr24(ref, kWidth, kHeight, true, &bgr));
            ASSERT_EQ(p.m_outputSize, bgr.size());
            EXPECT_GT(mw::Psnr(p.m_output.data(), kWidth * 3, bgr.data(), kWidth * 3, kWidth * 3, kHeight), 45.0);

            ASSERT_TRUE(p.FetchFrameJpeg(f, static_cast<uint8_t>(camera)));
            int w = 0;
            int h = 0;
            const std::vector<uint8_t> y = JpegLuma(p.m_output.data(), p.m_outputSize, w, h);
            ASSERT_EQ(w, kWidth);
            ASSERT_EQ(h, kHeight);
            EXPECT_GT(mw::PsnrY(ref, y.data(), kWidth), 40.0);
            EXPECT_EQ(mw::ReadFrameMark(y.data(), kWidth, kWidth, kHeight, 1), picture->pictureId % 65536);
        }
    }
    EXPECT_EQ(p.m_codedWidth, uint32_t(kWidth));

    // A picture whose header does not carry the counter its record names is not taken.
    CLogPlayer q;
    LogCard bad;
    ASSERT_TRUE(bad.Write(true, 1, {Session(1, 9, mw::LogLayout::RecordAndSample)})) << bad.card.error;
    const mw::CardLogRecord& r3 = bad.card.manifest.log.records[3];
    // Overwrites bytes 6 to 9 of record 3's sector, where NamePicture wrote the frame's block
    // number, so the counter no longer matches the picture's header.
    ASSERT_TRUE(bad.card.PatchField(r3.sector, 6, 0x55555555u, 4));
    ASSERT_TRUE(bad.ListLogs());
    // chosen still holds the count from the first hand-over; the call returns 1 either way.
    ASSERT_EQ(SendSelectedLogsToPlayer(bad.card.store, q, &ticked, 1, chosen, nullptr), 1);
    EXPECT_FALSE(q.HasPicture(3, 0));
    EXPECT_FALSE(q.FetchFrameBgr(3, 0));
    // The refusal stays on that frame; the next frame's picture is still found.
    EXPECT_TRUE(q.HasPicture(4, 0));
}

// Pictures of another size than the resolution code names: the BGR24 picture is the whole
// picture scaled to the code's size, the JPEG the whole picture at its own size (shown at the
// code's size, as a stored one is).
TEST(LogPictures, H264PicturesOfAnotherSizeThanTheirCodeAreShownWhole)
{
    // One size below and one above the code's size; each gets its own three-second card.
    for (const auto& [width, height] : {std::pair{160, 120}, std::pair{640, 480}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        LogCard lc;
        ASSERT_TRUE(lc.Write(true, 1, {Session(1, 3, mw::LogLayout::RecordAndSample)}, width, height))
            << lc.card.error;
        ASSERT_TRUE(lc.ListLogs());
        CLogPlayer p;
        uint16_t chosen = 0;
        const uint8_t ticked = 1;
        ASSERT_EQ(SendSelectedLogsToPlayer(lc.card.store, p, &ticked, 1, chosen, nullptr), 1);
        const mw::CardLogRecord& rec = lc.card.manifest.log.records[1];
        const mw::CardFrame* frame = lc.FrameOf(rec);
        ASSERT_NE(frame, nullptr);
        // The reference is decoded at the picture's own size, which the assert below confirms.
        const mw::Picture ref = ReferencePicture(lc.card, *frame, 0);
        ASSERT_EQ(ref.width, width);

        ASSERT_TRUE(p.FetchFrameBgr(rec.indexInSession, 0));
        std::vector<uint8_t> bgr;
        ASSERT_TRUE(mw::PictureToBgr24(ref, kWidth, kHeight, true, &bgr));
        ASSERT_EQ(p.m_outputSize, bgr.size());
        // The BGR24 picture is the whole picture scaled to the code's size; the lower 40 dB bound
        // allows for the scaling.
        EXPECT_GT(mw::Psnr(p.m_output.data(), kWidth * 3, bgr.data(), kWidth * 3, kWidth * 3, kHeight), 40.0);

        ASSERT_TRUE(p.FetchFrameJpeg(rec.indexInSession, 0));
        int w = 0;
        int h = 0;
        const std::vector<uint8_t> y = JpegLuma(p.m_output.data(), p.m_outputSize, w, h);
        // The JPEG keeps the picture's own size, while the coded width stays the code's width.
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        EXPECT_GT(mw::PsnrY(ref, y.data(), width), 40.0);
        EXPECT_EQ(p.m_codedWidth, uint32_t(kWidth));
    }
}
