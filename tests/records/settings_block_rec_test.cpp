#include "records/settings_block_rec.h"
#include "record_bytes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace recbytes;

namespace {

std::vector<FieldAt> SettingsLayout(const CSettingsBlockRec& s)
{
    std::vector<FieldAt> l = {
        {"storage mode", 0, &s.m_storageMode}, {"f001", 1, &s.m_f001},   {"f002", 2, &s.m_f002},
        {"f004", 4, &s.m_f004},               {"f005", 5, &s.m_f005},   {"f007 run", 7, &s.m_f007},
        {"f009", 9, &s.m_f009},               {"f010", 10, &s.m_f010},  {"f012", 12, &s.m_f012},
        {"f013", 13, &s.m_f013},              {"f015", 15, &s.m_f015},  {"f017", 17, &s.m_f017},
        {"f018", 18, &s.m_f018},              {"f020", 20, &s.m_f020},  {"f021", 21, &s.m_f021},
        {"f023", 23, &s.m_f023},              {"f032", 32, &s.m_f032},  {"f034", 34, &s.m_f034},
        {"f036", 36, &s.m_f036},              {"f037", 37, &s.m_f037},  {"car-pulse type", 56, &s.m_carPulseType},
        {"pulse-speed flag", 57, &s.m_pulseSpeedFlag}, {"f058", 58, &s.m_f058}, {"f065 run", 65, &s.m_f065},
        {"SD card ID", 70, &s.m_sdCardId},    {"device ID", 94, &s.m_deviceId},
    };
    for (size_t i = 0; i < 7; ++i)
        l.push_back({"f025+", 25 + i, &s.m_f025[i]});
    for (size_t i = 0; i < 17; ++i)
        l.push_back({"f039+", 39 + i, &s.m_f039[i]});
    for (size_t i = 0; i < 5; ++i)
        l.push_back({"f060+", 60 + i, &s.m_f060[i]});
    for (size_t i = 0; i < 3; ++i)
        l.push_back({"f067+", 67 + i, &s.m_f067[i]});
    return l;
}

std::vector<uint8_t> Serialized(const CSettingsBlockRec& s)
{
    std::vector<uint8_t> out(CSettingsBlockRec::kSize, 0);
    EXPECT_EQ(s.Serialize(out.data(), out.size(), 0), CSettingsBlockRec::kSize);
    return out;
}

} // namespace

TEST(SettingsBlockRec, FieldsLieAtTheirOffsetsFromAnyStartPosition)
{
    // The block stands at offset 32 of the header and 26 of a segment mark.
    std::vector<uint8_t> buf = Pattern(200);
    CSettingsBlockRec s;
    EXPECT_EQ(s.Parse(buf.data(), buf.size(), 32), 32u + 104u);
    auto layout = SettingsLayout(s);
    EXPECT_EQ(layout.size(), 58u);
    ExpectFieldsAt(layout, buf.data() + 32);

    size_t covered = 0;
    for (const auto& f : layout)
        covered += f.field->Size();
    EXPECT_EQ(covered, 104u);
}

TEST(SettingsBlockRec, NamedValuesAndTexts)
{
    std::vector<uint8_t> buf(104, 0);
    buf[0] = SM_H264;
    buf[56] = 7;
    buf[57] = 1;
    PutText(buf.data(), 70, "SD-0123");
    PutText(buf.data(), 94, "QVA1234567"); // exactly 10 bytes, no terminator
    CSettingsBlockRec s;
    s.Parse(buf.data(), buf.size(), 0);
    EXPECT_EQ(s.m_storageMode.Get(), SM_H264);
    EXPECT_EQ(s.m_carPulseType.Get(), 7);
    EXPECT_EQ(s.m_pulseSpeedFlag.Get(), 1);
    EXPECT_EQ(s.GetSdCardId(), "SD-0123");
    EXPECT_EQ(s.GetDeviceId(), "QVA1234567");
    EXPECT_EQ(s.m_sdCardId.CodePage(), 932);
}

TEST(SettingsBlockRec, ByteSumsWrapAt16Bits)
{
    struct Case {
        uint8_t fill;
        uint16_t start;
        uint16_t expect;
    } cases[] = {
        {0x00, 0, 0},
        {0xFF, 0, 26520},           // 104 x 255
        {0xFF, 60000, (60000 + 26520) & 0xFFFF},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf(104, c.fill);
        CSettingsBlockRec s;
        uint16_t parsed = c.start;
        EXPECT_EQ(s.ParseWithSum(buf.data(), buf.size(), 0, parsed), 104u);
        EXPECT_EQ(parsed, c.expect) << int(c.fill);
        uint16_t again = c.start;
        EXPECT_TRUE(s.AddByteSum(again));
        EXPECT_EQ(again, c.expect);
    }

    // A sum of 65,500 that receives a block whose bytes total 100 ends at 64.
    std::vector<uint8_t> buf(104, 0);
    buf[0] = 40;
    buf[103] = 60;
    CSettingsBlockRec s;
    uint16_t sum = 65500;
    s.ParseWithSum(buf.data(), buf.size(), 0, sum);
    EXPECT_EQ(sum, 64);
}

TEST(SettingsBlockRec, SerializeReproducesTheBlockAndCopiesAreEqual)
{
    std::vector<uint8_t> buf = Pattern(104, 11);
    CSettingsBlockRec s;
    s.Parse(buf.data(), buf.size(), 0);
    EXPECT_EQ(Serialized(s), buf);

    CSettingsBlockRec copy(s);
    CSettingsBlockRec assigned;
    assigned = s;
    EXPECT_EQ(Serialized(copy), buf);
    EXPECT_EQ(Serialized(assigned), buf);
    EXPECT_EQ(assigned.GetSdCardId(), s.GetSdCardId());
    EXPECT_EQ(assigned.GetDeviceId(), s.GetDeviceId());
}

TEST(SettingsBlockRec, SetFirstTextZeroFillsAndCuts)
{
    std::vector<uint8_t> buf = Pattern(104);
    CSettingsBlockRec s;
    s.Parse(buf.data(), buf.size(), 0);
    const std::string deviceBefore = s.m_deviceId.GetBytes();

    EXPECT_TRUE(s.SetFirstText(""));
    EXPECT_EQ(s.m_sdCardId.GetBytes(), std::string(24, '\0'));

    EXPECT_TRUE(s.SetFirstText("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123")); // 30 bytes
    EXPECT_EQ(s.m_sdCardId.GetBytes(), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(s.m_sdCardId.Length(), 24);

    EXPECT_TRUE(s.SetFirstText("AB"));
    EXPECT_EQ(s.m_sdCardId.GetBytes(), std::string("AB") + std::string(22, '\0'));
    EXPECT_EQ(s.m_deviceId.GetBytes(), deviceBefore);
}

TEST(SettingsBlockRec, ReadsNothingBeyondItsBuffer)
{
    // A buffer that ends inside the block: the missing bytes read as zero (ASan guards the rest).
    std::vector<uint8_t> buf(80, 0xAB);
    CSettingsBlockRec s;
    uint16_t sum = 0;
    EXPECT_EQ(s.ParseWithSum(buf.data(), buf.size(), 20, sum), 124u);
    EXPECT_EQ(sum, 60 * 0xAB);
    EXPECT_EQ(s.m_carPulseType.Get(), 0xAB); // block offset 56 = buffer 76
    EXPECT_EQ(s.m_f058.Get(), 0xABAB);       // buffer 78-79, the last two bytes
    EXPECT_EQ(s.m_f060[0].Get(), 0);         // buffer 80: past the end
    EXPECT_EQ(s.m_sdCardId.GetBytes(), std::string(24, '\0'));
}
