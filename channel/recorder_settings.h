#pragma once
// The settings file that a channel-folder recorder keeps on its card (config/set.ini): one
// KEY=value or KEYn=value line per setting. We read the device code (normalised by the version
// and by the folders present), the car-pulse setting and store the rest as read.

#include <cstdint>
#include <string>
#include <vector>

// Device flags of a channel-folder recorder by its device code. False for codes without an entry.
bool DeviceFlagsForCode(int32_t deviceCode, uint32_t* flags);

// Pulses per unit by the CARPULSETYPE value (0 -> 2, 1 -> 4, ... 5 -> 25, other -> 1).
uint8_t CarPulsesForType(int value);

class CRecorderSettings {
public:
    CRecorderSettings();

    void SetBaseDefaults();
    // Model column of the current device code (13 or 0x80000006); frees the per-channel arrays.
    void SetModelDefaults();
    void AllocChannelArrays(uint8_t n);
    // Reads root/config/set.ini and normalises device code and version. Always true.
    bool ReadSetIni(const std::string& root);
    // The line-by-line part of ReadSetIni, for one line without its line end.
    void ApplyLine(const std::string& line);
    // Step after reading: device code and version by the version and the audio folder.
    void Normalise(bool hasAudioFolder);
    void FreeChannelArrays();

    uint8_t m_extraChannelCount = 0;
    uint8_t m_channelMask = 1;
    uint8_t m_recordingMode = 2;
    uint16_t m_preRecTime = 15;
    uint16_t m_postRecTime = 5;
    uint16_t m_preRecInterval = 15;
    uint16_t m_postRecInterval = 15;
    uint8_t m_preRecFields = 4;
    uint8_t m_postRecFields = 4;
    uint8_t m_accSensitivity = 5;
    uint8_t m_sensorX = 0, m_sensorY = 0, m_sensorZ = 0;
    uint8_t m_recordMode = 2;
    uint16_t m_gpsRecTime = 24;
    uint8_t m_beepOnRecord = 1;
    uint8_t m_triggerSet = 0x82;
    uint8_t m_sdFormat = 1;
    uint8_t m_version = 0;
    int32_t m_deviceCode = -1;
    uint8_t m_preRecSize = 0;
    uint8_t m_postRecSize = 0;
    uint8_t m_sensitivityX = 0, m_sensitivityY = 0, m_sensitivityZ = 0;
    uint8_t m_eventRecShare = 70;
    uint8_t m_carPulses = 0;
    uint8_t m_videoQuality = 0;
    uint8_t m_recordAudio = 1;
    uint8_t m_parkingMode = 0;
    uint8_t m_parkingFps = 15;
    // Whether the card is protected by a password. The password itself (PASSWORD holds its
    // scrambled form) is not kept: the password dialog checks what the user types against the
    // file by itself, and nothing else needs it.
    bool m_passwordSet = false;
    bool m_channelArraysAllocated = false;
    // Element n - 2 holds the value of channel n (channels 2 .. extra count + 1).
    std::vector<uint8_t> m_chRecordingMode;
    std::vector<uint16_t> m_chPreRecTime;
    std::vector<uint16_t> m_chPostRecTime;
    std::vector<uint16_t> m_chPreRecInterval;
    std::vector<uint16_t> m_chPostRecInterval;
    std::vector<uint8_t> m_chPreRecFields;
    std::vector<uint8_t> m_chPostRecFields;
    std::vector<uint8_t> m_chCameraFunction;
    uint16_t m_rearPictureSize = 0;
    uint8_t m_normalRecordMode = 0;
    uint16_t m_normalFrameTime = 15;
    uint8_t m_normalFrameUnit = 1;
    uint16_t m_eventFrameRate = 15;
    uint8_t m_cameraBrightness = 0;
    uint16_t m_extRecordTime = 0;
    uint8_t m_powerButton = 0;
    uint8_t m_normalOverwrite = 1;
    uint8_t m_eventOverwrite = 1;
    uint8_t m_logOverwrite = 1;
    uint16_t m_logFrameTime = 1;
    uint8_t m_logFrameUnit = 1;
    uint8_t m_cameraFunction = 0;
    uint8_t m_aux = 0;
};
