#pragma once
// Sentence parser of the .log files of channel-folder recorders: the recorder's own $QZDRL3
// (calibration and two texts) and $QZDRL (one sensor sample) lines and the GPS receiver's $GPGGA,
// $GPRMC and $GPGSV lines that follow each sample. The parser keeps the last value of every field;
// one line at a time updates the current sample.

#include "records/unit_type.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CGpsLogParser {
public:
    // Field slots of each sentence's field texts.
    enum Drl3Field { D3_ID, D3_TEXT1, D3_TEXT2, D3_ANGLE, D3_X0, D3_Y0, D3_Z0, D3_CHECKSUM, D3_COUNT };
    enum DrlField { DR_ID, DR_MODE, DR_X, DR_Y, DR_Z, DR_TIME, DR_DATE, DR_INPUTS, DR_PULSES, DR_COUNT };
    enum GgaField { GG_ID, GG_FIX, GG_SATELLITES, GG_HDOP, GG_ALTITUDE, GG_GEOID, GG_AGE, GG_CHECKSUM, GG_COUNT };
    enum RmcField { RM_ID, RM_STATUS, RM_SPEED, RM_COURSE, RM_DATE, RM_MAGVAR, RM_MAGVAR_EW, RM_MODE, RM_CHECKSUM, RM_COUNT };
    enum GsvField { GS_ID, GS_MESSAGES, GS_IN_VIEW, GS_SAT_NUMBER, GS_ELEVATION, GS_AZIMUTH, GS_SNR, GS_COUNT };
    enum SharedField { SH_SECOND, SH_UTC_TIME, SH_LATITUDE, SH_LONGITUDE, SH_NS, SH_EW, SH_COUNT };

    // Position value meaning "no further field in this line".
    static constexpr size_t kNoField = static_cast<size_t>(-1);

    CGpsLogParser();

    // The text before the first ','; a line without one has no id that any sentence could match.
    static std::string_view SentenceId(std::string_view line);
    // Cuts the field that begins at `start` (up to the next ','). Returns the position after that
    // ',' or kNoField when there is none; an empty field leaves `field` unchanged. Once a line has
    // no further ',', later calls with kNoField change nothing.
    static size_t NextField(std::string_view line, CUnitTypeString& field, size_t start);
    // Both NMEA values (ddmm.mmmm, dddmm.mmmm) to decimal degrees into m_latitude, m_longitude.
    bool ConvertNmeaDegrees(double latitude, double longitude);
    // 1: the line was taken, reading goes on; 0: reading stops (empty line, or a $QZDRL line that
    // no $QZDRL3 line announced).
    int ParseSentence(std::string_view line, uint32_t tag);
    bool ParseDrl(std::string_view line, uint32_t tag);
    // Only the id, the second field and the two texts of a $QZDRL3 line; true when the id matches.
    bool ParseDrl3(std::string_view line);
    // A $QZDRL line with a valid date and time: sets m_drlMode and m_drlTime.
    bool IsTimedDrlLine(std::string_view line);
    bool GetDrlTime();
    bool GetRmcTime();
    // The two characters at `position` when exactly two remain in the line, else empty.
    static std::string TakeChecksumText(std::string_view line, size_t position);
    static std::string GetFieldText(const CUnitTypeString& field) { return field.GetBytes(); }

    CUnitTypeString m_drl3Fields[D3_COUNT];
    CUnitTypeString m_drlFields[DR_COUNT];
    uint8_t m_drlMode = 0;
    int16_t m_mountAngle = 0;
    double m_mountCos = 1.0;
    double m_mountSin = 0.0;
    int16_t m_zeroX = 0, m_zeroY = 0, m_zeroZ = 0;
    int16_t m_calX = 0, m_calY = 0;
    int16_t m_calZ = 0;
    int16_t m_calZRel = 0;
    CTime m_drlTime = 0;
    uint8_t m_extInputs = 0;
    uint16_t m_pulses = 0;
    uint32_t m_sampleTag = 0;
    CUnitTypeString m_ggaFields[GG_COUNT];
    uint8_t m_fixQuality = 0;
    CUnitTypeString m_rmcFields[RM_COUNT];
    double m_speedKnots = 0;
    double m_speedKmh = 0;
    double m_course = 0;
    CUnitTypeString m_gsvFields[GS_COUNT];
    std::vector<CUnitTypeString> m_gsvChecksums;
    uint8_t m_gsvCount = 0;
    std::vector<CSatInfo> m_satellites;
    CUnitTypeString m_sharedFields[SH_COUNT];
    CTime m_rmcTime = 0;
    double m_latitude = 0;
    double m_longitude = 0;
    uint8_t m_parseState = 0;
    bool m_gsvAllocated = false;

private:
    // The id, the second field and the two texts of a $QZDRL3 line; the position after them.
    size_t CutDrl3Texts(std::string_view line);
    void ParseDrl3Full(std::string_view line);
    void ParseGga(std::string_view line);
    void ParseRmc(std::string_view line);
    void ParseGsv(std::string_view line);
    // Position in degrees from the shared latitude and longitude texts when the last $GPGGA had a
    // fix; south and west (by the hemisphere letters) are negative.
    void TakePosition();
};
