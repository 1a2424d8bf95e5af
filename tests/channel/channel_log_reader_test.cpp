/*
 * Tests for CChannelLogReader. Each test writes a card into a temporary folder with
 * mw::WriteChannelCard, scans it with CChannelFolderStore, and builds the reader's sample
 * timeline. The build goes either through CollectSelectedLogs or through AllocTimeline followed by
 * BuildTimeline. The tests then compare the reader's per-sample arrays with the values the writer
 * generated, and re-parse single log lines with ReadLogSample. Pictures are checked by decoding
 * the JPEG from GetFrameImage and reading the frame mark drawn into its luma plane. The fixture's
 * folder, record, store and reader are shared across steps, so a card must be written and scanned
 * before any build.
 */
#include "channel/channel_log_reader.h"

#include "channel/channel_folder_store.h"
#include "platform/localtime.h"
#include "platform/messages.h"
#include "platform/read_failures.h"
#include "platform/thread_queue.h"
#include "tests/channel/channel_reader_test_util.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/picture.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using readertest::Luma;

namespace {

// The returned pointer is kept only so that the registration runs during static initialisation.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new readertest::ReaderEnvironment);

// Gives the Unix time of a local clock time on 2020-01-01, the day the tests give the writer. A
// failed conversion is reported as a test failure and yields 0.
int64_t Local(int hour, int minute, int second)
{
    int64_t t = 0;
    EXPECT_TRUE(LocalTimeToUnix(2020, 1, 1, hour, minute, second, &t));
    return t;
}

// Only the first file's frame count is set; every other field keeps the writer's default.
mw::ChannelRecordingSpec Recording(mw::ChannelVideo video, int hour, int minute, int second, int frames)
{
    mw::ChannelRecordingSpec r;
    r.video = video;
    r.hour = hour, r.minute = minute, r.second = second;
    r.files[0].frameCount = frames;
    return r;
}

// Mode defaults to 1; the event test passes 2.
mw::ChannelLogSpec Log(int hour, int minute, int second, int samples, int mode = 1)
{
    mw::ChannelLogSpec l;
    l.hour = hour, l.minute = minute, l.second = second;
    l.samples = samples;
    l.mode = mode;
    return l;
}

class LogReader : public ::testing::Test {
protected:
    // Fills record with the paths and stored frames the writer produced, which later checks
    // compare against. Any writer error text becomes the failure message.
    bool WriteAndScan(const mw::ChannelCardSpec& plan)
    {
        std::string error;
        if (!mw::WriteChannelCard(dir.Root(), plan, &record, &error))
        {
            ADD_FAILURE() << error;
            return false;
        }
        return Scan();
    }
    bool Scan()
    {
        // The store is replaced with a fresh object, so a rescan after editing files starts from
        // empty lists.
        store = CChannelFolderStore();
        store.SetScanSource(dir.Root().string(), 64, 64, 64, 0, 0);
        // The scan counts as successful only when BuildLists returns exactly 1.
        return store.BuildLists(nullptr) == 1;
    }
    bool BuildAll()
    {
        // The reader is reset first, then every scanned log is selected with a 1 flag. The chosen
        // count must equal the number of logs.
        reader.Reset();
        uint16_t chosen = 0;
        const bool ok = store.CollectSelectedLogs(reader, std::vector<uint8_t>(store.m_logCount, 1), &chosen, nullptr);
        EXPECT_EQ(chosen, store.m_logCount);
        return ok;
    }
    // The recording frame number shown by sample k's picture, -1 when it has none.
    int PictureMark(uint32_t k)
    {
        // Returns -2 when the picture bytes do not decode as JPEG, which keeps that case apart
        // from "no picture".
        if (!reader.GetFrameImage(k))
            return -1;
        Luma got;
        if (!readertest::DecodeJpeg(reader.m_pictureBuf.m_data, &got))
            return -2;
        return mw::ReadFrameMark(got.y.data(), got.stride, got.width, got.height, 1);
    }

    mw::TempDir dir{"chlog"};
    mw::ChannelCardRecord record;
    CChannelFolderStore store;
    CChannelLogReader reader;
};

// A JPEG recording at 10:00:00 (four seconds), an MPEG-4 recording at 10:00:10; a log from
// 09:59:58 with 8 samples and one from 10:00:11 with 3.
mw::ChannelCardSpec TwoRecordingsTwoLogs()
{
    mw::ChannelCardSpec plan;
    // These tests expect five frames per second, so 20 frames span 10:00:00 to 10:00:03.8.
    plan.recordings.push_back(Recording(mw::ChannelVideo::Jpeg, 10, 0, 0, 20));
    plan.recordings.push_back(Recording(mw::ChannelVideo::Mpeg4, 10, 0, 10, 20));
    plan.logs.push_back(Log(9, 59, 58, 8));
    plan.logs.push_back(Log(10, 0, 11, 3));
    return plan;
}

TEST_F(LogReader, TimelineHoldsTheWritersSamplesWithTheirCoveringPictures)
{
    ASSERT_TRUE(WriteAndScan(TwoRecordingsTwoLogs()));
    ASSERT_EQ(store.m_logCount, 2);
    ASSERT_TRUE(BuildAll());

    // 11 samples are the 8 of the first log plus the 3 of the second. m_fileFirstSample holds each
    // log's first sample plus the end value 11.
    ASSERT_EQ(reader.m_sampleCount, 11u);
    EXPECT_EQ(reader.m_streamKind, CSK_JPEG);
    EXPECT_TRUE(reader.m_decoderOpen);
    EXPECT_EQ(reader.m_fileFirstSample, (std::vector<uint32_t>{0, 8, 11}));
    EXPECT_EQ(reader.m_coveringPaths,
              (std::vector<std::string>{record.normal[0].basePaths[0], record.normal[1].basePaths[0]}));
    EXPECT_EQ(reader.m_firstTime, Local(9, 59, 58));
    // The last time is the second log's start, 10:00:11, plus its two further samples.
    EXPECT_EQ(reader.m_lastTime, Local(10, 0, 13));
    EXPECT_TRUE(reader.m_hasGps);
    EXPECT_NEAR(reader.m_firstPosition[0], 35.675, 1e-5);
    EXPECT_NEAR(reader.m_firstPosition[1], 139.75, 1e-5);
    EXPECT_EQ(reader.m_timelineWidth, 320u);

    // Sample k: its log, time, and the frame its picture must show (-1: none). Samples before
    // the first recording have no covering recording; those after a recording's last frame have
    // a covering recording but no frame at or after their time.
    struct Expected {
        int log, sample;
        int64_t time;
        uint16_t video;
        int picture;
    };
    // 0xFFFF marks a sample with no covering recording. Worked case: sample 3 at 10:00:01 lies one
    // second into recording 0, so at five frames per second its picture is frame 5.
    const Expected expected[] = {
        {0, 0, Local(9, 59, 58), 0xFFFF, -1}, {0, 1, Local(9, 59, 59), 0xFFFF, -1}, {0, 2, Local(10, 0, 0), 0, 0},
        {0, 3, Local(10, 0, 1), 0, 5},        {0, 4, Local(10, 0, 2), 0, 10},       {0, 5, Local(10, 0, 3), 0, 15},
        {0, 6, Local(10, 0, 4), 0, -1},       {0, 7, Local(10, 0, 5), 0, -1},       {1, 0, Local(10, 0, 11), 1, 5},
        {1, 1, Local(10, 0, 12), 1, 10},      {1, 2, Local(10, 0, 13), 1, 15},
    };
    // The writer derives each value from the sample's index i within its own log. For i = 3:
    // accelX 30, accelY -30, accelZ 3, pulses 203, and speed trunc(23 * 1.852 / 0.036) =
    // trunc(1183.22) = 1183.
    for (uint32_t k = 0; k < 11; ++k)
    {
        SCOPED_TRACE(k);
        const Expected& x = expected[k];
        const int i = x.sample;
        EXPECT_EQ(reader.m_logFile[k], x.log);
        EXPECT_EQ(reader.m_sampleTime[k], x.time);
        EXPECT_EQ(reader.m_videoFile[k], x.video);
        EXPECT_EQ(reader.m_accelX[k], 10 * (i % 5));
        EXPECT_EQ(reader.m_accelY[k], -30 + i % 3);
        EXPECT_EQ(reader.m_accelZ[k], i % 4);
        EXPECT_EQ(reader.m_samplePulses[k], 200 + i);
        EXPECT_EQ(reader.m_sampleSpeed[k], static_cast<uint32_t>(std::trunc((20.0 + i) * 1.852 / 0.036)));
        EXPECT_EQ(PictureMark(k), x.picture);

        // ReadLogSample parses the sample's log line again into m_parser, so these checks are
        // independent of the arrays filled by the build.
        ASSERT_TRUE(reader.ReadLogSample(k));
        const CGpsLogParser& p = reader.m_parser;
        EXPECT_EQ(p.m_pulses, 200 + i);
        EXPECT_EQ(p.m_calX, 10 * (i % 5));
        EXPECT_EQ(p.m_calZRel, i % 4);
        EXPECT_EQ(p.m_extInputs, (i % 4) * 2);
        EXPECT_NE(p.m_fixQuality, 0);
        EXPECT_EQ(p.m_rmcTime, x.time);
        EXPECT_DOUBLE_EQ(p.m_speedKnots, 20.0 + i);
        EXPECT_NEAR(p.m_latitude, 35.675 + i * 0.0001, 1e-5);
    }
    // Index 11 equals the sample count, so both calls must refuse it.
    EXPECT_FALSE(reader.ReadLogSample(11));
    EXPECT_FALSE(reader.GetFrameImage(11));
}

TEST_F(LogReader, BuildingPostsProgressPerStoredSample)
{
    ASSERT_TRUE(WriteAndScan(TwoRecordingsTwoLogs()));
    int argc = 1;
    char name[] = "channel_tests";
    char* argv[] = {name, nullptr};
    // The application object must exist so that sendPostedEvents can deliver the receiver's queued
    // progress messages.
    QCoreApplication app(argc, argv);
    readertest::ProgressReceiver receiver;
    uint16_t chosen = 0;
    // The explicit {1, 1} selects both logs without going through BuildAll. Passing the receiver
    // turns on progress posting.
    ASSERT_TRUE(store.CollectSelectedLogs(reader, {1, 1}, &chosen, &receiver));
    QCoreApplication::sendPostedEvents();
    // 1,000,000 / 11 per sample in ten-thousandths; the last sample of each log is stored at its
    // end without a message.
    EXPECT_EQ(receiver.steps, (std::vector<uintptr_t>{9, 18, 27, 36, 45, 54, 63, 81, 90}));
}

TEST_F(LogReader, EveryMarkOfARecordingIsAddedOnceWithItsSample)
{
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec r = Recording(mw::ChannelVideo::Jpeg, 11, 0, 0, 20);
    // Each event is written as a frame number, a second value and a flag word. The reader is
    // expected to store the flag with 0x100 added.
    r.event = true;
    r.files[0].events = {{2, 3, 0x1}, {10, 2, 0x4}};
    plan.recordings.push_back(r);
    // The first sample's walk reaches both events (frame 10 is at 11:00:02); later samples walk
    // them again.
    plan.logs.push_back(Log(11, 0, 2, 2, 2));
    ASSERT_TRUE(WriteAndScan(plan));
    ASSERT_TRUE(BuildAll());
    EXPECT_EQ(reader.m_eventFlags, (std::vector<uint16_t>{0x101, 0x104}));
    EXPECT_EQ(reader.m_eventKeys, (std::vector<uint32_t>{2, 10}));
    // Event times follow the frame numbers: frame 2 is 11:00:00 and frame 10 is 11:00:02.
    EXPECT_EQ(reader.m_eventTimes, (std::vector<CTime>{Local(11, 0, 0), Local(11, 0, 2)}));
    // One sample number per mark, so the two arrays stay parallel.
    EXPECT_EQ(reader.m_eventSamples, (std::vector<uint32_t>{0, 0}));
    // Sample 0 at 11:00:02 shows frame 10, and sample 1 one second later shows frame 15.
    EXPECT_EQ(PictureMark(0), 10);
    EXPECT_EQ(PictureMark(1), 15);
}

// Log files as other tools leave them: LF line ends, blank lines, no leading $QZDRL3 line.
struct LogEdit {
    const char* name;
    std::string (*edit)(const std::string&);
};

// Drops every carriage return, leaving bare LF line ends.
std::string ToLf(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}

// Splits after each LF and puts a CRLF blank line before every line that starts with "$QZDRL,". It
// then appends two more blank lines. A final line without an LF is kept whole.
std::string WithBlankLines(const std::string& text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        if (line.rfind("$QZDRL,", 0) == 0)
            out += "\r\n";
        out += line;
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out + "\r\n\r\n";
}

std::string WithoutHead(const std::string& text)
{
    // When the text has no LF, npos + 1 wraps to 0 and the whole text is kept.
    return text.substr(text.find('\n') + 1);
}

class EditedLog : public LogReader, public ::testing::WithParamInterface<LogEdit> {};

// The two logs overlap in time, so 10:00:02 and 10:00:03 each occur twice in the timeline, once
// per log.
TEST_P(EditedLog, SamplesAreTheWritersAndReadBackAtTheirLines)
{
    mw::ChannelCardSpec plan;
    plan.recordings.push_back(Recording(mw::ChannelVideo::Jpeg, 10, 0, 0, 20));
    plan.logs.push_back(Log(10, 0, 0, 4));
    plan.logs.push_back(Log(10, 0, 2, 2));
    ASSERT_TRUE(WriteAndScan(plan));
    // Every log file is rewritten in place before the rescan, so the scan and build see only the
    // edited text.
    for (const mw::ChannelLogRecord& l : record.logs)
    {
        const std::vector<uint8_t> bytes = readertest::ReadAll(l.path);
        const std::string edited = GetParam().edit(std::string(bytes.begin(), bytes.end()));
        readertest::WriteAll(l.path, std::vector<uint8_t>(edited.begin(), edited.end()));
    }
    ASSERT_TRUE(Scan());
    ASSERT_TRUE(BuildAll());
    ASSERT_EQ(reader.m_sampleCount, 6u);
    EXPECT_EQ(reader.m_fileFirstSample, (std::vector<uint32_t>{0, 4, 6}));
    const int sampleInLog[] = {0, 1, 2, 3, 0, 1};
    const int64_t times[] = {Local(10, 0, 0), Local(10, 0, 1), Local(10, 0, 2),
                             Local(10, 0, 3), Local(10, 0, 2), Local(10, 0, 3)};
    for (uint32_t k = 0; k < 6; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(reader.m_sampleTime[k], times[k]);
        EXPECT_EQ(reader.m_samplePulses[k], 200 + sampleInLog[k]);
        ASSERT_TRUE(reader.ReadLogSample(k));
        EXPECT_EQ(reader.m_parser.m_pulses, 200 + sampleInLog[k]);
        EXPECT_EQ(reader.m_parser.m_rmcTime, times[k]);
        // Samples of the second log start two seconds into the recording. For k = 4, the picture
        // is 5 * (0 + 2) = frame 10.
        EXPECT_EQ(PictureMark(k), 5 * (sampleInLog[k] + (k >= 4 ? 2 : 0)));
    }
}

// The name generator makes the instances read
// Edits/EditedLog.SamplesAreTheWritersAndReadBackAtTheirLines/Lf and so on.
INSTANTIATE_TEST_SUITE_P(Edits, EditedLog,
                         ::testing::Values(LogEdit{"Lf", ToLf}, LogEdit{"BlankLines", WithBlankLines},
                                           LogEdit{"NoHead", WithoutHead}),
                         [](const ::testing::TestParamInfo<LogEdit>& info) { return std::string(info.param.name); });

TEST_F(LogReader, CoveringRecordingsAreReadWithTheirOwnLayout)
{
    // A version-1 JPEG recording, then a version-2 MPEG-4 recording (66-byte headers), both in
    // one log whose entry calls its recordings JPEG: every covered sample still gets its picture.
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec v1 = Recording(mw::ChannelVideo::Jpeg, 10, 0, 0, 10);
    v1.version = 1;
    plan.recordings.push_back(v1);
    plan.recordings.push_back(Recording(mw::ChannelVideo::Mpeg4, 10, 0, 3, 10));
    plan.logs.push_back(Log(10, 0, 0, 5));
    ASSERT_TRUE(WriteAndScan(plan));
    std::vector<CChannelLogEntry> entries{store.GetLogEntry(0)};
    // The entry's stream kind is forced to JPEG, even though its second recording is MPEG-4.
    entries[0].m_streamKind = CSK_JPEG;
    ASSERT_EQ(entries[0].m_recordings.size(), 2u);
    // One entry, sized by that entry's own sample count. The decoder is not opened by allocation
    // alone.
    ASSERT_TRUE(reader.AllocTimeline(entries, entries[0].m_sampleCount, 1));
    EXPECT_FALSE(reader.m_decoderOpen);
    ASSERT_TRUE(reader.BuildTimeline(entries, 1, nullptr));
    EXPECT_EQ(reader.m_coveringVersion, 2);
    // The first recording's ten frames end at 10:00:01.8 and the second starts at 10:00:03. Sample
    // 2 at 10:00:02 therefore has no frame at or after its time and gets no picture.
    const int pictures[] = {0, 5, -1, 0, 5};
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(PictureMark(k), pictures[k]) << k;
    EXPECT_EQ(reader.m_pictureWidth, 320u);
}

TEST_F(LogReader, DamagedCoveringIndexGivesNoPicture)
{
    mw::ChannelCardSpec plan;
    plan.recordings.push_back(Recording(mw::ChannelVideo::Jpeg, 10, 0, 0, 20));
    plan.logs.push_back(Log(10, 0, 0, 3));
    ASSERT_TRUE(WriteAndScan(plan));
    // The index file sits beside the data file and shares its base path.
    const fs::path vdx = record.normal[0].basePaths[0] + ".vdx";
    // Frame 5 (sample 1's picture) claims a block past the end of the data; frame 10's block is
    // shorter than its header.
    readertest::Patch(vdx, 5 * 69 + 9, readertest::U32Bytes(0xFFFFFF00u));
    readertest::Patch(vdx, 10 * 69 + 9, readertest::U32Bytes(20));
    ASSERT_TRUE(BuildAll());
    EXPECT_EQ(PictureMark(0), 0);
    // Sample 1's frame size is zeroed, while sample 0 keeps its picture.
    EXPECT_EQ(reader.m_frameSize[1], 0u);
    EXPECT_FALSE(reader.GetFrameImage(1));
    EXPECT_FALSE(reader.GetFrameImage(2));
}

// Files that went away or were cut short after the list was read: the samples whose picture or
// log line they no longer hold are failed reads of the fetching thread; the others are not.
TEST_F(LogReader, LostFilesAreFailedReadsOfTheFetchingThread)
{
    auto vdd = [](const mw::ChannelCardRecord& r) { return fs::path(r.normal[0].basePaths[0] + ".vdd"); };
    struct Case {
        const char* name;
        bool afterBuild;
        std::vector<uint32_t> pictureFailures, lineFailures; // per sample
        std::function<void(const mw::ChannelCardRecord&)> damage;
    };
    const Case cases[] = {
        // Inside frame 5's block: the picture of sample 1 and all behind it.
        {"DataCut", false, {0, 1, 1}, {0, 0, 0},
         [&](const mw::ChannelCardRecord& r) {
             uint64_t frame5 = 0;
             // Each frame's block is a 65-byte header followed by its stored data. The sum gives
             // the offset of frame 5, and cutting 100 bytes past it leaves that block incomplete.
             for (uint32_t g = 0; g < 5; ++g)
                 frame5 += 65 + r.normal[0].frames[g].stored.size();
             fs::resize_file(vdd(r), frame5 + 100);
         }},
        {"DataEmptied", true, {1, 1, 1}, {0, 0, 0},
         [&](const mw::ChannelCardRecord& r) { fs::resize_file(vdd(r), 0); }},
        // Behind the first sample's lines.
        {"LogCut", true, {0, 0, 0}, {0, 1, 1},
         [](const mw::ChannelCardRecord& r) {
             const std::vector<uint8_t> bytes = readertest::ReadAll(r.logs[0].path);
             const std::string text(bytes.begin(), bytes.end());
             // The cut falls at the second "$QZDRL," line, so only the first sample's line
             // survives.
             const size_t second = text.find("$QZDRL,", text.find("$QZDRL,") + 1);
             ASSERT_NE(second, std::string::npos);
             fs::resize_file(r.logs[0].path, second);
         }},
        {"LogRemoved", true, {0, 0, 0}, {1, 1, 1}, [](const mw::ChannelCardRecord& r) { fs::remove(r.logs[0].path); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The folder is emptied for every case, because the fixture's folder and record are
        // reused.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.Root()))
            fs::remove_all(entry.path());
        mw::ChannelCardSpec plan;
        plan.recordings.push_back(Recording(mw::ChannelVideo::Jpeg, 10, 0, 0, 20));
        plan.logs.push_back(Log(10, 0, 0, 3));
        ASSERT_TRUE(WriteAndScan(plan));
        // Cases marked afterBuild are damaged only after the timeline exists, which tests the
        // reads rather than the build.
        if (!c.afterBuild)
            c.damage(record);
        ASSERT_TRUE(BuildAll());
        ASSERT_EQ(reader.m_sampleCount, 3u);
        if (c.afterBuild)
            c.damage(record);
        std::vector<uint32_t> pictures, lines;
        for (uint32_t k = 0; k < 3; ++k)
        {
            // Taking the thread's failure counter before and after each call attributes failures
            // to the picture read and the line read separately.
            const uint32_t before = ReadFailuresOfThisThread();
            EXPECT_EQ(reader.GetFrameImage(k), c.pictureFailures[k] == 0) << k;
            const uint32_t between = ReadFailuresOfThisThread();
            EXPECT_EQ(reader.ReadLogSample(k), c.lineFailures[k] == 0) << k;
            pictures.push_back(between - before);
            lines.push_back(ReadFailuresOfThisThread() - between);
        }
        EXPECT_EQ(pictures, c.pictureFailures);
        EXPECT_EQ(lines, c.lineFailures);
    }
}

TEST_F(LogReader, MissingLogOrCancelEndsTheBuild)
{
    ASSERT_TRUE(WriteAndScan(TwoRecordingsTwoLogs()));
    std::vector<CChannelLogEntry> entries{store.GetLogEntry(0), store.GetLogEntry(1)};
    {
        CThreadMessageQueue queue;
        // The binding is scoped so that the queue with the abort message is unbound before the
        // second build.
        CThreadMessageQueue::Binding binding(&queue);
        // With the abort already posted to this thread's queue, the build must stop and return
        // false.
        queue.Post(UM_WORKER_ABORT);
        ASSERT_TRUE(reader.AllocTimeline(entries, 11, 2));
        EXPECT_FALSE(reader.BuildTimeline(entries, 2, nullptr));
    }
    reader.Reset();
    // Removing the second log makes the build fail once it reaches that log.
    fs::remove(entries[1].m_logPath);
    ASSERT_TRUE(reader.AllocTimeline(entries, 11, 2));
    EXPECT_FALSE(reader.BuildTimeline(entries, 2, nullptr));
    // What was read before the failure stays.
    EXPECT_EQ(reader.m_samplePulses[7], 207);
}

TEST_F(LogReader, CollectSelectedLogsNeedsAChosenLog)
{
    CChannelFolderStore empty;
    uint16_t chosen = 77;
    // A store with no scanned logs has nothing to choose from, so the call fails.
    EXPECT_FALSE(empty.CollectSelectedLogs(reader, {1}, &chosen, nullptr));
    ASSERT_TRUE(WriteAndScan(TwoRecordingsTwoLogs()));
    EXPECT_FALSE(store.CollectSelectedLogs(reader, {0, 0}, &chosen, nullptr));
    EXPECT_FALSE(store.CollectSelectedLogs(reader, {}, &chosen, nullptr));
    // Calls that fail must leave the chosen count untouched.
    EXPECT_EQ(chosen, 77);
    // Selecting only the second log gives its 3 samples and a chosen count of 1.
    EXPECT_TRUE(store.CollectSelectedLogs(reader, {0, 1}, &chosen, nullptr));
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(reader.m_sampleCount, 3u);
    EXPECT_EQ(reader.m_logPaths, (std::vector<std::string>{record.logs[1].path}));

    // Built again without a reset: the samples still read their own log.
    EXPECT_TRUE(store.CollectSelectedLogs(reader, {1, 0}, &chosen, nullptr));
    // The second build without a reset holds both logs: 8 + 3 samples.
    ASSERT_EQ(reader.m_sampleCount, 8u);
    ASSERT_TRUE(reader.ReadLogSample(0));
    EXPECT_EQ(reader.m_parser.m_rmcTime, Local(9, 59, 58));
}

} // namespace
