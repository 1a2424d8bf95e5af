// The main window's views of stored JPEG pictures decode each frame once: the repaints of a frame
// shown in the single picture, the 16-split or the history view decode nothing again, a step
// decodes only the picture it brings, and every paint shows the frame it is of.

#include "tests/window/recording_window_fixture.h"

#include "render/stored_picture.h"
#include "tools/mediawriter/channel_writer.h"

#include <functional>

namespace {

class RepaintDecodesTest : public RecordingWindowTest {
protected:
    // A paint of the whole window as on an expose, then a grab of it (one more paint).
    QImage Repaint()
    {
        m_window.repaint();
        return Grab();
    }

    // From the frame shown: a first paint, repaints, a step forward and a step back, each
    // followed by repaints. The repaints decode nothing; a step and the paint after it decode
    // `stepDecodes` pictures; `expectShown` checks each paint's grab against its frame.
    void ExpectDecodesOnlyForNewFrames(uint64_t stepDecodes,
                                       const std::function<void(const QImage&, uint32_t)>& expectShown)
    {
        const uint32_t first = m_window.m_frameIndex;
        expectShown(Repaint(), first);
        const struct {
            int command; // 0: none
            uint32_t frame;
        } steps[] = {{0, first}, {352, first + 1}, {354, first}};
        for (const auto& step : steps) {
            SCOPED_TRACE(testing::Message() << "frame " << step.frame);
            if (step.command != 0) {
                const uint64_t before = StoredPictureDecodeCount();
                ASSERT_TRUE(m_window.OnCommand(step.command));
                ASSERT_EQ(m_window.m_frameIndex, step.frame);
                const QImage grab = Repaint();
                EXPECT_EQ(StoredPictureDecodeCount() - before, stepDecodes) << "the step and its paint";
                expectShown(grab, step.frame);
            }
            for (int n = 0; n < 3; ++n) {
                const uint64_t before = StoredPictureDecodeCount();
                const QImage grab = Repaint();
                EXPECT_EQ(StoredPictureDecodeCount() - before, 0u) << "repaint " << n;
                expectShown(grab, step.frame);
            }
        }
    }

    // Shows frame k of the loaded recording as the transport leaves it when stopped there.
    void StopAt(uint32_t k)
    {
        m_window.m_frameIndex = k;
        m_window.m_dataSet.ShowAllCameras(k, m_window.m_recordingFormat, m_window.m_subInMainPane);
        m_window.update();
    }
};

// The single picture of a one-camera recording; after it, another recording at the same frame
// shows its own picture, not the one held for the last.
TEST_F(RepaintDecodesTest, TheSinglePictureDecodesEachFrameOnce)
{
    Start();
    mw::CardDescription d = TestCard(false);
    mw::RecordingSpec shorter = TestRecording(1, 0);
    shorter.framesPerSegment = 20; // the next recording's frames then code other pictures
    d.normalRecordings = {shorter, TestRecording(1, 5)};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load({0, 1});
    ASSERT_EQ(m_window.m_loaded, 1);
    ASSERT_EQ(m_window.m_viewMode, VM_SINGLE);
    ASSERT_TRUE(m_window.m_dataSet.IsJpegPicture());
    auto written = [this] {
        return FramesOf(m_manifest.normal, m_window.m_loadedEntries[size_t(m_window.m_loadedSel)]);
    };
    const QRect pane = m_window.Control(1010)->geometry();
    StopAt(5);
    ExpectDecodesOnlyForNewFrames(1, [&](const QImage& grab, uint32_t frame) {
        EXPECT_EQ(BandIn(grab, pane), Id(written()[frame]));
    });

    const int before = Id(written()[5]);
    ClickLine(1090, 1 - m_window.m_loadedSel);
    StopAt(5);
    ASSERT_NE(Id(written()[5]), before);
    EXPECT_EQ(BandIn(Repaint(), pane), Id(written()[5]));
}

// A step brings one new tile into a picture slot of its own and moves the others along: it
// decodes that tile's picture alone, and every tile shows its frame.
TEST_F(RepaintDecodesTest, TheSixteenSplitDecodesOnlyTheTileAStepBrings)
{
    Start();
    LoadOneCameraRecording();
    ASSERT_EQ(m_window.m_loaded, 1);
    const std::vector<const mw::CardFrame*> written = FramesOf(m_manifest.normal, 0);
    const QRect pane = m_window.Control(1010)->geometry();
    StopAt(12);
    ASSERT_TRUE(m_window.OnCommand(311));
    ASSERT_EQ(m_window.m_viewMode, VM_SPLIT16);
    ExpectDecodesOnlyForNewFrames(1, [&](const QImage& grab, uint32_t frame) {
        for (int i = 0; i < 16; ++i) {
            const int64_t shown = int64_t(frame) - m_window.m_tileOffset + i;
            const QRect tile(pane.x() + (i % 4) * 160, pane.y() + (i / 4) * 120, 160, 120);
            EXPECT_EQ(BandIn(grab, tile), shown >= 0 && shown < int64_t(written.size()) ? Id(written[shown]) : -1)
                << "tile " << i;
        }
    });

    // Another view lets the tiles' pictures go: back in the split, each tile is decoded anew.
    ASSERT_TRUE(m_window.OnCommand(310));
    ASSERT_EQ(m_window.m_viewMode, VM_SINGLE);
    Repaint();
    const uint64_t before = StoredPictureDecodeCount();
    ASSERT_TRUE(m_window.OnCommand(311));
    Repaint();
    EXPECT_EQ(StoredPictureDecodeCount() - before, 16u);
}

// The history of a channel card, whose samples show the pictures of the recording they lie in.
TEST_F(RepaintDecodesTest, TheHistoryPictureDecodesEachFrameOnce)
{
    Start();
    mw::ChannelRecordingSpec recording;
    recording.fps = 1; // one picture a second, as the history's samples
    mw::ChannelLogSpec log;
    log.samples = 10;
    mw::ChannelCardSpec plan;
    plan.recordings = {recording};
    plan.logs = {log};
    const std::filesystem::path folder = m_media.Path("channel");
    mw::ChannelCardRecord written;
    std::string error;
    ASSERT_TRUE(mw::WriteChannelCard(folder, plan, &written, &error)) << error;
    m_window.OpenMediumPath(QString::fromStdString(folder.string()));
    ASSERT_EQ(m_window.m_sourceOpen, 1);
    ASSERT_TRUE(m_window.OnCommand(1022));
    auto* list = m_window.ControlAs<QTreeWidget>(1080);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(m_window.OnCommand(1070));
    ASSERT_EQ(m_window.m_loaded, 1);
    ASSERT_EQ(m_window.m_viewMode, VM_HISTORY);
    ASSERT_TRUE(m_window.m_dataSet.IsJpegPicture());
    ASSERT_TRUE(m_window.Control(6000)->isVisible());

    // Sample k of the history is the picture of the second k seconds after its first.
    auto pictureAt = [&](uint32_t k) {
        for (const mw::ChannelFrameRecord& f : written.normal[0].frames)
            if (f.time == written.logs[0].firstTime + int64_t(k))
                return f.pictureIndex % 65536;
        return -2;
    };
    const QRect history = m_window.Control(6000)->geometry();
    StopAt(3);
    ExpectDecodesOnlyForNewFrames(1, [&](const QImage& grab, uint32_t frame) {
        EXPECT_EQ(BandIn(grab, history), pictureAt(frame));
    });
}

} // namespace
