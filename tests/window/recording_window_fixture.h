#pragma once
// A window with a card of our writer opened in it, for the tests that load recordings and then
// work with them: the card (model 36, 320 x 240 test pictures with a frame-number band), the list
// shown as the recordings browser leaves it, the load command, and the band read from a grab.

#include "tests/window/window_fixture.h"

#include "app/main_window.h"
#include "app/skin_controls.h"
#include "sources/source_types.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/picture.h"
#include "tools/mediawriter/temp_dir.h"

#include <QTest>
#include <QTreeWidget>

extern "C" {
#include <libavutil/log.h>
}

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// A card with FFmpeg-coded test pictures (H.264 or JPEG) of 320 x 240 whose picture numbers do
// not repeat within a recording; the second camera's are secondWidth x secondHeight when given.
inline mw::CardDescription TestCard(bool h264, int secondWidth = 0, int secondHeight = 0)
{
    av_log_set_level(AV_LOG_ERROR);
    mw::CardDescription d;
    d.cardBytes = 48ull << 20;
    d.header.channel = 1;
    d.header.areaTableCount = 1;
    d.header.modelIndex = 36;
    d.streamModelIndex = 36;
    d.header.settings.storageMode = h264 ? 2 : 1;
    d.header.settings.sdCardId = "SD0123456789ABCDEF";
    d.header.settings.deviceId = "QV00000001";
    mw::EncodedPictureSource::Settings s;
    s.h264 = h264;
    s.width = 320;
    s.height = 240;
    s.secondWidth = secondWidth;
    s.secondHeight = secondHeight;
    s.fps = 15;
    s.gop = 10;
    s.distinctGops = 3;
    d.pictures = std::make_shared<mw::EncodedPictureSource>(s);
    return d;
}

inline mw::RecordingSpec TestRecording(uint8_t cameras, int minute, bool fisheye = false)
{
    mw::RecordingSpec r;
    r.start = mw::DateTime{2024, 5, 6, 9, minute, 0, 0};
    r.cameras = cameras;
    r.segments = 1;
    r.framesPerSegment = 30;
    r.frameRate = 15;
    r.resolution = 2; // 320 x 240
    r.sound.enabled = false;
    if (fisheye) {
        r.cameraKind[0] = 3;
        r.cameraKind[1] = 3;
    }
    return r;
}

// A shown picture differs from the writer's test picture scaled to its place by coding and scaling
// only (above 30 dB); one of another scale, cut or missing by far more (below 10 dB).
constexpr double kSamePictureDb = 22.0;

// The writer's test picture `id` of a camera recorded at `coded`, as it is shown at `shown`.
inline QImage TestPicture(int id, const QSize& coded, const QSize& shown)
{
    std::vector<uint8_t> bgr;
    if (!mw::PictureToBgr24(mw::MakeTestPicture(id, coded.width(), coded.height()), shown.width(), shown.height(),
                            true, &bgr))
        return QImage();
    QImage image(shown, QImage::Format_BGR888);
    for (int y = 0; y < shown.height(); ++y)
        std::memcpy(image.scanLine(y), bgr.data() + size_t(y) * shown.width() * 3, size_t(shown.width()) * 3);
    return image;
}

// PSNR of two pictures' parts of the same size.
inline double Psnr(const QImage& a, const QRect& inA, const QImage& b, const QRect& inB)
{
    const QImage x = a.copy(inA).convertToFormat(QImage::Format_BGR888);
    const QImage y = b.copy(inB).convertToFormat(QImage::Format_BGR888);
    return mw::Psnr(x.constBits(), static_cast<int>(x.bytesPerLine()), y.constBits(), static_cast<int>(y.bytesPerLine()),
                    x.width() * 3, x.height());
}

class RecordingWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
    }

    void Start()
    {
        ASSERT_TRUE(m_window.OnInitDialog());
        ASSERT_TRUE(ShowAndActivate(m_window));
    }

    // Writes the card and opens it as the open command leaves it: lists read, nothing loaded.
    void OpenCard(const mw::CardDescription& d)
    {
        m_path = m_media.Path("card.img").string();
        std::string error;
        ASSERT_TRUE(mw::WriteCard(m_path, d, &m_manifest, &error)) << error;
        m_window.m_dataSet.SetBlockScanSource(m_path, 0, SOURCE_RAW_CARD, &m_window.m_driveReader);
        ASSERT_EQ(m_window.m_dataSet.LoadBlockSourceLists(), 1);
        m_window.m_dataSet.ApplyEventFilter(SF_BLOCK_STREAM, 0xFFFFFFFFu);
        m_window.m_sourceOpen = 1;
        m_window.m_deviceCode = m_window.m_dataSet.GetDeviceCode();
    }

    // Shows the list of `format` with its rows unticked.
    void ShowList(uint8_t format)
    {
        m_window.m_recordingFormat = format;
        CPlaybackDataSet& data = m_window.m_dataSet;
        const uint16_t count = (format & 15) == 2   ? data.GetEventListCount()
                               : (format & 15) == 4 ? data.GetLogListCount()
                                                    : data.GetNormalListCount();
        auto* list = m_window.ControlAs<QTreeWidget>(1080);
        list->clear();
        for (uint16_t n = 0; n < count; ++n) {
            auto* row = new QTreeWidgetItem(list);
            row->setText(1, QString::number(n + 1));
            row->setCheckState(0, Qt::Unchecked);
        }
        m_window.Control(1080)->show();
        m_window.Control(1070)->setEnabled(true);
        m_window.Control(1070)->show();
    }

    // Ticks the rows and presses "読み込み".
    void Load(std::initializer_list<int> rows)
    {
        auto* list = m_window.ControlAs<QTreeWidget>(1080);
        for (int row : rows) {
            ASSERT_LT(row, list->topLevelItemCount());
            list->topLevelItem(row)->setCheckState(0, Qt::Checked);
        }
        QTest::mouseClick(m_window.Control(1070), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Opens a card of one one-camera recording of stored pictures and loads it.
    void LoadOneCameraRecording()
    {
        mw::CardDescription d = TestCard(false);
        d.normalRecordings = {TestRecording(1, 0)};
        OpenCard(d);
        ShowList(RF_BLOCK_NORMAL);
        Load({0});
    }

    // Clicks line `row` of a list box of the window.
    void ClickLine(int listId, int row) { ClickListLine(m_window.ControlAs<CDSListCtrl>(listId), row); }

    // Clicks a control of the window.
    void Click(int id)
    {
        QTest::mouseClick(m_window.Control(id), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Loads the first two recordings of the normal list, one of two cameras and one of one, and
    // shows the two-camera one (the loaded list's other line when the load showed the other).
    void LoadWithTwoCamerasShown()
    {
        ShowList(RF_BLOCK_NORMAL);
        Load({0, 1});
        ASSERT_EQ(m_window.m_loaded, 1);
        if (m_window.m_dataSet.GetSubCameraCount() != 1)
            ClickLine(1090, 1 - m_window.m_loadedSel);
        ASSERT_EQ(m_window.m_dataSet.GetSubCameraCount(), 1);
    }

    // The card's first normal recording of one camera.
    uint32_t OneCameraRecording() const
    {
        uint32_t r = 0;
        while (r < m_manifest.normal.recordings.size() && m_manifest.normal.recordings[r].cameras != 1)
            ++r;
        return r;
    }

    // The frame number in the band of the picture shown at `area` of a grab (-1 when none).
    static int BandIn(const QImage& grab, const QRect& area)
    {
        const QImage part = grab.copy(area).convertToFormat(QImage::Format_BGR888);
        return mw::ReadFrameMark(part.constBits(), static_cast<int>(part.bytesPerLine()), part.width(), part.height(), 3);
    }

    QImage Grab() { return m_window.grab().toImage(); }

    // Camera `camera`'s frames of recording r of an area, frame by frame.
    static std::vector<const mw::CardFrame*> FramesOf(const mw::AreaManifest& area, uint32_t r, int camera = 0)
    {
        std::vector<const mw::CardFrame*> out;
        const mw::CardRecording& rec = area.recordings[r];
        for (uint32_t k = rec.firstFrame; k < rec.firstFrame + rec.frameCount; ++k)
            if (area.frames[k].camera == camera)
                out.push_back(&area.frames[k]);
        return out;
    }

    static int Id(const mw::CardFrame* f) { return static_cast<int>(f->pictureId % 65536); }

    mw::TempDir m_media{"window-switch"};
    std::string m_path;
    mw::CardManifest m_manifest;
    CTarnwick_MFCDlg m_window;
};
