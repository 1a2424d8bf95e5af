// Reading single segments of writer-made cards, and the boundary walk behind it: segments with
// their real marks, with an end mark built from the last closing header (power loss), with a
// start mark built after the walk over the back links (start overwritten by the next lap), and
// damaged segments, which must give no segment within a bounded number of reads.

#include "card_test_util.h"

#include "sources/list_build.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace cardtest;

namespace {

// The identity of the run that holds `sector`, made current.
struct RunOf {
    uint32_t lap = 0;
    uint32_t area = 0;
    uint8_t channel = 0;
    bool ok = false;
    RunOf(CSourceReader& reader, uint32_t sector, uint8_t areaCode)
    {
        const std::vector<ST_VSD_INF>& t = reader.CardEntries();
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i].areaCode == areaCode && t[i].firstSector <= sector && sector < t[i].endSector) {
                reader.m_nEntry = int32_t(i);
                lap = t[i].sequence;
                area = t[i].areaNumber;
                channel = t[i].channel;
                ok = true;
                return;
            }
    }
};

const mw::CardSegment* Find(const mw::AreaManifest& a, bool (*pick)(const mw::CardSegment&))
{
    for (const mw::CardSegment& s : a.segments)
        if (pick(s))
            return &s;
    return nullptr;
}

uint32_t LastClosing(const mw::AreaManifest& a, const mw::CardSegment& s, bool cameraZero)
{
    uint32_t x = 0;
    for (uint32_t i = 0; i < s.frameCount; ++i) {
        const mw::CardFrame& f = a.frames[s.firstFrame + i];
        if (f.written && !f.partial && (!cameraZero || f.camera == 0))
            x = f.closingHeaderSector;
    }
    return x;
}

uint32_t FirstSequence(const mw::AreaManifest& a, const mw::CardSegment& s, bool survivingOnly)
{
    for (uint32_t i = 0; i < s.frameCount; ++i) {
        const mw::CardFrame& f = a.frames[s.firstFrame + i];
        if (f.written && (!survivingOnly || f.intact))
            return f.sequence;
    }
    return 0;
}

mw::CardDescription OneCameraSmallCard()
{
    mw::ExampleCardOptions o;
    o.encoded = false;
    o.twoCameras = false;
    return mw::MakeExampleCardDescription(o);
}

TEST(SegmentRead, SegmentWithItsMarks)
{
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;
    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1);
    const mw::AreaManifest& a = card.manifest.normal;
    const mw::CardSegment& s = a.segments[0];
    RunOf run(opened.reader, s.endMarkSector, AREA_NORMAL);
    ASSERT_TRUE(run.ok);
    uint8_t buffer[512];
    CQZAreaDat seg;
    ASSERT_EQ(opened.store.ReadRecordingSegment(&opened.reader, buffer, s.endMarkSector, run.lap, run.channel,
                                                run.area, 1, seg),
              1);
    EXPECT_EQ(seg.m_startMark.Tag(), BT_REC_START);
    EXPECT_EQ(seg.m_endMark.Tag(), BT_SEG_END);
    EXPECT_FALSE(seg.m_startMark.IsSynthesised());
    EXPECT_FALSE(seg.m_endMark.IsSynthesised());
    EXPECT_EQ(seg.StartSector(), s.startMarkSector);
    EXPECT_EQ(seg.m_nFrameCount, s.endSequence[0]);
    EXPECT_EQ(seg.m_strPath, card.path);
    EXPECT_EQ(seg.m_sourceKind, SOURCE_RAW_CARD);
    // The dates of the first frame header and of the last closing header.
    const mw::CardFrame& first = a.frames[s.firstFrame];
    const mw::CardFrame& last = a.frames[s.firstFrame + s.frameCount - 1];
    EXPECT_EQ(seg.m_endMark.m_firstDateTime.GetU8(4), first.time.minute);
    EXPECT_EQ(seg.m_endMark.m_firstDateTime.GetU8(5), first.time.second);
    EXPECT_EQ(seg.m_endMark.m_lastDateTime.GetU8(5), last.time.second);
    EXPECT_EQ(seg.m_endMark.m_lastDateTime.GetU8(6), last.time.frame);

    // The same segment is no segment of the event list, and a frame header is no segment end.
    EXPECT_EQ(opened.store.ReadRecordingSegment(&opened.reader, buffer, s.endMarkSector, run.lap, run.channel,
                                                run.area, 2, seg),
              0);
    EXPECT_EQ(opened.store.ReadRecordingSegment(&opened.reader, buffer, a.frames[s.firstFrame].frameHeaderSector,
                                                run.lap, run.channel, run.area, 1, seg),
              0);

    // A sector before the end marks that is no closing header: the segment stands only when its
    // end sequence is 0.
    uint8_t sector[512] = {};
    const uint32_t c = s.groupCount;
    ASSERT_TRUE(card.Patch(s.endMarkSector - c - 1, sector));
    OpenedCard again(card.path);
    RunOf run2(again.reader, s.endMarkSector, AREA_NORMAL);
    EXPECT_EQ(again.store.ReadRecordingSegment(&again.reader, buffer, s.endMarkSector, run2.lap, run2.channel,
                                               run2.area, 1, seg),
              0);
    ASSERT_TRUE(card.Read(s.endMarkSector, sector));
    std::memset(sector + 8, 0, 4); // end sequence 0
    ASSERT_TRUE(card.Patch(s.endMarkSector, sector));
    OpenedCard third(card.path);
    RunOf run3(third.reader, s.endMarkSector, AREA_NORMAL);
    EXPECT_EQ(third.store.ReadRecordingSegment(&third.reader, buffer, s.endMarkSector, run3.lap, run3.channel,
                                               run3.area, 1, seg),
              1);
}

TEST(SegmentRead, PowerLossBuildsTheEndMark)
{
    for (bool twoCameras : {false, true}) {
        SCOPED_TRACE(twoCameras ? "two cameras" : "one camera");
        mw::ExampleCardOptions o;
        o.encoded = false;
        o.twoCameras = twoCameras;
        o.cutNewest = true;
        TestCard card;
        ASSERT_TRUE(card.Write(mw::MakeExampleCardDescription(o))) << card.error;
        OpenedCard opened(card.path);
        ASSERT_EQ(opened.result, 1);
        const mw::AreaManifest& a = card.manifest.normal;
        const mw::CardSegment& s = a.segments.back();
        ASSERT_TRUE(s.cut);
        // The run ends at the last whole block, of whichever camera.
        const uint32_t x = LastClosing(a, s, false);
        RunOf run(opened.reader, x, AREA_NORMAL);
        ASSERT_TRUE(run.ok);
        uint8_t buffer[512];
        CQZAreaDat seg;
        ASSERT_EQ(opened.store.ReadRecordingSegment(&opened.reader, buffer, x, run.lap, run.channel, run.area, 1, seg),
                  1);
        EXPECT_EQ(seg.m_endMark.Tag(), BT_REC_END);
        EXPECT_TRUE(seg.m_endMark.IsSynthesised());
        EXPECT_EQ(seg.EndSector(), x);
        EXPECT_FALSE(seg.m_startMark.IsSynthesised());
        EXPECT_EQ(seg.StartSector(), s.startMarkSector);
        // Counted from the last closing header of the first camera.
        const mw::CardFrame* lastCam0 = nullptr;
        for (uint32_t i = 0; i < s.frameCount; ++i) {
            const mw::CardFrame& f = a.frames[s.firstFrame + i];
            if (f.written && !f.partial && f.camera == 0)
                lastCam0 = &f;
        }
        ASSERT_NE(lastCam0, nullptr);
        EXPECT_EQ(seg.m_endMark.m_endSequence.Get(), lastCam0->sequence + 1);
        EXPECT_EQ(seg.m_nFrameCount, lastCam0->sequence + 1 - FirstSequence(a, s, false));
    }
}

TEST(SegmentWalk, OverwrittenStartIsBuilt)
{
    mw::ExampleCardOptions o;
    o.encoded = false;
    o.twoCameras = false;
    mw::CardDescription d = mw::MakeExampleCardDescription(o);
    d.normal.sectors = 3000;
    for (int i = 0; i < 9; ++i) {
        mw::RecordingSpec r = d.normalRecordings.front();
        r.start = mw::DateTime{2024, 5, 6, 10, i * 2, 0, 0};
        d.normalRecordings.push_back(r);
    }
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    const mw::AreaManifest& a = card.manifest.normal;
    const mw::CardSegment* s = Find(a, [](const mw::CardSegment& x) {
        return x.startTag != 0 && !x.startMarksIntact && x.survival == mw::Survival::Partial && x.endTag != 0;
    });
    ASSERT_NE(s, nullptr);
    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1);
    RunOf run(opened.reader, s->endMarkSector, AREA_NORMAL);
    ASSERT_TRUE(run.ok);
    uint8_t buffer[512];
    CQZAreaDat seg;
    listbuild::ListBuildReadStats() = listbuild::ListBuildStats();
    ASSERT_EQ(opened.store.ReadRecordingSegment(&opened.reader, buffer, s->endMarkSector, run.lap, run.channel,
                                                run.area, 1, seg),
              1);
    EXPECT_EQ(listbuild::ListBuildReadStats().walks, 1u);
    EXPECT_EQ(seg.m_startMark.Tag(), BT_SEG_START);
    EXPECT_TRUE(seg.m_startMark.IsSynthesised());
    EXPECT_EQ(seg.m_startMark.m_audioSampleRate.Get(), 80);
    EXPECT_EQ(seg.m_startMark.m_audioChannels.Get(), 1);
    EXPECT_EQ(seg.m_startMark.m_audioBitsPerSample.Get(), 8);
    EXPECT_EQ(seg.m_startMark.m_sequence.Get(), s->segmentSequence);
    EXPECT_FALSE(seg.m_endMark.IsSynthesised());
    const uint32_t firstSeq = FirstSequence(a, *s, true);
    EXPECT_EQ(seg.m_nFirstFrameSeq, firstSeq);
    EXPECT_EQ(seg.m_nFrameCount, s->endSequence[0] - firstSeq);
    // The segment starts at its oldest surviving block: the run's first sector.
    EXPECT_EQ(seg.StartSector(), opened.reader.CurrentEntry()->firstSector);

    // A cancel or a removal waiting in the worker's queue ends the link walk.
    for (unsigned message : {UM_WORKER_ABORT, UM_SOURCE_REMOVED}) {
        WorkerQueue worker;
        worker.queue.Post(message);
        RunOf again(opened.reader, s->endMarkSector, AREA_NORMAL);
        EXPECT_EQ(opened.store.ReadRecordingSegment(&opened.reader, buffer, s->endMarkSector, again.lap, again.channel,
                                                    again.area, 1, seg),
                  message == UM_WORKER_ABORT ? 2 : 4);
    }
}

TEST(SegmentWalk, NoClosingHeaderBelowTheEndMark)
{
    mw::CardDescription d = SmallCard();
    d.normalRecordings[0].framesPerSegment = 60;
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    const mw::CardSegment& s = card.manifest.normal.segments[1];
    // 32 sectors below the end marks without a closing header, and a start mark that does not
    // answer: nothing to walk.
    uint8_t zero[512] = {};
    for (uint32_t k = 1; k <= 40; ++k)
        ASSERT_TRUE(card.Patch(s.endMarkSector - s.groupCount - k, zero));
    ASSERT_TRUE(card.Patch(s.startMarkSector, zero));
    OpenedCard opened(card.path);
    RunOf run(opened.reader, s.endMarkSector, AREA_NORMAL);
    ASSERT_TRUE(run.ok);
    uint8_t buffer[512];
    CQZAreaDat seg;
    EXPECT_EQ(opened.store.WalkSegmentFrames(&opened.reader, buffer, s.endMarkSector, run.lap, run.channel, run.area,
                                             seg),
              0);
    EXPECT_EQ(opened.store.ReadRecordingSegment(&opened.reader, buffer, s.endMarkSector, run.lap, run.channel,
                                                run.area, 1, seg),
              0);
}

// Damaged blocks must not make a walk run on: block lengths of 0, links that lead forward or to
// the block itself, a segment start above its end. The walk gives whatever it gives, within a
// bounded number of reads, and the whole load ends.
TEST(SegmentWalk, DamagedSegmentsStayBounded)
{
    mw::ExampleCardOptions o;
    o.encoded = false;
    o.twoCameras = false;
    mw::CardDescription d = mw::MakeExampleCardDescription(o);
    d.normalRecordings[0].segments = 3;
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    const mw::AreaManifest& a = card.manifest.normal;
    const mw::CardSegment& s1 = a.segments[1];
    uint8_t sector[512];
    uint8_t zero[512] = {};
    auto put32 = [&sector](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            sector[at + k] = uint8_t(v >> (8 * k));
    };
    // Segment 1: start mark gone, every block links to itself and forward, the last closing
    // header's block length is 0.
    ASSERT_TRUE(card.Patch(s1.startMarkSector, zero));
    for (uint32_t i = 0; i < s1.frameCount; ++i) {
        const mw::CardFrame& f = a.frames[s1.firstFrame + i];
        for (uint32_t at : {f.frameHeaderSector, f.closingHeaderSector}) {
            ASSERT_TRUE(card.Read(at, sector));
            put32(448, f.frameHeaderSector);        // link 1: itself
            put32(464, f.frameHeaderSector + 40);   // link 5: forward
            ASSERT_TRUE(card.Patch(at, sector));
        }
    }
    // Segment 2: its end mark names a start above itself.
    const mw::CardSegment& s2 = a.segments[2];
    ASSERT_TRUE(card.Read(s2.endMarkSector, sector));
    put32(480, s2.endMarkSector + 1);
    ASSERT_TRUE(card.Patch(s2.endMarkSector, sector));

    listbuild::ListBuildReadStats() = listbuild::ListBuildStats();
    CSourceReader reader;
    CRecordStore store;
    store.m_strRoot = card.path;
    store.m_kind = SOURCE_RAW_CARD;
    store.m_pReader = &reader;
    EXPECT_EQ(store.Load(nullptr), 1);
    EXPECT_LT(listbuild::ListBuildReadStats().sectorReads, 20000u);
    EXPECT_LE(store.m_normalList.size(), a.expected.size() + 2);

    // The closing header with block length 0, read directly: no segment, no endless step.
    const uint32_t x = LastClosing(a, s1, true);
    ASSERT_TRUE(card.Read(x, sector));
    put32(428, 0);
    ASSERT_TRUE(card.Patch(x, sector));
    OpenedCard opened(card.path);
    RunOf run(opened.reader, x, AREA_NORMAL);
    ASSERT_TRUE(run.ok);
    uint8_t buffer[512];
    CQZAreaDat seg;
    listbuild::ListBuildReadStats() = listbuild::ListBuildStats();
    opened.store.ReadRecordingSegment(&opened.reader, buffer, x, run.lap, run.channel, run.area, 1, seg);
    opened.store.WalkSegmentFrames(&opened.reader, buffer, x, run.lap, run.channel, run.area, seg);
    EXPECT_LT(listbuild::ListBuildReadStats().sectorReads, 5000u);
}

TEST(SegmentRead, DateOfAFrameHeader)
{
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;
    const mw::CardFrame& f = card.manifest.normal.frames[0];
    uint8_t sector[512];
    ASSERT_TRUE(card.Read(f.frameHeaderSector, sector));
    // GPS bit set, frame date zero: the recorder clock at 18 is taken.
    sector[38] |= 0x01;
    std::memset(sector + 10, 0, 7);
    for (int i = 0; i < 6; ++i)
        sector[18 + i] = uint8_t(20 + i);
    ASSERT_TRUE(card.Patch(f.frameHeaderSector, sector));
    OpenedCard opened(card.path);
    RunOf run(opened.reader, f.frameHeaderSector, AREA_NORMAL);
    ASSERT_TRUE(run.ok);
    uint8_t buffer[512];
    CDateTimeWF dt;
    ASSERT_TRUE(listbuild::ReadSectorDateTime(&opened.reader, buffer, f.frameHeaderSector, run.lap, run.channel,
                                              run.area, dt));
    EXPECT_EQ(dt.GetU8(0), 20);
    EXPECT_EQ(dt.GetU8(5), 25);
    EXPECT_EQ(dt.GetU8(6), sector[24]);
    // GPS bit clear with a recorder clock: the bytes at 10 are not used.
    sector[38] &= 0xFE;
    for (int i = 0; i < 7; ++i)
        sector[10 + i] = uint8_t(40 + i);
    ASSERT_TRUE(card.Patch(f.frameHeaderSector, sector));
    ASSERT_TRUE(listbuild::ReadSectorDateTime(&opened.reader, buffer, f.frameHeaderSector, run.lap, run.channel,
                                              run.area, dt));
    EXPECT_EQ(dt.GetU8(0), 20);
    // An unreadable sector leaves the field alone.
    EXPECT_FALSE(listbuild::ReadSectorDateTime(&opened.reader, buffer, 0xFFFFFFFFull, run.lap, run.channel, run.area,
                                               dt));
    EXPECT_EQ(dt.GetU8(0), 20);
}

} // namespace

namespace {

// A data folder whose runs a damaged segment makes the walk jump between: the last sector of the
// older run holds a closing header whose frame header lies in the newer run, so reading it makes
// the newer run current and the walk comes back to the same sector. The builder steps over a
// position it has passed and ends.
TEST(SegmentWalk, RevisitedPositionEndsTheWalk)
{
    TestCard card;
    ASSERT_TRUE(card.Write(OneCameraSmallCard())) << card.error;
    const mw::AreaManifest& a = card.manifest.normal;
    ASSERT_GE(a.segments.size(), 4u);
    const uint32_t first = a.segments[0].startMarkSector;
    const uint32_t middle = a.segments[2].startMarkSector;
    const uint32_t end = a.segments[3].endMarkSector + 1;
    // The older run's last sector: a copy of a closing header of the newer run, with another
    // block number, so that the block does not check out.
    const mw::CardFrame& f = a.frames[a.segments[2].firstFrame];
    uint8_t sector[512];
    ASSERT_TRUE(card.Read(f.closingHeaderSector, sector));
    sector[468] ^= 0x55;
    ASSERT_TRUE(card.Patch(middle - 1, sector));

    CSourceReader reader;
    reader.m_kind.store(SOURCE_DATA_FOLDER);
    const std::string sd = "SD0123456789ABCDEF", dev = "QV00000001";
    reader.AddEntry(card.path, first, middle, 1, 1, 0, 1, 100, sd, dev, AREA_NORMAL, SOURCE_DATA_FOLDER, 52,
                    KEY_INDEX_VERIFIED, 0);
    reader.AddEntry(card.path, middle, end, 1, 1, 0, 200, 300, sd, dev, AREA_NORMAL, SOURCE_DATA_FOLDER, 52,
                    KEY_INDEX_VERIFIED, 0);
    ASSERT_EQ(reader.FolderEntries().size(), 2u);
    ASSERT_EQ(reader.FolderEntries()[0].firstSector, first);

    CRecordStore store;
    store.m_pReader = &reader;
    uint8_t buffer[512];
    listbuild::ListBuildReadStats() = listbuild::ListBuildStats();
    EXPECT_EQ(store.BuildNormalListForFolder(&reader, buffer), 1);
    EXPECT_LT(listbuild::ListBuildReadStats().sectorReads, 2000u);
    // The recordings of the newer run are listed.
    EXPECT_GE(store.m_normalList.size(), 2u);
    EXPECT_EQ(store.m_nNormalCount, store.m_normalList.size());
    reader.Close();
}

} // namespace

namespace {

// A split that would leave an inverted or overlapping run is not made.
TEST(SegmentWalk, SplitsKeepRunsWellFormed)
{
    CSourceReader reader;
    reader.m_kind.store(SOURCE_RAW_CARD);
    reader.AddEntry("card", 1000, 2000, 3, 1, 0, 1, 9, "", "", AREA_NORMAL, SOURCE_RAW_CARD, 52, KEY_INDEX_VERIFIED, 0);
    reader.m_nEntry = 0;
    EXPECT_FALSE(listbuild::SplitRunChecked(&reader, 900, 1500, 0, 3, 0));  // earlier part would end before it starts
    EXPECT_FALSE(listbuild::SplitRunChecked(&reader, 1600, 1500, 0, 3, 0)); // the parts would overlap
    EXPECT_FALSE(listbuild::SplitRunChecked(&reader, 1500, 2500, 0, 3, 0)); // beyond the run
    ASSERT_EQ(reader.CardEntries().size(), 1u);
    EXPECT_TRUE(listbuild::SplitRunChecked(&reader, 1500, 1500, 7, 4, 0));
    ASSERT_EQ(reader.CardEntries().size(), 2u);
    EXPECT_EQ(reader.CardEntries()[0].endSector, 1500u);
    EXPECT_EQ(reader.CardEntries()[0].areaNumber, 7u);
    EXPECT_EQ(reader.CardEntries()[1].firstSector, 1500u);
    EXPECT_EQ(reader.CardEntries()[1].sequence, 4u);
    EXPECT_EQ(reader.m_nEntry, 1);
}

// A segment without end mark whose first frame is numbered after its last closing header gives no
// segment (its frame count would wrap round).
TEST(SegmentRead, FirstFrameAfterTheLastIsNoSegment)
{
    mw::CardDescription d = OneCameraSmallCard();
    d.normalRecordings.back().cutAfterBlocks = 12;
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    const mw::AreaManifest& a = card.manifest.normal;
    const mw::CardSegment& s = a.segments.back();
    const uint32_t x = LastClosing(a, s, true);
    const mw::CardFrame& first = a.frames[s.firstFrame];
    uint8_t sector[512];
    ASSERT_TRUE(card.Read(first.frameHeaderSector, sector));
    for (size_t at : {size_t(4), size_t(508)})
        sector[at + 2] = 0x7F; // sequence and its copy far beyond the last frame's
    ASSERT_TRUE(card.Patch(first.frameHeaderSector, sector));
    OpenedCard opened(card.path);
    RunOf run(opened.reader, x, AREA_NORMAL);
    ASSERT_TRUE(run.ok);
    uint8_t buffer[512];
    CQZAreaDat seg;
    EXPECT_EQ(opened.store.ReadRecordingSegment(&opened.reader, buffer, x, run.lap, run.channel, run.area, 1, seg), 0);
}

// A log whose sample block carries a refused date has no time base, whatever its time offset.
TEST(LogListBuild, RefusedSampleDateGivesNoTimeBase)
{
    mw::CardDescription d = SmallCard();
    d.logSessions.resize(1);
    d.logSessions[0].areaNumber = 5;
    d.logSessions[0].timeOffset = 600;
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    const mw::CardLogRecord& last = card.manifest.log.records.back();
    uint8_t sector[512];
    ASSERT_TRUE(card.Read(last.sector, sector));
    sector[256 + 211 + 1] = 13; // month 13 in the sample block beside the last record
    ASSERT_TRUE(card.Patch(last.sector, sector));
    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1);
    uint8_t buffer[512];
    ASSERT_EQ(opened.store.BuildLogListForCard(&opened.reader, buffer), 1);
    ASSERT_EQ(opened.store.m_logList.size(), 1u);
    EXPECT_EQ(opened.store.m_logList[0].m_nAreaNumber, 5u);
    EXPECT_EQ(opened.store.m_logList[0].m_timeOffset, 600);
    EXPECT_EQ(opened.store.m_logList[0].m_timeBase, 0);
}

} // namespace
