// The list entries: segment records, the builder operations, and the event flags and texts.

#include "platform/codepage.h"
#include "sources/rec_list.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(RecList, SegmentMarksAreStoredAsSectorImages)
{
    CSegmentMarkRec start;
    start.m_tag.Set(BT_REC_START);
    start.m_groupCount.Set(1);
    start.m_synthesised = 1;
    CSegmentMarkRec end;
    end.m_tag.Set(BT_REC_END);
    end.m_endSequence.Set(40);
    end.m_lap.Set(3);
    end.m_synthesised = 1;
    end.m_frameTime = 1234;

    CQZAreaDat seg;
    seg.m_nFirstFrameSeq = 9;
    EXPECT_TRUE(seg.SetMarks(start, end));
    EXPECT_EQ(seg.m_bValid, 1);
    EXPECT_EQ(seg.m_nFirstFrameSeq, 0u);
    EXPECT_EQ(seg.m_startMark.Tag(), BT_REC_START);
    EXPECT_EQ(seg.m_startMark.m_groupCount.Get(), 1);
    EXPECT_TRUE(seg.m_startMark.IsSynthesised());
    EXPECT_EQ(seg.Lap(), 3u);
    EXPECT_TRUE(seg.m_endMark.IsSynthesised());
    EXPECT_EQ(seg.m_endMark.m_frameTime, 1234);
    uint8_t a[512] = {};
    uint8_t b[512] = {};
    end.Serialize(a);
    seg.m_endMark.Serialize(b);
    EXPECT_EQ(std::memcmp(a, b, 512), 0);

    EXPECT_TRUE(seg.SetSegmentTexts("QV00000001", "SD-CARD-0001"));
    EXPECT_EQ(seg.m_endMark.m_settings.m_sdCardId.GetText(), "SD-CARD-0001");
}

TEST(RecList, ClearKeepsTheRunReference)
{
    CQZAreaDat seg;
    CSegmentMarkRec mark;
    mark.m_tag.Set(BT_SEG_END);
    seg.SetMarks(mark, mark);
    seg.m_nFrameCount = 30;
    seg.m_keyByte = 7;
    seg.m_strPath = "/media/card";
    seg.m_sourceKind = 2;
    seg.m_deviceType = 52;
    seg.m_nFileDelta = -512;
    seg.m_nFirstFrame = 60;
    seg.m_nFirstFrameSeq = 4;
    seg.m_bOwnCount = 1;
    seg.m_bIndexed = 1;
    EXPECT_TRUE(seg.Clear());
    EXPECT_EQ(seg.m_endMark.Tag(), 0u);
    EXPECT_EQ(seg.m_bValid, 0);
    EXPECT_EQ(seg.m_nFileDelta, 0);
    EXPECT_EQ(seg.m_nFirstFrame, 0u);
    EXPECT_EQ(seg.m_nFirstFrameSeq, 0u);
    EXPECT_EQ(seg.m_nFrameCount, 30u);
    EXPECT_EQ(seg.m_keyByte, 7);
    EXPECT_EQ(seg.m_strPath, "/media/card");
    EXPECT_EQ(seg.m_sourceKind, 2);
    EXPECT_EQ(seg.m_deviceType, 52);
    EXPECT_EQ(seg.m_bOwnCount, 1);
    EXPECT_EQ(seg.m_bIndexed, 1);
}

TEST(RecList, SegmentsComeOutOldestFirstAndResetKeepsTheText)
{
    CQZRecList entry;
    for (uint32_t n : {1u, 2u, 3u}) {
        CQZAreaDat seg;
        seg.m_nFrameCount = n;
        entry.AppendSegment(seg);
    }
    ASSERT_EQ(entry.m_segments.size(), 3u);
    EXPECT_EQ(entry.m_segments[0].m_nFrameCount, 3u);
    EXPECT_EQ(entry.m_segments[2].m_nFrameCount, 1u);

    entry.m_strEventText = "x";
    entry.m_nDeviceCode = 52;
    entry.m_length = 10;
    entry.m_eventFlags = 1;
    entry.m_timeOffset = 5;
    EXPECT_TRUE(entry.ResetBuilder());
    EXPECT_TRUE(entry.m_segments.empty());
    EXPECT_EQ(entry.m_length, 0);
    EXPECT_EQ(entry.m_eventFlags, 0u);
    EXPECT_EQ(entry.m_timeOffset, 0);
    EXPECT_EQ(entry.m_strEventText, "x");
    EXPECT_EQ(entry.m_nDeviceCode, 52);
}

TEST(RecList, ChecksDropEntriesWithoutSegments)
{
    CQZRecList entry;
    EXPECT_EQ(entry.ValidateNormal(nullptr), 0);
    EXPECT_EQ(entry.ValidateEvent(nullptr), 0);
}

// One event of the given kind bits and trigger flags merged into an entry.
struct Event {
    uint32_t bits;
    uint8_t flags;
    uint8_t subCode = 0;
};

CQZRecList Merged(int32_t deviceType, std::initializer_list<Event> events, CQZRecList::EventAccumulators* acc = nullptr)
{
    CQZRecList entry;
    CQZAreaDat seg;
    seg.m_deviceType = deviceType;
    entry.AppendSegment(seg);
    CQZRecList::EventAccumulators local;
    for (const Event& e : events)
        entry.MergeEventFlags(deviceType, e.bits, e.flags, e.subCode, local);
    entry.SetEventKindText(local);
    if (acc != nullptr)
        *acc = local;
    return entry;
}

std::string Text(const char* utf8)
{
    return Utf8ToCp932(utf8);
}

TEST(RecList, EventKindTexts)
{
    const struct {
        std::initializer_list<Event> events;
        const char* text;
    } cases[] = {
        {{{0x1, 0x01}}, "衝撃"},
        {{{0x2, 0x01}}, "急発進/急ブレーキ"},
        {{{0x4, 0x08}}, "急ハンドル"},
        {{{0x8, 0x01}}, "急旋回"},
        {{{0x10, 0x01}}, "ワンタッチ"},
        {{{0x20, 0x01}}, "急発進"},
        {{{0x40, 0x01}}, "急ブレーキ"},
        {{{0x100, 0x01}}, "外部トリガ1"},
        {{{0x200, 0x01}}, "外部トリガ2"},
        {{{0x800, 0x01}}, "近接近"},
        {{{0x1000, 0x01}}, "弱衝撃"},
        {{{0x2000, 0x01}}, "強衝撃"},
        {{{0x4000, 0x01}}, "傾斜"},
        {{{0x8000, 0x01}}, "ドア開"},
        {{{0x20000, 0x01}}, "わき見"},
        {{{0x40000, 0x01}}, "居眠り"},
        {{{0x80000, 0x01}}, "ACCスイッチ"},
        {{{0x200000, 0x01}}, "エリアA検知"},
        {{{0x400000, 0x01}}, "エリアB検知"},
        {{{0x100000, 0x01}}, "キーOFF忘れ"},
        {{{0x300000, 0x01}}, "エリアA検知"}, // 0x100000 is tested after the area bits
        {{{0x5, 0x01}}, "衝撃, など"},        // two of the low sixteen kinds
        {{{0x100001, 0x01}}, "衝撃"},         // bit 20 is not counted
        {{{0x1, 0x01}, {0x1, 0x01}}, "衝撃, など"},
        {{{0x80, 0x01}}, "イベント"},         // no text of its own
    };
    for (const auto& c : cases) {
        const CQZRecList entry = Merged(52, c.events);
        EXPECT_EQ(entry.m_strEventText, Text(c.text)) << c.text;
    }
}

TEST(RecList, EventFlagWords)
{
    // The one-touch button alone.
    CQZRecList e = Merged(52, {{0, 0x04}});
    EXPECT_EQ(e.m_strEventText, Text("ワンタッチ"));
    EXPECT_EQ(e.m_eventFlags, 0x100000u | 0x10u);
    EXPECT_EQ(e.m_allEventFlags, 0x100000u);

    // No event at all.
    CQZRecList::EventAccumulators acc;
    e = Merged(52, {}, &acc);
    EXPECT_EQ(e.m_strEventText, Text("イベント"));
    EXPECT_EQ(e.m_eventFlags, 0x800000u);
    EXPECT_EQ(e.m_allEventFlags, 0x800000u);
    EXPECT_EQ(acc.eventCount, 0);

    // The first event's bits; a second event marks "further" and adds its bits to all.
    e = Merged(52, {{0x1, 0x01}, {0x4, 0x08}}, &acc);
    EXPECT_EQ(e.m_eventFlags, 0x1u | 0x80000000u);
    EXPECT_EQ(e.m_allEventFlags, 0x5u);
    EXPECT_EQ(acc.eventCount, 2);
    EXPECT_EQ(e.m_strEventText, Text("衝撃, など"));

    // A button press after a button press with a new kind.
    e = Merged(52, {{0, 0x04}, {0x1, 0x04}});
    EXPECT_EQ(e.m_eventFlags & 0x100000u, 0x100000u);
    EXPECT_EQ(e.m_eventFlags & 0x80000000u, 0x80000000u);
}

TEST(RecList, ExternalInputEvents)
{
    CQZRecList::EventAccumulators acc;
    CQZRecList e = Merged(22, {{0x100, 0x20, 14}}, &acc);
    EXPECT_EQ(e.m_strEventText, Text("1"));
    EXPECT_EQ(e.m_eventFlags, 0x2u);
    e = Merged(22, {{0x100, 0x20, 14}, {0x100, 0x20, 13}});
    EXPECT_EQ(e.m_eventFlags, 0x2u | 0x4u | 0x80000000u);
    e = Merged(22, {{0x100, 0x20, 14}, {0x100, 0x20, 13}, {0x100, 0x20, 14}});
    EXPECT_EQ(e.m_eventFlags & 0x20000u, 0x20000u);
    EXPECT_EQ(e.m_allEventFlags & 0x6u, 0x6u);
    // Without trigger flag 0x20 the input has no text.
    e = Merged(22, {{0x100, 0x01, 3}});
    EXPECT_EQ(e.m_strEventText, "");
    // A sub-code above 15 is taken by its low four bits (no shift beyond the word).
    e = Merged(22, {{0x100, 0x20, 0xFE}});
    EXPECT_EQ(e.m_eventFlags, 0x2u);
    EXPECT_EQ(e.m_strEventText, Text("1"));
}

} // namespace
