/*
 * Holds the sample series behind the sensor and history graphs: three acceleration axes, sample
 * times, GPS and pulse speeds and an optional angular rate, plus item marks, search marks and an
 * index table. AllocateSeries sizes the vectors and sets the window to at most 30 × frame rate
 * samples; SetSeries, OnSeriesBlock and OnSeriesDone then fill them, the last two only while their
 * generation matches m_seriesGeneration. UpdateScale derives the fixed-point pixel scales that
 * SensorGraphClickFrame uses to turn a click into a sample index. Reads are bounded by
 * ReadableSamples, the shortest of the series, and FreeSamples and Reset return everything to the
 * empty state.
 */
#include "playback/graph_series.h"

#include "players/recording_player.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace {

// Speeds are truncated into the 16-bit series as a C conversion would: through a wide integer,
// then its low 16 bits (a value far beyond any speed only wraps, it never traps).
int16_t TruncToInt16(double v)
{
    // The range test is also false for NaN, whose comparisons are all false, so NaN and infinities
    // give 0 instead of an undefined conversion to int64_t.
    if (!(v > -9.0e18 && v < 9.0e18))
        return 0;
    return static_cast<int16_t>(static_cast<int64_t>(v));
}

// Angular rate in series units: raw x 1000 / 360, truncated toward zero. Raw values beyond about
// +-11796 would wrap in 16 bits and flip the curve's sign, so they stop at the 16-bit limits.
int16_t RescaleAngularRate(int16_t raw)
{
    // Computed in 32 bits so raw x 1000 cannot overflow: raw 720 gives 2000, raw -1 gives -2
    // (-2.77 truncated toward zero), raw 32767 gives 91019, which the clamp holds at 32767.
    const int32_t v = static_cast<int32_t>(raw) * 1000 / 360;
    return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

std::string FormatClock(int64_t t)
{
    // Time 0 means unset and formats as an empty string; so does a time localtime_r cannot
    // convert.
    if (t == 0)
        return std::string();
    const time_t v = static_cast<time_t>(t);
    struct tm local = {};
    if (localtime_r(&v, &local) == nullptr)
        return std::string();
    char text[32];
    // strftime returns 0 when the text does not fit, which gives an empty string; HH:MM:SS needs 8
    // characters plus the terminator.
    const size_t len = strftime(text, sizeof text, "%H:%M:%S", &local);
    return std::string(text, len);
}

// Row is level - 1, column is control id - 5011; labels grow linearly with the level, so level L
// shows 0.5 L and 1.0 L, and the right table 18 L and 36 L.
const char* const kAxisLeft[4][4] = {
    // 5011, 5012, 5013, 5014
    {"0.5", "1.0", "-0.5", "-1.0"},
    {"1.0", "2.0", "-1.0", "-2.0"},
    {"1.5", "3.0", "-1.5", "-3.0"},
    {"2.0", "4.0", "-2.0", "-4.0"},
};
const char* const kAxisRight[4][4] = {
    // 5016, 5017, 5018, 5019
    {" 18", " 36", "-18", "-36"},
    {" 36", " 72", "-36", "-72"},
    {" 54", " 108", "-54", "-108"},
    {" 72", " 144", "-72", "-144"},
};

} // namespace

const char* const kSearchLimitText =
    "検索件数が1000件を超えました。\n1000件までの検索結果を表示します。";
const char* const kSearchTitle = "履歴検索";

CGraphSeries::CGraphSeries()
{
    // Mark labels and "Now Loading...": 12-pixel bold fixed-pitch Gothic.
    m_labelFont.setFamily(QStringLiteral("IPAGothic"));
    m_labelFont.setPixelSize(12);
    m_labelFont.setWeight(QFont::Bold);
    m_labelFont.setFixedPitch(true);
    m_labelFont.setStyleStrategy(QFont::PreferAntialias);
}

bool CGraphSeries::AllocateSeries(uint32_t sampleCount, uint8_t frameRate)
{
    m_sampleCount = sampleCount;
    m_frameRate = frameRate;
    m_allocated = 1;
    // A frame rate of 0 counts as 1. At 30 frames per second a 5000-sample recording gets a
    // 900-sample window, a 600-sample recording a 600-sample window.
    const uint32_t rate = frameRate == 0 ? 1u : frameRate;
    m_windowSamples = std::min<uint32_t>(sampleCount, 30u * rate);
    // assign resizes and zero-fills, so a second allocation discards the previous series.
    m_accelX.assign(sampleCount, 0);
    m_accelY.assign(sampleCount, 0);
    m_accelZ.assign(sampleCount, 0);
    m_gpsSpeed.assign(sampleCount, 0);
    m_sampleTimes.assign(sampleCount, 0);
    return true;
}

bool CGraphSeries::SetSeries(std::span<const int16_t> x, std::span<const int16_t> y, std::span<const int16_t> z,
                             std::span<const int64_t> times)
{
    if (m_allocated != 1)
        return false;
    // At most ReadableSamples values are copied per series; a shorter input leaves the rest of
    // that vector as it was, not zeroed.
    const uint32_t n = ReadableSamples();
    std::copy_n(x.begin(), std::min<size_t>(n, x.size()), m_accelX.begin());
    std::copy_n(y.begin(), std::min<size_t>(n, y.size()), m_accelY.begin());
    std::copy_n(z.begin(), std::min<size_t>(n, z.size()), m_accelZ.begin());
    std::copy_n(times.begin(), std::min<size_t>(n, times.size()), m_sampleTimes.begin());
    m_complete = 1;
    return true;
}

bool CGraphSeries::UpdateScale()
{
    const uint32_t n = m_sampleCount;
    const uint32_t c = m_windowSamples;
    const uint32_t w = m_sensorGraphWidth;
    // Fixed point with 10 fraction bits (16 for the history x scale). With w 600 and c 301,
    // m_windowXScale is 614400 / 300 = 2048, two pixels per sample step, and
    // m_windowSamplesPerPixel is 308224 / 600 = 513.
    m_windowXScale = c > 1 ? (w << 10) / (c - 1) : w << 10;
    m_windowSamplesPerPixel = w != 0 ? (c << 10) / w : 0;
    uint32_t span = 1;
    // With item marks the history axis spans from the first to the last mark's frame, but only
    // with three or more marks and a span above 1; otherwise the whole sample count is used.
    if (!m_itemFrames.empty())
        span = m_itemFrames.back() - m_itemFrames.front();
    const uint32_t hw = m_historyGraphWidth;
    if (span > 1 && m_itemFrames.size() >= 3)
        m_historyXScale = (hw << 16) / (span - 1);
    else if (n > 1)
        m_historyXScale = (hw << 16) / (n - 1);
    else
        m_historyXScale = hw << 16;
    m_historySamplesPerPixel = hw != 0 ? (n << 10) / hw : 0;
    return true;
}

bool CGraphSeries::SetTimeRange(int64_t start, int64_t end)
{
    m_rangeStartTime = start;
    m_rangeEndTime = end;
    // In 128 bits so that far-apart hostile times cannot overflow the difference.
    const __int128 mid = static_cast<__int128>(start) + (static_cast<__int128>(end) - start) / 2;
    m_rangeMidTime = static_cast<int64_t>(mid);
    return true;
}

bool CGraphSeries::SetRangeTimes(int64_t start, int64_t middle, int64_t end)
{
    m_rangeStartTime = start;
    m_rangeMidTime = middle;
    m_rangeEndTime = end;
    return true;
}

bool CGraphSeries::SetIndexTable(std::span<const uint32_t> table, uint16_t count)
{
    // Two values per entry, so count 3 needs six; size_t keeps 2 x 65535 from wrapping. Zero
    // entries or a short table leave the previous table in place.
    const size_t values = 2u * static_cast<size_t>(count);
    if (count == 0 || table.size() < values)
        return false;
    m_indexTable.assign(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(values));
    return true;
}

bool CGraphSeries::SetGpsSpeedSeries(std::span<const uint32_t> centimetresPerSecond, bool knots)
{
    const size_t n = std::min(centimetresPerSecond.size(), m_gpsSpeed.size());
    // The input is centimetres per second; 0.036 gives km/h and 0.019438444 knots, so 1000 cm/s
    // becomes 36 or 19 after truncation. Entries beyond the input keep their previous values.
    const double factor = knots ? 0.019438444 : 0.036;
    for (size_t i = 0; i < n; ++i)
        m_gpsSpeed[i] = TruncToInt16(static_cast<double>(centimetresPerSecond[i]) * factor);
    return true;
}

bool CGraphSeries::SetPulseSpeedSeries(std::span<const uint16_t> pulseCounts, uint8_t divisor, bool knots)
{
    // A divisor of 0 counts as 1.
    const float d = divisor == 0 ? 1.0f : static_cast<float>(divisor);
    m_pulseSpeed.assign(m_sampleCount, 0);
    const size_t n = std::min<size_t>(pulseCounts.size(), m_sampleCount);
    for (size_t i = 0; i < n; ++i) {
        // The plain path divides in float, the knots path widens to double before scaling and
        // dividing. 100 pulses with divisor 1 give 565 (565.149), or with knots 305 (565.149 x
        // 0.539956803). Entries beyond the input stay 0 from the assign above.
        const float x = static_cast<float>(pulseCounts[i]) * 5.65149f;
        const double v = knots ? static_cast<double>(x) * 0.539956803 / static_cast<double>(d)
                               : static_cast<double>(x / d);
        m_pulseSpeed[i] = TruncToInt16(v);
    }
    return true;
}

bool CGraphSeries::AllocateAngularRate()
{
    // Sized to m_sampleCount as it stands, so it follows AllocateSeries; m_hasAngularRate gates
    // both angular-rate setters.
    m_angularRate.assign(m_sampleCount, 0);
    m_hasAngularRate = 1;
    return true;
}

bool CGraphSeries::SetAngularRateSeries(std::span<const int16_t> raw)
{
    if (m_hasAngularRate != 1)
        return false;
    const size_t n = std::min(raw.size(), m_angularRate.size());
    for (size_t i = 0; i < n; ++i)
        m_angularRate[i] = RescaleAngularRate(raw[i]);
    return true;
}

bool CGraphSeries::UpdateAngularRate(std::span<const int16_t> raw, uint32_t first, uint32_t count)
{
    if (m_hasAngularRate != 1)
        return false;
    // In 64 bits so first + count cannot wrap past the bounds test. Count 0 succeeds even with an
    // empty raw span once the range is in bounds.
    const uint64_t end = static_cast<uint64_t>(first) + count;
    if (end > m_sampleCount || end > m_angularRate.size())
        return false;
    if (count == 0)
        return true;
    if (end > raw.size())
        return false;
    // raw is indexed by the absolute sample index, as the destination is, so it must hold at least
    // end values, not just count.
    for (uint64_t i = first; i < end; ++i)
        m_angularRate[i] = RescaleAngularRate(raw[i]);
    return true;
}

bool CGraphSeries::AddItemMark(uint32_t firstFrame, uint8_t flag)
{
    // Marks are kept in call order; UpdateScale takes the front and back frames as the span of the
    // history axis.
    m_itemFrames.push_back(firstFrame);
    m_itemFlags.push_back(flag);
    return true;
}

bool CGraphSeries::SetScaleLevel(uint8_t level)
{
    // Only levels 1 to 4 are accepted; any other value leaves the current level.
    if (level < 1 || level > 4)
        return false;
    m_scaleLevel = level;
    return true;
}

bool CGraphSeries::SetMarks(std::span<const uint32_t> positions, uint16_t count)
{
    // A count beyond the span is cut to the span's size; each kept mark gets one empty text.
    const uint16_t kept = static_cast<uint16_t>(std::min<size_t>(count, positions.size()));
    m_markCount = kept;
    m_markPositions.assign(positions.begin(), positions.begin() + kept);
    m_markTexts.assign(kept, std::string());
    return true;
}

std::string CGraphSeries::FormatViewStartTime() const { return FormatClock(m_viewStartTime); }
std::string CGraphSeries::FormatViewMidTime() const { return FormatClock(m_viewMidTime); }
std::string CGraphSeries::FormatViewEndTime() const { return FormatClock(m_viewEndTime); }
std::string CGraphSeries::FormatRangeStartTime() const { return FormatClock(m_rangeStartTime); }
std::string CGraphSeries::FormatRangeMidTime() const { return FormatClock(m_rangeMidTime); }
std::string CGraphSeries::FormatRangeEndTime() const { return FormatClock(m_rangeEndTime); }

bool CGraphSeries::FreeSamples()
{
    // The sample vectors are released only when allocated. Marks, search hits, item marks, the
    // index table, pulse speeds and view times are cleared on every call, and the history cursor
    // goes back to -1.
    if (m_allocated) {
        m_accelX = {};
        m_accelY = {};
        m_accelZ = {};
        m_gpsSpeed = {};
        m_sampleTimes = {};
        m_allocated = 0;
        m_complete = 0;
    }
    m_markCount = 0;
    m_markPositions = {};
    m_markTexts = {};
    m_searchHits.clear();
    m_itemFrames.clear();
    m_itemFlags.clear();
    m_indexTable.clear();
    m_pulseSpeed = {};
    if (m_hasAngularRate) {
        m_angularRate = {};
        m_hasAngularRate = 0;
    }
    m_viewStartTime = m_viewMidTime = m_viewEndTime = 0;
    m_historyCursorX = -1;
    return true;
}

bool CGraphSeries::Reset()
{
    // Reset also zeroes the count, window and scales that FreeSamples keeps, so
    // SensorGraphClickFrame then returns false for an empty series.
    FreeSamples();
    m_sampleCount = 0;
    m_windowSamples = 0;
    m_windowXScale = m_historyXScale = 0;
    m_windowSamplesPerPixel = m_historySamplesPerPixel = 0;
    return true;
}

uint8_t CGraphSeries::ScaleZoomIn()
{
    // Steps one level toward 1 (ScaleZoomOut toward 4); at the end of the range the level stays
    // and is returned unchanged.
    if (m_scaleLevel > 1)
        SetScaleLevel(static_cast<uint8_t>(std::min<int>(m_scaleLevel, 5) - 1));
    return m_scaleLevel;
}

uint8_t CGraphSeries::ScaleZoomOut()
{
    if (m_scaleLevel < 4)
        SetScaleLevel(static_cast<uint8_t>(std::max<int>(m_scaleLevel, 0) + 1));
    return m_scaleLevel;
}

const char* CGraphSeries::AxisText(uint8_t level, int controlId)
{
    if (level < 1 || level > 4)
        return nullptr;
    // Ids 6121 to 6129 map onto 5011 to 5019, so 6123 becomes 5013, which gives "-0.5" at level 1;
    // 6125 is left as it is and returns null.
    if (controlId >= 6121 && controlId <= 6129 && controlId != 6125)
        controlId -= 1110;
    if (controlId == 5010)
        return "0.0";
    if (controlId == 5015)
        return " 0";
    if (controlId >= 5011 && controlId <= 5014)
        return kAxisLeft[level - 1][controlId - 5011];
    if (controlId >= 5016 && controlId <= 5019)
        return kAxisRight[level - 1][controlId - 5016];
    return nullptr;
}

bool CGraphSeries::OnSeriesBlock(uint32_t generation, uintptr_t first, intptr_t count, const SeriesSource& source,
                                 uint32_t deviceFlags)
{
    // A block from another generation is dropped, so a load that was replaced cannot write into
    // the new series; count is signed because it arrives as lParam.
    if (generation != m_seriesGeneration || m_allocated != 1 || count < 0)
        return false;
    const uint64_t end = static_cast<uint64_t>(first) + static_cast<uint64_t>(count);
    // Every bound is checked before any copy, so a rejected block changes nothing: first 100 with
    // count 50 needs 150 readable samples and 150 entries in each source vector. The angular rate
    // is checked by UpdateAngularRate, and its failure does not fail the block.
    if (first > m_sampleCount || end > ReadableSamples() || end > source.accelX.size() ||
        end > source.accelY.size() || end > source.accelZ.size() || end > source.times.size())
        return false;
    const auto from = static_cast<std::ptrdiff_t>(first);
    const auto to = static_cast<std::ptrdiff_t>(end);
    std::copy(source.accelX.begin() + from, source.accelX.begin() + to, m_accelX.begin() + from);
    std::copy(source.accelY.begin() + from, source.accelY.begin() + to, m_accelY.begin() + from);
    std::copy(source.accelZ.begin() + from, source.accelZ.begin() + to, m_accelZ.begin() + from);
    std::copy(source.times.begin() + from, source.times.begin() + to, m_sampleTimes.begin() + from);
    m_complete = 1;
    if (deviceFlags & 2)
        UpdateAngularRate(source.angularRaw, static_cast<uint32_t>(first), static_cast<uint32_t>(count));
    return true;
}

bool CGraphSeries::OnSeriesDone(uint32_t generation, const SeriesSource& source, uint32_t deviceFlags)
{
    if (generation != m_seriesGeneration)
        return false;
    // The whole series is copied again through SetSeries, which fails only when no series is
    // allocated; the angular-rate result is not checked.
    if (!SetSeries(source.accelX, source.accelY, source.accelZ, source.times))
        return false;
    if (deviceFlags & 2)
        SetAngularRateSeries(source.angularRaw);
    return true;
}

bool CGraphSeries::OnSeriesMessage(const CSeriesMessageEvent& event, const SeriesSource& source,
                                   uint32_t deviceFlags)
{
    if (event.message() == UM_SERIES_BLOCK)
        return OnSeriesBlock(event.generation(), event.wParam(), event.lParam(), source, deviceFlags);
    if (event.message() == UM_SERIES_DONE)
        return OnSeriesDone(event.generation(), source, deviceFlags);
    return false;
}

bool CGraphSeries::SensorGraphClickFrame(int dx, uint32_t frameIndex, uint32_t* target) const
{
    const uint32_t n = m_sampleCount;
    const uint32_t w = m_sensorGraphWidth;
    if (n == 0 || w == 0 || target == nullptr)
        return false;
    // A click reported left of the graph or beyond it still means its nearest edge.
    const int64_t x = std::clamp<int64_t>(dx, 0, static_cast<int64_t>(w) - 1);
    const uint32_t c = m_windowSamples;
    const uint32_t d = c / 2;
    const uint64_t o = (static_cast<uint64_t>(x) * m_windowSamplesPerPixel) >> 10;
    int64_t t;
    // A recording no longer than the window maps the click straight to a sample; near the start
    // the window is pinned at 0, near the end at n - c; otherwise it is centred on frameIndex.
    // With n 5000, c 900, w 600 (1536 per pixel), frameIndex 2000 and x 450: 2000 + (150 x 1536 >>
    // 10) = 2225.
    if (n <= c)
        t = o <= n ? static_cast<int64_t>(o) : static_cast<int64_t>(n) - 1;
    else if (frameIndex < d)
        t = static_cast<int64_t>(o);
    else if (frameIndex > n - d)
        t = static_cast<int64_t>(n - c) + static_cast<int64_t>(o);
    else
        t = static_cast<int64_t>(frameIndex) +
            ((x - static_cast<int64_t>(w / 2)) * static_cast<int64_t>(m_windowSamplesPerPixel) >> 10);
    // Never before the first sample (which in unsigned terms would be the end of the recording).
    t = std::clamp<int64_t>(t, 0, static_cast<int64_t>(n) - 1);
    *target = static_cast<uint32_t>(t);
    return true;
}

uint32_t CGraphSeries::ReadableSamples() const
{
    if (m_allocated != 1)
        return 0;
    size_t n = m_sampleCount;
    // Bounded by the shortest vector, so indices below this value are valid in every series.
    n = std::min({n, m_accelX.size(), m_accelY.size(), m_accelZ.size(), m_sampleTimes.size()});
    return static_cast<uint32_t>(n);
}

bool CGraphSeries::AngularRateReadable() const
{
    // The angular rate must cover every readable sample.
    return m_hasAngularRate == 1 && m_angularRate.size() >= ReadableSamples();
}

int64_t CGraphSeries::TimeAt(uint64_t i) const
{
    const uint32_t n = ReadableSamples();
    if (n == 0)
        return 0;
    // An index past the end reads the last sample's time; with no samples the result is 0.
    return m_sampleTimes[std::min<uint64_t>(i, n - 1)];
}
