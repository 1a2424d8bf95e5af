// The panels around a loaded recording as a user works them: volume and mute, the graph scale
// buttons, the history search on a log with its result rows and the jump to a hit, a click on the
// history graph, the speed-source and unit commands, the lamps and the map command.

#include "tests/map_page.h"
#include "tests/window/loaded_recording.h"
#include "tests/window/window_fixture.h"

#include "app/skin_art.h"
#include "app/skin_controls.h"
#include "app/spin_button.h"
#include "tools/mediawriter/temp_dir.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

using windowtest::CardOptions;

class PlaybackPanelsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_media.IsValid());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_media.Path("played.raw").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        WindowTest::TearDown();
    }

    void Load(CTarnwick_MFCDlg& w, const CardOptions& options, uint8_t format)
    {
        Load(w, windowtest::MakeCard(options), format);
    }

    void Load(CTarnwick_MFCDlg& w, const mw::CardDescription& card, uint8_t format)
    {
        const std::string path = m_media.Path("card.img").string();
        std::string error;
        ASSERT_TRUE(mw::WriteCard(path, card, &m_manifest, &error)) << error;
        ASSERT_TRUE(w.OnInitDialog());
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, WindowTest::kWindowWaitMs));
        std::string loadError;
        ASSERT_TRUE(windowtest::LoadIntoWindow(w, path, format, &loadError)) << loadError;
    }

    static QString Text(const CTarnwick_MFCDlg& w, int id)
    {
        if (auto* label = w.ControlAs<QLabel>(id))
            return label->text();
        if (auto* edit = w.ControlAs<QLineEdit>(id))
            return edit->text();
        return QString();
    }

    mw::TempDir m_media{"panels"};
    mw::CardManifest m_manifest;
};

TEST_F(PlaybackPanelsTest, VolumeSliderMenusAndMuteSetTheSoundLevel)
{
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{1, 30}, RF_BLOCK_NORMAL);
    ASSERT_TRUE(w.m_audio.IsOpen());
    auto* slider = w.ControlAs<CVolumeSlider>(1050);
    ASSERT_TRUE(slider->isVisible());

    // A click on the slider sets the knob (8 to 58) and the level of 2 x knob - 16 per cent.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(40, 7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_volume == 40; }, WindowTest::kWindowWaitMs));
    EXPECT_EQ(w.m_audio.GetVolume(), CAudioPlayer::VolumeToLevel(64));
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(65, 7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_volume == 58; }, WindowTest::kWindowWaitMs));
    EXPECT_EQ(w.m_audio.GetVolume(), 0); // 100 %
    // The menu steps of ten, held to the range.
    w.OnCommand(361);
    EXPECT_EQ(w.m_volume, 58);
    w.OnCommand(360);
    w.OnCommand(360);
    EXPECT_EQ(w.m_volume, 38);
    EXPECT_EQ(w.m_audio.GetVolume(), CAudioPlayer::VolumeToLevel(60));
    for (int i = 0; i < 5; ++i)
        w.OnCommand(360);
    EXPECT_EQ(w.m_volume, 8);
    EXPECT_EQ(w.m_audio.GetVolume(), -10000);
    w.OnCommand(361);

    // Mute: silent whatever the knob does, and back to the knob's level.
    auto* mute = w.ControlAs<CImageCheckButton>(4000);
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(w.m_muted, 1);
    EXPECT_EQ(mute->Checked(), 1);
    EXPECT_EQ(w.m_audio.GetVolume(), -10000);
    w.OnCommand(361);
    EXPECT_EQ(w.m_volume, 28);
    EXPECT_EQ(w.m_audio.GetVolume(), -10000);
    w.OnCommand(362);
    EXPECT_EQ(w.m_muted, 0);
    EXPECT_EQ(mute->Checked(), 0);
    EXPECT_EQ(w.m_audio.GetVolume(), CAudioPlayer::VolumeToLevel(40));
}

TEST_F(PlaybackPanelsTest, GraphScaleButtonsChangeTheLevelAndTheAxisTexts)
{
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{1, 30}, RF_BLOCK_NORMAL);
    ASSERT_EQ(w.m_graph.m_scaleLevel, 2);
    QTest::mouseClick(w.Control(5020), Qt::LeftButton); // +
    EXPECT_EQ(w.m_graph.m_scaleLevel, 1);
    EXPECT_EQ(Text(w, 5012), QString::fromLatin1(CGraphSeries::AxisText(1, 5012)));
    QTest::mouseClick(w.Control(5020), Qt::LeftButton);
    EXPECT_EQ(w.m_graph.m_scaleLevel, 1); // not above the largest
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(w.Control(5022), Qt::LeftButton); // -
    EXPECT_EQ(w.m_graph.m_scaleLevel, 4);
    EXPECT_EQ(Text(w, 5011), QString::fromLatin1(CGraphSeries::AxisText(4, 5011)));
    QTest::mouseClick(w.Control(5021), Qt::LeftButton); // =
    EXPECT_EQ(w.m_graph.m_scaleLevel, 2);
    w.OnCommand(332);
    EXPECT_EQ(w.m_graph.m_scaleLevel, 3);
    // Without a loaded recording the level stays.
    w.m_loaded = 0;
    w.OnCommand(330);
    EXPECT_EQ(w.m_graph.m_scaleLevel, 3);
}

TEST_F(PlaybackPanelsTest, HistorySearchListsTheCrossingsAndARowJumpsToItsFrame)
{
    CTarnwick_MFCDlg w;
    CardOptions options;
    options.logRecords = 48;
    Load(w, options, RF_BLOCK_LOG);
    const uint32_t count = w.m_dataSet.GetFrameCount();
    ASSERT_GE(count, 40u);
    // The search panel as the history layout shows it.
    for (int id : {6010, 6020, 6300, 6500, 6400})
        w.Control(id)->show();

    // Speed 30 km/h: the saw of the log passes it upwards at records 3, 15, 27, 39.
    w.ControlAs<QCheckBox>(6300)->setChecked(true);
    auto* speed = w.ControlAs<CSpinButton>(6400);
    for (int i = 0; i < 30; ++i)
        speed->Step(1);
    EXPECT_EQ(Text(w, 6500), QStringLiteral("30"));
    // An acceleration text beyond the up-down's range is shown as the largest value.
    w.ControlAs<QLineEdit>(6510)->setText(QStringLiteral("12.5"));
    w.m_frameIndex = 7;
    QTest::mouseClick(w.Control(6020), Qt::LeftButton);
    EXPECT_EQ(Text(w, 6510), QStringLiteral("9.99"));
    EXPECT_EQ(w.ControlAs<CSpinButton>(6410)->GetPos(), 999);

    std::vector<uint32_t> expected;
    for (uint32_t i = 1; i < count; ++i)
        if (windowtest::LogSpeedKmh(i - 1) < 30 && windowtest::LogSpeedKmh(i) >= 30)
            expected.push_back(i);
    ASSERT_EQ(w.m_graph.m_searchHits, expected);
    auto* results = w.ControlAs<QTreeWidget>(6010);
    ASSERT_EQ(results->topLevelItemCount(), int(expected.size()));
    ASSERT_EQ(w.m_searchHitTimes.size(), expected.size());
    for (int k = 0; k < results->topLevelItemCount(); ++k) {
        EXPECT_EQ(results->topLevelItem(k)->text(0), QString::number(k + 1));
        EXPECT_TRUE(results->topLevelItem(k)->text(1).startsWith(QStringLiteral("2024/05/06 11:")))
            << results->topLevelItem(k)->text(1).toStdString();
    }
    // One second per record: the rows are a second apart per record between the hits.
    EXPECT_EQ(w.m_searchHitTimes[1] - w.m_searchHitTimes[0], int64_t(expected[1] - expected[0]));
    EXPECT_EQ(w.m_frameIndex, 7u);
    SaveScreen(w, QStringLiteral("history_search_results"));

    // Selecting the third row shows its frame.
    const QRect row = results->visualItemRect(results->topLevelItem(2));
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(w.m_frameIndex, expected[2]);
    EXPECT_EQ(w.m_playState, PS_STOPPED);

    // No criterion switched on: the rows go and nothing is searched.
    w.ControlAs<QCheckBox>(6300)->setChecked(false);
    QTest::mouseClick(w.Control(6020), Qt::LeftButton);
    EXPECT_EQ(results->topLevelItemCount(), 0);
}

// Each threshold of the history search typed into its field, as the user does, is the threshold
// searched, also after its up-down's arrows were used and when the typing went beyond the range
// (held to the range and shown so); the arrows go on from a typed value.
TEST_F(PlaybackPanelsTest, HistorySearchFindsTheTypedThresholds)
{
    CTarnwick_MFCDlg w;
    CardOptions options;
    options.logRecords = 48;
    mw::CardDescription card = windowtest::MakeCard(options);
    // The acceleration X and the angular rate run the saw of the speed: 0 to 600 milli-g and 0 to
    // 150 degrees a second (stored in tenths).
    const auto speed = card.logSessions[0].recordHook;
    card.logSessions[0].recordHook = [speed](uint32_t i, mw::LogRecord& r) {
        speed(i, r);
        r.accelX = static_cast<int16_t>(windowtest::LogSpeedKmh(i));
        r.angularRate = static_cast<int16_t>(windowtest::LogSpeedKmh(i) * 25);
    };
    Load(w, card, RF_BLOCK_LOG);
    ASSERT_EQ(w.m_viewMode, 3); // the history layout, with its search panel
    ASSERT_TRUE(Activate(w));
    const uint32_t count = w.m_dataSet.GetFrameCount();
    ASSERT_GE(count, 40u);
    auto* results = w.ControlAs<QTreeWidget>(6010);

    // Types `text` over the field's text and leaves the field with Tab.
    const auto type = [&](int id, const char* text) {
        auto* edit = w.ControlAs<QLineEdit>(id);
        ASSERT_TRUE(edit->isVisible()) << id;
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(PressKey(edit, Qt::Key_End));
        while (!edit->text().isEmpty())
            ASSERT_TRUE(PressKey(edit, Qt::Key_Backspace));
        QTest::keyClicks(edit, QString::fromLatin1(text));
        ASSERT_TRUE(PressKey(edit, Qt::Key_Tab));
    };
    const auto clickUpArrow = [&](int id) {
        const QList<QToolButton*> arrows = w.Control(id)->findChildren<QToolButton*>();
        ASSERT_EQ(arrows.size(), 2);
        QTest::mouseClick(arrows[0], Qt::LeftButton); // the up arrow
    };
    const auto tick = [&](std::initializer_list<int> on) {
        for (int id : {6300, 6310, 6311, 6312, 6313, 6320}) {
            auto* box = w.ControlAs<QCheckBox>(id);
            if (box->isChecked() != (std::find(on.begin(), on.end(), id) != on.end()))
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        }
    };
    // The samples at which a series (by sample) passes t upwards.
    const auto upwards = [&](const std::function<int(uint32_t)>& series, int t) {
        std::vector<uint32_t> hits;
        for (uint32_t i = 1; i < count; ++i)
            if (series(i - 1) < t && t <= series(i))
                hits.push_back(i);
        return hits;
    };
    const auto kmh = [](uint32_t i) { return int(windowtest::LogSpeedKmh(i)); };
    const auto search = [&](const char* when, const std::vector<uint32_t>& expected) {
        QTest::mouseClick(w.Control(6020), Qt::LeftButton); // 検索
        EXPECT_EQ(w.m_graph.m_searchHits, expected) << when;
        EXPECT_EQ(results->topLevelItemCount(), int(expected.size())) << when;
    };

    // Speed: typed, then one arrow up, then typed again after the arrow, then beyond 255.
    tick({6300});
    type(6500, "36");
    EXPECT_EQ(w.ControlAs<CSpinButton>(6400)->GetPos(), 36);
    search("36 km/h typed", upwards(kmh, 36));
    EXPECT_EQ(w.m_graph.m_speedThreshold, 36);
    ASSERT_FALSE(upwards(kmh, 36).empty());
    SaveScreen(w, QStringLiteral("history_search_typed_speed"));
    clickUpArrow(6400);
    EXPECT_EQ(Text(w, 6500), QStringLiteral("37"));
    type(6500, "25");
    search("25 km/h typed after the arrow", upwards(kmh, 25));
    EXPECT_EQ(w.m_graph.m_speedThreshold, 25);
    type(6500, "300");
    EXPECT_EQ(Text(w, 6500), QStringLiteral("255"));
    search("300 km/h typed", {});
    EXPECT_EQ(w.m_graph.m_speedThreshold, 255);

    // Acceleration X: typed, one arrow up from it, searched as shown.
    tick({6310, 6311});
    type(6510, "0.35");
    clickUpArrow(6410);
    EXPECT_EQ(Text(w, 6510), QStringLiteral("0.36"));
    search("0.36 g", upwards([&](uint32_t i) { return kmh(i) * 10; }, 360));
    EXPECT_EQ(w.m_graph.m_accelThresholdX, 360);

    // Angular rate: typed in degrees a second, and beyond its range.
    ASSERT_TRUE(w.Control(6320)->isVisible()) << "the card's model has the angular-rate sensor";
    tick({6320});
    type(6501, "36.0");
    EXPECT_EQ(w.ControlAs<CSpinButton>(6420)->GetPos(), 360);
    search("36.0 degrees a second", upwards([&](uint32_t i) { return kmh(i) * 25; }, 360));
    EXPECT_EQ(w.m_graph.m_angularThreshold, 1000);
    type(6501, "20000");
    EXPECT_EQ(Text(w, 6501), QStringLiteral("9999.9"));
    EXPECT_EQ(w.ControlAs<CSpinButton>(6420)->GetPos(), 99999);
}

// The captions of the history search keep their colours (the thresholds' pure red, green and blue
// among them) and read at 4.5:1 or more against what is drawn under them, measured on the window.
TEST_F(PlaybackPanelsTest, HistorySearchCaptionsReadAgainstWhatIsUnderThem)
{
    CTarnwick_MFCDlg w;
    CardOptions options;
    options.logRecords = 48;
    Load(w, options, RF_BLOCK_LOG);
    const QImage screen = SaveScreen(w, QStringLiteral("history_search_captions"));
    const std::pair<int, QColor> captions[] = {{6200, QColor(200, 200, 200)}, {6201, QColor(255, 0, 0)},
                                               {6202, QColor(0, 170, 0)},     {6203, QColor(0, 0, 255)},
                                               {6204, QColor(215, 215, 0)}};
    for (const auto& [id, colour] : captions) {
        SCOPED_TRACE(id);
        QWidget* label = w.Control(id);
        ASSERT_TRUE(label->isVisible());
        const QImage part = screen.copy(label->geometry());
        // The glyphs: pixels of the caption's own colour, and the box around them.
        QRect glyphs;
        int ink = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                if (part.pixelColor(x, y) == colour) {
                    glyphs |= QRect(x, y, 1, 1);
                    ++ink;
                }
        ASSERT_GE(ink, 20);
        // Under them: the commonest other colour in that box.
        std::map<QRgb, int> seen;
        for (int y = glyphs.top(); y <= glyphs.bottom(); ++y)
            for (int x = glyphs.left(); x <= glyphs.right(); ++x)
                if (part.pixelColor(x, y) != colour)
                    ++seen[part.pixel(x, y)];
        const auto under = std::max_element(seen.begin(), seen.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; });
        ASSERT_NE(under, seen.end());
        EXPECT_GE(Contrast(colour, QColor(under->first)), 4.5) << QColor(under->first).name().toStdString();
    }
}

TEST_F(PlaybackPanelsTest, ClickOnTheHistoryGraphMovesToThatPlaceOfTheLog)
{
    CTarnwick_MFCDlg w;
    CardOptions options;
    options.logRecords = 40;
    Load(w, options, RF_BLOCK_LOG);
    QWidget* graph = w.Control(6100);
    graph->setGeometry(static_cast<int>(w.m_graph.m_historyGraphLeft), static_cast<int>(w.m_graph.m_historyGraphTop),
                       static_cast<int>(w.m_graph.m_historyGraphWidth), kHistoryGraphHeight);
    graph->show();
    uint32_t expected = 0;
    const int x = static_cast<int>(w.m_graph.m_historyGraphWidth / 2);
    ASSERT_TRUE(w.m_graph.HistoryGraphClickFrame(x, &expected)) << "the log's middle has a frame to go to";
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(x, 50));
    EXPECT_EQ(w.m_frameIndex, expected);
    EXPECT_GT(expected, 0u);
}

TEST_F(PlaybackPanelsTest, SpeedSourceUnitAndMapCommands)
{
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{1, 30}, RF_BLOCK_NORMAL);

    // Vehicle pulses: the badge and the speed text show; the same choice again changes nothing.
    w.OnCommand(381);
    EXPECT_EQ(w.m_speedFromPulse, 1);
    EXPECT_EQ(w.m_speedPulsePref, 1);
    EXPECT_TRUE(w.Control(2050)->isVisible());
    EXPECT_TRUE(w.Control(2010)->isVisible());
    w.OnCommand(381);
    EXPECT_EQ(w.m_speedFromPulse, 1);
    // GPS: the badge goes; the GPS texts follow device flag 0x4.
    w.m_deviceFlags &= ~0x4u;
    w.OnCommand(380);
    EXPECT_EQ(w.m_speedFromPulse, 0);
    EXPECT_EQ(w.m_speedPulsePref, 0);
    EXPECT_FALSE(w.Control(2050)->isVisible());
    for (int id : {2010, 2040, 2041})
        EXPECT_FALSE(w.Control(id)->isVisible()) << id;
    w.OnCommand(381);
    w.m_deviceFlags |= 0x4u;
    w.OnCommand(380);
    for (int id : {2010, 2040, 2041})
        EXPECT_TRUE(w.Control(id)->isVisible()) << id;

    // Knots: only with a medium open; the data set follows.
    w.m_sourceOpen = 0;
    w.OnCommand(384);
    EXPECT_EQ(w.m_knots, 0);
    w.m_sourceOpen = 1;
    w.OnCommand(384);
    EXPECT_EQ(w.m_knots, 1);
    EXPECT_EQ(w.m_dataSet.m_knots, 1);
    w.OnCommand(384);
    EXPECT_EQ(w.m_knots, 0);
    EXPECT_EQ(w.m_dataSet.m_knots, 0);

    // The map without a reachable network: the wish is kept, and the question asked; No ends it.
    ASSERT_EQ(w.m_internetReachable, 0);
    w.m_mapFlags = 0;
    m_answer = QMessageBox::No;
    w.OnCommand(382);
    EXPECT_EQ(w.m_mapFlags & 1, 1);
    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(m_prompts[0].m_caption, QStringLiteral("Lumetra Dido"));
    EXPECT_TRUE(m_prompts[0].m_text.startsWith(QString::fromUtf8("地図表示にはインターネット接続が必要です。")));
    EXPECT_EQ(w.m_internetReachable, 0);
    EXPECT_EQ(w.m_map.View(), nullptr);
    w.OnCommand(383);
    EXPECT_EQ(w.m_mapFlags & 1, 0);

    // Yes: the map is made in the right-hand panel (hidden until a position comes), and a
    // position given before its page is ready is kept for it. Its tiles are asked from this
    // machine only (the fixture's configuration).
    m_answer = QMessageBox::Yes;
    w.OnCommand(382);
    EXPECT_EQ(w.m_internetReachable, 1);
    if (w.m_webView2Present == 1) {
        EXPECT_TRUE(w.Control(1061)->isVisible());
        EXPECT_FALSE(w.Control(1062)->isVisible());
        EXPECT_EQ(w.m_sidePaneState & 3, 1);
        EXPECT_TRUE(w.m_map.SetCenter(34.75, 135.5));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_map.IsScriptReady(); }, WindowTest::kWindowWaitMs));
        EXPECT_FALSE(w.m_map.PendingCenter().has_value());
        EXPECT_EQ(w.m_map.m_tileSource.url.rfind("http://127.0.0.1:", 0), 0u);
    }
    // Reachable now: the command asks nothing more.
    w.OnCommand(382);
    EXPECT_EQ(m_prompts.size(), 2u);
}

// The map the user dragged off the vehicle comes back with the next centring at the same place:
// here the load of the same recording again (its line of the loaded list clicked), which starts
// where the map was centred last.
TEST_F(PlaybackPanelsTest, ALoadAtTheSamePlaceBringsTheDraggedMapBack)
{
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{1, 30}, RF_BLOCK_NORMAL);
    m_answer = QMessageBox::Yes;
    w.OnCommand(382); // made without a network once the user says so
    ASSERT_EQ(w.m_webView2Present, 1); // the web engine's module is built beside the tests
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_map.IsScriptReady(); }, kWindowWaitMs));
    auto reload = [&] { ClickListLine(w.ControlAs<CDSListCtrl>(1090), 0); };
    reload();
    QWidget* view = w.m_map.View();
    ASSERT_TRUE(view->isVisible());
    // The map pans itself when its size changes: the checks start once it has the view's size.
    ASSERT_TRUE(maptest::WaitFor([&] {
        return maptest::RunScript(w.m_map, QStringLiteral("[map.getSize().x, map.getSize().y]")) ==
               QVariant(QVariantList{view->width(), view->height()});
    }));
    const QVariantList vehicle = maptest::RunScript(w.m_map, QStringLiteral("CurrentCenter()")).toList();
    ASSERT_EQ(vehicle.size(), 2);
    // How far the map's centre lies from the vehicle, in degrees (a pixel is about 1e-4 here).
    auto offVehicle = [&] {
        const QVariantList c = maptest::RunScript(w.m_map, QStringLiteral("MapCenter()")).toList();
        if (c.size() != 2)
            return 1.0;
        return std::hypot(c[0].toDouble() - vehicle[0].toDouble(), c[1].toDouble() - vehicle[1].toDouble());
    };
    ASSERT_LT(offVehicle(), 1e-4);

    ASSERT_NO_FATAL_FAILURE(maptest::DragMap(w.m_map));
    ASSERT_GT(offVehicle(), 1e-3);
    SaveScreen(w, QStringLiteral("map_dragged"));
    reload();
    EXPECT_LT(offVehicle(), 1e-4);
    EXPECT_TRUE(maptest::IsAt(maptest::RunScript(w.m_map, QStringLiteral("CurrentCenter()")), vehicle[0].toDouble(),
                              vehicle[1].toDouble()));
    SaveScreen(w, QStringLiteral("map_back_after_load"));
}

TEST_F(PlaybackPanelsTest, LampPanelOfTheDeviceShowsTheFrameInputs)
{
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{1, 30}, RF_BLOCK_NORMAL);
    // A device with brake and turn lamps (the panel the set-up after opening shows for it).
    w.m_deviceFlags = (w.m_deviceFlags & ~0x38u) | 0x08u;
    w.Control(2002)->show();
    const QImage off = w.Control(2002)->grab().toImage();
    // A frame with the brake and both turn lamps on paints a different panel.
    w.m_dataSet.m_inputStatus = 0x0E;
    w.Control(2002)->repaint();
    const QImage on = w.Control(2002)->grab().toImage();
    EXPECT_NE(on, off);
    EXPECT_GE(ColourCount(on), 3);
}

// Paused on a frame, the speed shown follows a change of unit or of source at once: the number is
// the frame's speed in the unit the panel now names, never the old number under the new unit.
TEST_F(PlaybackPanelsTest, TheShownSpeedFollowsUnitAndSourceAtOnce)
{
    CTarnwick_MFCDlg w;
    CardOptions options{1, 30};
    options.speedPulses = 100; // every frame: GPS 10 m/s, 100 pulses with the card's divisor 4
    Load(w, options, RF_BLOCK_NORMAL);
    w.OnCommand(352); // 次コマ
    ASSERT_EQ(w.m_frameIndex, 1u);
    auto shown = [&] {
        w.repaint();
        return Text(w, 2010).toStdString();
    };
    ASSERT_EQ(shown(), "36");
    struct Step {
        int command;
        const char* speed;
    };
    const Step steps[] = {
        {384, "19"},  // knot表示: 36 km/h are 19 knots
        {381, "76"},  // 車速パルス: 141 km/h are 76 knots
        {384, "141"}, // back to km/h
        {380, "36"},  // GPS速度
    };
    for (const Step& s : steps) {
        w.OnCommand(s.command);
        EXPECT_EQ(shown(), s.speed) << s.command;
        if (s.command == 381)
            SaveScreen(w, QStringLiteral("speed_pulse_knots"));
    }
}

// Left on the first frame after a load, the sensor graph and its three times show what they show
// on every other frame of the first window: once the loader has handed the series over, nothing
// waits for a step.
TEST_F(PlaybackPanelsTest, TheSensorGraphAndItsTimesShowOnTheFirstFrame)
{
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{8, 30}, RF_BLOCK_NORMAL); // long enough to be indexed after the load
    ASSERT_EQ(w.m_graph.m_complete, 0);
    w.repaint(); // on screen before the series come
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.m_dataSet.m_player.IsLoaderRunning() && w.m_graph.m_complete == 1; },
                                WindowTest::kWindowWaitMs));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(w.m_frameIndex, 0u);
    auto times = [&] { return QStringList{Text(w, 5030), Text(w, 5031), Text(w, 5032)}; };
    const QStringList first = times();
    const QImage graph = w.Control(5000)->grab().toImage();
    SaveScreen(w, QStringLiteral("graph_first_frame"));
    // The graph's picture covers the whole control: the column and the row past the graph's
    // 384 x 89 (its grid's last row included) are black, not what an earlier paint left there.
    ASSERT_EQ(graph.size(), QSize(385, 90));
    for (const QRect& outside : {QRect(384, 0, 1, 90), QRect(0, 89, 385, 1)})
        for (int y = outside.top(); y <= outside.bottom(); ++y)
            for (int x = outside.left(); x <= outside.right(); ++x)
                ASSERT_EQ(graph.pixel(x, y) & 0xFFFFFFu, 0u) << x << "," << y;

    // A step on and back paints the first window again from scratch.
    w.OnCommand(352); // 次コマ
    w.OnCommand(354); // 前コマ
    ASSERT_EQ(w.m_frameIndex, 0u);
    w.repaint();
    EXPECT_FALSE(first.contains(QString())) << first.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(first, times());
    EXPECT_EQ(graph, w.Control(5000)->grab().toImage());
}

// The row of the graph's 1.00 G curve (the card's constant Z acceleration, blue): the row with
// the most pixels of its colour.
int OneGRow(const QImage& graph)
{
    const QImage g = graph.convertToFormat(QImage::Format_RGB32);
    int best = -1, bestCount = 0;
    for (int y = 0; y < g.height(); ++y) {
        int count = 0;
        for (int x = 0; x < g.width(); ++x)
            count += g.pixel(x, y) == qRgb(0, 0, 255);
        if (count > bestCount) {
            best = y;
            bestCount = count;
        }
    }
    return best;
}

// Paused, every scale command draws the curves again at once at the scale its labels give: the
// top label (5012) names the value of the graph's top edge, 44 pixels above the zero line.
TEST_F(PlaybackPanelsTest, EachScaleCommandRedrawsThePausedGraphAtItsLabelsScale)
{
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{1, 30}, RF_BLOCK_NORMAL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.m_dataSet.m_player.IsLoaderRunning() && w.m_graph.m_complete == 1; },
                                WindowTest::kWindowWaitMs));
    QTest::mouseClick(w.Control(4013), Qt::LeftButton); // ||
    ASSERT_EQ(w.m_playState, PS_STOPPED);
    w.repaint();
    QWidget* graph = w.Control(5000);
    auto expectCurveAtLabelsScale = [&](const char* step) {
        SCOPED_TRACE(step);
        bool ok = false;
        const double top = Text(w, 5012).toDouble(&ok);
        ASSERT_TRUE(ok) << Text(w, 5012).toStdString();
        const QImage shown = graph->grab().toImage();
        EXPECT_NEAR(OneGRow(shown), 44.0 - 44.0 / top, 1.0) << "top label " << top;
    };
    expectCurveAtLabelsScale("loaded");

    struct Step {
        int command; // a button's id is clicked, a menu command's sent
        int level;
        const char* name;
    };
    const Step steps[] = {
        {5020, 1, "+"},           {5021, 2, "="},           {5022, 3, "-"},           {5022, 4, "- again"},
        {330, 1, "menu large"},   {333, 4, "menu small 2"}, {331, 2, "menu standard"}, {332, 3, "menu small 1"},
        {5020, 2, "+ from 3"},
    };
    for (const Step& s : steps) {
        if (s.command >= 5000)
            QTest::mouseClick(w.Control(s.command), Qt::LeftButton);
        else
            w.OnCommand(s.command);
        ASSERT_EQ(w.m_graph.m_scaleLevel, s.level) << s.name;
        ASSERT_EQ(w.m_playState, PS_STOPPED);
        expectCurveAtLabelsScale(s.name);
        if (s.level == 1)
            SaveScreen(*graph, QStringLiteral("graph_scale_paused_large"));
    }
}

// A device that can take its speed from GPS or from the vehicle's pulses has one speed panel for
// both: its source tag names the source in use, as the panel of a GPS-only device does for GPS.
TEST_F(PlaybackPanelsTest, TheSpeedPanelNamesTheSourceInUse)
{
    CTarnwick_MFCDlg w;
    Load(w, CardOptions{1, 30}, RF_BLOCK_NORMAL);
    ASSERT_NE(w.m_deviceFlags & 0x38u, 0u); // a device with external inputs: pulses to choose
    const QRect tag(4, 18, 33, 13);
    const QImage gpsTag = SkinArtImage(40021).copy(tag).convertToFormat(QImage::Format_RGB32);
    auto shownTag = [&] {
        w.repaint();
        return w.Control(2000)->grab().toImage().copy(tag).convertToFormat(QImage::Format_RGB32);
    };
    ASSERT_EQ(w.m_speedFromPulse, 0);
    EXPECT_EQ(shownTag(), gpsTag);
    SaveScreen(w, QStringLiteral("speed_source_gps"));

    w.OnCommand(381); // 車速パルス
    EXPECT_NE(shownTag(), gpsTag);
    EXPECT_TRUE(w.Control(2050)->isVisible());
    SaveScreen(w, QStringLiteral("speed_source_pulse"));
    w.OnCommand(380); // GPS速度
    EXPECT_EQ(shownTag(), gpsTag);
}

} // namespace
