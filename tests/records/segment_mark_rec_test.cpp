#include "records/segment_mark_rec.h"
#include "records/date_time.h"
#include "record_bytes.h"
#include "tz_scope.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace recbytes;

namespace {

std::vector<FieldAt> MarkLayout(const CSegmentMarkRec& m)
{
    return {
        {"tag", 0, &m.m_tag},
        {"sequence", 4, &m.m_sequence},
        {"end sequence", 8, &m.m_endSequence},
        {"record type", 12, &m.m_recordType},
        {"f013", 13, &m.m_f013},
        {"f014", 14, &m.m_f014},
        {"f016", 16, &m.m_f016},
        {"f017", 17, &m.m_f017},
        {"f019", 19, &m.m_f019},
        {"audio rate", 22, &m.m_audioSampleRate},
        {"audio channels", 24, &m.m_audioChannels},
        {"audio bits", 25, &m.m_audioBitsPerSample},
        {"settings: storage mode", 26, &m.m_settings.m_storageMode},
        {"settings: car-pulse type", 82, &m.m_settings.m_carPulseType},
        {"settings: SD card ID", 96, &m.m_settings.m_sdCardId},
        {"settings: device ID", 120, &m.m_settings.m_deviceId},
        {"group count", 130, &m.m_groupCount},
        {"continuation", 131, &m.m_continuation},
        {"has end", 132, &m.m_hasEnd},
        {"f133", 133, &m.m_f133},
        {"f137", 137, &m.m_f137},
        {"f141", 141, &m.m_f141},
        {"time offset", 143, &m.m_timeOffset},
        {"f149", 149, &m.m_f149},
        {"f150", 150, &m.m_f150},
        {"f152", 152, &m.m_f152},
        {"event number", 156, &m.m_eventNumber},
        {"channel", 160, &m.m_channel},
        {"flags", 161, &m.m_flags},
        {"position: picture type", 164, &m.m_position.m_pictureType},
        {"position: channel", 172, &m.m_position.m_channel},
        {"position: device ID", 265, &m.m_position.m_deviceId},
        {"f320", 320, &m.m_f320},
        {"param A first byte", 322, &m.m_paramSetA.m_byte[0]},
        {"param A last half-word", 336, &m.m_paramSetA.m_halfWord[5]},
        {"param B first byte", 338, &m.m_paramSetB.m_byte[0]},
        {"param B last half-word", 366, &m.m_paramSetB.m_halfWord[3]},
        {"area number", 428, &m.m_areaNumber},
        {"text 432", 432, &m.m_f432},
        {"f452", 452, &m.m_f452},
        {"f456", 456, &m.m_f456},
        {"f460", 460, &m.m_f460},
        {"start sector", 480, &m.m_startSector},
        {"end sector", 484, &m.m_endSector},
        {"first date-time", 488, &m.m_firstDateTime},
        {"last date-time", 495, &m.m_lastDateTime},
        {"lap", 504, &m.m_lap},
        {"sequence copy", 508, &m.m_sequenceCopy},
    };
}

// Reserved bytes of the mark, its own and those of the embedded position sub-record (at 164).
std::set<size_t> MarkReserved()
{
    std::set<size_t> r;
    auto run = [&](size_t from, size_t n) {
        for (size_t i = 0; i < n; ++i)
            r.insert(from + i);
    };
    run(21, 1);
    run(147, 2);
    run(162, 2);
    run(275, 45);
    run(368, 60);
    run(464, 16);
    run(502, 2);
    run(164 + 28, 1);
    run(164 + 57, 2);
    run(164 + 60, 1);
    run(164 + 70, 1);
    return r;
}

std::vector<uint8_t> MarkSector(uint32_t tag, uint32_t lap, uint8_t channel)
{
    std::vector<uint8_t> s(512, 0);
    PutLE(s.data(), 0, 4, tag);
    PutLE(s.data(), 504, 4, lap);
    s[160] = channel;
    return s;
}

} // namespace

TEST(SegmentMarkRec, FieldsLieAtTheirOffsets)
{
    std::vector<uint8_t> sector = Pattern(512);
    CSegmentMarkRec m;
    m.m_synthesised = 1;
    m.m_frameTime = 1234;
    EXPECT_TRUE(m.Parse(sector.data()));
    ExpectFieldsAt(MarkLayout(m), sector.data());
    EXPECT_EQ(m.m_synthesised, 0);
    EXPECT_EQ(m.m_frameTime, 1234); // parse leaves the frame time alone
}

TEST(SegmentMarkRec, SerializeReproducesAllButTheReservedBytes)
{
    std::vector<uint8_t> sector = Pattern(512, 5);
    CSegmentMarkRec m;
    m.Parse(sector.data());
    std::vector<uint8_t> out(512, 0);
    EXPECT_EQ(m.Serialize(out.data()), 512u);

    const std::set<size_t> reserved = MarkReserved();
    ASSERT_EQ(reserved.size(), 133u);
    for (size_t i = 0; i < 512; ++i) {
        if (reserved.count(i))
            EXPECT_EQ(out[i], 0) << "reserved byte " << i << " written";
        else
            EXPECT_EQ(out[i], sector[i]) << "byte " << i;
    }
}

TEST(SegmentMarkRec, TagLapAndChannelDecideStartAndEnd)
{
    struct Case {
        uint32_t tag;
        uint32_t markLap;
        uint8_t markChannel;
        uint32_t askLap;
        uint8_t askChannel;
        bool start;
        bool end;
    } cases[] = {
        {BT_REC_START, 5, 160, 5, 160, true, false},
        {BT_SEG_START, 6, 160, 5, 160, true, false},
        {BT_REC_START, 4, 160, 5, 160, false, false},   // older lap
        {BT_REC_START, 5, 161, 5, 160, false, false},   // other channel
        {BT_REC_END, 5, 160, 5, 160, false, true},
        {BT_SEG_END, 9, 160, 5, 160, false, true},
        {BT_SEG_END, 4, 160, 5, 160, false, false},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 160, 0xFFFFFFFEu, 160, false, false},
        {BT_REC_START, 0xFFFFFFFFu, 160, 0xFFFFFFFFu, 160, true, false}, // unsigned: passes every lap
        {BT_REC_END, 0xFFFFFFFFu, 160, 0x80000000u, 160, false, true},
        {0xFFFFD101u, 5, 160, 5, 160, false, false},    // a frame header is no mark
        {0xFFFFD107u, 5, 160, 5, 160, false, false},
        {0xFFFFD103u ^ 0x01000000u, 5, 160, 5, 160, false, false}, // one byte of the tag changed
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> s = MarkSector(c.tag, c.markLap, c.markChannel);
        CSegmentMarkRec m;
        m.Parse(s.data());
        EXPECT_EQ(m.IsStartMarkFor(c.askLap, c.askChannel), c.start) << std::hex << c.tag << " lap " << c.markLap;
        EXPECT_EQ(m.IsEndMarkFor(c.askLap, c.askChannel), c.end) << std::hex << c.tag << " lap " << c.markLap;
    }

    CSegmentMarkRec zero;
    std::vector<uint8_t> z(512, 0);
    zero.Parse(z.data());
    for (uint32_t lap : {0u, 1u, 0xFFFFFFFFu})
        for (int ch : {0, 160, 255}) {
            EXPECT_FALSE(zero.IsStartMarkFor(lap, static_cast<uint8_t>(ch)));
            EXPECT_FALSE(zero.IsEndMarkFor(lap, static_cast<uint8_t>(ch)));
        }
}

TEST(SegmentMarkRec, Setters)
{
    CSegmentMarkRec m;
    EXPECT_TRUE(m.SetEndSequence(0));
    EXPECT_EQ(m.m_hasEnd.Get(), 0);
    EXPECT_EQ(m.m_endSequence.Get(), 0u);
    EXPECT_TRUE(m.SetEndSequence(5));
    EXPECT_EQ(m.m_hasEnd.Get(), 1);
    EXPECT_EQ(m.m_endSequence.Get(), 5u);
    EXPECT_TRUE(m.SetEndSequence(0)); // a stored flag stays
    EXPECT_EQ(m.m_hasEnd.Get(), 1);
    EXPECT_EQ(m.m_endSequence.Get(), 0u);

    EXPECT_TRUE(m.SetSequence(0x01020304));
    EXPECT_TRUE(m.SetTimeBase(9, static_cast<uint32_t>(-60)));
    std::vector<uint8_t> out(512, 0);
    m.Serialize(out.data());
    EXPECT_EQ(ReadLE32(out.data(), 512, 4), 0x01020304u);
    EXPECT_EQ(ReadLE32(out.data(), 512, 508), 0x01020304u);
    EXPECT_EQ(ReadLE32(out.data(), 512, 428), 9u);
    EXPECT_EQ(static_cast<int32_t>(ReadLE32(out.data(), 512, 143)), -60);

    EXPECT_TRUE(m.SetTexts("QVA-DEVICE-ID-LONGER-THAN-TEN-X", "SDCARD-ID"));
    EXPECT_EQ(m.m_settings.m_deviceId.GetBytes(), "QVA-DEVICE");
    EXPECT_EQ(m.m_settings.GetSdCardId(), "SDCARD-ID");
    EXPECT_TRUE(m.SetTexts("Q", ""));
    EXPECT_EQ(m.m_settings.m_deviceId.GetBytes(), std::string("Q") + std::string(9, '\0'));
    EXPECT_EQ(m.m_settings.m_sdCardId.GetBytes(), std::string(24, '\0'));
    m.Serialize(out.data());
    EXPECT_EQ(out[120], 'Q');
    EXPECT_EQ(out[121], 0);
}

TEST(SegmentMarkRec, CopiesTakeFieldsAndRunTimeMembers)
{
    std::vector<uint8_t> sector = Pattern(512, 17);
    CSegmentMarkRec m;
    m.Parse(sector.data());
    m.m_synthesised = 1;
    m.m_frameTime = 1700000000;

    CSegmentMarkRec copy(m);
    CSegmentMarkRec assigned;
    assigned = m;
    for (const CSegmentMarkRec* c : {&copy, &assigned}) {
        ExpectFieldsAt(MarkLayout(*c), sector.data());
        EXPECT_EQ(c->m_synthesised, 1);
        EXPECT_EQ(c->m_frameTime, 1700000000);
        EXPECT_DOUBLE_EQ(c->m_position.m_wgsLatitude, m.m_position.m_wgsLatitude);
    }
}

TEST(SegmentMarkRec, ParseReadsNothingBeyondItsBuffer)
{
    std::vector<uint8_t> shortBuf(300, 0x5A);
    CSegmentMarkRec m;
    EXPECT_TRUE(m.Parse(shortBuf.data(), shortBuf.size()));
    EXPECT_EQ(m.m_tag.Get(), 0x5A5A5A5Au);
    EXPECT_EQ(m.m_lap.Get(), 0u);
    EXPECT_EQ(m.m_sequenceCopy.Get(), 0u);
    std::vector<uint8_t> out(200, 0);
    EXPECT_EQ(m.Serialize(out.data(), out.size()), 512u); // writes are clipped to the buffer
    EXPECT_EQ(out[0], 0x5A);
}

// ---- end mark built from a closing header ----

namespace {

struct HeaderFixture {
    uint32_t lap = 12;
    uint32_t segmentSequence = 345;
    uint8_t channel = 160;
    uint8_t camera = 0;
    uint32_t eventNumber = 77;
    uint32_t areaNumber = 3;
    int32_t offset = -90;
    uint8_t recordType = 2;
};

// A closing header laid out byte by byte from the header's offset table.
std::vector<uint8_t> ClosingHeader(const HeaderFixture& f)
{
    std::vector<uint8_t> s(512, 0);
    PutLE(s.data(), 0, 4, 0xFFFFD102u);
    PutLE(s.data(), 4, 4, 40);
    PutLE(s.data(), 508, 4, 40);
    s[8] = f.recordType;
    // position sub-record at 9: frame date-time 10-16, channel 17, recorder clock 18-23,
    // camera 24, frame rate 29-30
    const uint8_t frame[7] = {24, 5, 6, 12, 34, 50, 3};
    std::memcpy(s.data() + 10, frame, 7);
    s[17] = f.channel;
    const uint8_t clock[6] = {24, 5, 6, 12, 34, 40};
    std::memcpy(s.data() + 18, clock, 6);
    s[24] = f.camera;
    PutLE(s.data(), 29, 2, 15);
    PutLE(s.data(), 144, 4, f.eventNumber);
    PutLE(s.data(), 192, 4, static_cast<uint32_t>(f.offset));
    PutLE(s.data(), 218, 4, f.areaNumber);
    const uint8_t headerTime[7] = {24, 5, 6, 12, 34, 56, 0};
    std::memcpy(s.data() + 393, headerTime, 7);
    PutLE(s.data(), 472, 4, f.lap);
    PutLE(s.data(), 476, 4, f.segmentSequence);
    return s;
}

} // namespace

TEST(SegmentMarkRec, BuildEndMarkFromHeaderSetsTheNamedFieldsOnly)
{
    TzScope tz("Asia/Tokyo");
    HeaderFixture f;
    CSectorHeaderRec header;
    header.Parse(ClosingHeader(f).data());

    // The mark holds earlier content: a start mark with texts, a start sector and a group count.
    std::vector<uint8_t> earlier = Pattern(512, 29);
    earlier[132] = 0; // has-end flag clear
    CSegmentMarkRec mark;
    mark.Parse(earlier.data());
    const std::string sdBefore = mark.m_settings.m_sdCardId.GetBytes();
    const uint32_t startBefore = mark.m_startSector.Get();
    const uint8_t groupBefore = mark.m_groupCount.Get();
    const std::string firstBefore = Bytes(mark.m_firstDateTime);

    EXPECT_TRUE(BuildEndMarkFromHeader(header, 41, 9000, mark));

    EXPECT_EQ(mark.Tag(), BT_REC_END);
    EXPECT_EQ(mark.m_lap.Get(), f.lap);
    EXPECT_EQ(mark.m_sequence.Get(), f.segmentSequence);
    EXPECT_EQ(mark.m_sequenceCopy.Get(), f.segmentSequence);
    EXPECT_EQ(mark.m_channel.Get(), f.channel);
    EXPECT_EQ(mark.m_eventNumber.Get(), f.eventNumber);
    EXPECT_EQ(mark.m_areaNumber.Get(), f.areaNumber);
    EXPECT_EQ(mark.m_timeOffset.GetSigned(), f.offset);
    EXPECT_EQ(mark.m_endSequence.Get(), 41u);
    EXPECT_EQ(mark.m_hasEnd.Get(), 1);
    EXPECT_EQ(mark.m_recordType.Get(), f.recordType);
    EXPECT_EQ(mark.m_endSector.Get(), 9000u);
    EXPECT_EQ(mark.m_audioSampleRate.Get(), 80);
    EXPECT_EQ(mark.m_audioChannels.Get(), 1);
    EXPECT_EQ(mark.m_audioBitsPerSample.Get(), 8);
    EXPECT_EQ(mark.m_synthesised, 1);
    // The last frame's date-time comes from the position sub-record (its frame date-time).
    EXPECT_EQ(mark.m_lastDateTime.GetTime(), MakeCheckedTime(2024, 5, 6, 12, 34, 50));
    EXPECT_EQ(mark.m_lastDateTime.GetU8(6), 3);
    // The frame time is the header date-time moved by the stored offset (the header's own area).
    EXPECT_EQ(mark.m_frameTime, MakeCheckedTime(2024, 5, 6, 12, 34, 56) - 90);
    // Camera 0: the group count keeps what the mark held; so do fields the synthesis never names.
    EXPECT_EQ(mark.m_groupCount.Get(), groupBefore);
    EXPECT_EQ(mark.m_startSector.Get(), startBefore);
    EXPECT_EQ(mark.m_settings.m_sdCardId.GetBytes(), sdBefore);
    EXPECT_EQ(Bytes(mark.m_firstDateTime), firstBefore);

    // Stored and parsed back, the mark keeps its fields; only the synthesised flag drops.
    std::vector<uint8_t> out(512, 0);
    mark.Serialize(out.data());
    CSegmentMarkRec back;
    back.Parse(out.data());
    EXPECT_EQ(back.m_synthesised, 0);
    EXPECT_TRUE(back.IsEndMarkFor(f.lap, f.channel));
    EXPECT_EQ(back.m_endSector.Get(), 9000u);
    EXPECT_EQ(back.m_audioSampleRate.Get(), 80);
    EXPECT_EQ(Bytes(back.m_lastDateTime), Bytes(mark.m_lastDateTime));
}

TEST(SegmentMarkRec, BuildEndMarkGroupCountAndEdgeTimes)
{
    TzScope tz("Asia/Tokyo");
    {
        // The second camera's header names the group count; a zero end sequence sets no flag.
        HeaderFixture f;
        f.camera = 1;
        CSectorHeaderRec header;
        header.Parse(ClosingHeader(f).data());
        CSegmentMarkRec mark;
        BuildEndMarkFromHeader(header, 0, 100, mark);
        EXPECT_EQ(mark.m_groupCount.Get(), 1);
        EXPECT_EQ(mark.m_hasEnd.Get(), 0);
        EXPECT_EQ(mark.m_endSequence.Get(), 0u);
    }
    {
        // Area number 0 never matches: the header date-time is taken without the offset.
        HeaderFixture f;
        f.areaNumber = 0;
        CSectorHeaderRec header;
        header.Parse(ClosingHeader(f).data());
        CSegmentMarkRec mark;
        BuildEndMarkFromHeader(header, 1, 100, mark);
        EXPECT_EQ(mark.m_frameTime, MakeCheckedTime(2024, 5, 6, 12, 34, 56));
    }
    {
        // A refused header date-time stays "no time" even with an offset that would apply.
        HeaderFixture f;
        f.offset = 3600;
        std::vector<uint8_t> s = ClosingHeader(f);
        s[394] = 13; // month 13
        CSectorHeaderRec header;
        header.Parse(s.data());
        CSegmentMarkRec mark;
        BuildEndMarkFromHeader(header, 1, 100, mark);
        EXPECT_EQ(mark.m_frameTime, 0);
    }
}
