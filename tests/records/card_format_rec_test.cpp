#include "records/card_format_rec.h"
#include "record_bytes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace recbytes;

namespace {

uint16_t ByteSum(const std::vector<uint8_t>& s, bool skipChecksum)
{
    uint16_t sum = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (!skipChecksum || (i != 18 && i != 19))
            sum = static_cast<uint16_t>(sum + s[i]);
    return sum;
}

// One group of a recorder partition laid out as sectors: header, copy, tables and mirrors.
struct Group {
    std::vector<uint8_t> header, copy;
    std::vector<std::vector<uint8_t>> tables, mirrors;

    explicit Group(size_t n, bool zero = false)
    {
        header = zero ? std::vector<uint8_t>(512, 0) : Pattern(512, 1);
        if (!zero) {
            header[0] = 17;
            header[20] = static_cast<uint8_t>(n);
            header[23] = 0;
        }
        copy = header;
        for (size_t i = 0; i < n; ++i) {
            tables.push_back(zero ? std::vector<uint8_t>(512, 0) : Pattern(512, 40 + unsigned(i)));
            mirrors.push_back(tables.back());
        }
        Seal();
    }
    // Stores the checksum of the rule into the header's bytes 18-19 (and the copy's, as the
    // recorder writes it).
    void Seal()
    {
        uint16_t total = static_cast<uint16_t>(ByteSum(header, true) + ByteSum(copy, true));
        for (auto& t : tables)
            total = static_cast<uint16_t>(total + ByteSum(t, false));
        for (auto& m : mirrors)
            total = static_cast<uint16_t>(total + ByteSum(m, false));
        PutLE(header.data(), 18, 2, total);
        PutLE(copy.data(), 18, 2, total);
    }
    bool Check(size_t tableCount, size_t mirrorCount) const
    {
        CCardFormatRec h, c;
        h.Parse(header.data());
        c.Parse(copy.data());
        std::vector<CAreaTableRec> t(tableCount), m(mirrorCount);
        for (size_t i = 0; i < tableCount && i < tables.size(); ++i)
            t[i].Parse(tables[i].data());
        for (size_t i = 0; i < mirrorCount && i < mirrors.size(); ++i)
            m[i].Parse(mirrors[i].data());
        return h.IsGroupChecksumValid(c, t, m);
    }
    bool Check() const { return Check(tables.size(), mirrors.size()); }
};

} // namespace

TEST(CardFormatRec, ConstructionPresets)
{
    CCardFormatRec h;
    EXPECT_EQ(h.m_formatId.GetBytes(), std::string("QZ_FORMAT_1.01__\0", 17));
    EXPECT_EQ(h.m_formatIdCopy.GetBytes(), std::string("QZ_FORMAT_1.01__\0", 17));
    EXPECT_EQ(h.m_formatId.CodePage(), 932);
    EXPECT_EQ(h.m_nByteSum, 0);
    EXPECT_EQ(h.m_nDeviceCode, -1);
    EXPECT_EQ(h.m_nCapabilityMask, 0u);
    EXPECT_EQ(h.m_channel.Get(), 0);
}

TEST(CardFormatRec, NamedFieldsLieAtTheirOffsets)
{
    std::vector<uint8_t> s = Pattern(512);
    CCardFormatRec h;
    EXPECT_TRUE(h.Parse(s.data()));
    ExpectFieldsAt({{"channel", 0, &h.m_channel},
                    {"format id", 1, &h.m_formatId},
                    {"checksum", 18, &h.m_checksum},
                    {"area-table count", 20, &h.m_areaTableCount},
                    {"f021", 21, &h.m_f021},
                    {"extra groups", 23, &h.m_extraGroupCount},
                    {"f025 run", 25, &h.m_f025},
                    {"storage mode", 32, &h.m_settings.m_storageMode},
                    {"car-pulse type", 88, &h.m_settings.m_carPulseType},
                    {"pulse-speed flag", 89, &h.m_settings.m_pulseSpeedFlag},
                    {"SD card ID", 102, &h.m_settings.m_sdCardId},
                    {"device ID", 126, &h.m_settings.m_deviceId},
                    {"password flag", 136, &h.m_passwordFlag},
                    {"stored password", 137, &h.m_storedPassword},
                    {"f139", 139, &h.m_f139},
                    {"f198 run", 198, &h.m_f198},
                    {"f256", 256, &h.m_f256},
                    {"f288", 288, &h.m_f288},
                    {"param A", 290, &h.m_paramSetA.m_byte[0]},
                    {"param B", 306, &h.m_paramSetB.m_byte[0]},
                    {"param B last", 334, &h.m_paramSetB.m_halfWord[3]},
                    {"f336", 336, &h.m_f336},
                    {"f370 run", 370, &h.m_f370},
                    {"f442", 442, &h.m_f442},
                    {"normal first", 446, &h.m_normalFirstSector},
                    {"normal last", 450, &h.m_normalLastSector},
                    {"event first", 454, &h.m_eventFirstSector},
                    {"event last", 458, &h.m_eventLastSector},
                    {"log first", 462, &h.m_logFirstSector},
                    {"log last", 466, &h.m_logLastSector},
                    {"f470 date", 470, &h.m_f470},
                    {"model index", 476, &h.m_modelIndex},
                    {"normal base lap", 480, &h.m_normalBaseLap},
                    {"event base lap", 484, &h.m_eventBaseLap},
                    {"log base lap", 488, &h.m_logBaseLap},
                    {"format id copy", 492, &h.m_formatIdCopy},
                    {"f509 run", 509, &h.m_f509},
                    {"f511", 511, &h.m_f511}},
                   s.data());
}

TEST(CardFormatRec, ByteSumTakesEveryByteButTheChecksum)
{
    std::vector<uint8_t> base(512, 0x10);
    CCardFormatRec h;
    h.Parse(base.data());
    const uint16_t sum0 = h.m_nByteSum;
    EXPECT_EQ(sum0, 510 * 0x10);
    for (size_t i = 0; i < 512; ++i) {
        std::vector<uint8_t> s = base;
        s[i] = 0x11;
        h.Parse(s.data());
        const uint16_t expect = (i == 18 || i == 19) ? sum0 : uint16_t(sum0 + 1);
        EXPECT_EQ(h.m_nByteSum, expect) << "byte " << i;
    }
    // The sum restarts on every parse and wraps at 16 bits.
    std::vector<uint8_t> ff(512, 0xFF);
    h.Parse(ff.data());
    EXPECT_EQ(h.m_nByteSum, uint16_t(510 * 255));
    h.Parse(ff.data());
    EXPECT_EQ(h.m_nByteSum, uint16_t(510 * 255));
}

TEST(CardFormatRec, ModelIndexGivesDeviceCodeAndMask)
{
    struct Case {
        uint32_t index;
        int code;
        uint32_t mask;
    } cases[] = {
        {0, 15, 0x245},         {20, 35, 0x6445},      {48, 64, 0x16CC5}, {35, 49, 0x164C5},
        {21, -1, 0},            {49, -1, 0},           {0xFFFFFFFFu, -2, 0}, {0xFFFFFFFEu, -1, 0},
    };
    CCardFormatRec h;
    for (const Case& c : cases) {
        // Each parse rewrites the derived members; nothing carries over from the last one.
        std::vector<uint8_t> s(512, 0);
        PutLE(s.data(), 476, 4, c.index);
        h.Parse(s.data());
        EXPECT_EQ(h.m_nDeviceCode, c.code) << c.index;
        EXPECT_EQ(h.m_nCapabilityMask, c.mask) << c.index;
    }
}

TEST(CardFormatRec, SetDeviceCode)
{
    CCardFormatRec h;
    EXPECT_TRUE(h.SetDeviceCode(60));
    EXPECT_EQ(h.m_nDeviceCode, 60);
    EXPECT_EQ(h.m_nCapabilityMask, 0x16CC5u);
    EXPECT_EQ(h.m_modelIndex.Get(), 45u);

    for (int bad : {36, -1, 0, 65, 0x7FFFFFFF}) {
        EXPECT_FALSE(h.SetDeviceCode(bad)) << bad;
        EXPECT_EQ(h.m_nDeviceCode, 60);
        EXPECT_EQ(h.m_nCapabilityMask, 0x16CC5u);
        EXPECT_EQ(h.m_modelIndex.Get(), 45u);
    }

    EXPECT_TRUE(h.SetDeviceCode(-2));
    EXPECT_EQ(h.m_nDeviceCode, -2);
    EXPECT_EQ(h.m_nCapabilityMask, 0u);
    EXPECT_EQ(h.m_modelIndex.Get(), 0xFFFFFFFFu);
    // The index it wrote maps back to -2 when a sector carrying it is parsed.
    std::vector<uint8_t> s(512, 0);
    PutLE(s.data(), 476, 4, h.m_modelIndex.Get());
    h.Parse(s.data());
    EXPECT_EQ(h.m_nDeviceCode, -2);
    EXPECT_EQ(h.m_nCapabilityMask, 0u);
}

TEST(CardFormatRec, GroupChecksum)
{
    struct Case {
        const char* name;
        void (*change)(Group&);
        bool pass;
    } cases[] = {
        {"sealed group", [](Group&) {}, true},
        {"header byte 0", [](Group& g) { g.header[0]++; }, false},
        {"header byte 511", [](Group& g) { g.header[511]++; }, false},
        {"header password", [](Group& g) { g.header[137]++; }, false},
        {"stored checksum", [](Group& g) { g.header[18]++; }, false},
        {"copy byte 0", [](Group& g) { g.copy[0]++; }, false},
        {"copy byte 300", [](Group& g) { g.copy[300]--; }, false},
        {"copy's own checksum", [](Group& g) { g.copy[18] ^= 0xFF; g.copy[19] ^= 0x0F; }, true},
        {"table 0 byte 0", [](Group& g) { g.tables[0][0]++; }, false},
        {"table 1 byte 511", [](Group& g) { g.tables[1][511]++; }, false},
        {"mirror 0 byte 18", [](Group& g) { g.mirrors[0][18]++; }, false},
        {"mirror 1 byte 255", [](Group& g) { g.mirrors[1][255]++; }, false},
        {"changed and resealed", [](Group& g) { g.tables[1][7] = 0; g.header[446] = 9; g.Seal(); }, true},
    };
    for (const Case& c : cases) {
        Group g(2);
        c.change(g);
        EXPECT_EQ(g.Check(), c.pass) << c.name;
    }
}

TEST(CardFormatRec, GroupChecksumCountsAndEdgeGroups)
{
    // Fewer or more tables than the header's count cannot be judged: the test fails.
    Group g(2);
    EXPECT_TRUE(g.Check(2, 2));
    EXPECT_FALSE(g.Check(1, 2));
    EXPECT_FALSE(g.Check(2, 3));
    EXPECT_FALSE(g.Check(0, 0));

    // n = 0: the two header copies alone.
    Group none(0);
    EXPECT_TRUE(none.Check());
    none.copy[44]++;
    EXPECT_FALSE(none.Check());

    // A partition of zero bytes passes: total 0, stored checksum 0.
    Group zero(0, true);
    EXPECT_EQ(zero.header[18], 0);
    EXPECT_TRUE(zero.Check());

    // Equal copies and mirrors: the total is twice the header's and the tables' sums.
    Group twin(3);
    CCardFormatRec h;
    h.Parse(twin.header.data());
    std::vector<CAreaTableRec> t(3);
    uint16_t single = h.m_nByteSum;
    for (size_t i = 0; i < 3; ++i) {
        t[i].Parse(twin.tables[i].data());
        single = uint16_t(single + t[i].m_nByteSum);
    }
    EXPECT_EQ(h.GroupChecksumTotal(h, t, t), uint16_t(2 * single));
}

TEST(CardFormatRec, CopyAndBoundedParse)
{
    std::vector<uint8_t> s = Pattern(512, 23);
    PutLE(s.data(), 476, 4, 48);
    CCardFormatRec h;
    h.Parse(s.data());
    CCardFormatRec copy(h);
    CCardFormatRec assigned;
    assigned = h;
    for (const CCardFormatRec* c : {&copy, &assigned}) {
        EXPECT_EQ(c->m_nByteSum, h.m_nByteSum);
        EXPECT_EQ(c->m_nDeviceCode, 64);
        EXPECT_EQ(c->m_nCapabilityMask, 0x16CC5u);
        EXPECT_EQ(Bytes(c->m_f198), Bytes(h.m_f198));
        EXPECT_EQ(c->m_settings.GetSdCardId(), h.m_settings.GetSdCardId());
        EXPECT_EQ(Bytes(c->m_paramSetB.m_halfWord[3]), Bytes(h.m_paramSetB.m_halfWord[3]));
        EXPECT_EQ(c->m_formatIdCopy.GetBytes(), h.m_formatIdCopy.GetBytes());
    }

    // A short buffer: the bytes it lacks read as zero and add nothing.
    std::vector<uint8_t> shortBuf(100, 1);
    h.Parse(shortBuf.data(), shortBuf.size());
    EXPECT_EQ(h.m_nByteSum, 98);
    EXPECT_EQ(h.m_modelIndex.Get(), 0u);
    EXPECT_EQ(h.m_nDeviceCode, 15);
}
