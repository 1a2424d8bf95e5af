// One set of recordings, three block-stream sources: a writer-made card is loaded raw, exported
// as data folders of block files and as backup containers of one, two and three volumes, and every
// kind must give the same normal, event and log lists as the card.
//
// Where the data folder's own rules make its lists differ, the comparison says so: a segment that
// opens its file is counted from the first block of its first camera, its table orders runs by
// area number first, so logs may come in another order, and logs copied into chains of files have
// a run per file.

#include "card_test_util.h"

#include "tools/mediawriter/blockfile_writer.h"
#include "tools/mediawriter/container_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace cardtest;

namespace {

std::string Where(const char* what, size_t k)
{
    return std::string(what) + " " + std::to_string(k);
}

// A source loaded through a store and a reader as the list job does.
struct LoadedSource {
    CSourceReader reader;
    CRecordStore store;
    uint8_t result = 0;

    LoadedSource(const std::string& root, uint8_t kind, QObject* progress = nullptr)
    {
        store.m_strRoot = root;
        store.m_kind = kind;
        store.m_nSourceFiles = kind == SOURCE_RAW_CARD ? 0 : 1;
        store.m_pReader = &reader;
        result = store.Load(progress);
    }
    ~LoadedSource() { reader.Close(); }
};

void ExpectSameSegment(const CQZAreaDat& want, const CQZAreaDat& got)
{
    EXPECT_EQ(got.m_endMark.m_sequence.Get(), want.m_endMark.m_sequence.Get());
    EXPECT_EQ(got.Lap(), want.Lap());
    EXPECT_EQ(got.StartSector(), want.StartSector());
    EXPECT_EQ(got.EndSector(), want.EndSector());
    EXPECT_EQ(got.m_endMark.Tag(), want.m_endMark.Tag());
    EXPECT_EQ(got.m_startMark.IsSynthesised(), want.m_startMark.IsSynthesised());
    EXPECT_EQ(got.m_endMark.IsSynthesised(), want.m_endMark.IsSynthesised());
}

// `opensFile`: a segment whose start the ring overwrote opens its file on this medium, and is then
// counted from the first block of its first camera (the card from its first block of either
// camera).
void ExpectSameEntry(const CQZRecList& want, const CQZRecList& got, bool opensFile)
{
    ASSERT_EQ(got.m_segments.size(), want.m_segments.size());
    for (size_t i = 0; i < got.m_segments.size(); ++i) {
        SCOPED_TRACE(Where("segment", i));
        const CQZAreaDat& w = want.m_segments[i];
        const CQZAreaDat& g = got.m_segments[i];
        ExpectSameSegment(w, g);
        EXPECT_EQ(g.m_nFirstFrame, w.m_nFirstFrame);
        if (opensFile && i == 0 && w.m_startMark.IsSynthesised())
            EXPECT_EQ(g.m_nFrameCount, g.m_endMark.m_endSequence.Get() - g.m_nFirstFrameSeq);
        else
            EXPECT_EQ(g.m_nFrameCount, w.m_nFrameCount);
    }
    EXPECT_EQ(got.m_startTime, want.m_startTime);
    EXPECT_EQ(got.m_length, want.m_length);
    EXPECT_EQ(got.m_nFrameCount, want.m_nFrameCount);
    EXPECT_EQ(got.m_recordedCameras, want.m_recordedCameras);
    EXPECT_EQ(got.m_nGroupCount, want.m_nGroupCount);
    EXPECT_EQ(got.m_nAreaNumber, want.m_nAreaNumber);
    EXPECT_EQ(got.m_timeOffset, want.m_timeOffset);
    EXPECT_EQ(got.m_nDeviceCode, want.m_nDeviceCode);
    EXPECT_EQ(got.m_strEventText, want.m_strEventText);
    EXPECT_EQ(got.m_eventFlags, want.m_eventFlags);
    EXPECT_EQ(got.m_allEventFlags, want.m_allEventFlags);
}

void ExpectSameRecLists(const CUnitArray<CQZRecList>& want, const CUnitArray<CQZRecList>& got, bool event,
                        bool opensFile)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(Where(event ? "event entry" : "normal entry", k));
        ExpectSameEntry(want[k], got[k], opensFile);
    }
}

// Logs in order of their first record (the data-folder table orders log runs by their area
// number, so that list may come out in another order).
// `runs`: the number of runs of each log is the card's (not so for logs copied into chains of
// files).
void ExpectSameLogLists(CUnitArray<CQZLogList> want, CUnitArray<CQZLogList> got, bool runs)
{
    auto byFirst = [](const CQZLogList& a, const CQZLogList& b) {
        return a.m_firstRecord.m_recordNumber.Get() < b.m_firstRecord.m_recordNumber.Get();
    };
    std::sort(want.begin(), want.end(), byFirst);
    std::sort(got.begin(), got.end(), byFirst);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(Where("log", k));
        const CQZLogList& w = want[k];
        const CQZLogList& g = got[k];
        EXPECT_EQ(g.m_firstRecord.m_recordNumber.Get(), w.m_firstRecord.m_recordNumber.Get());
        EXPECT_EQ(g.m_lastRecord.m_recordNumber.Get(), w.m_lastRecord.m_recordNumber.Get());
        EXPECT_EQ(g.m_firstRecord.m_readSector, w.m_firstRecord.m_readSector);
        EXPECT_EQ(g.m_lastRecord.m_readSector, w.m_lastRecord.m_readSector);
        EXPECT_EQ(g.m_startTime, w.m_startTime);
        EXPECT_EQ(g.m_length, w.m_length);
        EXPECT_EQ(g.m_nRecordsPerSecond, w.m_nRecordsPerSecond);
        EXPECT_EQ(g.m_nAreaNumber, w.m_nAreaNumber);
        EXPECT_EQ(g.m_timeOffset, w.m_timeOffset);
        EXPECT_EQ(g.m_timeBase, w.m_timeBase);
        if (runs) {
            EXPECT_EQ(g.RunCount(), w.RunCount());
        }
    }
}

// How a card is turned into the medium of one kind; the root and kind to load.
struct Medium {
    const char* name;
    uint8_t kind;
    bool opensFile;  // every recording area run is a file of its own
    bool logChains;  // logs are copied into chains of files
    std::function<bool(const TestCard&, const mw::TempDir&, std::string*, std::string*)> make;
};

const Medium kMedia[] = {
    {"data folder", SOURCE_DATA_FOLDER, true, false,
     [](const TestCard& card, const mw::TempDir& dir, std::string* root, std::string* error) {
         *root = dir.Path("folder").string();
         return mw::ExportCardAsDataFolder(card.path, card.manifest, *root, {}, nullptr, error);
     }},
    {"backup, one volume", SOURCE_BACKUP, false, false,
     [](const TestCard& card, const mw::TempDir& dir, std::string* root, std::string* error) {
         *root = dir.Path("one").string();
         std::filesystem::create_directories(*root);
         return mw::ExportCardAsContainer(card.path, card.manifest, *root + "/card.bak", {}, nullptr, error);
     }},
    {"data folder, capital names, log chains", SOURCE_DATA_FOLDER, true, true,
     [](const TestCard& card, const mw::TempDir& dir, std::string* root, std::string* error) {
         *root = dir.Path("chains").string();
         mw::CardFolderOptions o;
         o.upperCase = true;
         o.logFilesPerSession = 3;
         return mw::ExportCardAsDataFolder(card.path, card.manifest, *root, o, nullptr, error);
     }},
    {"backup, two volumes", SOURCE_BACKUP, false, false,
     [](const TestCard& card, const mw::TempDir& dir, std::string* root, std::string* error) {
         *root = dir.Path("two").string();
         std::filesystem::create_directories(*root);
         mw::CardContainerOptions o;
         o.volumes = 2;
         mw::CardContainerExport out;
         if (!mw::ExportCardAsContainer(card.path, card.manifest, *root + "/card.bak", o, &out, error))
             return false;
         return out.layout.volumePaths.size() == 2;
     }},
    {"backup, three volumes, a run per recording", SOURCE_BACKUP, false, false,
     [](const TestCard& card, const mw::TempDir& dir, std::string* root, std::string* error) {
         *root = dir.Path("three").string();
         std::filesystem::create_directories(*root);
         mw::CardContainerOptions o;
         o.volumes = 3;
         o.runPerRecording = true;
         mw::CardContainerExport out;
         if (!mw::ExportCardAsContainer(card.path, card.manifest, *root + "/CARD.BAK", o, &out, error))
             return false;
         return out.layout.volumePaths.size() == 3;
     }},
};

struct CardCase {
    const char* name;
    std::function<void(mw::CardDescription&)> shape;
};

const CardCase kCards[] = {
    {"two cameras", [](mw::CardDescription&) {}},
    {"one camera",
     [](mw::CardDescription& d) {
         mw::ExampleCardOptions o;
         o.encoded = false;
         o.twoCameras = false;
         d = mw::MakeExampleCardDescription(o);
     }},
    {"one segment per recording",
     [](mw::CardDescription& d) {
         for (auto* list : {&d.normalRecordings, &d.eventRecordings})
             for (mw::RecordingSpec& r : *list)
                 r.segments = 1;
     }},
    {"wrapped normal ring, oldest start overwritten",
     [](mw::CardDescription& d) {
         d.normal.sectors = 6000;
         for (int i = 0; i < 8; ++i) {
             mw::RecordingSpec r = d.normalRecordings.front();
             r.start = mw::DateTime{2024, 5, 6, 10, i * 2, 0, 0};
             d.normalRecordings.push_back(r);
         }
     }},
    {"newest segment cut off", [](mw::CardDescription& d) { d.normalRecordings.back().cutAfterBlocks = 7; }},
    {"wrapped log ring",
     [](mw::CardDescription& d) {
         d.log.sectors = 200;
         d.logSessions[0].records = 230;
     }},
    // Area numbers grow with time, as a recorder hands them out: a data folder orders its
    // recordings by area number first.
    {"time offsets",
     [](mw::CardDescription& d) {
         for (size_t i = 0; i < d.normalRecordings.size(); ++i)
             d.normalRecordings[i].areaNumber = static_cast<uint32_t>(7 + i);
         d.normalRecordings[0].timeOffset = 3600;
         d.logSessions[0].areaNumber = 5;
         d.logSessions[0].timeOffset = -600;
     }},
};

TEST(SourceKinds, EveryKindListsTheSameRecordings)
{
    for (const CardCase& c : kCards) {
        SCOPED_TRACE(c.name);
        mw::CardDescription d = SmallCard();
        c.shape(d);
        TestCard card;
        ASSERT_TRUE(card.Write(d)) << card.error;
        LoadedSource raw(card.path, SOURCE_RAW_CARD);
        ASSERT_EQ(raw.result, 1);
        ASSERT_FALSE(raw.store.m_normalList.empty());
        ASSERT_FALSE(raw.store.m_eventList.empty());
        ASSERT_FALSE(raw.store.m_logList.empty());
        for (const Medium& m : kMedia) {
            SCOPED_TRACE(m.name);
            mw::TempDir dir("kinds");
            std::string root;
            std::string error;
            ASSERT_TRUE(m.make(card, dir, &root, &error)) << error;
            LoadedSource other(root, m.kind);
            ASSERT_EQ(other.result, 1);
            for (const CRecordStore::SkippedFile& s : other.store.m_skippedFiles)
                if (s.reason != CRecordStore::SkipReason::VolumeOfContainer)
                    ADD_FAILURE() << CRecordStore::DescribeSkippedFile(s);
            EXPECT_EQ(other.store.m_nNormalCount, other.store.m_normalList.size());
            EXPECT_EQ(other.store.m_nEventCount, other.store.m_eventList.size());
            EXPECT_EQ(other.store.m_nLogCount, other.store.m_logList.size());
            ExpectSameRecLists(raw.store.m_normalList, other.store.m_normalList, false, m.opensFile);
            ExpectSameRecLists(raw.store.m_eventList, other.store.m_eventList, true, m.opensFile);
            ExpectSameLogLists(raw.store.m_logList, other.store.m_logList, !m.logChains);
            EXPECT_EQ(other.store.m_cardHeader.m_nDeviceCode, raw.store.m_cardHeader.m_nDeviceCode);
        }
    }
}

} // namespace
