// The history search: crossing rules, criteria combined, the hit limit, cancellation, the job's
// messages and the threshold texts of the search panel.

#include "playback/graph_series.h"
#include "platform/messages.h"
#include "platform/thread_queue.h"
#include "tests/records/tz_scope.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A log whose samples are the given pairs: series[0] = prev, series[1] = cur, and so on.
void LoadSeries(CGraphSeries& g, const std::vector<int16_t>& x, const std::vector<int16_t>& y = {},
                const std::vector<int16_t>& z = {})
{
    const uint32_t n = static_cast<uint32_t>(x.size());
    g.FreeSamples();
    g.AllocateSeries(n, 1);
    std::vector<int64_t> t(n, 0);
    g.SetSeries(x, y, z, t);
}

class MessageSink : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (auto* m = dynamic_cast<CMessageEvent*>(e)) {
            messages.push_back({m->message(), m->wParam()});
            return true;
        }
        return QObject::event(e);
    }
    std::vector<std::pair<unsigned, uintptr_t>> messages;
};

} // namespace

TEST(HistorySearch, CrossesThresholdRules)
{
    struct Case {
        int16_t a, b, c;
        int fires;
    } cases[] = {
        {500, 400, 520, 1},   {500, -100, -520, 1}, {500, 600, 700, 0},   {500, -600, 100, 0},
        {500, -600, 500, 1},  {500, 499, 500, 1},   {500, 500, 600, 0},   {500, 0, -500, 1},
        {500, -500, -600, 0}, {500, -499, -500, 1}, {500, 100, -499, 0},  // reaching -a from above
        {0, 3, -2, 1},        {0, 0, 5, 0},         {0, -4, 0, 1},        {0, 7, 0, 1},
        {0, -4, -1, 0},       {0, 2, 9, 0},
        {32767, 32766, 32767, 1}, {32767, 0, -32767, 1}, {32767, 0, -32766, 0}, {32767, -32766, -32767, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrossesThreshold(c.a, c.b, c.c), c.fires) << c.a << " " << c.b << " " << c.c;
}

TEST(HistorySearch, SpeedReachesThresholdOrStops)
{
    CGraphSeries g;
    std::vector<int16_t> zeros(6, 0);
    LoadSeries(g, zeros, zeros, zeros);
    const uint32_t cms[6] = {806, 834, 834, 862, 139, 0}; // 29, 30, 30, 31, 5, 0 km/h
    g.SetGpsSpeedSeries(cms, false);
    ASSERT_EQ(g.m_gpsSpeed, (std::vector<int16_t>{29, 30, 30, 31, 5, 0}));
    g.m_searchSpeed = 1;
    g.m_speedThreshold = 30;
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_EQ(g.m_searchHits, (std::vector<uint32_t>{1}));
    g.m_speedThreshold = 0; // the vehicle comes to a stop
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_EQ(g.m_searchHits, (std::vector<uint32_t>{5}));

    // The pulse series is searched instead when chosen and present.
    const uint16_t pulses[6] = {0, 0, 0, 10, 10, 10}; // 56 km/h from sample 3
    g.m_searchPulseSpeed = 1;
    g.m_speedThreshold = 50;
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_TRUE(g.m_searchHits.empty()); // no pulse series yet: GPS speeds never reach 50
    g.SetPulseSpeedSeries(pulses, 0, false);
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_EQ(g.m_searchHits, (std::vector<uint32_t>{3}));
}

TEST(HistorySearch, CriteriaMustAllFire)
{
    CGraphSeries g;
    //                     0    1    2     3    4    5
    const std::vector<int16_t> x{0, 520, 0, 520, 0, 600};
    const std::vector<int16_t> y{0, 0, 0, 520, 0, 520};
    LoadSeries(g, x, y, std::vector<int16_t>(6, 0));
    g.m_searchAccel = 1;
    g.m_accelThresholdX = g.m_accelThresholdY = g.m_accelThresholdZ = 500;

    g.m_searchAccelX = 1;
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_EQ(g.m_searchHits, (std::vector<uint32_t>{1, 3, 5}));
    g.m_searchAccelY = 1;
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_EQ(g.m_searchHits, (std::vector<uint32_t>{3, 5}));

    // The acceleration switch with no axis on is no criterion: nothing is found.
    g.m_searchAccelX = g.m_searchAccelY = 0;
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_TRUE(g.m_searchHits.empty());
    // An axis switch without the acceleration switch counts for nothing either.
    g.m_searchAccel = 0;
    g.m_searchAccelX = 1;
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_TRUE(g.m_searchHits.empty());

    // Angular rate: raw 180 is 500 after the rescale. Without the series the switch is ignored.
    g.m_searchAccel = 1;
    g.m_searchAngular = 1;
    g.m_angularThreshold = 500;
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_EQ(g.m_searchHits, (std::vector<uint32_t>{1, 3, 5}));
    g.AllocateAngularRate();
    const int16_t raw[6] = {0, 0, 0, 180, 0, 0};
    g.SetAngularRateSeries(raw);
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_EQ(g.m_searchHits, (std::vector<uint32_t>{3}));
}

TEST(HistorySearch, StopsAtTheHitLimitWithoutShowingAnything)
{
    CGraphSeries g;
    std::vector<int16_t> x(2500);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i % 2) ? 600 : 0; // a crossing at every odd sample
    LoadSeries(g, x, x, x);
    g.m_searchAccel = g.m_searchAccelX = 1;
    g.m_accelThresholdX = 500;
    EXPECT_EQ(g.SearchHistory(), 0);
    ASSERT_EQ(g.m_searchHits.size(), 1000u);
    EXPECT_EQ(g.m_searchHits.front(), 1u);
    EXPECT_EQ(g.m_searchHits.back(), 1999u);
    EXPECT_EQ(g.m_searchLimitReached, 1);

    // 999 hits finish normally.
    x.resize(1999);
    LoadSeries(g, x, x, x);
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_EQ(g.m_searchHits.size(), 999u);
    EXPECT_EQ(g.m_searchLimitReached, 0);
}

TEST(HistorySearch, CancelAndRemovalEmptyTheHits)
{
    CGraphSeries g;
    std::vector<int16_t> x{0, 600, 0, 600};
    LoadSeries(g, x, x, x);
    g.m_searchAccel = g.m_searchAccelX = 1;
    g.m_accelThresholdX = 500;
    CThreadMessageQueue queue;
    CThreadMessageQueue::Binding bind(&queue);
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_EQ(g.m_searchHits.size(), 2u);
    for (unsigned message : {UM_WORKER_ABORT, UM_SOURCE_REMOVED}) {
        queue.Clear();
        queue.Post(message);
        EXPECT_EQ(g.SearchHistory(), message == UM_WORKER_ABORT ? 2 : 4);
        EXPECT_TRUE(g.m_searchHits.empty());
        EXPECT_TRUE(queue.Peek(message)); // only looked at
    }

    // Freed series keep their count but have nothing to search.
    queue.Clear();
    g.FreeSamples();
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_TRUE(g.m_searchHits.empty());
}

TEST(HistorySearch, JobPostsItsResultToTheProgressDialog)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    CGraphSeries g;
    std::vector<int16_t> x{0, 600, 0, 600};
    LoadSeries(g, x, x, x);
    g.m_searchAccel = g.m_searchAccelX = 1;
    g.m_accelThresholdX = 500;
    MessageSink sink;
    g.m_progressWnd = &sink;
    CThreadMessageQueue queue;
    CThreadMessageQueue::Binding bind(&queue);

    EXPECT_EQ(HistorySearchProc(&g), 0);
    queue.Post(UM_WORKER_ABORT);
    EXPECT_EQ(HistorySearchProc(&g), 0);
    QCoreApplication::sendPostedEvents(&sink);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0], std::make_pair(UM_PROGRESS_DONE, uintptr_t{100}));
    EXPECT_EQ(sink.messages[1], std::make_pair(UM_PROGRESS_FAIL, uintptr_t{2}));
    EXPECT_EQ(HistorySearchProc(nullptr), 0);
}

TEST(HistorySearch, ThresholdTexts)
{
    // The accelerations' hundredths up to 999, the speed's whole numbers up to 255 and the angular
    // rate's tenths up to 99999.
    struct Case {
        const char* text;
        int unitsPerOne, highest, position;
        bool tooLarge;
    } cases[] = {{"12.5", 100, 999, 999, true}, {"0.505", 100, 999, 50, false}, {"0.50", 100, 999, 50, false},
                 {"0.29", 100, 999, 29, false}, {"9.99", 100, 999, 999, false}, {"10", 100, 999, 999, true},
                 {"", 100, 999, 0, false}, {".5", 100, 999, 50, false}, {"1.2.3", 100, 999, 120, false},
                 {"abc", 100, 999, 0, false}, {"99999999999999999999999", 100, 999, 999, true},
                 {"1e5", 100, 999, 100, false}, {"36", 1, 255, 36, false}, {"255", 1, 255, 255, false},
                 {"300", 1, 255, 255, true}, {"36.0", 10, 99999, 360, false}, {"36", 10, 99999, 360, false},
                 {"0.29", 10, 99999, 2, false}, {"20000", 10, 99999, 99999, true}};
    for (const Case& c : cases) {
        bool tooLarge = !c.tooLarge;
        EXPECT_EQ(ThresholdPositionFromText(c.text, c.unitsPerOne, c.highest, &tooLarge), c.position) << c.text;
        EXPECT_EQ(tooLarge, c.tooLarge) << c.text;
    }
    EXPECT_EQ(FormatAccelPosition(50), "0.50");
    EXPECT_EQ(FormatAccelPosition(999), "9.99");
    EXPECT_EQ(FormatAccelPosition(5), "0.05");
    EXPECT_EQ(FormatAngularPosition(360), "36.0");
    EXPECT_EQ(FormatAngularPosition(7), "0.7");

    EXPECT_EQ(AngularThresholdFromPosition(360), 1000);
    EXPECT_EQ(AngularThresholdFromPosition(11796), 32766);
    // Beyond 11796 the threshold no longer fits 16 bits: it stays at the largest one.
    EXPECT_EQ(AngularThresholdFromPosition(11797), 32767);
    EXPECT_EQ(AngularThresholdFromPosition(99999), 32767);
    EXPECT_EQ(AngularThresholdFromPosition(-5), 0);

    TzScope tz("Asia/Tokyo");
    EXPECT_EQ(FormatSearchHitTime(1700000000), "2023/11/15 07:13:20");
}
