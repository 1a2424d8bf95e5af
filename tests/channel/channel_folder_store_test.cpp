/*
 * Tests of CChannelFolderStore against cards written on the fly: the ChannelCard fixture writes a
 * planned card into a temporary folder with mw::WriteChannelCard, which also fills a record of
 * what it wrote. Scan then counts the files on disk, hands those counts to SetScanSource as
 * capacities and runs BuildLists, so it must follow Write. ExpectListsMatchRecord compares the
 * resulting lists and log entries with the record. Several tests alter the written files before
 * scanning (folders, pipes, truncation, renames, missing indexes) to check skip reasons and
 * partial reads. The free tests cover device settings, length texts, name-time parsing, entry
 * copying, log coverage and the medium path helpers, all under the Tokyo zone fixed below.
 */
#include "channel/channel_folder_store.h"

#include "channel/medium_path.h"
#include "platform/codepage.h"
#include "platform/localtime.h"
#include "platform/messages.h"
#include "platform/thread_queue.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Global environment that fixes the time zone, so the local times in file names and those built
// with LocalTimeToUnix convert the same way on any machine.
class TokyoTime : public ::testing::Environment {
public:
    void SetUp() override
    {
        // tzset makes the C library re-read TZ now, so every conversion in the run uses the new
        // zone.
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
    }
};
// Google Test takes ownership of the environment; the pointer is kept only so the registration
// happens during static initialisation.
const auto* const kTokyo = ::testing::AddGlobalTestEnvironment(new TokyoTime);

// Counts entries directly inside dir whose extension equals ext exactly, dot included and
// case-sensitive. A missing folder gives 0, because the error code ends the loop instead of an
// exception.
size_t CountFiles(const fs::path& dir, const char* ext)
{
    size_t n = 0;
    std::error_code ec;
    // increment(ec) reports a failing step through ec, which ends the loop rather than throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ext)
            ++n;
    return n;
}

// Writes the card and scans it with the capacities the open command would hand in.
class ChannelCard : public ::testing::Test {
protected:
    // The writer fills record with the times, paths, labels and logs it produced; a failure is
    // reported with its error text and returns false so callers can stop.
    bool Write(const mw::ChannelCardSpec& plan)
    {
        std::string error;
        const bool ok = mw::WriteChannelCard(dir.Root(), plan, &record, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // The capacities are the counts of .vdd files in CH1/normal and CH1/event and of .log files in
    // log, as found on disk; extraCameras goes through unchanged. Returns BuildLists' result,
    // which the tests expect to be 1 when the scan completes.
    int Scan(uint8_t extraCameras = 0)
    {
        const fs::path root = dir.Root();
        // The root is passed with a trailing slash here, while other tests pass it without one.
        // Counts are cast to 16 bits, so the cards written here stay far below that range.
        store.SetScanSource(root.string() + "/", static_cast<uint16_t>(CountFiles(root / "CH1" / "normal", ".vdd")),
                            static_cast<uint16_t>(CountFiles(root / "CH1" / "event", ".vdd")),
                            static_cast<uint16_t>(CountFiles(root / "log", ".log")), 0, extraCameras);
        return store.BuildLists(nullptr);
    }
    // Entries, times, lengths, labels and files as the writer's record gives them.
    void ExpectListsMatchRecord()
    {
        // The counts are checked first with ASSERT, so the indexed loops below never read past the
        // end of a list.
        ASSERT_EQ(store.m_normalCount, record.normal.size());
        ASSERT_EQ(store.m_eventCount, record.event.size());
        ASSERT_EQ(store.m_logCount, record.logs.size());
        // List 0 is the normal list and list 1 the event list; FormatRecLength numbers them from
        // 1, hence list + 1 below.
        for (int list = 0; list < 2; ++list)
        {
            const auto& entries = list == 0 ? store.m_normalEntries : store.m_eventEntries;
            const auto& expected = list == 0 ? record.normal : record.event;
            for (size_t i = 0; i < expected.size(); ++i)
            {
                SCOPED_TRACE((list == 0 ? "normal " : "event ") + std::to_string(i));
                const CChannelListEntry& e = entries[i];
                EXPECT_EQ(e.m_startTime, expected[i].startTime);
                EXPECT_EQ(e.m_endTime, expected[i].endTime);
                EXPECT_EQ(e.m_duration, expected[i].duration);
                EXPECT_EQ(e.m_frameCount, expected[i].frameCount);
                EXPECT_EQ(e.m_basePaths, expected[i].basePaths);
                EXPECT_EQ(e.m_streamKind, expected[i].streamKind);
                EXPECT_EQ(e.m_sizeCode, expected[i].sizeCode);
                EXPECT_EQ(Cp932ToUtf8(e.DeviceIdText()), expected[i].deviceId);
                EXPECT_EQ(Cp932ToUtf8(e.CardIdText()), expected[i].cardId);
                // Only event entries carry a label and label bits worth comparing.
                if (list == 1)
                {
                    EXPECT_EQ(Cp932ToUtf8(e.m_label), expected[i].label);
                    EXPECT_EQ(e.m_labelBits, expected[i].labelBits);
                }
                // Under 60 seconds the text is whole seconds, otherwise whole minutes rounded
                // down: 59 gives "59秒", 60 gives "1分", 3599 gives "59分".
                const int64_t d = expected[i].duration;
                const std::string length = d < 60 ? std::to_string(d) + "秒" : std::to_string(d / 60) + "分";
                EXPECT_EQ(Cp932ToUtf8(store.FormatRecLength(list + 1, static_cast<int>(i))), length);
            }
        }
        // Log entries are compared by index; their texts are held in CP932, so the record's UTF-8
        // texts are converted before comparing.
        for (size_t i = 0; i < record.logs.size(); ++i)
        {
            SCOPED_TRACE("log " + std::to_string(i));
            const CChannelLogEntry e = store.GetLogEntry(static_cast<int>(i));
            EXPECT_EQ(e.m_logPath, record.logs[i].path);
            EXPECT_EQ(e.m_firstTime, record.logs[i].firstTime);
            EXPECT_EQ(e.m_lastTime, record.logs[i].lastTime);
            EXPECT_EQ(e.m_duration, record.logs[i].duration);
            EXPECT_EQ(e.m_sampleCount, record.logs[i].samples);
            EXPECT_EQ(e.m_recordings, record.logs[i].recordings);
            EXPECT_EQ(e.m_text1, Utf8ToCp932(record.logs[i].text1));
            EXPECT_EQ(e.m_text2, Utf8ToCp932(record.logs[i].text2));
        }
    }

    // Each test gets its own temporary folder, so files written or damaged by one test never reach
    // another.
    mw::TempDir dir{"chcard"};
    mw::ChannelCardRecord record;
    CChannelFolderStore store;
};

// Builds a recording spec with the given start hour and minute and the given number of files, each
// holding frames frames; everything else keeps the spec's defaults.
mw::ChannelRecordingSpec Recording(bool event, int hour, int minute, int files, int frames)
{
    mw::ChannelRecordingSpec r;
    r.event = event;
    r.hour = hour;
    r.minute = minute;
    // assign creates the files with default specs; the loop then gives each the same frame count.
    r.files.assign(files, mw::ChannelFileSpec{});
    for (auto& f : r.files)
        f.frameCount = frames;
    return r;
}

TEST_F(ChannelCard, OneChannelJpegCardListsTheRecord)
{
    mw::ChannelCardSpec plan;
    plan.recordings.push_back(Recording(false, 10, 0, 2, 15)); // two files joined into one entry
    plan.recordings.push_back(Recording(false, 10, 5, 1, 10));
    mw::ChannelRecordingSpec ev = Recording(true, 11, 0, 1, 10);
    ev.files[0].events = {{2, 3, 0x1}, {6, 2, 0x4}};
    plan.recordings.push_back(ev);
    mw::ChannelRecordingSpec ev2 = Recording(true, 11, 30, 2, 10);
    ev2.files[0].events = {};
    ev2.files[1].events = {{1, 2, 0x200}};
    ev2.deviceId = "機器ID";
    plan.recordings.push_back(ev2);
    mw::ChannelLogSpec log;
    log.hour = 9;
    log.minute = 59;
    log.second = 58;
    log.samples = 10; // the first two samples lie before every recording
    plan.logs.push_back(log);
    mw::ChannelLogSpec log2;
    log2.hour = 11;
    log2.samples = 3;
    log2.mode = 2;
    log2.text1 = "ログ機器";
    plan.logs.push_back(log2);
    ASSERT_TRUE(Write(plan));

    // Scan returns 1 when the whole card was read.
    EXPECT_EQ(Scan(), 1);
    ExpectListsMatchRecord();
    ASSERT_EQ(store.m_normalCount, 2);
    EXPECT_EQ(store.m_normalEntries[0].m_basePaths.size(), 2u);
    EXPECT_EQ(store.m_normalEntries[0].m_entriesPerSecond, 5);
    // The first event recording has two events, with bits 0x1 and 0x4, and its label is one name
    // followed by ", など".
    EXPECT_EQ(Cp932ToUtf8(store.m_eventEntries[0].m_label), "衝撃, など");
    // In ev2 the only event lies in the second file, yet the label appears on the entry, so the
    // files of one entry are all searched for events.
    EXPECT_EQ(Cp932ToUtf8(store.m_eventEntries[1].m_label), "ワンタッチ");
    // No set.ini, all five folders: model 13.
    EXPECT_EQ(store.m_deviceCode, 13);
    EXPECT_EQ(store.m_deviceFlags, 0x505u);
    EXPECT_EQ(store.m_settings.m_version, 0);
    EXPECT_EQ(store.m_settings.m_accSensitivity, 9);
    // The log's first two samples precede every recording, yet all ten are counted.
    EXPECT_EQ(store.GetLogEntry(0).m_sampleCount, 10u);
    // An index past the logs gives an entry with an empty path rather than an error.
    EXPECT_EQ(store.GetLogEntry(7).m_logPath, "");
}

TEST_F(ChannelCard, TwoChannelMpeg4CardWithSoundAndSettings)
{
    mw::ChannelCardSpec plan;
    plan.channels = 2;
    plan.setIni = "CODEID=20\nVERSIONID=0\nCARPULSETYPE=2\nRECINGMODE2=3\n";
    mw::ChannelRecordingSpec n = Recording(false, 8, 0, 3, 12);
    n.video = mw::ChannelVideo::Mpeg4;
    n.fps = 4;
    n.audio = true;
    n.width = 720;
    n.height = 240;
    n.mountAngle = 250;
    n.zeroX = 30;
    plan.recordings.push_back(n);
    mw::ChannelRecordingSpec e = Recording(true, 9, 0, 1, 8);
    e.video = mw::ChannelVideo::Mpeg4;
    e.audio = true;
    e.files[0].events = {{0, 8, 0x2}};
    plan.recordings.push_back(e);
    mw::ChannelLogSpec log;
    log.hour = 8;
    log.samples = 12;
    plan.logs.push_back(log);
    ASSERT_TRUE(Write(plan));

    // One extra camera is passed to SetScanSource for this two-channel card.
    EXPECT_EQ(Scan(1), 1);
    ExpectListsMatchRecord();
    EXPECT_EQ(store.m_deviceCode, 20);
    EXPECT_EQ(store.m_deviceFlags, 0x4545u);
    EXPECT_EQ(store.m_settings.m_carPulses, 8);
    // The set.ini key RECINGMODE2 lands in element 0 of the per-channel recording modes.
    EXPECT_EQ(store.m_settings.m_chRecordingMode.at(0), 3);
    // The MPEG-4 frame header is 66 bytes, the same size the block layout test finds before the
    // coded picture.
    EXPECT_EQ(store.m_normalEntries[0].m_firstFrame.m_headerSize, 66);
    // A mount angle of 250 reads back as -6, that is 250 − 256, a signed byte.
    EXPECT_EQ(store.m_normalEntries[0].m_firstFrame.m_mountAngle, -6);
    // The log at 8:00 overlaps only MPEG-4 recordings, and its entry reports that stream kind and
    // a size code.
    EXPECT_EQ(store.GetLogEntry(0).m_streamKind, CSK_MPEG4);
    EXPECT_EQ(store.GetLogEntry(0).m_sizeCode, 3);
}

// Blocks as the writer stores them: a JPEG frame block is a whole JPEG file whose comment segment
// is the frame header; an MPEG-4 block is the 66-byte header and one coded picture.
TEST_F(ChannelCard, WriterBlocksFollowTheFrameLayout)
{
    mw::ChannelCardSpec plan;
    plan.recordings.push_back(Recording(false, 10, 0, 1, 3));
    mw::ChannelRecordingSpec m = Recording(false, 11, 0, 1, 3);
    m.video = mw::ChannelVideo::Mpeg4;
    plan.recordings.push_back(m);
    ASSERT_TRUE(Write(plan));
    // Recording 0 is JPEG and recording 1 MPEG-4, each written as one file of three frames.
    for (int r = 0; r < 2; ++r)
    {
        const std::string base = record.normal[r].basePaths[0];
        std::vector<uint8_t> vdx, vdd;
        ASSERT_TRUE(mw::ReadWholeFile(base + ".vdx", &vdx));
        ASSERT_TRUE(mw::ReadWholeFile(base + ".vdd", &vdd));
        // Three index entries of 69 bytes each plus 92 further bytes; entry i is parsed at offset
        // 69 * i, so the extra bytes follow the entries.
        ASSERT_EQ(vdx.size(), 3 * 69 + 92u);
        size_t offset = 0;
        // Blocks lie back to back in the .vdd in index order: offset adds each block size, and
        // after the last frame it must equal the file size.
        for (int i = 0; i < 3; ++i)
        {
            CFrameInfoRec rec;
            ASSERT_TRUE(rec.ParseIndexEntry(vdx.data() + 69 * i, 69));
            ASSERT_LE(offset + rec.m_blockSize, vdd.size());
            const uint8_t* block = vdd.data() + offset;
            // Both kinds begin with the JPEG start-of-image marker followed by a comment marker,
            // which holds the frame header.
            EXPECT_EQ(block[0], 0xFF);
            EXPECT_EQ(block[1], 0xD8);
            EXPECT_EQ(block[2], 0xFF);
            EXPECT_EQ(block[3], 0xFE);
            if (r == 0)
            {
                EXPECT_EQ(rec.m_frameType, CFT_JPEG);
                EXPECT_EQ(block[5], 0x3D);
                // A JPEG block ends with the end-of-image marker.
                EXPECT_EQ(block[rec.m_blockSize - 2], 0xFF);
                EXPECT_EQ(block[rec.m_blockSize - 1], 0xD9);
            }
            else
            {
                // The first MPEG-4 frame is a key frame and the following two are delta frames.
                EXPECT_EQ(rec.m_frameType, i == 0 ? CFT_MPEG4_KEY : CFT_MPEG4_DELTA);
                EXPECT_EQ(block[5], 0x3E);
                // MPEG-4 Part 2 start code right after the header.
                EXPECT_EQ(block[66], 0x00);
                EXPECT_EQ(block[67], 0x00);
                EXPECT_EQ(block[68], 0x01);
            }
            offset += rec.m_blockSize;
        }
        EXPECT_EQ(offset, vdd.size());
    }
}

TEST_F(ChannelCard, JoiningRules)
{
    mw::ChannelCardSpec plan;
    // Normal: 2 s after the previous end starts a new entry (1 s joins: the writer's multi-file case).
    mw::ChannelRecordingSpec a = Recording(false, 10, 0, 1, 5);
    a.fps = 1; // frames at 10:00:00 .. 10:00:04
    mw::ChannelRecordingSpec b = Recording(false, 10, 0, 1, 5);
    b.fps = 1;
    // a's last frame is at 10:00:04 and b starts at 10:00:06, a gap of 2 s, so b opens a second
    // entry.
    b.second = 6;
    // Event: a name time 1 s after the previous end is its own entry.
    mw::ChannelRecordingSpec c = Recording(true, 12, 0, 1, 5);
    c.fps = 1;
    mw::ChannelRecordingSpec d = Recording(true, 12, 0, 1, 5);
    d.fps = 1;
    // c's last frame is at 12:00:04 and d's name time is 12:00:05, only 1 s later, yet d still
    // makes its own entry.
    d.second = 5;
    plan.recordings = {a, b, c, d};
    ASSERT_TRUE(Write(plan));
    EXPECT_EQ(Scan(), 1);
    ExpectListsMatchRecord();
    EXPECT_EQ(store.m_normalCount, 2);
    EXPECT_EQ(store.m_eventCount, 2);
    // One frame a second: the index marks the recording as one entry per second.
    EXPECT_EQ(store.m_normalEntries[0].m_entriesPerSecond, 1);
}

TEST_F(ChannelCard, EventLabelsOfStateChangesAndVersion1)
{
    mw::ChannelCardSpec plan;
    // States 1, 3, 4, 3 with the one-touch trigger: three events.
    mw::ChannelRecordingSpec a = Recording(true, 10, 0, 1, 4);
    a.files[0].events = {{1, 1, 0x200}, {2, 1, 0x200}, {3, 1, 0x200}};
    mw::ChannelRecordingSpec b = Recording(true, 10, 10, 1, 6);
    // Version 1 frames are read with a 66-byte header entry, as the checks below expect.
    b.version = 1;
    b.files[0].events = {{5, 1, 0x1}};
    mw::ChannelRecordingSpec c = Recording(true, 10, 20, 1, 6); // no event at all
    plan.recordings = {a, b, c};
    ASSERT_TRUE(Write(plan));
    EXPECT_EQ(Scan(), 1);
    ExpectListsMatchRecord();
    EXPECT_EQ(store.m_eventEntries[0].m_labelBits, 0x200);
    EXPECT_EQ(Cp932ToUtf8(store.m_eventEntries[0].m_label), "ワンタッチ, など");
    EXPECT_EQ(store.m_eventEntries[1].m_labelBits, 0x1);
    EXPECT_EQ(Cp932ToUtf8(store.m_eventEntries[1].m_label), "衝撃");
    EXPECT_EQ(store.m_eventEntries[1].m_firstFrame.m_entrySize, 66);
    // An event recording without events gets an empty label.
    EXPECT_EQ(store.m_eventEntries[2].m_label, "");
}

TEST_F(ChannelCard, MissingIndexSkipsTheFileEverywhere)
{
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec a = Recording(false, 10, 0, 1, 5);
    mw::ChannelRecordingSpec b = Recording(false, 10, 10, 1, 5);
    // b is written without its .vdx, so BuildLists should leave it out of the lists and of the
    // log's covering recordings.
    b.files[0].writeIndex = false;
    plan.recordings = {a, b};
    mw::ChannelLogSpec log;
    log.hour = 10;
    log.minute = 10;
    log.samples = 3; // falls in b's time, so only a covers it
    plan.logs.push_back(log);
    ASSERT_TRUE(Write(plan));
    EXPECT_EQ(Scan(), 1);
    ExpectListsMatchRecord();
    EXPECT_EQ(store.m_normalCount, 1);
    // Covering recordings are stored as base paths without extension.
    ASSERT_EQ(store.GetLogEntry(0).m_recordings.size(), 1u);
    EXPECT_EQ(store.GetLogEntry(0).m_recordings[0], record.normal[0].basePaths[0]);
}

TEST_F(ChannelCard, SkippedFilesHaveTheirReason)
{
    // Four normal recordings: the index of the second is a folder, the third has none, a pipe has
    // the name of a frame data file, a folder that of a log; the fourth comes after the count.
    mw::ChannelCardSpec plan;
    for (int m = 0; m < 4; ++m)
        plan.recordings.push_back(Recording(false, 10, 10 * m, 1, 5));
    ASSERT_TRUE(Write(plan));
    const fs::path normal = dir.Root() / "CH1" / "normal";
    const std::string second = record.normal[1].basePaths[0];
    const std::string third = record.normal[2].basePaths[0];
    // The second recording's index is replaced by a folder of the same name.
    fs::remove(second + ".vdx");
    fs::create_directory(second + ".vdx");
    fs::remove(third + ".vdx");
    // A named pipe with a frame-data name sits in the normal folder; mkfifo fails on file systems
    // without pipes, which the ASSERT reports.
    const std::string pipe = (normal / "R000000099,2020-01-01,11-00-00.vdd").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(dir.Root() / "log" / "L,2020-01-01,10-00-00.log");
    // A capacity of one: the first recording fills it, while skipped files don't count against it,
    // so the fourth is reported as Uncounted. The root here has no trailing slash.
    store.SetScanSource(dir.Root().string(), 1, 0, 0, 0, 0); // counted: one recording
    EXPECT_EQ(store.BuildLists(nullptr), 1);
    EXPECT_EQ(store.m_normalCount, 1);

    std::vector<std::pair<std::string, CChannelFolderStore::SkipReason>> got;
    // Each skip description must name the file, so a message shown for it identifies the file by
    // itself.
    for (const CChannelFolderStore::SkippedFile& s : store.m_skippedFiles) {
        got.emplace_back(fs::path(s.path).filename().string(), s.reason);
        EXPECT_NE(CChannelFolderStore::DescribeSkippedFile(s).find(fs::path(s.path).filename().string()),
                  std::string::npos);
    }
    using R = CChannelFolderStore::SkipReason;
    const auto name = [](const std::string& base, const char* ext) { return fs::path(base + ext).filename().string(); };
    // The comparison is in order, so this list also fixes the order in which the store reports
    // skipped files.
    const std::vector<std::pair<std::string, R>> want = {
        {"R000000099,2020-01-01,11-00-00.vdd", R::NotAFile},
        {name(second, ".vdx"), R::NotAFile},
        {name(third, ".vdd"), R::NoIndex},
        {name(record.normal[3].basePaths[0], ".vdx"), R::Uncounted},
        {"L,2020-01-01,10-00-00.log", R::NotAFile},
    };
    EXPECT_EQ(got, want);
}

TEST_F(ChannelCard, NamesMatchWithoutRegardToCase)
{
    mw::ChannelCardSpec plan;
    // The channel folder is written in lower case, then renamed to mixed case below.
    plan.channelFolder = "ch1";
    plan.recordings.push_back(Recording(false, 10, 0, 1, 5));
    plan.recordings.push_back(Recording(false, 10, 10, 1, 5));
    ASSERT_TRUE(Write(plan));
    // Upper-case extensions and folder names, as a FAT card copied elsewhere may show them.
    const fs::path normal = dir.Root() / "ch1" / "normal";
    const std::string base = record.normal[1].basePaths[0];
    // Extensions and folders are renamed to other cases, so the scan must match names regardless
    // of case.
    fs::rename(base + ".vdd", base + ".VDD");
    fs::rename(base + ".vdx", base + ".Vdx");
    fs::rename(normal, dir.Root() / "ch1" / "NORMAL");
    fs::rename(dir.Root() / "ch1", dir.Root() / "Ch1");
    store.SetScanSource(dir.Root().string(), 2, 0, 0, 0, 0);
    EXPECT_EQ(store.BuildLists(nullptr), 1);
    ASSERT_EQ(store.m_normalCount, 2);
    EXPECT_EQ(store.m_normalEntries[1].m_frameCount, 5u);
    EXPECT_EQ(store.m_normalEntries[1].m_startTime, record.normal[1].startTime);
    // The base path keeps the spelling found on disk, not the one asked for.
    EXPECT_NE(store.m_normalEntries[1].m_basePaths[0].find("/Ch1/NORMAL/"), std::string::npos);
}

TEST_F(ChannelCard, DamagedFilesGiveWhatCouldBeRead)
{
    mw::ChannelCardSpec plan;
    plan.recordings.push_back(Recording(false, 10, 0, 1, 5));
    plan.recordings.push_back(Recording(false, 10, 10, 1, 5));
    plan.recordings.push_back(Recording(false, 10, 20, 1, 5));
    ASSERT_TRUE(Write(plan));
    // Index cut inside its second entry; a .vdd cut to nothing; an index pointing far past its .vdd.
    fs::resize_file(record.normal[0].basePaths[0] + ".vdx", 69 + 30);
    // With the .vdd emptied, the five index entries are still counted, but start time and duration
    // both come out 0.
    fs::resize_file(record.normal[1].basePaths[0] + ".vdd", 0);
    std::vector<uint8_t> vdx;
    ASSERT_TRUE(mw::ReadWholeFile(record.normal[2].basePaths[0] + ".vdx", &vdx));
    // Four bytes at offset 9 of each of the five entries are set to 0xFF, which makes the entries
    // point far past the .vdd.
    for (size_t at = 9; at + 4 <= 69 * 5; at += 69)
        vdx[at] = vdx[at + 1] = vdx[at + 2] = vdx[at + 3] = 0xFF;
    std::string error;
    // The damaged index is written back over the original, at its path relative to the temporary
    // root.
    ASSERT_TRUE(dir.WriteFile(fs::relative(record.normal[2].basePaths[0] + ".vdx", dir.Root()).string(), vdx));
    EXPECT_EQ(Scan(), 1);
    ASSERT_EQ(store.m_normalCount, 3);
    EXPECT_EQ(store.m_normalEntries[0].m_frameCount, 1u);
    EXPECT_EQ(store.m_normalEntries[0].m_startTime, record.normal[0].startTime);
    EXPECT_EQ(store.m_normalEntries[1].m_frameCount, 5u);
    EXPECT_EQ(store.m_normalEntries[1].m_startTime, 0);
    EXPECT_EQ(store.m_normalEntries[1].m_duration, 0);
    EXPECT_EQ(store.m_normalEntries[2].m_startTime, record.normal[2].startTime);
    // The last block lies beyond the file: the index's last entry gives the end.
    EXPECT_EQ(store.m_normalEntries[2].m_endTime, record.normal[2].endTime);
    EXPECT_EQ(store.m_normalEntries[2].m_duration, record.normal[2].duration);
}

TEST_F(ChannelCard, NameWithoutDateStillStartsTheList)
{
    mw::ChannelCardSpec plan;
    plan.recordings.push_back(Recording(false, 10, 0, 1, 5));
    ASSERT_TRUE(Write(plan));
    const std::string base = record.normal[0].basePaths[0];
    const fs::path dirPath = fs::path(base).parent_path();
    // The new names carry no date, yet the start time still matches what the writer recorded.
    fs::rename(base + ".vdd", dirPath / "NONAME.vdd");
    fs::rename(base + ".vdx", dirPath / "NONAME.vdx");
    EXPECT_EQ(Scan(), 1);
    ASSERT_EQ(store.m_normalCount, 1);
    EXPECT_EQ(store.m_normalEntries[0].m_startTime, record.normal[0].startTime);
    EXPECT_EQ(store.m_normalEntries[0].m_frameCount, 5u);
}

TEST_F(ChannelCard, CapacityBoundsTheEntries)
{
    mw::ChannelCardSpec plan;
    plan.recordings.push_back(Recording(false, 10, 0, 1, 5));
    plan.recordings.push_back(Recording(false, 10, 10, 1, 5));
    ASSERT_TRUE(Write(plan));
    // A capacity of one with two recordings on the card gives a single entry.
    store.SetScanSource(dir.Root().string(), 1, 0, 0, 0, 0);
    EXPECT_EQ(store.BuildLists(nullptr), 1);
    EXPECT_EQ(store.m_normalCount, 1);
}

TEST_F(ChannelCard, CancelAndRemovalStopTheScan)
{
    mw::ChannelCardSpec plan;
    plan.recordings.push_back(Recording(false, 10, 0, 1, 5));
    ASSERT_TRUE(Write(plan));
    // Each message is posted after a progress message on a queue bound to this thread; BuildLists
    // returns 2 on abort and 4 on removal, and leaves the normal list empty.
    for (unsigned message : {UM_WORKER_ABORT, UM_SOURCE_REMOVED})
    {
        CThreadMessageQueue queue;
        CThreadMessageQueue::Binding binding(&queue);
        queue.Post(UM_PROGRESS_POS);
        queue.Post(message);
        // A fresh store for each round, so the first round's state cannot affect the second.
        CChannelFolderStore s;
        s.SetScanSource(dir.Root().string(), 1, 0, 0, 0, 0);
        EXPECT_EQ(s.BuildLists(nullptr), message == UM_WORKER_ABORT ? 2 : 4);
        EXPECT_EQ(s.m_normalCount, 0);
    }
}

// An empty card still gives three progress steps, one per list.
TEST_F(ChannelCard, ProgressIsPostedAfterEachList)
{
    mw::ChannelCardSpec plan;
    ASSERT_TRUE(Write(plan));
    int argc = 1;
    char name[] = "channel_tests";
    char* argv[] = {name, nullptr};
    // A QCoreApplication must exist for events to be posted to the receiver.
    QCoreApplication app(argc, argv);
    struct Receiver : QObject {
        std::vector<uintptr_t> steps;
        // Records the wParam of each progress event and lets other events through to QObject.
        bool event(QEvent* e) override
        {
            if (e->type() == static_cast<QEvent::Type>(UM_PROGRESS_POS))
            {
                steps.push_back(static_cast<CMessageEvent*>(e)->wParam());
                return true;
            }
            return QObject::event(e);
        }
    } receiver;
    store.SetScanSource(dir.Root().string(), 0, 0, 0, 0, 0);
    EXPECT_EQ(store.BuildLists(&receiver), 1);
    // The progress events are posted, not sent, so they reach the receiver only when the posted
    // events are delivered here.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(receiver.steps, (std::vector<uintptr_t>{1, 2, 3}));
}

TEST(ChannelFolderStore, DeviceCodeWithoutSettingsFile)
{
    const struct {
        bool audio, log;
        int32_t code;
        uint32_t flags;
    } cases[] = {{true, true, 13, 0x505}, {false, true, (int32_t)0x80000006u, 0x505}, {true, false, -1, 0}};
    for (const auto& c : cases)
    {
        mw::TempDir dir("devcode");
        mw::ChannelCardSpec plan;
        plan.audioFolders = c.audio;
        plan.logFolder = c.log;
        std::string error;
        ASSERT_TRUE(mw::WriteChannelCard(dir.Root(), plan, nullptr, &error)) << error;
        CChannelFolderStore store;
        store.SetScanSource(dir.Root().string(), 0, 0, 0, 0, 0);
        // ReadDeviceSettings returns 0 whenever there is no set.ini.
        EXPECT_EQ(store.ReadDeviceSettings(), 0);
        EXPECT_EQ(store.m_deviceCode, c.code);
        EXPECT_EQ(store.m_deviceFlags, c.flags);
    }
}

TEST(ChannelFolderStore, ForceFlagAndUnlistedCode)
{
    mw::TempDir dir("force");
    ASSERT_TRUE(dir.WriteText("config/set.ini", "CODEID=9\r\n"));
    CChannelFolderStore store; // flags 0x545 of a new store stay for a code without a row
    store.SetScanSource(dir.Root().string(), 0, 0, 0, 0, 0);
    // With a set.ini present it returns 1; a code without a row keeps the flags a new store starts
    // with.
    EXPECT_EQ(store.ReadDeviceSettings(), 1);
    EXPECT_EQ(store.m_deviceCode, 9);
    EXPECT_EQ(store.m_deviceFlags, 0x545u);
    // After Reset the same call returns 0 and the flags are 0.
    store.Reset();
    EXPECT_EQ(store.ReadDeviceSettings(), 0);
    EXPECT_EQ(store.m_deviceFlags, 0u);
}

TEST(ChannelFolderStore, LengthTexts)
{
    CChannelFolderStore store;
    store.m_normalEntries.resize(4);
    store.m_normalEntries[0].m_duration = 59;
    store.m_normalEntries[1].m_duration = 60;
    store.m_normalEntries[2].m_duration = 3599;
    // A negative duration is printed in seconds, sign included.
    store.m_normalEntries[3].m_duration = -5;
    EXPECT_EQ(Cp932ToUtf8(store.FormatRecLength(1, 0)), "59秒");
    EXPECT_EQ(Cp932ToUtf8(store.FormatRecLength(1, 1)), "1分");
    EXPECT_EQ(Cp932ToUtf8(store.FormatRecLength(1, 2)), "59分");
    EXPECT_EQ(Cp932ToUtf8(store.FormatRecLength(1, 3)), "-5秒");
    // A list number of 3, an index past the list and an empty event list all give a single space.
    EXPECT_EQ(store.FormatRecLength(3, 0), " ");
    EXPECT_EQ(store.FormatRecLength(1, 4), " ");
    EXPECT_EQ(store.FormatRecLength(2, 0), " ");
}

TEST(ChannelFolderStore, NameTimes)
{
    int64_t t = 0;
    // The expected value is the same local time converted in the Tokyo zone.
    ASSERT_TRUE(LocalTimeToUnix(2020, 1, 2, 10, 20, 30, &t));
    EXPECT_EQ(ParseNameTimeByCommas("/m/CH1/normal/R000000001,2020-01-02,10-20-30.vdx"), t);
    // A comma in a folder name does not disturb the parse.
    EXPECT_EQ(ParseNameTimeByCommas("/m/a,b/R000000001,2020-01-02,10-20-30.vdx"), t);
    // Month 13 and a name missing its first comma both give 0.
    EXPECT_EQ(ParseNameTimeByCommas("/m/REC,2020-13-02,10-20-30.vdx"), 0);
    EXPECT_EQ(ParseNameTimeByCommas("/m/REC2020-01-02,10-20-30.vdx"), 0);
    EXPECT_EQ(ParseNameTimeByCommas("/m/,,"), 0);
    EXPECT_EQ(ParseNameTimeByCommas(""), 0);
    EXPECT_EQ(ParseNameTimeFromTail("/m/audio/normal/R000000001,2020-01-02,10-20-30"), t);
    EXPECT_EQ(ParseNameTimeFromTail("/m/audio/normal/X_2020_01_02_10_20_30"), t); // any separators
    // "X_2020_01_02_10_20_30" is 21 characters, so parsing from the tail needs the longer path.
    EXPECT_EQ(ParseNameTimeFromTail("X_2020_01_02_10_20_30"), 0);                  // shorter than 30
    EXPECT_EQ(ParseNameTimeFromTail("short"), 0);
}

TEST(ChannelFolderStore, CopyConstructLeavesTimesAndLabel)
{
    CChannelListEntry e;
    e.m_startTime = 5;
    e.m_label = "x";
    e.m_labelBits = 3;
    e.m_frameCount = 9;
    e.m_basePaths = {"a", "b"};
    // CopyConstruct keeps the frame count and base paths but resets the start time, label and
    // label bits.
    const CChannelListEntry c = CChannelListEntry::CopyConstruct(e);
    EXPECT_EQ(c.m_startTime, 0);
    EXPECT_EQ(c.m_label, "");
    EXPECT_EQ(c.m_labelBits, 0);
    EXPECT_EQ(c.m_frameCount, 9u);
    EXPECT_EQ(c.m_basePaths, e.m_basePaths);
}

TEST(ChannelFolderStore, CoveringRecordingRule)
{
    CChannelLogEntry e;
    const std::vector<std::string> paths = {"/a.vdx", "/b.vdx", "/c.vdx"};
    const std::vector<CTime> times = {100, 200, 0};
    // Time 50 lies before every recording, so nothing covers it.
    EXPECT_FALSE(e.AddCoveringRecording(50, paths, times));
    EXPECT_TRUE(e.AddCoveringRecording(100, paths, times));
    EXPECT_TRUE(e.AddCoveringRecording(150, paths, times));
    EXPECT_TRUE(e.AddCoveringRecording(250, paths, times)); // covered by a file without a name time
    EXPECT_TRUE(e.AddCoveringRecording(250, paths, {100, 200, 300}));
    EXPECT_TRUE(e.AddCoveringRecording(120, paths, times)); // already there
    EXPECT_FALSE(e.AddCoveringRecording(250, {}, {}));
    // Each recording appears once and without extension; /c, whose time is 0, never enters the
    // list.
    EXPECT_EQ(e.m_recordings, (std::vector<std::string>{"/a", "/b"}));
}

TEST(MediumPath, CaseInsensitiveLookupIsIndependentOfListingOrder)
{
    mw::TempDir dir("paths");
    ASSERT_TRUE(dir.MakeDir("LOG"));
    ASSERT_TRUE(dir.MakeDir("log"));
    ASSERT_TRUE(dir.MakeDir("Audio"));
    ASSERT_TRUE(dir.WriteText("Audio/x.ADD", "1"));
    std::string path;
    ASSERT_TRUE(ResolveMediumPath(dir.Root().string(), "log", &path));
    // With "LOG" and "log" both present, an exact match wins; for "Log" the byte-wise smallest,
    // "LOG", is chosen.
    EXPECT_EQ(fs::path(path).filename(), "log"); // the exact spelling wins
    ASSERT_TRUE(ResolveMediumPath(dir.Root().string(), "Log", &path));
    EXPECT_EQ(fs::path(path).filename(), "LOG"); // else the byte-wise smallest
    EXPECT_TRUE(MediumDirExists(dir.Root().string(), "audio"));
    EXPECT_TRUE(MediumFileExists(dir.Root().string(), "AUDIO/X.add"));
    // A file does not count as a folder, even when the name matches.
    EXPECT_FALSE(MediumDirExists(dir.Root().string(), "audio/x.add"));
    EXPECT_FALSE(MediumDirExists(dir.Root().string(), "config"));
    // Extensions match regardless of case: x.ADD is found for ".add", and a missing folder gives
    // an empty list.
    EXPECT_EQ(ListMediumFiles((dir.Root() / "Audio").string(), ".add").size(), 1u);
    EXPECT_TRUE(ListMediumFiles((dir.Root() / "none").string(), ".add").empty());
    // Trailing slashes are trimmed, but the root itself stays "/".
    EXPECT_EQ(TrimRootPath("/media/card//"), "/media/card");
    EXPECT_EQ(TrimRootPath("/"), "/");
}

} // namespace
