// The window paints on under the progress dialog while a list or load job runs on its worker: what
// the paint reads of the data set (frame count and rate, time scale, sizes, sound, the extra
// cameras) must be safe to read while the worker writes it. (A stress test: it also runs alone
// under the thread sanitizer, which stops at the first race.)

#include "tests/window/loaded_recording.h"
#include "tests/window/recording_window_fixture.h"

#include "app/progress_dialog.h"
#include "tools/mediawriter/channel_writer.h"

#include <QTreeWidget>

namespace {

// Repaints the window whenever a running job tells its progress or its return, as an expose under
// the dialog would: the worker has started and is not joined yet, and what it wrote before the
// message is read by the paint with nothing in between that orders the two.
class PaintOnJobMessages : public QObject {
public:
    explicit PaintOnJobMessages(CTarnwick_MFCDlg& window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintOnJobMessages() override { qApp->removeEventFilter(this); }

    int m_paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent*) override
    {
        // Whatever reaches the job's worker object comes from the worker: its messages, which the
        // object hands to the dialog, and its return, on which the object joins it.
        if (dynamic_cast<CJobWorker*>(watched) != nullptr) {
            m_window.repaint();
            ++m_paints;
        }
        return false;
    }

private:
    CTarnwick_MFCDlg& m_window;
};

class JobPaintStress : public RecordingWindowTest {
protected:
    // Runs `job`, which runs one progress job, and expects the window to have painted during it.
    void PaintedDuring(PaintOnJobMessages& paints, const char* what, const std::function<void()>& job)
    {
        SCOPED_TRACE(what);
        const int before = paints.m_paints;
        job();
        EXPECT_GT(paints.m_paints, before) << "no paint while the job ran";
    }
};

TEST_F(JobPaintStress, ListAndLoadJobsOfTwoCameraMediaWhileTheWindowPaints)
{
    Start();
    std::string error;
    const std::string card = m_media.Path("card.img").string();
    windowtest::CardOptions options;
    options.cameras = 2;
    options.segments = 1;
    options.sound = false;
    mw::CardDescription d = windowtest::MakeCard(options);
    d.normalRecordings.push_back(d.normalRecordings.front());
    d.normalRecordings.back().start.minute = 5;
    ASSERT_TRUE(mw::WriteCard(card, d, &m_manifest, &error)) << error;

    const std::string folder = m_media.Path("channel").string();
    mw::ChannelCardSpec plan;
    plan.channels = 2;
    mw::ChannelRecordingSpec recording;
    recording.files = {mw::ChannelFileSpec{10, {}, true, true}};
    mw::ChannelRecordingSpec later = recording;
    later.hour = 11;
    plan.recordings = {recording, later};
    ASSERT_TRUE(mw::WriteChannelCard(folder, plan, nullptr, &error)) << error;

    struct Medium {
        const char* name;
        std::string path;
        uint8_t extraCameras; // as the data set counts them: a channel folder's second camera is not
    };
    const Medium media[] = {{"card", card, 1}, {"channel folder", folder, 0}};
    PaintOnJobMessages paints(m_window);
    for (const Medium& medium : media) {
        SCOPED_TRACE(medium.name);
        // The second round opens the medium again over the loaded recording.
        for (int round = 0; round < 2; ++round) {
            PaintedDuring(paints, "list", [&] { m_window.OpenMediumPath(QString::fromStdString(medium.path)); });
            ASSERT_EQ(m_window.m_sourceOpen, 1);
            auto* rows = m_window.ControlAs<QTreeWidget>(1080);
            ASSERT_EQ(rows->topLevelItemCount(), 2);
            for (int r = 0; r < 2; ++r)
                rows->topLevelItem(r)->setCheckState(0, Qt::Checked);
            PaintedDuring(paints, "load", [&] { m_window.OnCommand(1070); });
            ASSERT_EQ(m_window.m_loaded, 1);
            ASSERT_EQ(m_window.m_dataSet.GetSubCameraCount(), medium.extraCameras);
            // Switching to the other loaded recording loads it with the window in the view of the
            // first, which paints the frame counter and the cameras.
            PaintedDuring(paints, "switch", [&] { ClickLine(1090, 1); });
            ASSERT_EQ(m_window.m_loaded, 1);
            ASSERT_EQ(m_window.m_loadedSel, 1);
        }
        m_window.OnCommand(307); // the medium closed
    }
    EXPECT_TRUE(m_prompts.empty()) << m_prompts.front().m_text.toStdString();
}

} // namespace
