// The history search: every pair of neighbouring samples of the loaded log is tested against the
// switched-on criteria (speed reaching a threshold, acceleration or angular rate crossing one);
// the job runs on the progress dialog's worker thread.

#include "playback/graph_series.h"

#include "platform/messages.h"
#include "platform/thread_queue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

int CrossesThreshold(int16_t a, int16_t b, int16_t c)
{
    const int32_t t = a, prev = b, cur = c;
    const int32_t negT = -t;
    if (t == 0) {
        if (prev == 0)
            return 0;
        // Back to zero, or a change of sign.
        return (cur == 0 || (prev < 0 && 0 < cur) || (cur < 0 && 0 < prev)) ? 1 : 0;
    }
    if (prev >= 0) {
        if (cur >= 0)
            return (prev < t && t <= cur) ? 1 : 0; // reaches +a from below
        return cur <= negT ? 1 : 0;
    }
    if (cur >= 0)
        return cur >= t ? 1 : 0;
    return (cur <= negT && negT < prev) ? 1 : 0; // reaches -a from above
}

uint8_t CGraphSeries::SearchHistory()
{
    m_searchHits.clear();
    m_searchLimitReached = 0;
    // Series freed after the criteria were set have no samples to search.
    const uint32_t n = ReadableSamples();
    const bool pulse = m_searchPulseSpeed != 0 && m_pulseSpeed.size() >= n && !m_pulseSpeed.empty();
    const std::vector<int16_t>& speed = pulse ? m_pulseSpeed : m_gpsSpeed;
    const bool speedOn = m_searchSpeed != 0 && speed.size() >= n;
    const bool accelOn = m_searchAccel != 0;
    // A switched-on angular criterion without an angular-rate series is left out, as for a device
    // that has none.
    const bool angularOn = m_searchAngular != 0 && AngularRateReadable();
    const bool anyActive =
        speedOn || (accelOn && (m_searchAccelX || m_searchAccelY || m_searchAccelZ)) || angularOn;

    for (uint32_t i = 1; i < n; ++i) {
        const int cancel = PeekWorkerCancel();
        if (cancel == 2 || cancel == 4) {
            m_searchHits.clear();
            return static_cast<uint8_t>(cancel);
        }
        if (!anyActive)
            continue;
        if (speedOn) {
            const uint16_t t = m_speedThreshold;
            const uint16_t prev = static_cast<uint16_t>(speed[i - 1]);
            const uint16_t cur = static_cast<uint16_t>(speed[i]);
            const bool reaches = prev < t && t <= cur;
            const bool stops = t == 0 && prev > 0 && cur == 0;
            if (!reaches && !stops)
                continue;
        }
        if (accelOn) {
            if (m_searchAccelX && !CrossesThreshold(m_accelThresholdX, m_accelX[i - 1], m_accelX[i]))
                continue;
            if (m_searchAccelY && !CrossesThreshold(m_accelThresholdY, m_accelY[i - 1], m_accelY[i]))
                continue;
            if (m_searchAccelZ && !CrossesThreshold(m_accelThresholdZ, m_accelZ[i - 1], m_accelZ[i]))
                continue;
        }
        if (angularOn && !CrossesThreshold(m_angularThreshold, m_angularRate[i - 1], m_angularRate[i]))
            continue;
        m_searchHits.push_back(i);
        if (m_searchHits.size() >= kMaxSearchHits) {
            // The worker shows nothing itself: the UI thread reports the limit after the job.
            m_searchLimitReached = 1;
            return 0;
        }
    }
    return 1;
}

int HistorySearchProc(CGraphSeries* series)
{
    if (series == nullptr)
        return 0;
    const uint8_t result = series->SearchHistory();
    if (result == 1 || result == 0)
        PostMessageTo(series->m_progressWnd, UM_PROGRESS_DONE, 100, 0);
    else
        PostMessageTo(series->m_progressWnd, UM_PROGRESS_FAIL, 2, 0);
    return 0;
}

int ThresholdPositionFromText(const std::string& text, int unitsPerOne, int highest, bool* tooLarge)
{
    // The edit admits only digits and one decimal point; read the leading number of that shape
    // (anything after it is ignored, an empty text is 0), independent of the locale.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const size_t begin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
    }
    double value = 0;
    const std::from_chars_result r = std::from_chars(text.data() + begin, text.data() + i, value);
    if (r.ec != std::errc())
        value = r.ec == std::errc::result_out_of_range ? 1e300 : 0.0;
    // Truncated, but a typed 0.29 is 29 hundredths even though 0.29 x 100 lies just below 29 in
    // binary: allow for that representation error before truncating.
    const double p = std::floor(value * unitsPerOne + 1e-7);
    const bool over = p > highest;
    if (tooLarge != nullptr)
        *tooLarge = over;
    if (over)
        return highest;
    return static_cast<int>(p);
}

std::string FormatAccelPosition(int position)
{
    const int p = std::clamp(position, 0, 999);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d%d", p / 100, (p % 100) / 10, p % 10);
    return text;
}

std::string FormatAngularPosition(int position)
{
    const int p = std::clamp(position, 0, 99999);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d", p / 10, p % 10);
    return text;
}

int16_t AngularThresholdFromPosition(int position)
{
    const int64_t p = std::clamp(position, 0, 99999);
    const int64_t v = p * 1000 / 360;
    return static_cast<int16_t>(std::min<int64_t>(v, std::numeric_limits<int16_t>::max()));
}

std::string FormatSearchHitTime(int64_t time)
{
    const time_t v = static_cast<time_t>(time);
    struct tm local = {};
    if (localtime_r(&v, &local) == nullptr)
        return std::string();
    char text[48];
    const size_t len = strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(text, len);
}
