// Loading writer-made raw cards: the normal, event and log lists a load builds must be the ones
// the writer's record of the card gives: entries in order, their segments, start times, lengths,
// frame counts, cameras and event texts, also on cards whose rings wrapped, whose newest segment
// was cut off by a power loss, whose oldest segment lost its start to the next lap, or whose
// marks are missing.

#include "card_test_util.h"

#include "sources/list_build.h"

#include <gtest/gtest.h>

#include <functional>

using namespace cardtest;

namespace {

std::string Where(const char* what, size_t k)
{
    return std::string(what) + " " + std::to_string(k);
}

void ExpectRecList(const mw::AreaManifest& area, const CUnitArray<CQZRecList>& list, uint16_t count, bool event,
                   int deviceCode)
{
    ASSERT_EQ(list.size(), area.expected.size());
    EXPECT_EQ(count, list.size());
    for (size_t k = 0; k < list.size(); ++k) {
        SCOPED_TRACE(Where(event ? "event entry" : "normal entry", k));
        const mw::ExpectedRecEntry& want = area.expected[k];
        const CQZRecList& got = list[k];
        ASSERT_EQ(got.m_segments.size(), want.segments.size());
        uint32_t before = 0;
        for (size_t i = 0; i < want.segments.size(); ++i) {
            SCOPED_TRACE(Where("segment", i));
            const mw::CardSegment& s = area.segments[want.segments[i]];
            const CQZAreaDat& g = got.m_segments[i];
            EXPECT_EQ(g.m_endMark.m_sequence.Get(), s.segmentSequence);
            EXPECT_EQ(g.Lap(), s.lap);
            // The check counts the frames; each segment starts where the earlier ones end.
            EXPECT_EQ(g.m_nFirstFrame, before);
            before += want.segmentFrameCounts[i];
            EXPECT_EQ(g.m_bValid, 1);
            if (s.endTag != 0) {
                EXPECT_EQ(g.EndSector(), s.endMarkSector);
            }
            EXPECT_EQ(g.m_startMark.IsSynthesised(), !s.startMarksIntact);
            EXPECT_EQ(g.m_endMark.IsSynthesised(), s.endTag == 0);
        }
        int64_t start = 0;
        ASSERT_TRUE(want.StartUnix(&start));
        EXPECT_EQ(got.m_startTime, start);
        EXPECT_EQ(got.m_length, want.lengthSeconds);
        EXPECT_EQ(got.m_nFrameCount, want.frameCount);
        EXPECT_EQ(got.m_recordedCameras, want.recordedCameras);
        EXPECT_EQ(got.m_nGroupCount, want.groupCount);
        EXPECT_EQ(got.m_nAreaNumber, want.areaNumber);
        EXPECT_EQ(got.m_timeOffset, want.timeOffset);
        EXPECT_EQ(got.m_nDeviceCode, deviceCode);
        EXPECT_EQ(got.m_strEventText, want.kindTextCp932) << want.kindText;
        if (event) {
            EXPECT_EQ(got.m_eventFlags, want.eventFlags);
            EXPECT_EQ(got.m_allEventFlags, want.allEventFlags);
        }
    }
}

// The log list comes out newest log first: the builders walk the log area backwards and append.
void ExpectLogList(const mw::LogManifest& area, const CUnitArray<CQZLogList>& list, uint16_t count)
{
    ASSERT_EQ(list.size(), area.expected.size());
    EXPECT_EQ(count, list.size());
    for (size_t k = 0; k < list.size(); ++k) {
        SCOPED_TRACE(Where("log", k));
        const mw::ExpectedLogEntry& want = area.expected[area.expected.size() - 1 - k];
        const CQZLogList& got = list[k];
        EXPECT_EQ(got.m_firstRecord.m_recordNumber.Get(), want.firstRecordNumber);
        EXPECT_EQ(got.m_lastRecord.m_recordNumber.Get(), want.lastRecordNumber);
        EXPECT_EQ(got.m_firstRecord.m_readSector, want.firstSector);
        EXPECT_EQ(got.m_lastRecord.m_readSector, want.lastSector);
        EXPECT_EQ(got.FrameCount(), want.frameCount());
        int64_t start = 0;
        ASSERT_TRUE(want.StartUnix(&start));
        EXPECT_EQ(got.m_startTime, start);
        EXPECT_EQ(got.m_length, want.lengthSeconds);
        EXPECT_EQ(got.m_nRecordsPerSecond, want.recordsPerSecond);
        EXPECT_EQ(got.m_nAreaNumber, want.areaNumber);
        EXPECT_EQ(got.m_timeOffset, want.timeOffset);
        EXPECT_EQ(got.m_sourceKind, SOURCE_RAW_CARD);
        ASSERT_FALSE(got.m_laps.empty());
        EXPECT_EQ(got.m_paths.size(), got.m_laps.size());
    }
}

// Loads the card through a store and a reader as the list job does.
struct LoadedCard {
    CSourceReader reader;
    CRecordStore store;
    uint8_t result = 0;

    explicit LoadedCard(const std::string& root, QObject* progress = nullptr)
    {
        store.m_strRoot = root;
        store.m_kind = SOURCE_RAW_CARD;
        store.m_pReader = &reader;
        result = store.Load(progress);
    }
    ~LoadedCard() { reader.Close(); }
};

struct ListCase {
    const char* name;
    std::function<void(mw::CardDescription&)> shape;
    // What the case must put on the card for it to test anything (checked on the manifest).
    std::function<bool(const mw::CardManifest&)> holds;
};

mw::CardDescription OneCameraCard()
{
    mw::ExampleCardOptions o;
    o.encoded = false;
    o.twoCameras = false;
    return mw::MakeExampleCardDescription(o);
}

bool AnyCutSegment(const mw::AreaManifest& a)
{
    for (const mw::CardSegment& s : a.segments)
        if (s.cut)
            return true;
    return false;
}

// A listed segment whose start mark a later lap overwrote.
bool AnyLostStart(const mw::AreaManifest& a)
{
    for (const mw::ExpectedRecEntry& e : a.expected)
        for (uint32_t i : e.segments)
            if (a.segments[i].startTag != 0 && !a.segments[i].startMarksIntact)
                return true;
    return false;
}

void WrapNormal(mw::CardDescription& d, int recordings)
{
    d.normal.sectors = 6000;
    for (int i = 0; i < recordings; ++i) {
        mw::RecordingSpec r = d.normalRecordings.front();
        r.start = mw::DateTime{2024, 5, 6, 10, i * 2, 0, 0};
        d.normalRecordings.push_back(r);
    }
}

// A larger card of full-size blocks (64 KiB pictures, sparse on disk): one-minute-like segments of
// a few hundred blocks, so that the entry checks' walks over 32 blocks and the ring searches'
// probe windows span far more than a few sectors. One and two cameras in both rings; the event
// ring wraps when `eventSectors` is set.
void LongBlocks(mw::CardDescription& d, uint32_t eventSectors)
{
    mw::ExampleCardOptions o;
    o.encoded = false;
    o.cardBytes = 256ull << 20;
    d = mw::MakeExampleCardDescription(o);
    d.pictures = std::make_shared<mw::StubPictureSource>(2, 64 * 1024, 15, 16);
    d.event.sectors = eventSectors;
    const mw::RecordingSpec two = d.normalRecordings.front();
    mw::RecordingSpec one = two;
    one.cameras = 1;
    one.framesPerSegment = 300;
    one.segments = 2;
    d.normalRecordings.clear();
    for (int i = 0; i < 3; ++i) {
        one.start = mw::DateTime{2024, 5, 6, 8, i * 5, 0, 0};
        d.normalRecordings.push_back(one);
    }
    mw::RecordingSpec pair = two;
    pair.framesPerSegment = 100;
    pair.segments = 1;
    pair.start = mw::DateTime{2024, 5, 6, 9, 0, 0, 0};
    d.normalRecordings.push_back(pair);

    std::vector<mw::RecordingSpec> events = d.eventRecordings;
    d.eventRecordings.clear();
    for (size_t i = 0; i < events.size(); ++i) {
        mw::RecordingSpec e = events[i];
        e.cameras = 1;
        e.segments = 1;
        e.framesPerSegment = 300;
        e.triggers[0].frameIndex = 150;
        d.eventRecordings.push_back(e);
    }
    mw::RecordingSpec e = events[0];
    e.framesPerSegment = 60;
    e.start.minute = 50;
    d.eventRecordings.push_back(e);
}

const ListCase kCases[] = {
    {"two cameras", [](mw::CardDescription&) {}, [](const mw::CardManifest& m) { return !m.normal.expected.empty(); }},
    {"one camera",
     [](mw::CardDescription& d) { d = OneCameraCard(); },
     [](const mw::CardManifest& m) { return m.event.expected.size() == 3; }},
    {"wrapped normal ring, oldest start overwritten",
     [](mw::CardDescription& d) { WrapNormal(d, 8); },
     [](const mw::CardManifest& m) { return m.normal.wrapped && m.normal.runs.size() == 2 && AnyLostStart(m.normal); }},
    {"wrapped normal ring, one camera",
     [](mw::CardDescription& d) {
         d = OneCameraCard();
         d.normal.sectors = 3000;
         for (int i = 0; i < 9; ++i) {
             mw::RecordingSpec r = d.normalRecordings.front();
             r.start = mw::DateTime{2024, 5, 6, 10, i * 2, 0, 0};
             d.normalRecordings.push_back(r);
         }
     },
     [](const mw::CardManifest& m) { return m.normal.wrapped && AnyLostStart(m.normal); }},
    {"newest segment cut off, two cameras",
     [](mw::CardDescription& d) { d.normalRecordings.back().cutAfterBlocks = 7; },
     [](const mw::CardManifest& m) { return AnyCutSegment(m.normal); }},
    {"newest segment cut off, one camera",
     [](mw::CardDescription& d) {
         d = OneCameraCard();
         d.normalRecordings.back().cutAfterBlocks = 12;
     },
     [](const mw::CardManifest& m) { return AnyCutSegment(m.normal); }},
    {"newest segment cut off on a wrapped ring",
     [](mw::CardDescription& d) {
         WrapNormal(d, 8);
         d.normalRecordings.back().cutAfterBlocks = 9;
     },
     [](const mw::CardManifest& m) { return m.normal.wrapped && AnyCutSegment(m.normal); }},
    {"start marks missing",
     [](mw::CardDescription& d) {
         d = OneCameraCard();
         d.normalRecordings[0].omitStartMarks = {1};
         d.eventRecordings[1].omitStartMarks = {1};
     },
     [](const mw::CardManifest& m) { return m.normal.segments[1].startTag == 0; }},
    {"end marks missing",
     [](mw::CardDescription& d) {
         d = OneCameraCard();
         d.normalRecordings[0].omitEndMarks = {0};
     },
     [](const mw::CardManifest& m) { return m.normal.segments[0].endTag == 0; }},
    {"dropped frames",
     [](mw::CardDescription& d) {
         d.normalRecordings[0].droppedFrames = {3, 31};
         d.normalRecordings[1].droppedFrames = {29};
     },
     [](const mw::CardManifest&) { return true; }},
    {"time offsets and parking",
     [](mw::CardDescription& d) {
         d.normalRecordings[0].areaNumber = 7;
         d.normalRecordings[0].timeOffset = 3600;
         d.logSessions[0].areaNumber = 5;
         d.logSessions[0].timeOffset = -600;
     },
     [](const mw::CardManifest&) { return true; }},
    {"start marks missing, two cameras",
     [](mw::CardDescription& d) {
         d.normalRecordings[0].omitStartMarks = {0, 1};
         d.normalRecordings[1].droppedFrames = {0};
     },
     [](const mw::CardManifest& m) { return m.normal.segments[0].startTag == 0; }},
    {"wrapped event ring",
     [](mw::CardDescription& d) {
         d.event.sectors = 2300;
         for (int i = 0; i < 6; ++i) {
             mw::RecordingSpec r = d.eventRecordings[i % 3];
             r.start.minute = 30 + i * 3;
             r.framesPerSegment = 13; // so that the next lap ends inside a segment
             d.eventRecordings.push_back(r);
         }
     },
     [](const mw::CardManifest& m) { return m.event.wrapped && AnyLostStart(m.event); }},
    {"event segments of record type 5",
     [](mw::CardDescription& d) {
         mw::RecordingSpec r = d.eventRecordings[0];
         r.recordType = 5;
         r.start.minute = 15;
         d.eventRecordings.insert(d.eventRecordings.begin() + 1, r); // dropped: the list holds an entry
         r.start.minute = 40;
         d.eventRecordings.push_back(r); // listed: read while the list is still empty
     },
     [](const mw::CardManifest& m) { return m.event.expected.size() == 4; }},
    {"two logs with the same time base",
     [](mw::CardDescription& d) {
         d.logSessions[1].start = d.logSessions[0].start;
         d.logSessions[1].layout = mw::LogLayout::RecordAndSample;
     },
     [](const mw::CardManifest& m) { return m.log.expected.size() == 2; }},
    {"long blocks, rings nearly full",
     [](mw::CardDescription& d) { LongBlocks(d, 0); },
     [](const mw::CardManifest& m) {
         const auto full = [](const mw::AreaManifest& a) { return a.writeHead - a.first > (a.last - a.first) / 10 * 9; };
         return !m.normal.wrapped && !m.event.wrapped && full(m.normal) && full(m.event) &&
                m.normal.expected.size() == 4 && m.event.expected.size() == 4;
     }},
    {"long blocks, wrapped event ring",
     [](mw::CardDescription& d) { LongBlocks(d, 100000); },
     [](const mw::CardManifest& m) { return m.event.wrapped && m.normal.expected.size() == 4; }},
    {"wrapped log ring",
     [](mw::CardDescription& d) {
         d.log.sectors = 200;
         d.logSessions[0].records = 230;
     },
     [](const mw::CardManifest& m) { return m.log.wrapped && m.log.runs.size() == 2; }},
};

void LoadAndCompare(const ListCase& c)
{
    mw::CardDescription d = SmallCard();
    c.shape(d);
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    ASSERT_TRUE(c.holds(card.manifest)) << "the card does not hold what the case is about";
    LoadedCard loaded(card.path);
    ASSERT_EQ(loaded.result, 1);
    const int device = card.manifest.deviceCode;
    ExpectRecList(card.manifest.normal, loaded.store.m_normalList, loaded.store.m_nNormalCount, false, device);
    ExpectRecList(card.manifest.event, loaded.store.m_eventList, loaded.store.m_nEventCount, true, device);
    ExpectLogList(card.manifest.log, loaded.store.m_logList, loaded.store.m_nLogCount);
}

TEST(CardLists, LoadListsWhatTheWriterWrote)
{
    for (const ListCase& c : kCases) {
        SCOPED_TRACE(c.name);
        LoadAndCompare(c);
    }
}

TEST(CardLists, LoadResults)
{
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;

    // Kinds without a block-stream source, and a folder kind whose scan counted no file.
    for (uint8_t kind : {uint8_t(0), uint8_t(SOURCE_CHANNEL_FOLDER), uint8_t(SOURCE_BACKUP)}) {
        CSourceReader reader;
        CRecordStore store;
        store.m_strRoot = card.path;
        store.m_kind = kind;
        store.m_pReader = &reader;
        EXPECT_EQ(store.Load(nullptr), 0) << int(kind);
        EXPECT_TRUE(reader.BackupEntries().empty());
    }

    // The progress of the opening reaches the window; the lists are full.
    {
        ProgressReceiver progress;
        LoadedCard loaded(card.path, &progress);
        EXPECT_EQ(loaded.result, 1);
        progress.Drain();
        EXPECT_EQ(progress.positions, (std::vector<uintptr_t>{10, 20, 40}));
        EXPECT_EQ(loaded.store.m_nNormalCount, card.manifest.normal.expected.size());
        EXPECT_EQ(loaded.store.m_nLogCount, card.manifest.log.expected.size());
    }

    // A cancel or a removal waiting in the worker's queue ends the load with 2 or 4.
    for (unsigned message : {UM_WORKER_ABORT, UM_SOURCE_REMOVED}) {
        WorkerQueue worker;
        worker.queue.Post(message);
        LoadedCard loaded(card.path);
        EXPECT_EQ(loaded.result, message == UM_WORKER_ABORT ? 2 : 4);
    }

    // A disk without the recorder's partition is refused: 0 and the reason, not an empty card.
    TestCard blank;
    blank.path = blank.dir.Path("blank.img").string();
    {
        std::FILE* f = std::fopen(blank.path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> zeros(1 << 20, 0);
        std::fwrite(zeros.data(), 1, zeros.size(), f);
        std::fclose(f);
    }
    LoadedCard loaded(blank.path);
    EXPECT_EQ(loaded.result, 0);
    EXPECT_NE(loaded.store.m_cardOpenFailure, CardOpenFailure::None);
    EXPECT_EQ(loaded.store.m_nNormalCount + loaded.store.m_nEventCount + loaded.store.m_nLogCount, 0);
}

} // namespace
