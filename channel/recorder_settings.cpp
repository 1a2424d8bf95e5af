#include "channel/recorder_settings.h"

#include "channel/medium_path.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longest line we keep; longer lines are cut there (the recorder never writes such lines).
constexpr size_t kMaxLine = 259;

// The decimal number at the start of text: optional blanks and sign, then digits up to the first
// other character; 0 when there are none. Saturates instead of overflowing.
int64_t LeadingInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        if (value < (int64_t(1) << 40))
            value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

enum class Slot {
    UseChannel, RecMode, PreTime, PostTime, PreInt, PostInt, PreSize, PostSize, PreField, PostField,
    VideoQuality, RecAudio, AccSen, AccSenX, AccSenY, AccSenZ, TrgSet, SenX, SenY, SenZ, RecMod,
    GpsRecTime, Beep, SdFormat, EventShare, Password, ParkMode, ParkFps, CarPulse, Version, CodeId,
    RearSize, NrmFrTime, NrmFrUnit, EvtFRate, NrmOwm, EvtOwm, LogOwm, NrmRecSm, CamBright, RecExtTime,
    PwrButt, LogFrTime, LogFrUnit, CamFunc, Aux
};

struct KeyRule {
    const char* key;
    bool channel;
    uint8_t minLength;
    Slot slot;
};

// Tested in this order; the first key that matches takes the line.
constexpr KeyRule kKeys[] = {
    {"USECHANNEL", true, 13, Slot::UseChannel}, {"RECINGMODE", true, 13, Slot::RecMode},
    {"PRERECTIME", true, 13, Slot::PreTime},     {"POSTRECTIME", true, 14, Slot::PostTime},
    {"PRERECINT", true, 12, Slot::PreInt},       {"POSTRECINT", true, 13, Slot::PostInt},
    {"PRESIZE1", false, 11, Slot::PreSize},      {"POSTSIZE1", false, 12, Slot::PostSize},
    {"PREFIELD", true, 11, Slot::PreField},      {"POSTFIELD", true, 12, Slot::PostField},
    {"VIDEOQUALITY", false, 14, Slot::VideoQuality}, {"RECAUDIO", false, 10, Slot::RecAudio},
    {"ACCSEN=", false, 9, Slot::AccSen},         {"ACCSENX", false, 9, Slot::AccSenX},
    {"ACCSENY", false, 9, Slot::AccSenY},        {"ACCSENZ", false, 9, Slot::AccSenZ},
    {"TRGSET", false, 8, Slot::TrgSet},          {"SEN1X", false, 7, Slot::SenX},
    {"SEN1Y", false, 7, Slot::SenY},             {"SEN1Z", false, 7, Slot::SenZ},
    {"SEN3X", false, 7, Slot::SenX},             {"SEN3Y", false, 7, Slot::SenY},
    {"SEN3Z", false, 7, Slot::SenZ},             {"RECMOD", false, 8, Slot::RecMod},
    {"GPSRECTIME", false, 12, Slot::GpsRecTime}, {"BEEPRECORD", false, 12, Slot::Beep},
    {"SDFORMAT", false, 10, Slot::SdFormat},     {"EVENTRECPER", false, 13, Slot::EventShare},
    {"PASSWORD", false, 10, Slot::Password},     {"PARKMODE", false, 10, Slot::ParkMode},
    {"PARKFPS", false, 9, Slot::ParkFps},        {"CARPULSETYPE", false, 14, Slot::CarPulse},
    {"VERSIONID", false, 11, Slot::Version},     {"CODEID", false, 8, Slot::CodeId},
    {"RIMGSIZE", false, 10, Slot::RearSize},     {"NRMFRTIME", false, 11, Slot::NrmFrTime},
    {"NRMFRUNIT", false, 11, Slot::NrmFrUnit},   {"NRMFRUINT", false, 11, Slot::NrmFrUnit},
    {"EVTFRATE", false, 10, Slot::EvtFRate},     {"NRMOWM", false, 8, Slot::NrmOwm},
    {"EVTOWM", false, 8, Slot::EvtOwm},          {"LOGOWM", false, 8, Slot::LogOwm},
    {"NRMRECSM", false, 10, Slot::NrmRecSm},     {"CAMBRIGHT", false, 11, Slot::CamBright},
    {"RECEXTTIME", false, 12, Slot::RecExtTime}, {"PWRBUTT", false, 9, Slot::PwrButt},
    {"LOGFRTIME", false, 11, Slot::LogFrTime},   {"LOGFRUNIT", false, 11, Slot::LogFrUnit},
    {"CAMFUNC", true, 9, Slot::CamFunc},         {"AUX", false, 5, Slot::Aux},
};

template <typename T>
void SetChannelValue(T* main, std::vector<T>& perChannel, bool allocated, int n, int64_t v)
{
    if (n == 1)
        *main = static_cast<T>(v);
    else if (n >= 2 && allocated && static_cast<size_t>(n - 2) < perChannel.size())
        perChannel[n - 2] = static_cast<T>(v);
}

} // namespace

bool DeviceFlagsForCode(int32_t code, uint32_t* flags)
{
    struct Row {
        uint32_t flags;
        int32_t codes[4];
    };
    static const Row kRows[] = {
        {0x501, {5}},
        {0x505, {6, static_cast<int32_t>(0x80000006u)}},
        {0x705, {7}},
        {0x70D, {8}},
        {0x545, {13, 17, 24}},
        {0x745, {14, 18, 25}},
        {0x345, {15}},
        {0x140, {16}},
        {0x4541, {19, 27, 54}},
        {0x4545, {20, 28, 55}},
        {0x474D, {21, 30, 38}},
        {0x940, {22, 32, 33}},
        {0x541, {23}},
        {0x74D, {26}},
        {0x14745, {29, 56}},
        {0x5B53, {31, 34}},
        {0x6545, {35}},
        {0x75C5, {43, 51}},
        {0x65C5, {45, 48}},
        {0x165C5, {49}},
        {0x5BDB, {52, 53, 62, 63}},
        {0x14747, {58}},
        {0x474F, {59}},
        {0x16DC5, {64}},
    };
    if (code == 0)
        return false; // 0 pads the rows above
    for (const Row& row : kRows)
        for (int32_t c : row.codes)
            if (c == code)
            {
                *flags = row.flags;
                return true;
            }
    return false;
}

uint8_t CarPulsesForType(int value)
{
    switch (value)
    {
    case 0: return 2;
    case 1: return 4;
    case 2: return 8;
    case 3: return 16;
    case 4: return 20;
    case 5: return 25;
    default: return 1;
    }
}

CRecorderSettings::CRecorderSettings()
{
    SetBaseDefaults();
}

void CRecorderSettings::FreeChannelArrays()
{
    m_chRecordingMode.clear();
    m_chPreRecTime.clear();
    m_chPostRecTime.clear();
    m_chPreRecInterval.clear();
    m_chPostRecInterval.clear();
    m_chPreRecFields.clear();
    m_chPostRecFields.clear();
    m_chCameraFunction.clear();
    m_channelArraysAllocated = false;
}

void CRecorderSettings::SetBaseDefaults()
{
    m_extraChannelCount = 0;
    m_channelMask = 1;
    m_recordingMode = 2;
    m_preRecTime = 15;
    m_postRecTime = 5;
    m_preRecInterval = 15;
    m_postRecInterval = 15;
    m_preRecFields = 4;
    m_postRecFields = 4;
    m_accSensitivity = 5;
    m_sensorX = m_sensorY = m_sensorZ = 0;
    m_recordMode = 2;
    m_gpsRecTime = 24;
    m_beepOnRecord = 1;
    m_triggerSet = 0x82;
    m_sdFormat = 1;
    m_deviceCode = -1;
    m_preRecSize = 0;
    m_postRecSize = 0;
    m_sensitivityX = m_sensitivityY = m_sensitivityZ = 0;
    m_eventRecShare = 70;
    m_carPulses = 0;
    m_videoQuality = 0;
    m_recordAudio = 1;
    m_parkingMode = 0;
    m_parkingFps = 15;
    m_passwordSet = false;
    FreeChannelArrays();
    m_rearPictureSize = 0;
    m_normalRecordMode = 0;
    m_normalFrameTime = 15;
    m_normalFrameUnit = 1;
    m_eventFrameRate = 15;
    m_cameraBrightness = 0;
    m_extRecordTime = 0;
    m_powerButton = 0;
    m_normalOverwrite = 1;
    m_eventOverwrite = 1;
    m_logOverwrite = 1;
    m_aux = 0;
}

void CRecorderSettings::SetModelDefaults()
{
    // The base set with the model's own values on top; the device code chosen so far stays.
    const int32_t code = m_deviceCode;
    SetBaseDefaults();
    m_deviceCode = code;
    const bool model13 = code == 13;
    m_preRecInterval = 30;
    m_postRecInterval = 30;
    m_accSensitivity = model13 ? 9 : 5;
    m_sensorX = m_sensorY = m_sensorZ = model13 ? 5 : 3;
    m_triggerSet = model13 ? 0x82 : 0x22;
    m_version = model13 ? 0 : 1;
    m_preRecSize = 64;
    m_postRecSize = 64;
    m_sensitivityX = m_sensitivityY = m_sensitivityZ = 2;
    m_eventRecShare = model13 ? 70 : 100;
    m_videoQuality = 3;
}

void CRecorderSettings::AllocChannelArrays(uint8_t n)
{
    m_extraChannelCount = n;
    if (n == 0)
        return;
    FreeChannelArrays();
    m_chRecordingMode.assign(n, 0);
    m_chPreRecTime.assign(n, 0);
    m_chPostRecTime.assign(n, 0);
    m_chPreRecInterval.assign(n, 0);
    m_chPostRecInterval.assign(n, 0);
    m_chPreRecFields.assign(n, 0);
    m_chPostRecFields.assign(n, 0);
    m_chCameraFunction.assign(n, 0);
    m_channelArraysAllocated = true;
}

void CRecorderSettings::ApplyLine(const std::string& line)
{
    for (const KeyRule& rule : kKeys)
    {
        const size_t keyLength = std::strlen(rule.key);
        if (line.size() < rule.minLength || line.compare(0, keyLength, rule.key) != 0)
            continue;
        int n = 0;
        size_t valueAt = keyLength + 1;
        if (rule.channel)
        {
            const char c = line[keyLength];
            n = (c >= '0' && c <= '9') ? c - '0' : 0;
            valueAt = keyLength + 2;
        }
        std::string_view rest = valueAt < line.size() ? std::string_view(line).substr(valueAt) : std::string_view();
        if (rule.slot == Slot::SenX || rule.slot == Slot::SenY || rule.slot == Slot::SenZ)
            rest = rest.substr(0, 8);
        const int64_t v = LeadingInteger(rest);
        const uint8_t b = static_cast<uint8_t>(v);
        const uint16_t w = static_cast<uint16_t>(v);
        const bool arrays = m_channelArraysAllocated;
        switch (rule.slot)
        {
        case Slot::UseChannel:
            if (n >= 1 && n <= 8)
            {
                const uint8_t bit = static_cast<uint8_t>(1u << (n - 1));
                if (v == 0)
                    m_channelMask &= static_cast<uint8_t>(~bit);
                else if (v == 1)
                    m_channelMask |= bit;
                else if (n == 1)
                    m_channelMask |= 1;
                else
                    m_channelMask &= static_cast<uint8_t>(~bit);
            }
            break;
        case Slot::RecMode: SetChannelValue(&m_recordingMode, m_chRecordingMode, arrays, n, v); break;
        case Slot::PreTime: SetChannelValue(&m_preRecTime, m_chPreRecTime, arrays, n, v); break;
        case Slot::PostTime: SetChannelValue(&m_postRecTime, m_chPostRecTime, arrays, n, v); break;
        case Slot::PreInt: SetChannelValue(&m_preRecInterval, m_chPreRecInterval, arrays, n, v); break;
        case Slot::PostInt: SetChannelValue(&m_postRecInterval, m_chPostRecInterval, arrays, n, v); break;
        case Slot::PreField: SetChannelValue(&m_preRecFields, m_chPreRecFields, arrays, n, v); break;
        case Slot::PostField: SetChannelValue(&m_postRecFields, m_chPostRecFields, arrays, n, v); break;
        case Slot::CamFunc: SetChannelValue(&m_cameraFunction, m_chCameraFunction, arrays, n, v); break;
        case Slot::PreSize: m_preRecSize = b; break;
        case Slot::PostSize: m_postRecSize = b; break;
        case Slot::VideoQuality: m_videoQuality = b; break;
        case Slot::RecAudio: m_recordAudio = b; break;
        case Slot::AccSen: m_accSensitivity = b; break;
        case Slot::AccSenX: m_sensitivityX = b; break;
        case Slot::AccSenY: m_sensitivityY = b; break;
        case Slot::AccSenZ: m_sensitivityZ = b; break;
        case Slot::TrgSet: m_triggerSet = b; break;
        case Slot::SenX: m_sensorX = b; break;
        case Slot::SenY: m_sensorY = b; break;
        case Slot::SenZ: m_sensorZ = b; break;
        case Slot::RecMod: m_recordMode = b; break;
        case Slot::GpsRecTime: m_gpsRecTime = w; break;
        case Slot::Beep: m_beepOnRecord = b; break;
        case Slot::SdFormat: m_sdFormat = b; break;
        case Slot::EventShare: m_eventRecShare = b; break;
        case Slot::Password: m_passwordSet = w != 0; break;
        case Slot::ParkMode: m_parkingMode = b; break;
        case Slot::ParkFps: m_parkingFps = b; break;
        case Slot::CarPulse: m_carPulses = CarPulsesForType(static_cast<int>(v)); break;
        case Slot::Version: m_version = b; break;
        case Slot::CodeId: m_deviceCode = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); break;
        case Slot::RearSize: m_rearPictureSize = w; break;
        case Slot::NrmFrTime: m_normalFrameTime = w; break;
        case Slot::NrmFrUnit: m_normalFrameUnit = b; break;
        case Slot::EvtFRate: m_eventFrameRate = w; break;
        case Slot::NrmOwm: m_normalOverwrite = b; break;
        case Slot::EvtOwm: m_eventOverwrite = b; break;
        case Slot::LogOwm: m_logOverwrite = b; break;
        case Slot::NrmRecSm: m_normalRecordMode = b; break;
        case Slot::CamBright: m_cameraBrightness = b; break;
        case Slot::RecExtTime: m_extRecordTime = w; break;
        case Slot::PwrButt: m_powerButton = b; break;
        case Slot::LogFrTime: m_logFrameTime = w; break;
        case Slot::LogFrUnit: m_logFrameUnit = b; break;
        case Slot::Aux: m_aux = b; break;
        }
        return;
    }
}

void CRecorderSettings::Normalise(bool hasAudioFolder)
{
    if (hasAudioFolder)
    {
        if (m_version == 1)
            m_deviceCode = 14;
    }
    else
    {
        if (m_version == 2)
            m_deviceCode = 5;
        else if (m_version == 3)
            m_deviceCode = 8;
        else if (m_deviceCode == -1)
            m_deviceCode = static_cast<int32_t>(0x80000006u);
        if (m_preRecSize == 10 || m_preRecSize == 32)
            m_videoQuality = 2;
        else if (m_preRecSize == 20 || m_preRecSize == 64)
            m_videoQuality = 3;
    }
    switch (m_deviceCode)
    {
    case 5: m_version = 2; break;
    case 6:
    case 7:
    case 14:
    case static_cast<int32_t>(0x80000006u): m_version = 1; break;
    case 8: m_version = 3; break;
    case 13: m_version = 0; break;
    case -1:
        if (m_version == 0)
            m_deviceCode = 13;
        break;
    default: break;
    }
}

bool CRecorderSettings::ReadSetIni(const std::string& root)
{
    std::string path;
    if (ResolveMediumPath(root, "config/set.ini", &path))
    {
        // Non-blocking and regular files only: a pipe or device named like the settings file on
        // a hand-made medium must not stall the open.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        FILE* f = nullptr;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            f = fdopen(fd, "rb");
        if (f == nullptr && fd >= 0)
            close(fd);
        if (f != nullptr)
        {
            std::string line;
            int c;
            auto flush = [&]() {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                ApplyLine(line);
                line.clear();
            };
            while ((c = std::fgetc(f)) != EOF)
            {
                if (c == '\n')
                    flush();
                else if (line.size() < kMaxLine)
                    line.push_back(static_cast<char>(c));
            }
            if (!line.empty())
                flush();
            std::fclose(f);
        }
    }
    Normalise(MediumDirExists(root, "audio"));
    return true;
}
