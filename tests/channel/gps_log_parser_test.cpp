#include "channel/gps_log_parser.h"

#include "platform/localtime.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

class TokyoTime : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
    }
};
const auto* const kTokyo = ::testing::AddGlobalTestEnvironment(new TokyoTime);

int64_t Local(int y, int mo, int d, int h, int mi, int s)
{
    int64_t t = 0;
    EXPECT_TRUE(LocalTimeToUnix(y, mo, d, h, mi, s, &t));
    return t;
}

const std::string kDrl3 = "$QZDRL3,1,DEV,CARD,0,0,0,0,0,0,0*00";
const std::string kDrl = "$QZDRL,1,1,10,20,1000,120000,010120,2,300,0*00";
const std::string kGga = "$GPGGA,030000.00,3540.5000,N,13945.2500,E,1,08,0.9,545.4,M,46.9,M,,*47";

struct SentenceCase {
    const char* name;
    std::vector<std::string> setup; // lines parsed before, in order
    std::string line;
    int result;
    std::function<void(const CGpsLogParser&)> check;
};

class SentenceTable : public ::testing::TestWithParam<SentenceCase> {};

TEST_P(SentenceTable, ParsesTheLine)
{
    const SentenceCase& c = GetParam();
    CGpsLogParser p;
    for (const std::string& line : c.setup)
        p.ParseSentence(line, 1);
    EXPECT_EQ(p.ParseSentence(c.line, 7), c.result);
    c.check(p);
}

const SentenceCase kSentences[] = {
    {"DrlBeforeAnyDrl3StopsReading", {}, kDrl, 0,
     [](const CGpsLogParser& p) {
         EXPECT_EQ(p.m_parseState, 0);
         EXPECT_EQ(p.m_drlTime, 0);
     }},
    {"DrlAfterDrl3", {kDrl3}, kDrl, 1,
     [](const CGpsLogParser& p) {
         EXPECT_EQ(p.m_parseState, 2);
         EXPECT_EQ(p.m_sampleTag, 7u);
         EXPECT_EQ(p.m_drlMode, 1);
         EXPECT_EQ(p.m_calX, 10);
         EXPECT_EQ(p.m_calY, 20);
         EXPECT_EQ(p.m_calZ, 1000);
         EXPECT_EQ(p.m_calZRel, 0);
         EXPECT_EQ(p.m_extInputs, 2);
         EXPECT_EQ(p.m_pulses, 300);
         EXPECT_EQ(p.m_drlTime, Local(2020, 1, 1, 12, 0, 0));
     }},
    {"SecondDrlWithoutDrl3Stops", {kDrl3, kDrl}, kDrl, 0, [](const CGpsLogParser& p) { EXPECT_EQ(p.m_parseState, 2); }},
    {"PulsesDirectlyBeforeStarRejected", {kDrl3}, "$QZDRL,1,1,10,20,1000,120000,010120,2,300*00", 1,
     [](const CGpsLogParser& p) { EXPECT_EQ(p.m_parseState, 0); }},
    {"TruncatedDrlRejected", {kDrl3, kDrl, kDrl3}, "$QZDRL,1,1,10,20", 1,
     [](const CGpsLogParser& p) { EXPECT_EQ(p.m_parseState, 0); }},
    {"BadChecksumIsNotVerified", {kDrl3}, "$QZDRL,1,2,10,20,1000,120000,010120,2,300,0*ZZ", 1,
     [](const CGpsLogParser& p) {
         EXPECT_EQ(p.m_parseState, 2);
         EXPECT_EQ(p.m_drlMode, 2);
     }},
    {"Year99Invalid", {kDrl3}, "$QZDRL,1,1,10,20,1000,120000,010199,2,300,0*00", 1,
     [](const CGpsLogParser& p) { EXPECT_EQ(p.m_parseState, 0); }},
    {"Year98Is2098", {kDrl3}, "$QZDRL,1,1,10,20,1000,120000,010198,2,300,0*00", 1,
     [](const CGpsLogParser& p) { EXPECT_EQ(p.m_drlTime, Local(2098, 1, 1, 12, 0, 0)); }},
    {"Hour24Invalid", {kDrl3}, "$QZDRL,1,1,10,20,1000,240000,010120,2,300,0*00", 1,
     [](const CGpsLogParser& p) { EXPECT_EQ(p.m_parseState, 0); }},
    {"ShortTimeTextInvalid", {kDrl3}, "$QZDRL,1,1,10,20,1000,1200,010120,2,300,0*00", 1,
     [](const CGpsLogParser& p) { EXPECT_EQ(p.m_parseState, 0); }},
    {"ZeroAngleOffsetsOnlyY", {"$QZDRL3,1,D,C,0,0,20,0,0,0,0*00"}, "$QZDRL,1,1,10,30,1000,120000,010120,0,0,0*00", 1,
     [](const CGpsLogParser& p) {
         EXPECT_EQ(p.m_calX, 10);
         EXPECT_EQ(p.m_calY, 10);
         EXPECT_EQ(p.m_calZ, 1000);
         EXPECT_EQ(p.m_calZRel, 0);
     }},
    {"RotationByMountAngle", {"$QZDRL3,1,D,C,10,50,0,0,0,0,0*00"}, "$QZDRL,1,1,100,0,1000,120000,010120,0,0,0*00", 1,
     [](const CGpsLogParser& p) {
         EXPECT_EQ(p.m_calX, -124);
         EXPECT_EQ(p.m_calZ, 993);
         EXPECT_EQ(p.m_calZRel, 993);
     }},
    {"GgaFix", {kDrl3, kDrl}, kGga, 1,
     [](const CGpsLogParser& p) {
         EXPECT_EQ(p.m_fixQuality, 1);
         EXPECT_DOUBLE_EQ(p.m_latitude, 35.675);
         EXPECT_NEAR(p.m_longitude, 139.7541666667, 1e-9);
         EXPECT_EQ(CGpsLogParser::GetFieldText(p.m_ggaFields[CGpsLogParser::GG_GEOID]), "46.9");
         EXPECT_EQ(CGpsLogParser::GetFieldText(p.m_ggaFields[CGpsLogParser::GG_CHECKSUM]), "47");
         EXPECT_EQ(p.m_parseState, 2);
     }},
    {"GgaSouthWestAreNegative", {kDrl3, kDrl},
     "$GPGGA,030000.00,3540.5000,S,13945.2500,W,1,08,0.9,545.4,M,46.9,M,,*47", 1,
     [](const CGpsLogParser& p) {
         EXPECT_DOUBLE_EQ(p.m_latitude, -35.675);
         EXPECT_NEAR(p.m_longitude, -139.7541666667, 1e-9);
     }},
    {"GgaWithoutFix", {kDrl3, kDrl}, "$GPGGA,030000.00,3540.5000,N,13945.2500,E,0,00,99.9,0.0,M,0.0,M,,*47", 1,
     [](const CGpsLogParser& p) {
         EXPECT_EQ(p.m_latitude, 0.0);
         EXPECT_EQ(p.m_longitude, 0.0);
     }},
    {"RmcStatusVStillSetsSpeed", {kDrl3, kDrl, kGga},
     "$GPRMC,030000.00,V,3540.5000,N,13945.2500,E,10.0,45.0,010120,,,N*00", 1,
     [](const CGpsLogParser& p) {
         EXPECT_DOUBLE_EQ(p.m_speedKnots, 10.0);
         EXPECT_DOUBLE_EQ(p.m_speedKmh, 18.52);
         EXPECT_DOUBLE_EQ(p.m_course, 45.0);
         EXPECT_EQ(p.m_rmcTime, Local(2020, 1, 1, 12, 0, 0)); // 03:00 UTC shown in Tokyo
         EXPECT_DOUBLE_EQ(p.m_latitude, 35.675);
     }},
    {"RmcWithoutGgaAfterTheSample", {kDrl3, kDrl, kGga, kDrl3, kDrl},
     "$GPRMC,030000.00,A,3540.5000,N,13945.2500,E,10.0,45.0,010120,,,A*00", 1,
     [](const CGpsLogParser& p) {
         EXPECT_EQ(p.m_latitude, 0.0);
         EXPECT_DOUBLE_EQ(p.m_speedKnots, 10.0);
     }},
    {"RmcInvalidDateZeroTime", {kDrl3, kDrl}, "$GPRMC,030000.00,A,3540.5000,N,13945.2500,E,1.0,0.0,320120,,,A*00", 1,
     [](const CGpsLogParser& p) { EXPECT_EQ(p.m_rmcTime, 0); }},
    {"UnknownIdTaken", {kDrl3, kDrl}, "$QZDRL2,1,2,3,4*00", 1, [](const CGpsLogParser& p) { EXPECT_EQ(p.m_parseState, 2); }},
    {"IdWithoutComma", {kDrl3}, "$GPGGA", 1, [](const CGpsLogParser& p) { EXPECT_EQ(p.m_fixQuality, 0); }},
    {"EmptyLineStops", {kDrl3}, "", 0, [](const CGpsLogParser& p) { EXPECT_EQ(p.m_parseState, 1); }},
    // A cut line must not take later fields from the start of the line again.
    {"TruncatedDrl3KeepsLaterFields", {"$QZDRL3,1,DEV,CARD,0,0,0,0,0,0,0*00"}, "$QZDRL3,1,ABC", 1,
     [](const CGpsLogParser& p) {
         EXPECT_EQ(CGpsLogParser::GetFieldText(p.m_drl3Fields[CGpsLogParser::D3_TEXT1]), "DEV");
         EXPECT_EQ(CGpsLogParser::GetFieldText(p.m_drl3Fields[CGpsLogParser::D3_TEXT2]), "CARD");
         EXPECT_EQ(p.m_mountAngle, 0);
         EXPECT_EQ(p.m_parseState, 1);
     }},
    {"TruncatedGgaKeepsFix", {kDrl3, kDrl, kGga}, "$GPGGA,040000.00,3541.0000,N", 1,
     [](const CGpsLogParser& p) {
         EXPECT_EQ(CGpsLogParser::GetFieldText(p.m_ggaFields[CGpsLogParser::GG_FIX]), "1");
         EXPECT_EQ(CGpsLogParser::GetFieldText(p.m_sharedFields[CGpsLogParser::SH_LATITUDE]), "3541.0000");
     }},
    {"GsvSecondCycleLargerCount",
     {"$GPGSV,2,1,08,01,40,083,46*AA", "$GPGSV,2,2,08,02,17,308,41*BB"}, "$GPGSV,3,3,09,03,10,120,30*CC", 1,
     [](const CGpsLogParser& p) {
         ASSERT_EQ(p.m_gsvCount, 2);
         ASSERT_EQ(p.m_gsvChecksums.size(), 2u);
         EXPECT_EQ(p.m_gsvChecksums[0].GetBytes(), "AA");
         EXPECT_EQ(p.m_gsvChecksums[1].GetBytes(), "BB");
         EXPECT_EQ(p.m_satellites.size(), 2u);
         EXPECT_EQ(CGpsLogParser::GetFieldText(p.m_gsvFields[CGpsLogParser::GS_SAT_NUMBER]), "03");
     }},
    {"GsvMessageZeroStoresNothing", {"$GPGSV,2,1,08,01,40,083,46*AA"}, "$GPGSV,2,0,08,01,40,083,46*DD", 1,
     [](const CGpsLogParser& p) { EXPECT_EQ(p.m_gsvChecksums[0].GetBytes(), "AA"); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, SentenceTable, ::testing::ValuesIn(kSentences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GpsLogParser, DrlCalledDirectlyWithoutDrl3)
{
    CGpsLogParser p;
    EXPECT_TRUE(p.ParseDrl(kDrl, 3));
    EXPECT_EQ(p.m_parseState, 2);
    EXPECT_FALSE(p.ParseDrl(kGga, 3));
}

TEST(GpsLogParser, TimedLineAndThirdSentenceTexts)
{
    CGpsLogParser p;
    EXPECT_TRUE(p.IsTimedDrlLine("$QZDRL,1,2,0,0,0,235959,311298,0,0,0*00"));
    EXPECT_EQ(p.m_drlMode, 2);
    EXPECT_EQ(p.m_drlTime, Local(2098, 12, 31, 23, 59, 59));
    EXPECT_FALSE(p.IsTimedDrlLine("$QZDRL,1,1,0,0,0,235959,3112"));  // date cut short
    EXPECT_FALSE(p.IsTimedDrlLine("$QZDRL,1"));
    EXPECT_FALSE(p.IsTimedDrlLine("$QZDRL3,1,2,0,0,0,120000,010120,0,0,0*00"));
    EXPECT_FALSE(p.IsTimedDrlLine(""));

    EXPECT_TRUE(p.ParseDrl3("$QZDRL3,1,ID-1,CARD-1,0,0,0,0,0,0,0*00"));
    EXPECT_FALSE(p.ParseDrl3("$QZDRL,1,ID-2,CARD-2,0"));
    EXPECT_EQ(CGpsLogParser::GetFieldText(p.m_drl3Fields[CGpsLogParser::D3_TEXT1]), "ID-1");
    EXPECT_EQ(CGpsLogParser::GetFieldText(p.m_drl3Fields[CGpsLogParser::D3_TEXT2]), "CARD-1");
}

TEST(GpsLogParser, FieldCuttingAndChecksumText)
{
    CUnitTypeString f;
    f.Assign(std::string("old"));
    EXPECT_EQ(CGpsLogParser::NextField("a,,b*12", f, 2), 3u);
    EXPECT_EQ(f.GetBytes(), "old"); // empty field keeps the previous text
    EXPECT_EQ(CGpsLogParser::NextField("a,,b*12", f, 3), CGpsLogParser::kNoField);
    EXPECT_EQ(f.GetBytes(), "old"); // the last field before '*' needs a ',' after it
    EXPECT_EQ(CGpsLogParser::NextField("a,bc,", f, 2), 5u);
    EXPECT_EQ(f.GetBytes(), "bc");
    EXPECT_EQ(CGpsLogParser::NextField("a,bc,", f, CGpsLogParser::kNoField), CGpsLogParser::kNoField);
    EXPECT_EQ(CGpsLogParser::TakeChecksumText("x*4F", 2), "4F");
    EXPECT_EQ(CGpsLogParser::TakeChecksumText("x*4F\r", 2), "");
    EXPECT_EQ(CGpsLogParser::TakeChecksumText("x*4", 2), "");
    EXPECT_EQ(CGpsLogParser::TakeChecksumText("x", 9), "");
}

// Lines the test-media writer makes: every sample of a log read back with its GPS sentences.
TEST(GpsLogParser, WriterMadeLog)
{
    mw::TempDir dir("gpslog");
    mw::ChannelCardSpec plan;
    mw::ChannelLogSpec log;
    log.samples = 5;
    log.mode = 2;
    log.south = true;
    log.west = true;
    log.mountAngle = 0;
    log.zeroY = 5;
    plan.logs.push_back(log);
    mw::ChannelCardRecord record;
    std::string error;
    ASSERT_TRUE(mw::WriteChannelCard(dir.Root(), plan, &record, &error)) << error;
    ASSERT_EQ(record.logs.size(), 1u);

    std::ifstream in(record.logs[0].path, std::ios::binary);
    std::string line;
    CGpsLogParser p;
    int sample = -1;
    int rmcSeen = 0;
    while (std::getline(in, line))
    {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        // Every line the writer makes carries a correct checksum.
        const size_t star = line.find('*');
        ASSERT_NE(star, std::string::npos);
        EXPECT_EQ(line.substr(star + 1), mw::NmeaChecksum(line.substr(1, star - 1)));
        if (line.rfind("$QZDRL,", 0) == 0)
        {
            ++sample;
            EXPECT_TRUE(p.IsTimedDrlLine(line));
            EXPECT_EQ(p.m_drlTime, record.logs[0].firstTime + sample);
        }
        // A reader hands the first line of each sample to ParseDrl, the lines after it to ParseSentence.
        if (line.rfind("$QZDRL,", 0) == 0)
            EXPECT_TRUE(p.ParseDrl(line, static_cast<uint32_t>(sample + 1)));
        else
            EXPECT_EQ(p.ParseSentence(line, static_cast<uint32_t>(sample + 1)), 1) << line;
        if (line.rfind("$QZDRL,", 0) == 0)
        {
            EXPECT_EQ(p.m_sampleTag, static_cast<uint32_t>(sample + 1));
            EXPECT_EQ(p.m_parseState, 2);
            EXPECT_EQ(p.m_drlMode, 2);
            EXPECT_EQ(p.m_pulses, 200 + sample);
            EXPECT_EQ(p.m_calY, -30 + sample % 3 - 5);
            EXPECT_EQ(p.m_calZRel, sample % 4);
        }
        if (line.rfind("$GPRMC,", 0) == 0)
        {
            ++rmcSeen;
            EXPECT_EQ(p.m_rmcTime, record.logs[0].firstTime + sample);
            EXPECT_NEAR(p.m_latitude, -(35.675 + sample * 0.0001), 2e-6);
            EXPECT_NEAR(p.m_longitude, -(139.75 + sample * 0.0001), 2e-6);
            EXPECT_DOUBLE_EQ(p.m_speedKnots, 20.0 + sample);
        }
        if (line.rfind("$QZDRL3,", 0) == 0)
        {
            EXPECT_EQ(p.m_parseState, 1);
        }
    }
    EXPECT_EQ(sample, 4);
    EXPECT_EQ(rmcSeen, 5);
}

} // namespace
