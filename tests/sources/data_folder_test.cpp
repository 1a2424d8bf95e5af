// Opening data folders of copied block files: every recording and log file gives the run the
// writer copied into it, split where the file crosses into the next lap; names match without
// regard to case and the table does not depend on the order of the directory; damaged files give
// no run and never an inverted one.

#include "card_test_util.h"

#include "records/date_time.h"
#include "sources/data_folder_files.h"
#include "tools/mediawriter/blockfile_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace cardtest;

namespace {

struct OpenedFolder {
    CSourceReader reader;
    CRecordStore store;
    uint8_t result = 0;

    explicit OpenedFolder(const std::string& root)
    {
        store.m_strRoot = root;
        store.m_kind = SOURCE_DATA_FOLDER;
        store.m_nSourceFiles = 1;
        store.m_pReader = &reader;
        uint8_t buffer[512];
        result = store.OpenDataFolder(nullptr, &reader, buffer);
        reader.m_kind.store(SOURCE_DATA_FOLDER);
    }
    ~OpenedFolder() { reader.Close(); }

    std::vector<const ST_VSD_INF*> RunsOf(const std::string& path) const
    {
        std::vector<const ST_VSD_INF*> out;
        for (const ST_VSD_INF& e : reader.FolderEntries())
            if (e.path == path)
                out.push_back(&e);
        return out;
    }
    // Reads stream sector `s` of entry `e` through the reader and compares it with the card.
    bool ReadsLikeTheCard(const TestCard& card, const ST_VSD_INF& e, uint32_t s)
    {
        reader.m_nEntry = static_cast<int32_t>(&e - reader.FolderEntries().data());
        uint8_t got[512];
        uint8_t want[512];
        return reader.OpenEntryFile(reader.m_hFile, reader.m_nEntry, reader.m_strOpenPath) &&
               reader.ReadSector(got, s, e.sequence, e.channel, e.areaNumber) && card.Read(s, want) &&
               std::memcmp(got, want, 512) == 0;
    }
};

bool Export(const TestCard& card, const std::string& root, const mw::CardFolderOptions& options,
            std::vector<mw::ExportedBlockFile>* files)
{
    std::string error;
    const bool ok = mw::ExportCardAsDataFolder(card.path, card.manifest, root, options, files, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// No run of the table may end before it begins.
void ExpectWellFormed(const CSourceReader& reader)
{
    for (const ST_VSD_INF& e : reader.FolderEntries())
        EXPECT_LT(e.firstSector, e.endSector) << e.path;
}

TEST(DataFolderNames, FourteenDigitsBeforeTheExtension)
{
    const struct {
        const char* name;
        size_t extension;
        bool accepted;
    } cases[] = {
        {"20240506123456.qfd", 4, true},
        {"20240506123456_00001.qfd", 4, true},  // six more characters
        {"20240506123456abcdef.qlog", 5, true},
        {"x20240506123456.qfd", 4, true},       // only the field just before the extension counts
        {"2024050612345.qfd", 4, false},        // 13 digits
        {"2024050612345x_00001.qfd", 4, false},
        {"20240506123456_0001.qfd", 4, true},   // a field starting before the name starts at its start
        {"1.qfd", 4, false},
        {".qfd", 4, false},
        {"20240506123456.qlog", 5, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blockfiles::HasBlockFileDigits(c.name, c.extension), c.accepted) << c.name;
    EXPECT_EQ(blockfiles::SpanDigits("0123x45"), "0123");
    EXPECT_EQ(blockfiles::SpanDigits("x1"), "");

    const std::pair<const char*, int32_t> series[] = {{"QVA1", 53}, {"QVB0000001", 51}, {"QVC", 51}, {"QVD9", 58},
                                                      {"QVE", 59},  {"QVF", 52},        {"QV", 52},  {"", 52}};
    for (const auto& [text, code] : series)
        EXPECT_EQ(blockfiles::SeriesPrefixDeviceCode(text), code) << text;
}

void RunsAreTheStretchesOf(const mw::CardDescription& d);

TEST(DataFolderOpen, RunsAreTheStretchesOfTheFiles)
{
    for (bool pairs : {false, true}) {
        SCOPED_TRACE(pairs ? "two log records per sector" : "a log record and its sample block per sector");
        mw::CardDescription d = SmallCard();
        if (pairs)
            for (mw::LogSessionSpec& l : d.logSessions) {
                l.layout = mw::LogLayout::RecordPair;
                l.recordsPerSecond = 2;
            }
        RunsAreTheStretchesOf(d);
    }
}

void RunsAreTheStretchesOf(const mw::CardDescription& d)
{
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    mw::TempDir dir("folder");
    std::vector<mw::ExportedBlockFile> files;
    ASSERT_TRUE(Export(card, dir.Root().string(), {}, &files));
    OpenedFolder f(dir.Root().string());
    ASSERT_EQ(f.result, 1);
    EXPECT_TRUE(f.store.m_skippedFiles.empty());
    EXPECT_EQ(f.store.m_cardHeader.m_nDeviceCode, card.manifest.deviceCode);
    ASSERT_EQ(f.reader.FolderEntries().size(), files.size());
    for (const mw::ExportedBlockFile& file : files) {
        SCOPED_TRACE(file.path);
        const std::vector<const ST_VSD_INF*> runs = f.RunsOf(file.path);
        ASSERT_EQ(runs.size(), 1u);
        ASSERT_EQ(file.stretches.size(), 1u);
        const ST_VSD_INF& e = *runs[0];
        const mw::CardStretch& s = file.stretches[0];
        EXPECT_EQ(e.firstSector, s.firstSector);
        EXPECT_EQ(e.endSector, s.firstSector + s.sectorCount);
        EXPECT_EQ(e.sequence, s.lap);
        EXPECT_EQ(e.fileDelta, file.layout.stretchDeltas[0]);
        EXPECT_EQ(e.channel, 1);
        EXPECT_EQ(e.keyIndex, KEY_INDEX_VERIFIED);
        EXPECT_EQ(e.groupName, "SD0123456789ABCDEF");
        EXPECT_EQ(e.groupName2, "QV00000001");
        EXPECT_EQ(e.deviceType, uint32_t(card.manifest.deviceCode));
        if (file.area == 4) {
            const mw::CardLogSession& session = card.manifest.log.sessions[file.item];
            EXPECT_EQ(e.areaCode, AREA_LOG);
            EXPECT_EQ(e.orderKey, card.manifest.log.records[session.firstRecord].recordNumber);
            EXPECT_EQ(e.extraValue, card.manifest.log.records[session.firstRecord + session.recordCount - 1].recordNumber);
            EXPECT_EQ(e.flags, 0x04); // the first record begins a log; the last is a continuing one
        } else {
            const mw::AreaManifest& area = file.area == 1 ? card.manifest.normal : card.manifest.event;
            const mw::CardRecording& r = area.recordings[file.item];
            EXPECT_EQ(e.areaCode, file.area);
            EXPECT_EQ(e.orderKey, area.frames[r.firstFrame].blockNumber);
            EXPECT_EQ(e.extraValue, area.frames[r.firstFrame + r.frameCount - 1].blockNumber);
            EXPECT_EQ(e.areaNumber, r.areaNumber);
        }
        EXPECT_TRUE(f.ReadsLikeTheCard(card, e, e.firstSector));
        EXPECT_TRUE(f.ReadsLikeTheCard(card, e, e.endSector - 1));
    }
}

// The same files named in capitals, in sub-folders named in capitals, and copied into a folder in
// the reverse order, give the same table; names without the digit field are not read.
TEST(DataFolderOpen, NamesMatchWithoutCaseAndTheOrderOfTheDirectoryDoesNotMatter)
{
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;
    mw::TempDir dir("folder");
    const std::string lower = dir.Path("lower").string();
    const std::string upper = dir.Path("upper").string();
    const std::string reversed = dir.Path("reversed").string();
    std::vector<mw::ExportedBlockFile> files;
    ASSERT_TRUE(Export(card, lower, {}, &files));
    mw::CardFolderOptions capitals;
    capitals.upperCase = true;
    ASSERT_TRUE(Export(card, upper, capitals, nullptr));
    std::sort(files.begin(), files.end(),
              [](const mw::ExportedBlockFile& a, const mw::ExportedBlockFile& b) { return a.path > b.path; });
    for (const mw::ExportedBlockFile& file : files) {
        const std::filesystem::path rel = std::filesystem::relative(file.path, lower);
        std::filesystem::create_directories(std::filesystem::path(reversed) / rel.parent_path());
        std::filesystem::copy_file(file.path, std::filesystem::path(reversed) / rel);
    }
    // Not read: a name with 13 digits, a folder with the extension, a file of another extension.
    ASSERT_TRUE(dir.WriteText("upper/NORMAL/2024050612345.QFD", "x"));
    ASSERT_TRUE(dir.MakeDir("upper/NORMAL/20240506123456.qfd"));
    ASSERT_TRUE(dir.WriteText("upper/LOG/20240506123456.txt", "x"));

    auto describe = [](const CSourceReader& reader, const std::string& root) {
        std::vector<std::string> rows;
        for (const ST_VSD_INF& e : reader.FolderEntries()) {
            std::string rel = std::filesystem::relative(e.path, root).string();
            std::transform(rel.begin(), rel.end(), rel.begin(), [](char c) { return char(std::tolower(c)); });
            rows.push_back(rel + " " + std::to_string(e.firstSector) + "-" + std::to_string(e.endSector) + " lap " +
                           std::to_string(e.sequence) + " area " + std::to_string(e.areaCode) + " delta " +
                           std::to_string(e.fileDelta) + " flags " + std::to_string(e.flags));
        }
        return rows;
    };
    OpenedFolder a(lower);
    OpenedFolder b(upper);
    OpenedFolder c(reversed);
    EXPECT_FALSE(a.reader.FolderEntries().empty());
    EXPECT_EQ(describe(b.reader, upper), describe(a.reader, lower));
    EXPECT_EQ(describe(c.reader, reversed), describe(a.reader, lower));
}

// A recording that crosses the ring's wrap is copied as the end of one lap followed by the start
// of the next: its file gives two runs, each mapped to its own part of the file.
TEST(DataFolderOpen, FileCrossingIntoTheNextLapIsSplit)
{
    // A ring size at which the wrap falls between the two segments of a recording.
    TestCard card;
    mw::TempDir dir("folder");
    std::vector<mw::ExportedBlockFile> files;
    const mw::ExportedBlockFile* crossing = nullptr;
    for (uint32_t sectors = 5000; sectors < 7000 && crossing == nullptr; sectors += 100) {
        mw::CardDescription d = WrappedCard();
        d.normal.sectors = sectors;
        ASSERT_TRUE(card.Write(d)) << card.error;
        files.clear();
        std::filesystem::remove_all(dir.Path("normal"));
        ASSERT_TRUE(Export(card, dir.Root().string(), {}, &files));
        for (const mw::ExportedBlockFile& file : files)
            if (file.area == 1 && file.stretches.size() == 2)
                crossing = &file;
    }
    ASSERT_NE(crossing, nullptr) << "no recording of the card crosses the wrap";
    OpenedFolder f(dir.Root().string());
    ExpectWellFormed(f.reader);
    const std::vector<const ST_VSD_INF*> runs = f.RunsOf(crossing->path);
    ASSERT_EQ(runs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const mw::CardStretch& s = crossing->stretches[i];
        const ST_VSD_INF& e = *runs[i];
        EXPECT_EQ(e.firstSector, s.firstSector);
        EXPECT_EQ(e.endSector, s.firstSector + s.sectorCount);
        EXPECT_EQ(e.sequence, s.lap);
        EXPECT_EQ(e.fileDelta, crossing->layout.stretchDeltas[i]);
        EXPECT_TRUE(f.ReadsLikeTheCard(card, e, e.firstSector));
        EXPECT_TRUE(f.ReadsLikeTheCard(card, e, e.endSector - 1));
    }
    EXPECT_EQ(runs[1]->keyIndex, KEY_INDEX_VERIFIED);
}

TEST(DataFolderOpen, LogFilesAcrossTheWrapAndFromASecondHalf)
{
    mw::CardDescription d = SmallCard();
    d.log.sectors = 200;
    d.logSessions[0].records = 230;
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    mw::TempDir dir("folder");
    std::vector<mw::ExportedBlockFile> files;
    ASSERT_TRUE(Export(card, dir.Root().string(), {}, &files));
    const mw::ExportedBlockFile* crossing = nullptr;
    for (const mw::ExportedBlockFile& file : files)
        if (file.area == 4 && file.stretches.size() == 2)
            crossing = &file;
    ASSERT_NE(crossing, nullptr) << "no log session of the card crosses the wrap";

    // The same session copied from the second half of its first sector on.
    std::vector<mw::BlockFileStretch> stretches;
    for (const mw::CardStretch& s : crossing->stretches)
        stretches.push_back({s.firstSector, s.sectorCount});
    mw::BlockFileOptions half;
    half.startWithSecondHalf = true;
    mw::BlockFileLayout halfLayout;
    std::string error;
    ASSERT_TRUE(mw::WriteBlockFile(dir.Path("log/20240506000000_99999.qlog").string(), mw::ImageSectorSource(card.path),
                                   stretches, half, &halfLayout, &error))
        << error;

    OpenedFolder f(dir.Root().string());
    ExpectWellFormed(f.reader);
    const std::vector<const ST_VSD_INF*> runs = f.RunsOf(crossing->path);
    ASSERT_EQ(runs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i]->firstSector, crossing->stretches[i].firstSector);
        EXPECT_EQ(runs[i]->endSector, crossing->stretches[i].firstSector + crossing->stretches[i].sectorCount);
        EXPECT_EQ(runs[i]->sequence, crossing->stretches[i].lap);
        EXPECT_EQ(runs[i]->areaCode, AREA_LOG);
        EXPECT_TRUE(f.ReadsLikeTheCard(card, *runs[i], runs[i]->endSector - 1));
    }
    EXPECT_EQ(runs[0]->fileDelta, crossing->layout.stretchDeltas[0]);
    EXPECT_EQ(runs[1]->fileDelta, crossing->layout.stretchDeltas[1]);

    // From a second half: the records lie 256 bytes further than a whole sector would put them.
    const std::vector<const ST_VSD_INF*> shifted = f.RunsOf(dir.Path("log/20240506000000_99999.qlog").string());
    ASSERT_FALSE(shifted.empty());
    // The later part keeps the run the file's tail gave: moved by half a sector and marked so, as
    // the log reads expect of a file that does not begin on a sector.
    const ST_VSD_INF& later = *shifted.back();
    EXPECT_EQ(later.firstSector, crossing->stretches[1].firstSector);
    EXPECT_EQ(later.fileDelta, halfLayout.stretchDeltas[1] - 256);
    EXPECT_EQ(later.flags & 0x01, 0x01);
    // The earlier part maps its sectors as they lie.
    const ST_VSD_INF& earlier = *shifted.front();
    EXPECT_EQ(earlier.endSector, crossing->stretches[0].firstSector + crossing->stretches[0].sectorCount);
    EXPECT_EQ(earlier.fileDelta, halfLayout.stretchDeltas[0]);
    EXPECT_EQ(earlier.flags & 0x01, 0);
    EXPECT_TRUE(f.ReadsLikeTheCard(card, earlier, earlier.endSector - 1));
}

// A log file whose two laps are parted by a sector of neither (here a zeroed one): the earlier part
// ends with that sector, and its sectors are read from where they lie in the file.
TEST(DataFolderOpen, LogFileWithASectorBetweenItsLaps)
{
    mw::CardDescription d = SmallCard();
    d.log.sectors = 200;
    d.logSessions[0].records = 230;
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    mw::TempDir dir("folder");
    std::vector<mw::ExportedBlockFile> files;
    ASSERT_TRUE(Export(card, dir.Path("copy").string(), {}, &files));
    const mw::ExportedBlockFile* crossing = nullptr;
    for (const mw::ExportedBlockFile& file : files)
        if (file.area == 4 && file.stretches.size() == 2)
            crossing = &file;
    ASSERT_NE(crossing, nullptr);
    const mw::CardStretch older = crossing->stretches[0];
    const mw::CardStretch newer = crossing->stretches[1];
    constexpr uint64_t kZero = 0xFFFFFFFFull; // a sector number the card does not have
    const mw::SectorSource image = mw::ImageSectorSource(card.path);
    const mw::SectorSource source = [&](uint64_t s, uint8_t* out) {
        if (s == kZero) {
            std::memset(out, 0, 512);
            return true;
        }
        return image(s, out);
    };
    ASSERT_TRUE(dir.MakeDir("log"));
    const std::string path = dir.Path("log/20240506000000.qlog").string();
    std::string error;
    ASSERT_TRUE(mw::WriteBlockFile(path, source,
                                   {{older.firstSector, older.sectorCount}, {kZero, 1}, {newer.firstSector, newer.sectorCount}},
                                   {}, nullptr, &error))
        << error;
    OpenedFolder f(dir.Root().string());
    const std::vector<const ST_VSD_INF*> runs = f.RunsOf(path);
    ASSERT_EQ(runs.size(), 2u);
    const ST_VSD_INF& earlier = *runs[0];
    EXPECT_EQ(earlier.firstSector, older.firstSector);
    EXPECT_EQ(earlier.endSector, older.firstSector + older.sectorCount + 1); // the zeroed sector too
    EXPECT_EQ(earlier.fileDelta, -static_cast<int64_t>(older.firstSector) * 512);
    const uint32_t lastRecordSector = static_cast<uint32_t>(older.firstSector + older.sectorCount - 1);
    EXPECT_TRUE(f.ReadsLikeTheCard(card, earlier, lastRecordSector));
    EXPECT_TRUE(f.ReadsLikeTheCard(card, earlier, earlier.firstSector));
    EXPECT_EQ(runs[1]->firstSector, newer.firstSector);
    EXPECT_TRUE(f.ReadsLikeTheCard(card, *runs[1], runs[1]->firstSector));
}

// A log session copied into a chain of files lists as the one log the card gives.
TEST(DataFolderOpen, LogChainListsAsOneLog)
{
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;
    mw::TempDir dir("folder");
    mw::CardFolderOptions chain;
    chain.logFilesPerSession = 2;
    std::vector<mw::ExportedBlockFile> files;
    ASSERT_TRUE(Export(card, dir.Root().string(), chain, &files));
    size_t logFiles = 0;
    for (const mw::ExportedBlockFile& file : files)
        logFiles += file.area == 4 ? 1 : 0;
    ASSERT_EQ(logFiles, 2 * card.manifest.log.sessions.size());

    CSourceReader reader;
    CRecordStore store;
    store.m_strRoot = dir.Root().string();
    store.m_kind = SOURCE_DATA_FOLDER;
    store.m_nSourceFiles = 1;
    store.m_pReader = &reader;
    ASSERT_EQ(store.Load(nullptr), 1);
    ASSERT_EQ(store.m_logList.size(), card.manifest.log.expected.size());
    for (const CQZLogList& log : store.m_logList) {
        const mw::ExpectedLogEntry* want = nullptr;
        for (const mw::ExpectedLogEntry& e : card.manifest.log.expected)
            if (e.firstRecordNumber == log.m_firstRecord.m_recordNumber.Get())
                want = &e;
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(log.m_lastRecord.m_recordNumber.Get(), want->lastRecordNumber);
        EXPECT_EQ(log.m_lastRecord.m_readSector, want->lastSector);
        EXPECT_EQ(log.RunCount(), 2u);
        EXPECT_EQ(log.m_length, want->lengthSeconds);
    }
    reader.Close();
}

// A recording cut off by a power loss ends in a segment without end mark. In a data folder it
// stays with the older segment of its recording (their headers name the same recording time) and
// apart from the next recording (another time), though its built end mark says recording end.
TEST(DataFolderLists, CutRecordingKeepsItsSegmentsTogether)
{
    mw::CardDescription d = SmallCard();
    ASSERT_GE(d.normalRecordings.size(), 2u);
    ASSERT_EQ(d.normalRecordings[0].segments, 2u);
    d.normalRecordings[0].cutAfterBlocks = 5;
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    mw::TempDir dir("folder");
    ASSERT_TRUE(Export(card, dir.Root().string(), {}, nullptr));

    CSourceReader reader;
    CRecordStore store;
    store.m_strRoot = dir.Root().string();
    store.m_kind = SOURCE_DATA_FOLDER;
    store.m_nSourceFiles = 1;
    store.m_pReader = &reader;
    ASSERT_EQ(store.Load(nullptr), 1);
    ASSERT_EQ(store.m_normalList.size(), d.normalRecordings.size());
    const CQZRecList& cut = store.m_normalList[0];
    ASSERT_EQ(cut.m_segments.size(), 2u);
    EXPECT_FALSE(cut.m_segments[0].m_endMark.IsSynthesised());
    EXPECT_TRUE(cut.m_segments[1].m_endMark.IsSynthesised());
    EXPECT_EQ(cut.m_segments[1].m_endMark.Tag(), BT_REC_END);
    for (size_t k = 0; k < store.m_normalList.size(); ++k) {
        const mw::DateTime& t = d.normalRecordings[k].start;
        EXPECT_EQ(store.m_normalList[k].m_startTime, MakeCheckedTime(t.year, t.month, t.day, t.hour, t.minute, t.second))
            << k;
    }
    reader.Close();
}

// Damaged recording files give no run: one of zeros, one shorter than a sector, and one whose
// later segment was copied before its earlier one (its head lies behind its tail, both of one lap).
TEST(DataFolderOpen, DamagedFilesGiveNoRun)
{
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;
    const mw::AreaManifest& normal = card.manifest.normal;
    ASSERT_GE(normal.segments.size(), 2u);
    const mw::CardSegment& a = normal.segments[0];
    const mw::CardSegment& b = normal.segments[1];
    mw::TempDir dir("folder");
    const std::vector<uint8_t> zeros(64 * 512, 0);
    ASSERT_TRUE(dir.WriteFile("normal/20240506000001.qfd", zeros));
    ASSERT_TRUE(dir.WriteFile("normal/20240506000002.qfd", zeros.data(), 300));
    std::string error;
    ASSERT_TRUE(mw::WriteBlockFile(dir.Path("normal/20240506000003.qfd").string(), mw::ImageSectorSource(card.path),
                                   {{b.firstSector, b.lastSector - b.firstSector + 1},
                                    {a.firstSector, a.lastSector - a.firstSector + 1}},
                                   {}, nullptr, &error))
        << error;
    ASSERT_TRUE(dir.WriteFile("log/20240506000004.qlog", zeros));

    OpenedFolder f(dir.Root().string());
    EXPECT_EQ(f.result, 1);
    EXPECT_TRUE(f.reader.FolderEntries().empty());
    std::vector<std::pair<std::string, CRecordStore::SkipReason>> got;
    for (const CRecordStore::SkippedFile& s : f.store.m_skippedFiles)
        got.emplace_back(std::filesystem::path(s.path).filename().string(), s.reason);
    const std::vector<std::pair<std::string, CRecordStore::SkipReason>> want = {
        {"20240506000001.qfd", CRecordStore::SkipReason::NoRecords},
        {"20240506000002.qfd", CRecordStore::SkipReason::Unreadable},
        {"20240506000003.qfd", CRecordStore::SkipReason::InconsistentRuns},
        {"20240506000004.qlog", CRecordStore::SkipReason::NoRecords},
    };
    EXPECT_EQ(got, want);
}

TEST(DataFolderOpen, FoldersPipesAndDevicesInPlaceOfFilesAreSkippedWithTheirReason)
{
    mw::TempDir dir("folder");
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::create_directories(dir.Path("normal/20240506000001.qfd"), ec)) << ec.message();
    ASSERT_TRUE(std::filesystem::create_directories(dir.Path("event"), ec) || !ec);
    ASSERT_EQ(::mkfifo(dir.Path("event/20240506000002.QFD").c_str(), 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directories(dir.Path("log"), ec) || !ec);
    std::filesystem::create_symlink("/dev/null", dir.Path("log/20240506000003.qlog"), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(std::filesystem::create_directories(dir.Path("log/20240506000004.qlog"), ec)) << ec.message();
    // Names that would not be read as block files are not reported either.
    ASSERT_TRUE(std::filesystem::create_directories(dir.Path("normal/notes.qfd"), ec)) << ec.message();

    OpenedFolder f(dir.Root().string());
    EXPECT_EQ(f.result, 1);
    EXPECT_TRUE(f.reader.FolderEntries().empty());
    std::vector<std::pair<std::string, CRecordStore::SkipReason>> got;
    for (const CRecordStore::SkippedFile& s : f.store.m_skippedFiles) {
        got.emplace_back(std::filesystem::path(s.path).filename().string(), s.reason);
        EXPECT_NE(CRecordStore::DescribeSkippedFile(s).find("no regular file"), std::string::npos);
    }
    const std::vector<std::pair<std::string, CRecordStore::SkipReason>> want = {
        {"20240506000001.qfd", CRecordStore::SkipReason::NotAFile},
        {"20240506000002.QFD", CRecordStore::SkipReason::NotAFile},
        {"20240506000003.qlog", CRecordStore::SkipReason::NotAFile},
        {"20240506000004.qlog", CRecordStore::SkipReason::NotAFile},
    };
    EXPECT_EQ(got, want);

    // The whole load gives nothing, and the store still says why.
    CSourceReader reader;
    CRecordStore store;
    store.m_strRoot = dir.Root().string();
    store.m_kind = SOURCE_DATA_FOLDER;
    store.m_nSourceFiles = 1;
    store.m_pReader = &reader;
    EXPECT_EQ(store.Load(nullptr), 0);
    EXPECT_EQ(store.m_skippedFiles.size(), 4u);
}

TEST(DataFolderOpen, MissingFoldersAndCancelRequests)
{
    mw::TempDir dir("folder");
    {
        OpenedFolder empty(dir.Root().string());
        EXPECT_EQ(empty.result, 1);
        EXPECT_TRUE(empty.reader.FolderEntries().empty());
        CSourceReader reader;
        CRecordStore store;
        store.m_strRoot = dir.Root().string();
        store.m_kind = SOURCE_DATA_FOLDER;
        store.m_nSourceFiles = 1;
        store.m_pReader = &reader;
        EXPECT_EQ(store.Load(nullptr), 0);
    }
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;
    ASSERT_TRUE(Export(card, dir.Root().string(), {}, nullptr));
    std::filesystem::remove_all(dir.Path("normal"));
    std::filesystem::remove_all(dir.Path("event"));
    {
        OpenedFolder logsOnly(dir.Root().string());
        ASSERT_FALSE(logsOnly.reader.FolderEntries().empty());
        for (const ST_VSD_INF& e : logsOnly.reader.FolderEntries())
            EXPECT_EQ(e.areaCode, AREA_LOG);
    }
    for (unsigned message : {unsigned(UM_WORKER_ABORT), unsigned(UM_SOURCE_REMOVED)}) {
        WorkerQueue worker;
        worker.queue.Post(message);
        OpenedFolder cancelled(dir.Root().string());
        EXPECT_EQ(cancelled.result, message == UM_WORKER_ABORT ? 2 : 4);
        EXPECT_TRUE(cancelled.reader.FolderEntries().empty());
    }
}

} // namespace
