#include "channel/recorder_settings.h"

#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>

namespace {

struct SettingsCase {
    const char* name;
    const char* ini;      // lines of config/set.ini ('\n' becomes CRLF on the card)
    uint8_t extraChannels;
    bool audioFolder;
    std::function<long long(const CRecorderSettings&)> value;
    long long expected;
};

std::string Crlf(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p)
    {
        if (*p == '\n')
            out += '\r';
        out += *p;
    }
    return out;
}

class SettingsFileTable : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFileTable, ReadsTheCase)
{
    const SettingsCase& c = GetParam();
    mw::TempDir dir("settings");
    ASSERT_TRUE(dir.IsValid());
    ASSERT_TRUE(dir.WriteText("config/set.ini", Crlf(c.ini)));
    if (c.audioFolder)
    {
        ASSERT_TRUE(dir.MakeDir("audio"));
    }
    CRecorderSettings s;
    s.AllocChannelArrays(c.extraChannels);
    EXPECT_TRUE(s.ReadSetIni(dir.Root().string()));
    EXPECT_EQ(c.value(s), c.expected);
}

const SettingsCase kCases[] = {
    {"PresizeNeedsTwoValueCharacters", "PRESIZE1=5\n", 0, true, [](auto& s) { return s.m_preRecSize; }, 0},
    {"PresizeTwoCharacters", "PRESIZE1=64\n", 0, true, [](auto& s) { return s.m_preRecSize; }, 64},
    {"AccsenShortIgnored", "ACCSEN=7\n", 0, true, [](auto& s) { return s.m_accSensitivity; }, 5},
    {"AccsenTwoCharacters", "ACCSEN=07\n", 0, true, [](auto& s) { return s.m_accSensitivity; }, 7},
    {"AccsenXIsItsOwnKey", "ACCSENX=3\n", 0, true, [](auto& s) { return s.m_sensitivityX; }, 3},
    {"NrmfruintSpelling", "NRMFRUINT=3\n", 0, true, [](auto& s) { return s.m_normalFrameUnit; }, 3},
    {"NrmfrunitSpelling", "NRMFRUNIT=3\n", 0, true, [](auto& s) { return s.m_normalFrameUnit; }, 3},
    {"LaterFrameUnitLineWins", "NRMFRUNIT=2\nNRMFRUINT=4\n", 0, true, [](auto& s) { return s.m_normalFrameUnit; }, 4},
    {"UseChannel2Sets", "USECHANNEL2=1\n", 0, true, [](auto& s) { return s.m_channelMask; }, 0x3},
    {"UseChannel2OtherValueClears", "USECHANNEL2=1\nUSECHANNEL2=5\n", 0, true, [](auto& s) { return s.m_channelMask; }, 0x1},
    {"UseChannel1OtherValueSets", "USECHANNEL1=0\nUSECHANNEL1=5\n", 0, true, [](auto& s) { return s.m_channelMask; }, 0x1},
    {"UseChannel1ZeroClears", "USECHANNEL1=0\n", 0, true, [](auto& s) { return s.m_channelMask; }, 0x0},
    {"UseChannel9HasNoBit", "USECHANNEL9=1\n", 0, true, [](auto& s) { return s.m_channelMask; }, 0x1},
    {"Channel1WritesTheMember", "RECINGMODE1=7\n", 0, true, [](auto& s) { return s.m_recordingMode; }, 7},
    {"Channel3BeyondOneExtraIgnored", "RECINGMODE3=1\n", 1, true,
     [](auto& s) { return s.m_chRecordingMode.at(0) + 10 * s.m_recordingMode; }, 20},
    {"Channel3WithTwoExtrasWritesElement1", "RECINGMODE3=1\n", 2, true, [](auto& s) { return s.m_chRecordingMode.at(1); }, 1},
    {"ChannelDigitMissingIgnored", "PRERECTIMEx=9\n", 2, true, [](auto& s) { return s.m_preRecTime; }, 15},
    {"CamfuncEmptyValueIsZero", "CAMFUNC1=\n", 0, true, [](auto& s) { return s.m_cameraFunction; }, 0},
    {"CamfuncChannel2", "CAMFUNC2=6\n", 1, true, [](auto& s) { return s.m_chCameraFunction.at(0); }, 6},
    {"CarPulseType3", "CARPULSETYPE=3\n", 0, true, [](auto& s) { return s.m_carPulses; }, 16},
    {"CarPulseType9", "CARPULSETYPE=9\n", 0, true, [](auto& s) { return s.m_carPulses; }, 1},
    {"Sen3SharesSensorMember", "SEN1X=4\nSEN3X=6\n", 0, true, [](auto& s) { return s.m_sensorX; }, 6},
    {"SensorLooksAtEightCharacters", "SEN1Y=000000012\n", 0, true, [](auto& s) { return s.m_sensorY; }, 1},
    {"KeysAreCaseSensitive", "trgset=5\n", 0, true, [](auto& s) { return s.m_triggerSet; }, 0x82},
    {"ByteKeepsLowBits", "TRGSET=300\n", 0, true, [](auto& s) { return s.m_triggerSet; }, 300 & 0xFF},
    {"LeadingBlanksAndSign", "GPSRECTIME= -1\n", 0, true, [](auto& s) { return s.m_gpsRecTime; }, 0xFFFF},
    {"NoNumberReadsZero", "EVTFRATE=abc\n", 0, true, [](auto& s) { return s.m_eventFrameRate; }, 0},
    {"PasswordMarksTheCardProtected", "PASSWORD=31826\n", 0, true, [](auto& s) { return s.m_passwordSet; }, 1},
    {"PasswordOfZeroIsNone", "PASSWORD=1\nPASSWORD=65536\n", 0, true, [](auto& s) { return s.m_passwordSet; }, 0},
    {"LineWithoutFinalNewline", "AUX=3", 0, true, [](auto& s) { return s.m_aux; }, 3},
    {"Version1NoAudioCode", "VERSIONID=1\n", 0, false, [](auto& s) { return s.m_deviceCode; }, (int32_t)0x80000006u},
    {"Version1NoAudioVersion", "VERSIONID=1\n", 0, false, [](auto& s) { return s.m_version; }, 1},
    {"Version1WithAudioCode", "VERSIONID=1\n", 0, true, [](auto& s) { return s.m_deviceCode; }, 14},
    {"Version2NoAudio", "VERSIONID=2\n", 0, false, [](auto& s) { return s.m_deviceCode; }, 5},
    {"Version3NoAudio", "VERSIONID=3\n", 0, false, [](auto& s) { return s.m_deviceCode; }, 8},
    {"Code13KeepsCode", "CODEID=13\nVERSIONID=2\n", 0, true, [](auto& s) { return s.m_deviceCode; }, 13},
    {"Code13SetsVersion0", "CODEID=13\nVERSIONID=2\n", 0, true, [](auto& s) { return s.m_version; }, 0},
    {"NoCodeVersion0BecomesCode13", "VERSIONID=0\n", 0, true, [](auto& s) { return s.m_deviceCode; }, 13},
    {"Code7SetsVersion1", "CODEID=7\n", 0, true, [](auto& s) { return s.m_version; }, 1},
    {"NegativeCodeText", "CODEID=-2147483642\n", 0, true, [](auto& s) { return s.m_deviceCode; }, (int32_t)0x80000006u},
    {"PresizeSetsQualityWithoutAudio", "PRESIZE1=32\n", 0, false, [](auto& s) { return s.m_videoQuality; }, 2},
    {"PresizeLeavesQualityWithAudio", "PRESIZE1=32\nVIDEOQUALITY=1\n", 0, true, [](auto& s) { return s.m_videoQuality; }, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecorderSettings, MissingFileKeepsPresetsAndStillNormalises)
{
    mw::TempDir dir("settings");
    CRecorderSettings s;
    s.m_version = 0;
    EXPECT_TRUE(s.ReadSetIni(dir.Root().string()));
    EXPECT_EQ(s.m_deviceCode, (int32_t)0x80000006u); // no audio folder: -1 becomes 0x80000006
    EXPECT_EQ(s.m_version, 1);
    EXPECT_EQ(s.m_accSensitivity, 5);
}

// A pipe where the settings file should be never stalls the open: it reads as no file.
TEST(RecorderSettings, PipeNamedLikeTheFileIsNoFile)
{
    mw::TempDir dir("settings");
    std::filesystem::create_directories(dir.Path("config"));
    ASSERT_EQ(mkfifo(dir.Path("config/set.ini").c_str(), 0600), 0);
    CRecorderSettings s;
    s.m_version = 0;
    EXPECT_TRUE(s.ReadSetIni(dir.Root().string()));
    EXPECT_EQ(s.m_version, 1);
}

TEST(RecorderSettings, ModelDefaultsByDeviceCode)
{
    CRecorderSettings s;
    s.m_deviceCode = 13;
    s.m_aux = 7;
    s.m_recordAudio = 0;
    s.m_extraChannelCount = 2;
    s.SetModelDefaults();
    EXPECT_EQ(s.m_deviceCode, 13); // the code chosen so far stays; everything else is reset
    EXPECT_EQ(s.m_aux, 0);
    EXPECT_EQ(s.m_recordAudio, 1);
    EXPECT_EQ(s.m_extraChannelCount, 0);
    EXPECT_EQ(s.m_videoQuality, 3);
    EXPECT_EQ(s.m_accSensitivity, 9);
    EXPECT_EQ(s.m_sensorX, 5);
    EXPECT_EQ(s.m_triggerSet, 0x82);
    EXPECT_EQ(s.m_eventRecShare, 70);
    EXPECT_EQ(s.m_version, 0);
    s.m_deviceCode = (int32_t)0x80000006u;
    s.SetModelDefaults();
    EXPECT_EQ(s.m_accSensitivity, 5);
    EXPECT_EQ(s.m_sensorZ, 3);
    EXPECT_EQ(s.m_triggerSet, 0x22);
    EXPECT_EQ(s.m_eventRecShare, 100);
    EXPECT_EQ(s.m_preRecInterval, 30);
    EXPECT_EQ(s.m_version, 1);
}

TEST(RecorderSettings, ChannelArraysFreedByModelDefaultsAreNotWritten)
{
    CRecorderSettings s;
    s.AllocChannelArrays(2);
    s.m_deviceCode = 13;
    s.SetModelDefaults(); // frees the arrays and zeroes the extra count
    s.ApplyLine("RECINGMODE2=5");
    EXPECT_FALSE(s.m_channelArraysAllocated);
    EXPECT_TRUE(s.m_chRecordingMode.empty());
}

TEST(RecorderSettings, OverlongLineIsCutNotOverflowed)
{
    mw::TempDir dir("settings");
    std::string ini = "AUX=" + std::string(5000, '7') + "\r\nRECAUDIO=0\r\n";
    ASSERT_TRUE(dir.WriteText("config/set.ini", ini));
    CRecorderSettings s;
    s.ReadSetIni(dir.Root().string());
    EXPECT_EQ(s.m_recordAudio, 0); // the line after the long one is still read
}

TEST(DeviceFlags, TableRowsAndUnknownCodes)
{
    const struct {
        int32_t code;
        uint32_t flags;
    } rows[] = {{5, 0x501}, {6, 0x505}, {(int32_t)0x80000006u, 0x505}, {13, 0x545}, {24, 0x545}, {14, 0x745},
                {16, 0x140}, {22, 0x940}, {33, 0x940}, {49, 0x165C5}, {63, 0x5BDB}, {64, 0x16DC5}};
    for (const auto& r : rows)
    {
        uint32_t flags = 0;
        EXPECT_TRUE(DeviceFlagsForCode(r.code, &flags)) << r.code;
        EXPECT_EQ(flags, r.flags) << r.code;
        EXPECT_NE(flags & 0x100, 0u) << r.code;
    }
    uint32_t flags = 0x1234;
    EXPECT_FALSE(DeviceFlagsForCode(0, &flags));
    EXPECT_FALSE(DeviceFlagsForCode(-1, &flags));
    EXPECT_FALSE(DeviceFlagsForCode(9, &flags));
    EXPECT_EQ(flags, 0x1234u);
}

} // namespace
