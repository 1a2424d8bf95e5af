#include "records/unit_type.h"

#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Hiragana a, i, u, e, o, ka, ki, ku: three bytes each in UTF-8, two in code page 932.
const char* const kWide[] = {"\xE3\x81\x82", "\xE3\x81\x84", "\xE3\x81\x86", "\xE3\x81\x88",
                             "\xE3\x81\x8A", "\xE3\x81\x8B", "\xE3\x81\x8D", "\xE3\x81\x8F"};

std::string Wide(int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += kWide[i];
    return s;
}

CUnitTypeString TextField(int length, const std::string& bytes)
{
    CUnitTypeString f(length);
    f.SetBytes(bytes.data(), bytes.size());
    return f;
}

TEST(UnitType, FixedWidthsAreZeroedAtConstruction)
{
    struct Case {
        const CUnitType& field;
        uint8_t width;
    };
    CUnitTypeByte b;
    CUnitTypeShort s;
    CUnitTypeUShort us;
    CUnitTypeUInt ui;
    CUnitTypeULong ul;
    CDateTimeWF wf;
    CDateTimeMN mn;
    CDateTimeWM wm;
    CGPSTime gt;
    CGPSTimeWR gw;
    CSatInfo sat;
    const Case cases[] = {{b, 1}, {s, 2}, {us, 2}, {ui, 4}, {ul, 8}, {wf, 7},
                          {mn, 6}, {wm, 16}, {gt, 7}, {gw, 8}, {sat, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.field.Width(), c.width);
        EXPECT_EQ(c.field.Size(), c.width);
        EXPECT_TRUE(c.field.IsZero());
    }
}

TEST(UnitType, ValuesAreLittleEndian)
{
    const uint8_t bytes[8] = {0x01, 0, 0, 0, 0, 0, 0, 0x80};
    CUnitTypeULong ul;
    ul.Read(bytes, sizeof bytes, 0);
    EXPECT_EQ(ul.GetValue(), (uint64_t{1} << 63) + 1);

    const uint8_t neg[4] = {0xC4, 0xFF, 0xFF, 0xFF};
    CUnitTypeUInt ui;
    ui.Read(neg, sizeof neg, 0);
    EXPECT_EQ(ui.Get(), 0xFFFFFFC4u);
    EXPECT_EQ(ui.GetSigned(), -60);

    CUnitTypeShort s;
    s.Read(neg, sizeof neg, 0);
    EXPECT_EQ(s.Get(), -60);
}

TEST(UnitTypeVL, GetUIntTakesUpToFourBytesByLength)
{
    std::vector<uint8_t> src(446);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i + 1);
    struct Case {
        int length;
        uint32_t value;
    };
    const Case cases[] = {{0, 0}, {1, 0x01}, {2, 0x0201}, {3, 3 * 65536 + 2 * 256 + 1},
                          {4, 0x04030201}, {446, 0x04030201}};
    for (const Case& c : cases) {
        CUnitTypeVL vl(c.length);
        vl.Read(src.data(), src.size(), 0);
        EXPECT_EQ(vl.GetUInt(), c.value) << "length " << c.length;
    }
}

TEST(UnitTypeVL, LongRunsKeepTheirLengthThroughWriteAndCopy)
{
    std::vector<uint8_t> src(446, 0x5A);
    CUnitTypeVL vl(446);
    EXPECT_EQ(vl.Width(), 190); // low 8 bits of the length
    EXPECT_EQ(vl.Read(src.data(), src.size(), 0), 446u);

    std::vector<uint8_t> out(512, 0);
    EXPECT_EQ(vl.Write(out.data(), out.size(), 10), 456u);
    EXPECT_EQ(std::memcmp(out.data() + 10, src.data(), 446), 0);
    EXPECT_EQ(out[456], 0);

    // A copy keeps every byte of the run, not just the width byte's count.
    CUnitTypeVL copy;
    copy = vl;
    EXPECT_EQ(copy.Length(), 446);
    ASSERT_EQ(copy.Size(), 446u);
    EXPECT_EQ(copy.GetU8(445), 0x5A);
}

TEST(UnitTypeString, GetTextStopsAtZeroAndRefusesLongLengths)
{
    EXPECT_EQ(TextField(24, std::string("ABC", 3)).GetText(), "ABC");
    const std::string full(24, 'Z');
    EXPECT_EQ(TextField(24, full).GetText(), full);
    EXPECT_EQ(TextField(259, std::string(259, 'Q')).GetText().size(), 259u);
    EXPECT_EQ(TextField(260, std::string(260, 'Q')).GetText(), "");
    EXPECT_EQ(CUnitTypeString().GetText(), "");
    // Stored bytes are code page 932 as they are; converted only for display.
    const std::string cp932Text = "\x83\x65\x83\x58\x83\x67"; // katakana "tesuto"
    EXPECT_EQ(Cp932ToUtf8(TextField(10, cp932Text).GetText()), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
}

TEST(UnitTypeString, GetTextFromUtf8KeepsEveryCharacter)
{
    struct Case {
        int length;
        std::string utf8;
        std::string expected; // code page 932
    };
    const Case cases[] = {
        {30, Wide(5), Utf8ToCp932(Wide(5))},
        {30, "AB" + Wide(2), "AB" + Utf8ToCp932(Wide(2))},
        {24, "ABC", "ABC"},
        {24, Wide(3), Utf8ToCp932(Wide(3))},
        {24, Wide(8), Utf8ToCp932(Wide(8))},
        {0, "", ""},
    };
    for (const Case& c : cases) {
        const std::string got = TextField(c.length, c.utf8).GetTextFromUtf8();
        EXPECT_EQ(got, c.expected) << "length " << c.length << " text " << c.utf8;
    }
    EXPECT_EQ(Utf8ToCp932(Wide(8)).size(), 16u);
}

TEST(UnitTypeString, AnyBytesGiveAText)
{
    std::string junk;
    for (int i = 0; i < 30; ++i)
        junk += static_cast<char>(0x80 + i * 4);
    CUnitTypeString f = TextField(30, junk);
    EXPECT_FALSE(f.GetTextFromUtf8().empty());
    EXPECT_EQ(f.GetText(), junk);
}

TEST(UnitTypeString, CopyTakesLengthAndBytesButKeepsItsCodePage)
{
    CUnitTypeString src(10, 932);
    src.SetBytes("device-01", 9);
    CUnitTypeString dst(24, 65001);
    dst = src;
    EXPECT_EQ(dst.CodePage(), 65001);
    EXPECT_EQ(dst.Length(), 10);
    EXPECT_EQ(dst.Width(), 10);
    EXPECT_EQ(dst.OwnsBuffer(), 1);
    EXPECT_EQ(dst.GetText(), "device-01");

    // A caller may replace buffer and length; exactly the stored bytes come back.
    dst.Assign(std::string("12\0" "4", 4));
    EXPECT_EQ(dst.Length(), 4);
    EXPECT_EQ(dst.GetBytes(), std::string("12\0" "4", 4));
    EXPECT_EQ(dst.GetText(), "12");
}

TEST(UnitType, CopyTakesTheSourceWidth)
{
    CUnitType small(2);
    small.SetU16(0xBEEF);
    CUnitType wide(20);
    wide.SetU32(0x12345678, 16);
    small = wide;
    EXPECT_EQ(small.Width(), 20);
    EXPECT_EQ(small.GetU32(16), 0x12345678u);

    small = CUnitType();
    EXPECT_EQ(small.Width(), 0);
    EXPECT_EQ(small.Size(), 0u);
    EXPECT_EQ(small.GetU32(), 0u);
}

TEST(RecordCursors, StayInsideTheirBuffers)
{
    // A read that runs past the end gives zeros for the missing bytes.
    const uint8_t src[5] = {1, 2, 3, 4, 5};
    CUnitTypeUInt a, b;
    CUnitTypeString text(24);
    CRecordReader r(src, sizeof src);
    r.Read(a).Read(b).Read(text);
    EXPECT_EQ(a.Get(), 0x04030201u);
    EXPECT_EQ(b.Get(), 5u);
    EXPECT_EQ(text.GetText(), "");
    EXPECT_TRUE(r.Overrun());
    EXPECT_EQ(r.Position(), 32u);

    // Writes beyond the end are dropped; skipped bytes keep their contents.
    uint8_t out[6];
    std::memset(out, 0xEE, sizeof out);
    CRecordWriter w(out, sizeof out);
    w.Write(a).Skip(1).Write(b);
    EXPECT_EQ(w.Position(), 9u);
    const uint8_t expected[6] = {1, 2, 3, 4, 0xEE, 5};
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);

    EXPECT_EQ(ReadLE32(src, sizeof src, 3), 0x0504u);
    EXPECT_EQ(ReadLE64(src, sizeof src, SIZE_MAX - 2), 0u);
}

TEST(SatInfo, ReadsAndWritesItsFourValuesInOrder)
{
    const uint8_t src[6] = {7, 45, 38, 0x2C, 0x01, 0xFF};
    CSatInfo sats[2];
    CRecordReader r(src, sizeof src);
    r.Read(sats[0]);
    EXPECT_EQ(r.Position(), 5u);
    EXPECT_EQ(sats[0].m_value1.Get(), 7);
    EXPECT_EQ(sats[0].m_value3.Get(), 38);
    EXPECT_EQ(sats[0].m_value4.Get(), 300);
    sats[1] = sats[0];
    uint8_t out[5] = {};
    CRecordWriter(out, sizeof out).Write(sats[1]);
    EXPECT_EQ(std::memcmp(out, src, 5), 0);

    uint16_t sum = 0;
    sats[1].AddByteSum(sum);
    EXPECT_EQ(sum, 7 + 45 + 38 + 0x2C + 0x01);
    EXPECT_FALSE(sats[1].IsZero());
    sats[1].Clear();
    EXPECT_TRUE(sats[1].IsZero());
    EXPECT_EQ(sats[0].m_value4.Get(), 300); // the copy owns its own bytes
}

} // namespace
