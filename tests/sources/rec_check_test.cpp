// The entry checks on writer-made cards: every entry the list building makes of a card's
// segments gets the start time, length, frame counts, cameras, event flags and event-kind text
// that the writer's record of the card gives.

#include "card_test_util.h"

#include <gtest/gtest.h>


using namespace cardtest;

namespace {

// Checks every expected entry; with `intactOnly` the entries whose segments lost a mark to a later
// lap are passed over (building them is the segment reading's business).
void CheckEntries(const TestCard& card, CSourceReader& reader, const mw::AreaManifest& area, bool event,
                  bool intactOnly = false)
{
    ASSERT_FALSE(area.expected.empty());
    size_t checked = 0;
    for (size_t k = 0; k < area.expected.size(); ++k) {
        const mw::ExpectedRecEntry& want = area.expected[k];
        SCOPED_TRACE((event ? "event entry " : "normal entry ") + std::to_string(k));
        CQZRecList entry;
        const bool built = EntryFromCard(card, area, want, &entry);
        if (intactOnly && !built)
            continue;
        ASSERT_TRUE(built);
        ++checked;
        ASSERT_EQ(event ? entry.ValidateEvent(&reader) : entry.ValidateNormal(&reader), 1);
        int64_t start = 0;
        ASSERT_TRUE(want.StartUnix(&start));
        EXPECT_EQ(entry.m_startTime, start);
        EXPECT_EQ(entry.m_length, want.lengthSeconds);
        EXPECT_EQ(entry.m_nFrameCount, want.frameCount);
        ASSERT_EQ(entry.m_segments.size(), want.segmentFrameCounts.size());
        uint32_t before = 0;
        for (size_t i = 0; i < entry.m_segments.size(); ++i) {
            EXPECT_EQ(entry.m_segments[i].m_nFirstFrame, before) << "segment " << i;
            before += want.segmentFrameCounts[i];
        }
        EXPECT_EQ(entry.m_recordedCameras, want.recordedCameras);
        EXPECT_EQ(entry.m_nGroupCount, want.groupCount);
        EXPECT_EQ(entry.m_nAreaNumber, want.areaNumber);
        EXPECT_EQ(entry.m_timeOffset, want.timeOffset);
        EXPECT_EQ(entry.m_nDeviceCode, card.manifest.deviceCode);
        if (event) {
            EXPECT_EQ(entry.m_strEventText, want.kindTextCp932) << want.kindText;
            EXPECT_EQ(entry.m_eventFlags, want.eventFlags);
            EXPECT_EQ(entry.m_allEventFlags, want.allEventFlags);
        } else {
            EXPECT_EQ(entry.m_strEventText, "");
        }
    }
    EXPECT_GE(checked, area.expected.size() / 2);
}

TEST(RecCheck, EntriesOfASmallCard)
{
    for (bool twoCameras : {false, true}) {
        SCOPED_TRACE(twoCameras ? "two cameras" : "one camera");
        mw::ExampleCardOptions o;
        o.encoded = false;
        o.twoCameras = twoCameras;
        TestCard card;
        ASSERT_TRUE(card.Write(mw::MakeExampleCardDescription(o))) << card.error;
        OpenedCard opened(card.path);
        ASSERT_EQ(opened.result, 1);
        CheckEntries(card, opened.reader, card.manifest.normal, false);
        CheckEntries(card, opened.reader, card.manifest.event, true);
    }
}

TEST(RecCheck, EntriesWithTimeOffsetsRatesAndEventKinds)
{
    mw::CardDescription d = SmallCard();
    d.normalRecordings[0].areaNumber = 7;
    d.normalRecordings[0].timeOffset = 3600;
    d.normalRecordings[1].rateUnit = 3; // per hour, with sound: the count is the length
    d.normalRecordings[1].frameRate = 60;
    // Event kinds: several events in one recording, a kind without a trigger in the end mark.
    mw::TriggerSpec second;
    second.frameIndex = 25;
    second.triggerFlags = 0x01;
    second.triggerDetail = 0x1000;
    d.eventRecordings[0].triggers.push_back(second);
    d.eventRecordings[1].triggerInEndMark = false;
    d.eventRecordings[2].triggers.clear(); // no trigger at all
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1);
    CheckEntries(card, opened.reader, card.manifest.normal, false);
    CheckEntries(card, opened.reader, card.manifest.event, true);
}

TEST(RecCheck, EntriesOfAWrappedRing)
{
    TestCard card;
    ASSERT_TRUE(card.Write(WrappedCard())) << card.error;
    ASSERT_TRUE(card.manifest.normal.wrapped);
    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1);
    CheckEntries(card, opened.reader, card.manifest.normal, false, true);
}

TEST(RecCheck, CancelAndRemovalEndTheCheck)
{
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;
    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1);
    CQZRecList normal;
    ASSERT_TRUE(EntryFromCard(card, card.manifest.normal, card.manifest.normal.expected[0], &normal));
    CQZRecList event;
    ASSERT_TRUE(EntryFromCard(card, card.manifest.event, card.manifest.event.expected[0], &event));
    for (unsigned message : {UM_WORKER_ABORT, UM_SOURCE_REMOVED}) {
        WorkerQueue worker;
        worker.queue.Post(message);
        const uint8_t want = message == UM_WORKER_ABORT ? 2 : 4;
        CQZRecList a = normal;
        EXPECT_EQ(a.ValidateNormal(&opened.reader), want);
        CQZRecList b = event;
        EXPECT_EQ(b.ValidateEvent(&opened.reader), want);
    }
}

TEST(RecCheck, EntryWhoseSegmentsCannotBeReadIsDropped)
{
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;
    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1);
    CQZRecList entry;
    ASSERT_TRUE(EntryFromCard(card, card.manifest.normal, card.manifest.normal.expected[0], &entry));
    // A segment of a lap the card table has no run for: nothing can be read.
    for (CQZAreaDat& seg : entry.m_segments)
        seg.m_endMark.m_lap.Set(99);
    EXPECT_EQ(entry.ValidateNormal(&opened.reader), 0);
    entry.m_segments.clear();
    EXPECT_EQ(entry.ValidateNormal(&opened.reader), 0);
}

} // namespace
