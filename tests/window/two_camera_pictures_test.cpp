// Two-camera recordings in the picture-in-picture layout, read back from grabs of the window: each
// camera is shown at the size the data set gives it in whichever place it has (the main camera
// over the whole 640 x 480 pane, the other one as the 320 x 240 inset), through every corner and
// exchange command of the camera buttons, and the writer's example card shows its pictures from
// the first frame on, after a step and while it plays. A one-camera recording loaded after an
// exchange fills the pane. The pictures are compared with the writer's own test pictures: their
// frame-number band names the frame, and the picture as a whole its scale and place.

#include "tests/window/loaded_recording.h"
#include "tests/window/recording_window_fixture.h"

#include "app/main_window.h"

#include <QElapsedTimer>
#include <QLabel>

#include <SDL.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

class TwoCameraPicturesTest : public RecordingWindowTest {
protected:
    // Expects the grab's pane to show frame k with camera `main` over the pane and the other camera
    // as the inset in `corner`.
    void ExpectPictures(uint32_t k, int main, uint8_t corner, const QSize& coded)
    {
        SCOPED_TRACE(testing::Message() << "frame " << k << ", camera " << main + 1 << " in the main pane, inset corner "
                                        << int(corner));
        const QImage grab = Grab();
        const QRect pane(m_window.Control(1010)->geometry().topLeft(), QSize(640, 480));
        const QRect inset(pane.topLeft() + QPoint(corner & 1 ? 320 : 0, corner & 2 ? 240 : 0), QSize(320, 240));
        const std::vector<const mw::CardFrame*> frames[2] = {FramesOf(m_manifest.normal, 0, 0),
                                                             FramesOf(m_manifest.normal, 0, 1)};
        ASSERT_LT(k, frames[0].size());
        ASSERT_LT(k, frames[1].size());
        const int ids[2] = {Id(frames[0][k]), Id(frames[1][k])};
        const int other = 1 - main;
        EXPECT_EQ(BandIn(grab, inset), ids[other]);
        const QImage small = TestPicture(ids[other], coded, QSize(320, 240));
        EXPECT_GT(Psnr(grab, inset, small, small.rect()), kSamePictureDb);
        // The main picture beside the inset: the pane's other half, short of the frame counter.
        const QImage large = TestPicture(ids[main], coded, QSize(640, 480));
        const QRect half(0, corner & 2 ? 0 : 240, 512, 240);
        EXPECT_GT(Psnr(grab, half.translated(pane.topLeft()), large, half), kSamePictureDb);
        if (corner & 2) {
            EXPECT_EQ(BandIn(grab, QRect(pane.topLeft(), QSize(640, 240))), ids[main]);
        }
    }

    // The frame's time and vehicle speed are shown, not the dashes of a frame without values.
    void ExpectTexts()
    {
        EXPECT_FALSE(m_window.ControlAs<QLabel>(1030)->text().startsWith(QLatin1Char('-')))
            << m_window.ControlAs<QLabel>(1030)->text().toStdString();
        EXPECT_NE(m_window.ControlAs<QLabel>(2010)->text(), QStringLiteral("--"));
    }
};

// Two cameras of one size, their pictures H.264 or stored JPEG.
struct Cameras {
    int width;
    bool h264;
};

// Their pictures are `height` high (0: width x 3 / 4) and named by the resolution code of their
// size unless `code` says otherwise.
mw::CardDescription TwoCameraCard(const Cameras& c, int height = 0, std::optional<uint8_t> code = std::nullopt)
{
    mw::CardDescription d = TestCard(c.h264);
    mw::EncodedPictureSource::Settings s;
    s.h264 = c.h264;
    s.width = c.width;
    s.height = height > 0 ? height : c.width * 3 / 4;
    s.fps = 15;
    s.gop = 10;
    s.distinctGops = 3;
    d.pictures = std::make_shared<mw::EncodedPictureSource>(s);
    d.cardBytes = 1ull << 30;
    mw::RecordingSpec r = TestRecording(2, 0);
    r.resolution = code; // unset: the code of the pictures' size
    d.normalRecordings = {r};
    return d;
}

class CornerCommandTest : public TwoCameraPicturesTest, public ::testing::WithParamInterface<Cameras> {};

// Each of the four buttons once moving the inset to its corner and once, pressed again, exchanging
// the cameras, each step shown as it is done and after one step forward.
TEST_P(CornerCommandTest, EachCameraKeepsItsPlaceAndSizeThroughCornersAndExchanges)
{
    const Cameras cameras = GetParam();
    const QSize coded(cameras.width, cameras.width * 3 / 4);
    Start();
    m_window.m_subCorner = 2;
    OpenCard(TwoCameraCard(cameras));
    ShowList(RF_BLOCK_NORMAL);
    Load({0});
    ASSERT_EQ(m_window.m_loaded, 1);
    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    ASSERT_EQ(m_window.m_subInMainPane, 0);
    ExpectPictures(0, 0, 2, coded);

    struct Step {
        int button;
        int main;       // the camera in the main pane after it
        uint8_t corner; // the inset's corner after it
        const char* name;
    };
    const Step steps[] = {
        {3012, 1, 2, "exchange_lower_left"}, {3013, 1, 3, "to_lower_right"}, {3013, 0, 3, "exchange_lower_right"},
        {3010, 0, 0, "to_upper_left"},       {3010, 1, 0, "exchange_upper_left"}, {3011, 1, 1, "to_upper_right"},
        {3011, 0, 1, "exchange_upper_right"}, {3012, 0, 2, "to_lower_left"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QTest::mouseClick(m_window.Control(step.button), Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_EQ(m_window.m_viewMode, VM_PIP);
        ASSERT_EQ(m_window.m_subInMainPane, step.main);
        ASSERT_EQ(m_window.m_subCorner, step.corner);
        const uint32_t k = m_window.m_frameIndex;
        ExpectPictures(k, step.main, step.corner, coded);
        SaveScreen(m_window, QStringLiteral("pip_%1_%2%3")
                                 .arg(cameras.width)
                                 .arg(QLatin1String(step.name), cameras.h264 ? QString() : QStringLiteral("_jpeg")));
        ASSERT_TRUE(PressKey(&m_window, Qt::Key_Right));
        ASSERT_EQ(m_window.m_frameIndex, k + 1);
        ExpectPictures(k + 1, step.main, step.corner, coded);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CornerCommandTest,
                         ::testing::Values(Cameras{320, true}, Cameras{320, false}, Cameras{640, true},
                                           Cameras{640, false}),
                         [](const ::testing::TestParamInfo<Cameras>& info) {
                             return std::to_string(info.param.width) + (info.param.h264 ? "H264" : "Jpeg");
                         });

// The writer's example card: two cameras of one size, H.264 or stored JPEG, with sound or without.
struct ExampleCard {
    int width;
    bool h264;
    bool sound;
};

class ExampleCardTest : public TwoCameraPicturesTest, public ::testing::WithParamInterface<ExampleCard> {
protected:
    void SetUp() override
    {
        TwoCameraPicturesTest::SetUp();
        av_log_set_level(AV_LOG_ERROR); // the encoders' statistics are of no interest here
        // The sound plays into a file, as on a machine with a sound card.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_media.Path("played.raw").c_str(), 1);
        SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
    }

    void TearDown() override
    {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        TwoCameraPicturesTest::TearDown();
    }
};

// Its first normal recording, loaded as the user loads it, shows both cameras from the first
// frame on, after a step and after it has played.
TEST_P(ExampleCardTest, FirstRecordingShowsBothCameras)
{
    const ExampleCard c = GetParam();
    mw::ExampleCardOptions options;
    options.width = c.width;
    options.height = c.width * 3 / 4;
    options.h264 = c.h264;
    mw::CardDescription d = mw::MakeExampleCardDescription(options);
    d.cardBytes = 1ull << 30;
    for (mw::RecordingSpec& r : d.normalRecordings)
        r.sound.enabled = c.sound;
    m_path = m_media.Path("card.img").string();
    std::string error;
    ASSERT_TRUE(mw::WriteCard(m_path, d, &m_manifest, &error)) << error;
    const QSize coded(options.width, options.height);
    Start();
    m_window.m_subCorner = 2;
    ASSERT_TRUE(windowtest::LoadIntoWindow(m_window, m_path, RF_BLOCK_NORMAL, &error)) << error;
    ASSERT_TRUE(Activate(m_window));
    ASSERT_EQ(m_window.m_dataSet.GetFrameCount(), FramesOf(m_manifest.normal, 0).size());
    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    const QString name = QStringLiteral("example_card_%1%2%3")
                             .arg(c.width)
                             .arg(c.h264 ? QString() : QStringLiteral("_jpeg"), c.sound ? QString() : QStringLiteral("_silent"));

    ExpectPictures(0, 0, 2, coded);
    ExpectTexts();
    SaveScreen(m_window, name);

    ASSERT_TRUE(PressKey(&m_window, Qt::Key_Right));
    ASSERT_EQ(m_window.m_frameIndex, 1u);
    ExpectPictures(1, 0, 2, coded);
    ExpectTexts();

    QTest::mouseClick(m_window.Control(4014), Qt::LeftButton);
    QElapsedTimer waited;
    waited.start();
    while (m_window.m_frameIndex < 6 && waited.elapsed() < kWindowWaitMs)
        QTest::qWait(5);
    ASSERT_GE(m_window.m_frameIndex, 6u);
    ExpectTexts();
    QTest::mouseClick(m_window.Control(4013), Qt::LeftButton);
    ASSERT_EQ(m_window.m_playState, PS_STOPPED);
    ExpectPictures(m_window.m_frameIndex, 0, 2, coded);
    SaveScreen(m_window, name + QStringLiteral("_played"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ExampleCardTest,
                         ::testing::Values(ExampleCard{320, true, true}, ExampleCard{320, true, false},
                                           ExampleCard{320, false, true}, ExampleCard{320, false, false},
                                           ExampleCard{640, true, true}, ExampleCard{640, true, false},
                                           ExampleCard{640, false, true}, ExampleCard{640, false, false}),
                         [](const ::testing::TestParamInfo<ExampleCard>& info) {
                             return std::to_string(info.param.width) + (info.param.h264 ? "H264" : "Jpeg") +
                                    (info.param.sound ? "Sound" : "Silent");
                         });

// Pictures of another size than their recording's resolution code names (a wrong code, or a
// missing one, which stands for 640 x 480): each camera shows its whole picture, scaled to the
// place the code's size gives it, from the first frame on and after a step, with the frame's texts.
struct CodedSize {
    const char* name;
    bool h264;
    int width, height; // the pictures'
    uint8_t code;
};

class CodedSizeTest : public TwoCameraPicturesTest, public ::testing::WithParamInterface<CodedSize> {};

TEST_P(CodedSizeTest, EachCameraShowsItsWholePictureScaled)
{
    const CodedSize c = GetParam();
    const QSize pictures(c.width, c.height);
    m_path = m_media.Path("card.img").string();
    std::string error;
    ASSERT_TRUE(mw::WriteCard(m_path, TwoCameraCard(Cameras{c.width, c.h264}, c.height, c.code), &m_manifest, &error))
        << error;
    Start();
    m_window.m_subCorner = 2;
    ASSERT_TRUE(windowtest::LoadIntoWindow(m_window, m_path, RF_BLOCK_NORMAL, &error)) << error;
    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    ExpectPictures(0, 0, 2, pictures);
    ExpectTexts();
    SaveScreen(m_window, QStringLiteral("coded_size_%1").arg(QLatin1String(c.name)));

    ASSERT_TRUE(PressKey(&m_window, Qt::Key_Right));
    ASSERT_EQ(m_window.m_frameIndex, 1u);
    ExpectPictures(1, 0, 2, pictures);
    ExpectTexts();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CodedSizeTest,
    ::testing::Values(CodedSize{"SmallerH264", true, 160, 120, 2}, CodedSize{"SmallerJpeg", false, 160, 120, 2},
                      CodedSize{"EqualH264", true, 320, 240, 2}, CodedSize{"EqualJpeg", false, 320, 240, 2},
                      CodedSize{"LargerH264", true, 640, 480, 2}, CodedSize{"LargerJpeg", false, 640, 480, 2},
                      CodedSize{"NoCodeWideH264", true, 1280, 720, 0}, CodedSize{"NoCodeWideJpeg", false, 1280, 720, 0},
                      CodedSize{"NoCodeSmallerH264", true, 320, 240, 0}),
    [](const ::testing::TestParamInfo<CodedSize>& info) { return std::string(info.param.name); });

// A one-camera recording clicked in the loaded list after the cameras of a two-camera recording
// were exchanged (camera 2 in the main pane, in the inset layout or alone): camera 1 fills the
// whole pane, as it does from any other layout, when loaded, after playing, after the single
// layout's button and after the 16-split and back.
struct AfterExchange {
    const char* name;
    Cameras cameras;
    std::vector<int> steps; // buttons clicked on the two-camera recording before the switch
};

void PrintTo(const AfterExchange& a, std::ostream* os) { *os << a.name; }

class OneCameraAfterExchangeTest : public TwoCameraPicturesTest, public ::testing::WithParamInterface<AfterExchange> {};

TEST_P(OneCameraAfterExchangeTest, TheOneCameraFillsThePane)
{
    const AfterExchange& a = GetParam();
    const QSize coded(a.cameras.width, a.cameras.width * 3 / 4);
    mw::CardDescription d = TwoCameraCard(a.cameras);
    mw::RecordingSpec one = d.normalRecordings[0];
    one.cameras = 1;
    one.start.minute = 5;
    d.normalRecordings.push_back(one);
    Start();
    m_window.m_subCorner = 2;
    OpenCard(d);
    ASSERT_NO_FATAL_FAILURE(LoadWithTwoCamerasShown());
    for (int id : a.steps)
        Click(id);

    ClickLine(1090, 1 - m_window.m_loadedSel);
    ASSERT_EQ(m_window.m_dataSet.GetSubCameraCount(), 0);
    const auto frames = FramesOf(m_manifest.normal, OneCameraRecording());
    const auto expectWholePane = [&](const char* when) {
        const uint32_t k = m_window.m_frameIndex;
        ASSERT_LT(k, frames.size());
        const QImage grab = Grab();
        const QRect pane(m_window.Control(1010)->geometry().topLeft(), QSize(640, 480));
        const QImage whole = TestPicture(Id(frames[k]), coded, QSize(640, 480));
        // The lower half, short of the frame counter: black when the picture takes a quarter.
        const QRect lower(0, 240, 512, 240);
        EXPECT_GT(Psnr(grab, lower.translated(pane.topLeft()), whole, lower), kSamePictureDb) << when;
        EXPECT_EQ(BandIn(grab, QRect(pane.topLeft(), QSize(640, 240))), Id(frames[k])) << when;
    };
    expectWholePane("loaded");
    SaveScreen(m_window, QStringLiteral("one_camera_after_%1").arg(QLatin1String(a.name)));

    Click(4014); // 再生
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.m_frameIndex.load() >= 5; }, kWindowWaitMs));
    Click(4013); // 停止
    ASSERT_EQ(m_window.m_playState, PS_STOPPED);
    expectWholePane("played");
    const uint8_t layout = m_window.m_viewMode;
    Click(3000); // 1画面表示
    ASSERT_EQ(m_window.m_viewMode, layout);
    expectWholePane("single");
    Click(3001); // 16分割
    ASSERT_TRUE(m_window.m_viewMode == VM_SPLIT16 || m_window.m_viewMode == VM_SPLIT16_MULTI);
    Click(3000);
    ASSERT_EQ(m_window.m_viewMode, layout);
    expectWholePane("single after the 16-split");
    SaveScreen(m_window, QStringLiteral("one_camera_after_%1_single").arg(QLatin1String(a.name)));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OneCameraAfterExchangeTest,
    ::testing::Values(AfterExchange{"exchanged_inset_320_jpeg", {320, false}, {3012}},
                      AfterExchange{"single_from_exchanged_inset_320_jpeg", {320, false}, {3012, 3000}},
                      AfterExchange{"exchanged_inset_640_jpeg", {640, false}, {3012}},
                      AfterExchange{"exchanged_inset_320_h264", {320, true}, {3012}}),
    [](const ::testing::TestParamInfo<AfterExchange>& info) { return std::string(info.param.name); });

// The writer's example card as its defaults describe it opens in the window the user's way (the
// card's password check included) and shows its first recording.
TEST_F(TwoCameraPicturesTest, ExampleCardOfTheDefaultsOpens)
{
    m_path = m_media.Path("example.img").string();
    std::string error;
    ASSERT_TRUE(mw::WriteExampleCard(m_path, mw::ExampleCardOptions{}, &m_manifest, &error)) << error;
    Start();
    m_window.m_subCorner = 2;
    ASSERT_TRUE(windowtest::LoadIntoWindow(m_window, m_path, RF_BLOCK_NORMAL, &error)) << error;
    EXPECT_TRUE(m_prompts.empty()) << m_prompts.front().m_text.toStdString();
    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    ExpectPictures(0, 0, 2, QSize(320, 240));
    SaveScreen(m_window, QStringLiteral("example_card_defaults"));
}

} // namespace
