#pragma once
// CGraphSeries: the main window's store of the loaded recording's sensor series and the painters
// of the two graphs drawn from them.
//
// Sample i belongs to frame i of the loaded recording. The object holds the three acceleration
// series (1000 = 1.0 G), the sample times, the GPS and vehicle-pulse speed series, the rescaled
// angular-rate series (1000 = 36.0 deg/s, drawn at the height of 1000 acceleration units), the
// marks of the sensor graph, the items of a history recording, the pixel scales of both graphs and
// the criteria and hits of the history search.
//
// Painting. Every painter draws into a QImage that stands for the control's client area (the
// caller's back buffer, kept between paints) and the window copies that image to the screen in
// its paint handler. A null image is created at the graph's size: m_sensorGraphWidth x
// kSensorGraphHeight for the sensor graph, m_historyGraphWidth x kHistoryGraphHeight for the
// history graph. The sensor graph's image may be larger (graph 5000's client area is 90 rows
// high, and one column wider than the graph in some layouts): its grid's last row lies there,
// and the rest outside the graph is painted black. The history graph is drawn in full only when
// it must be; a frame change that moves its cursor repaints two narrow strips (HistoryPane) and
// also lays them into the graph's back buffer, so the back buffer always shows what the screen
// would.
//
// Threads. Everything runs on the UI thread except SearchHistory, which runs on the progress
// worker while the UI thread waits in the modal progress dialog and nothing rewrites the series.
// The recording player's loader never touches this object: it posts UM_SERIES_BLOCK and
// UM_SERIES_DONE, and the window hands their payload to OnSeriesBlock / OnSeriesDone.

#include <QImage>
#include <QRect>
#include <QFont>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CSeriesMessageEvent;
class QObject;
class QPainter;

constexpr int kSensorGraphHeight = 88;   // drawing height of graph 5000
constexpr int kHistoryGraphHeight = 119; // client height of graph 6100
constexpr int kHistoryDrawHeight = 120;  // rows the history painters draw (the last is clipped)
constexpr uint32_t kMaxSearchHits = 1000;

// Texts of the message box the window shows when a search stopped at kMaxSearchHits (UTF-8).
extern const char* const kSearchLimitText;
extern const char* const kSearchTitle;

// One of the two small panes that lie over the history graph while its cursor moves: the picture
// of a strip of the graph, where it lies in the window (client pixels) and whether it is shown.
struct HistoryPane {
    QImage picture;
    QRect geometry{-10, 0, 10, kHistoryGraphHeight};
    bool visible = false;
};

// The sensor values the loader has made available, as the data set holds them (any span may be
// shorter than the series; a block or series beyond a span is refused or cut to it).
struct SeriesSource {
    std::span<const int16_t> accelX;
    std::span<const int16_t> accelY;
    std::span<const int16_t> accelZ;
    std::span<const int64_t> times;
    std::span<const int16_t> angularRaw; // raw angular rates (before the 1000/360 rescale)
};

class CGraphSeries {
public:
    CGraphSeries();
    ~CGraphSeries() = default;
    CGraphSeries(const CGraphSeries&) = delete;
    CGraphSeries& operator=(const CGraphSeries&) = delete;

    // ---- Series ----------------------------------------------------------------------------------

    // Stores n and r, sets m_allocated, C = min(n, 30 x r) (a rate of 0 counts as 1, so the window
    // is never empty), and allocates n cleared entries of X, Y, Z, GPS speed and times. Earlier
    // series are replaced. Always true.
    bool AllocateSeries(uint32_t sampleCount, uint8_t frameRate);
    // Copies the first n samples of each span (a shorter span fills only its own length) and sets
    // m_complete. False when the series are not allocated.
    bool SetSeries(std::span<const int16_t> x, std::span<const int16_t> y, std::span<const int16_t> z,
                   std::span<const int64_t> times);
    // Pixel scales of both graphs from n, C, the widths and the item marks. Always true.
    bool UpdateScale();
    bool SetTimeRange(int64_t start, int64_t end);
    bool SetRangeTimes(int64_t start, int64_t middle, int64_t end);
    // Copies 2 x count values; false for a count of 0 or a table shorter than that.
    bool SetIndexTable(std::span<const uint32_t> table, uint16_t count);
    // Speeds in cm/s to km/h (x 0.036) or knots (x 0.019438444), truncated. Always true.
    bool SetGpsSpeedSeries(std::span<const uint32_t> centimetresPerSecond, bool knots);
    // Vehicle-pulse counts to speeds: count x 5.65149 / divisor (divisor 0 counts as 1), in knots
    // x 0.539956803. Replaces m_pulseSpeed with n entries. Always true.
    bool SetPulseSpeedSeries(std::span<const uint16_t> pulseCounts, uint8_t divisor, bool knots);
    // n cleared angular-rate entries (the previous series is dropped). Always true.
    bool AllocateAngularRate();
    // raw x 1000 / 360 for all n samples; false unless the angular-rate series is allocated.
    bool SetAngularRateSeries(std::span<const int16_t> raw);
    // The same for samples first .. first + count - 1 (source indexed like the series); false
    // unless allocated and the block lies inside both the series and the source. True for count 0.
    bool UpdateAngularRate(std::span<const int16_t> raw, uint32_t first, uint32_t count);
    bool AddItemMark(uint32_t firstFrame, uint8_t flag);
    // 1..4: stored, true; other levels: false, unchanged.
    bool SetScaleLevel(uint8_t level);
    // Replaces the marks of the sensor graph: `count` positions (no more than the span holds)
    // and as many empty texts. Always true.
    bool SetMarks(std::span<const uint32_t> positions, uint16_t count);

    // "%H:%M:%S" of the time in local time; empty when the time is 0.
    std::string FormatViewStartTime() const;
    std::string FormatViewMidTime() const;
    std::string FormatViewEndTime() const;
    std::string FormatRangeStartTime() const;
    std::string FormatRangeMidTime() const;
    std::string FormatRangeEndTime() const;

    // Drops the series, marks, items, index table, hits, pulse and angular-rate series; view times
    // 0, history cursor -1. Keeps n, C, the scales, range times, scale level, geometry, criteria.
    bool FreeSamples();
    // FreeSamples, and n, C and the four scales become 0.
    bool Reset();

    // ---- Vertical scale --------------------------------------------------------------------------

    // The scale buttons: one level up (towards 1, larger curves) or down (towards 4); return the
    // new level. The menu entries use SetScaleLevel.
    uint8_t ScaleZoomIn();
    uint8_t ScaleZoomOut();
    // Axis text of a static of either graph at a level: 5010-5019 (sensor graph) and 6121-6124,
    // 6126-6129 (history graph, the texts of 5011-5014 and 5016-5019 in the same order). Null for
    // another control or a level outside 1..4.
    static const char* AxisText(uint8_t level, int controlId);

    // ---- Loader messages -------------------------------------------------------------------------

    // The load generation of the recording whose series are allocated (the player's
    // GetLoadGeneration after the open); a loader message of another generation is stale.
    void SetLoadGeneration(uint32_t generation) { m_seriesGeneration = generation; }
    // UM_SERIES_BLOCK (wParam first sample, lParam count, the event's generation): copies X, Y, Z
    // and times of those samples and sets m_complete; with device flag bit 1 also the angular
    // rates. Nothing is copied for a stale generation, unallocated series, a negative count or a
    // block beyond n or beyond the source. True when the block was taken.
    bool OnSeriesBlock(uint32_t generation, uintptr_t first, intptr_t count, const SeriesSource& source,
                       uint32_t deviceFlags);
    // UM_SERIES_DONE: the whole series (SetSeries and, with device flag bit 1, SetAngularRateSeries).
    // False for a stale generation or unallocated series.
    bool OnSeriesDone(uint32_t generation, const SeriesSource& source, uint32_t deviceFlags);
    // The same, straight from the loader's event (UM_SERIES_BLOCK or UM_SERIES_DONE by its type;
    // false for any other message).
    bool OnSeriesMessage(const CSeriesMessageEvent& event, const SeriesSource& source, uint32_t deviceFlags);

    // ---- Sensor graph (control 5000) -------------------------------------------------------------

    // By device flags & 3: 1 curves, 3 curves with angular rate (when present), else grid only.
    void PaintSensorGraph(QImage& graph, uint32_t frameIndex, uint32_t deviceFlags);
    bool DrawSensorGrid(QImage& graph);
    bool DrawSensorCurves(QImage& graph, uint32_t frameIndex);
    bool DrawSensorCurvesWithRate(QImage& graph, uint32_t frameIndex);
    // The frame a click at dx pixels from the graph's left edge seeks to while frame `frameIndex`
    // is shown (dx is limited to the graph). False when there is no sample.
    bool SensorGraphClickFrame(int dx, uint32_t frameIndex, uint32_t* target) const;

    // ---- History graph (control 6100 with panes 6101, 6102) ---------------------------------------

    // Full draw, cursor move or grid, by device flags & 3 and the cursor state.
    bool PaintHistoryGraph(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane, uint32_t frameIndex,
                           uint32_t deviceFlags);
    bool DrawHistoryGrid(QImage& graph);
    // Without item marks only the grid is drawn and, unless the frame is 0, no cursor is set.
    bool DrawHistoryCurves(QImage& graph, uint32_t frameIndex);
    bool DrawHistoryCurvesWithRate(QImage& graph, uint32_t frameIndex);
    // Cursor move of the three-curve graph; false without item marks.
    bool MoveHistoryCursor(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane, uint32_t frameIndex);
    // The strips around the old and the new cursor column (newCursorX with 16 fraction bits);
    // Low for fewer than 2.0 pixels per sample, High for more; WithRate adds the angular rate.
    bool ScrollHistoryScaleLow(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane, uint32_t frameIndex,
                               uint32_t newCursorX);
    bool ScrollHistoryScaleHigh(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane, uint32_t frameIndex,
                                uint32_t newCursorX);
    bool ScrollHistoryWithRateLow(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane,
                                  uint32_t frameIndex, uint32_t newCursorX);
    bool ScrollHistoryWithRateHigh(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane,
                                   uint32_t frameIndex, uint32_t newCursorX);
    // The frame a click at dx pixels from the graph's left edge seeks to (dx is limited to the
    // graph). False without item marks or samples: the click is then ignored.
    bool HistoryGraphClickFrame(int dx, uint32_t* target) const;

    // ---- History search --------------------------------------------------------------------------

    // Walks every pair of neighbouring samples and keeps each sample at which all switched-on
    // criteria fire. 1 finished, 0 stopped at kMaxSearchHits (the hits stay; the UI thread shows
    // the message box after the job), 2 cancelled, 4 medium removed (both with no hits).
    uint8_t SearchHistory();

    // ---- Members (the window reads and writes several of them directly) --------------------------

    std::vector<int16_t> m_accelX, m_accelY, m_accelZ;
    std::vector<int64_t> m_sampleTimes;
    std::vector<int16_t> m_gpsSpeed;
    std::vector<int16_t> m_pulseSpeed; // empty when there is none
    uint32_t m_sampleCount = 0;
    uint8_t m_frameRate = 0;
    int64_t m_viewStartTime = 0, m_viewMidTime = 0, m_viewEndTime = 0;
    int64_t m_rangeStartTime = 0, m_rangeMidTime = 0, m_rangeEndTime = 0;
    uint32_t m_windowSamples = 0;          // C
    uint32_t m_windowXScale = 0;           // pixels per sample, 10 fraction bits
    uint32_t m_historyXScale = 0;          // pixels per sample, 16 fraction bits
    uint32_t m_windowSamplesPerPixel = 0;  // 10 fraction bits
    uint32_t m_historySamplesPerPixel = 0; // 10 fraction bits
    uint32_t m_sensorGraphWidth = 384;
    uint32_t m_historyGraphWidth = 592;
    uint32_t m_historyGraphLeft = 37;
    uint32_t m_historyGraphTop = 435;
    int32_t m_historyCursorX = -1; // 16 fraction bits, -1 none
    std::vector<int16_t> m_angularRate;
    int m_searchSpeed = 0, m_searchAccel = 0, m_searchAccelX = 0, m_searchAccelY = 0, m_searchAccelZ = 0;
    int m_searchAngular = 0;
    uint16_t m_speedThreshold = 0;
    int16_t m_accelThresholdX = 0, m_accelThresholdY = 0, m_accelThresholdZ = 0;
    int16_t m_angularThreshold = 0;
    std::vector<uint32_t> m_searchHits;
    std::vector<uint32_t> m_itemFrames;
    std::vector<uint8_t> m_itemFlags;
    std::vector<uint32_t> m_indexTable;
    QObject* m_progressWnd = nullptr;
    uint16_t m_markCount = 0;
    std::vector<uint32_t> m_markPositions;
    std::vector<std::string> m_markTexts; // UTF-8
    QFont m_labelFont;
    uint8_t m_scaleLevel = 2;
    uint8_t m_allocated = 0;
    uint8_t m_complete = 0;
    uint8_t m_searchPulseSpeed = 0;
    uint8_t m_hasAngularRate = 0;
    uint8_t m_historyFirstPaint = 0;
    uint8_t m_searchLimitReached = 0; // the last search stopped at kMaxSearchHits
    uint32_t m_seriesGeneration = 0;

private:
    // What the sensor graph's plot shows under its cursor.
    struct SensorPlot {
        int width = 0, gain = 0;
        uint32_t scale = 0, samples = 0;
        bool rate = false, text = false;
        QFont font;
        std::vector<int16_t> values; // the window's samples of every curve drawn
        std::vector<std::pair<uint32_t, std::string>> marks; // window sample and text of each mark
        bool operator==(const SensorPlot&) const = default;
    };
    struct Strip {
        uint32_t first = 0, last = 0;
        int xs = 0, xe = 0;
    };
    uint32_t ReadableSamples() const;
    bool AngularRateReadable() const;
    int64_t TimeAt(uint64_t i) const;
    bool DrawSensor(QImage& graph, uint32_t frameIndex, bool withRate);
    bool DrawHistoryFull(QImage& graph, uint32_t frameIndex, bool withRate);
    bool MoveCursor(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane, uint32_t frameIndex,
                    bool withRate);
    bool ScrollStrips(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane, uint32_t frameIndex,
                      uint32_t newCursorX, bool withRate, bool high);
    int HistoryColumn(uint32_t sample) const;
    Strip FindStrip(uint32_t column, bool high) const;
    void PaintHistoryBase(QPainter& p, int left, int right) const;
    void PaintHistorySegments(QPainter& p, int left, int right, bool withRate) const;
    void PaintPane(HistoryPane& pane, const Strip& strip, bool withRate) const;

    QImage m_plot; // the last plot drawn, without its cursor
    SensorPlot m_plotShown;
};

// 1 when the pair (previous b, current c) crosses the threshold a, else 0 (compared in 32 bits).
int CrossesThreshold(int16_t a, int16_t b, int16_t c);

// The search job's worker body: runs SearchHistory and posts UM_PROGRESS_DONE (100, 0) for a
// result of 1 or 0, else UM_PROGRESS_FAIL (2, 0), to series->m_progressWnd. Returns 0.
int HistorySearchProc(CGraphSeries* series);

// Threshold texts of the search panel. A threshold edit's text (digits and one decimal point) read
// as a number x unitsPerOne, truncated: the position of its up-down, kept within 0..highest;
// *tooLarge tells the window to show the largest value instead of the text. An empty text is 0.
int ThresholdPositionFromText(const std::string& text, int unitsPerOne, int highest, bool* tooLarge);
std::string FormatAccelPosition(int position);   // 50 -> "0.50"
std::string FormatAngularPosition(int position); // 360 -> "36.0"
// Up-down position (tenths of deg/s) to the angular-rate threshold in series units, p x 1000 /
// 360, limited to what the 16-bit threshold holds.
int16_t AngularThresholdFromPosition(int position);
// "%Y/%m/%d %H:%M:%S" of a hit's time in local time (the result list's time column).
std::string FormatSearchHitTime(int64_t time);
