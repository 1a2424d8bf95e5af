/*
 * Tests of the channel recording reader against what the media writer wrote. Most tests write a
 * card with the channel writer, scan it with CChannelFolderStore and open a recording into the
 * shared reader. They then compare what the reader hands over (JPEG bytes, decoded pixels, frame
 * headers, sound blocks and event marks) with the writer's record or with FFmpeg decoding the
 * stored frames on its own. The hand-made tests build single .vdx/.vdd pairs with damaged,
 * oversized or cut entries and load them straight through SelectEntry and LoadRecording. Failed
 * reads are counted per thread through ReadFailuresOfThisThread, so several tests fetch on a
 * thread of their own. The reader must get a Reset before it is loaded again.
 */
#include "channel/channel_recording_reader.h"

#include "channel/channel_folder_store.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/read_failures.h"
#include "platform/thread_queue.h"
#include "tests/channel/channel_reader_test_util.h"
#include "tests/join_on_exit.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/le_bytes.h"
#include "tools/mediawriter/picture.h"
#include "tools/mediawriter/temp_dir.h"
#include "tools/mediawriter/video_encoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using readertest::Luma;

namespace {

// Kept only so that the registration runs at static initialisation, which makes the environment's
// SetUp run before any test in this binary.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new readertest::ReaderEnvironment);

// The 16 bytes the reader is expected to put in front of every stored JPEG frame; the ceiling test
// counts them as part of the handed-over size.
const std::vector<uint8_t> kPrefix = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class RecordingReader : public ::testing::Test {
protected:
    // Writes the card under dir.Root(), leaves the writer's account of every frame in `record`,
    // then points the store at the same root and lists it; true only when BuildLists returns 1, so
    // OpenNormalRecording and OpenEventRecording may follow.
    bool WriteAndScan(const mw::ChannelCardSpec& plan)
    {
        std::string error;
        if (!mw::WriteChannelCard(dir.Root(), plan, &record, &error))
        {
            ADD_FAILURE() << error;
            return false;
        }
        store.SetScanSource(dir.Root().string(), 64, 64, 64, 0, 0);
        return store.BuildLists(nullptr) == 1;
    }

    // The pictures of the writer's MPEG-4 stream of entry `e`, decoded in order from frame 0 by
    // FFmpeg alone: what each frame shows.
    std::vector<Luma> ReferencePictures(const mw::ChannelEntryRecord& e)
    {
        // One decoder for the whole entry, fed in frame order, so each delta frame decodes against
        // the frames before it. A frame that fails still pushes an empty Luma, which keeps the
        // result indexed like e.frames.
        std::vector<Luma> out;
        readertest::PictureDecoder decoder(AV_CODEC_ID_MPEG4);
        for (const mw::ChannelFrameRecord& f : e.frames)
        {
            Luma l;
            EXPECT_TRUE(decoder.Decode(f.stored, &l));
            out.push_back(std::move(l));
        }
        return out;
    }

    // The picture the reader handed over, checked as a JPEG of frame `f` close to `reference`.
    void ExpectPicture(const mw::ChannelFrameRecord& f, const Luma& reference, uint32_t i)
    {
        // The handed-over JPEG is not the stored MPEG-4 data, so it is checked for closeness
        // rather than equality: the same size, the frame mark the writer drew, and a luma PSNR
        // above 40 dB against the reference.
        ASSERT_TRUE(reader.m_pictureBuf.m_valid) << "frame " << i;
        ASSERT_EQ(reader.m_pictureBuf.m_size, reader.m_pictureBuf.m_data.size());
        Luma got;
        ASSERT_TRUE(readertest::DecodeJpeg(reader.m_pictureBuf.m_data, &got)) << "frame " << i;
        ASSERT_EQ(got.width, reference.width);
        ASSERT_EQ(got.height, reference.height);
        EXPECT_EQ(mw::ReadFrameMark(got.y.data(), got.stride, got.width, got.height, 1), f.pictureIndex)
            << "frame " << i;
        EXPECT_GT(mw::Psnr(got.y.data(), got.stride, reference.y.data(), reference.stride, got.width, got.height), 40.0)
            << "frame " << i;
    }

    mw::TempDir dir{"chread"};
    // Filled by WriteChannelCard with the frames, times, telemetry and sound the writer produced;
    // the tests take their expected values from it.
    mw::ChannelCardRecord record;
    CChannelFolderStore store;
    // Shared by every step of a test; tests that open a second recording call Reset first.
    CChannelRecordingReader reader;
};

// Replaces any default files of the spec with one file per count: Recording(Jpeg, {15, 15}) gives
// two files of 15 frames each at 5 frames a second.
mw::ChannelRecordingSpec Recording(mw::ChannelVideo video, std::vector<int> files, int fps = 5)
{
    mw::ChannelRecordingSpec r;
    r.video = video;
    r.fps = fps;
    r.files.clear();
    for (int n : files)
    {
        mw::ChannelFileSpec f;
        f.frameCount = n;
        r.files.push_back(f);
    }
    return r;
}

// JPEG recordings need no decoding: both fetch routes hand over the stored bytes behind kPrefix,
// and a fetch one past the last frame fails.
TEST_F(RecordingReader, StoredJpegFramesAreHandedOverAsTheyAre)
{
    mw::ChannelCardSpec plan;
    plan.recordings.push_back(Recording(mw::ChannelVideo::Jpeg, {15, 15}));
    ASSERT_TRUE(WriteAndScan(plan));
    ASSERT_EQ(store.OpenNormalRecording(0, reader, nullptr), 1);
    const mw::ChannelEntryRecord& e = record.normal[0];
    // Two files of 15 frames, so 30 frames for the reader.
    ASSERT_EQ(reader.m_frameCount, e.frames.size());
    EXPECT_EQ(reader.m_streamKind, CSK_JPEG);
    EXPECT_EQ(reader.m_width, 320u);
    EXPECT_EQ(reader.m_height, 240u);
    EXPECT_FALSE(reader.OpenDecoder()); // nothing to decode in a JPEG recording

    // The same index through GetFrameImageAt and then GetFrameImageNext must give identical bytes;
    // the decoded frame mark shows the picture really is frame i.
    for (uint32_t i = 0; i < reader.m_frameCount; ++i)
    {
        std::vector<uint8_t> expected = kPrefix;
        expected.insert(expected.end(), e.frames[i].stored.begin(), e.frames[i].stored.end());
        ASSERT_TRUE(reader.GetFrameImageAt(i)) << i;
        EXPECT_EQ(reader.m_pictureBuf.m_data, expected) << i;
        ASSERT_TRUE(reader.GetFrameImageNext(i)) << i;
        EXPECT_EQ(reader.m_pictureBuf.m_data, expected) << i;
        Luma got;
        ASSERT_TRUE(readertest::DecodeJpeg(reader.m_pictureBuf.m_data, &got)) << i;
        EXPECT_EQ(mw::ReadFrameMark(got.y.data(), got.stride, got.width, got.height, 1), e.frames[i].pictureIndex);
    }
    EXPECT_FALSE(reader.GetFrameImageAt(reader.m_frameCount));
}

// One stream per file, and one stream cut across the files so that the second file opens with
// frames whose key frame lies in the first.
class Mpeg4Recording : public RecordingReader, public ::testing::WithParamInterface<bool> {};

// With the parameter true, frame 12 opens the second file as a delta frame, so a jump to it only
// decodes if the reader goes back to a key frame in the first file.
TEST_P(Mpeg4Recording, EveryFrameDecodesToTheWritersPicture)
{
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec r = Recording(mw::ChannelVideo::Mpeg4, {12, 12});
    r.gopAcrossFiles = GetParam();
    plan.recordings.push_back(r);
    ASSERT_TRUE(WriteAndScan(plan));
    ASSERT_EQ(store.OpenNormalRecording(0, reader, nullptr), 1);
    const mw::ChannelEntryRecord& e = record.normal[0];
    ASSERT_EQ(reader.m_frameCount, 24u);
    EXPECT_EQ(reader.m_streamKind, CSK_MPEG4);
    // Opening an MPEG-4 recording opens the decoder; the JPEG test above sees OpenDecoder refuse.
    EXPECT_TRUE(reader.m_decoderOpen);
    // The second file starts inside a run when one stream goes through both files.
    EXPECT_EQ(e.frames[12].frameType, GetParam() ? 3 : 2);
    // What each frame shows when decoded from frame 0 in order, independent of the reader.
    const std::vector<Luma> reference = ReferencePictures(e);

    // Sequential playback, then jumps in both directions and to the last frame.
    for (uint32_t i = 0; i < reader.m_frameCount; ++i)
    {
        ASSERT_TRUE(reader.GetFrameImageNext(i)) << i;
        ExpectPicture(e.frames[i], reference[i], i);
    }
    // Backward and forward jumps, the last and first frames, the first two frames of the second
    // file, and a frame just before that boundary.
    for (uint32_t i : {17u, 3u, 4u, 23u, 0u, 12u, 13u, 9u})
    {
        ASSERT_TRUE(reader.GetFrameImageAt(i)) << i;
        ExpectPicture(e.frames[i], reference[i], i);
    }
    // Playback resumes sequentially after a jump.
    ASSERT_TRUE(reader.GetFrameImageAt(5));
    // After a jump to 5, GetFrameImageNext(6..8) must carry on from there rather than from where
    // the earlier play stopped.
    for (uint32_t i = 6; i < 9; ++i)
    {
        ASSERT_TRUE(reader.GetFrameImageNext(i)) << i;
        ExpectPicture(e.frames[i], reference[i], i);
    }
}

// Runs the MPEG-4 test once with a stream per file and once with one stream across both files.
INSTANTIATE_TEST_SUITE_P(Gop, Mpeg4Recording, ::testing::Values(false, true));

// The three planes of the pictures that come out of a decoder fed `packets` one at a time.
std::vector<std::vector<uint8_t>> DecodedPlanes(AVCodecID id, const std::vector<std::vector<uint8_t>>& packets,
                                                const std::function<void(const AVFrame*)>& each = {})
{
    // One context for all packets: each packet is sent, then at most one frame is received. A
    // packet that gives no frame yields an empty entry, so the output stays indexed like
    // `packets`. `each` sees the decoded frame before it is unreferenced.
    std::vector<std::vector<uint8_t>> out;
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    EXPECT_GE(avcodec_open2(ctx, codec, nullptr), 0);
    for (const std::vector<uint8_t>& p : packets)
    {
        std::vector<uint8_t> padded(p);
        padded.resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = padded.data();
        packet->size = static_cast<int>(p.size());
        EXPECT_GE(avcodec_send_packet(ctx, packet), 0);
        packet->data = nullptr;
        packet->size = 0;
        if (avcodec_receive_frame(ctx, frame) < 0)
        {
            out.emplace_back();
            continue;
        }
        out.push_back(readertest::FramePlanes(frame));
        if (each)
            each(frame);
        av_frame_unref(frame);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

// A picture coded as JPEG on one thread at the finest fixed quantiser.
std::vector<uint8_t> OneThreadJpeg(const AVFrame* picture)
{
    // Fixed quantiser at qmin on a single thread, so the same picture always codes to the same
    // bytes. The frame is relabelled YUVJ420P without conversion, so the input must already be
    // laid out as 4:2:0 planes. Returns an empty vector when opening or coding fails.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = picture->width;
    ctx->height = picture->height;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    ctx->time_base = AVRational{1, 10};
    ctx->thread_count = 1;
    ctx->flags = AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = ctx->qmin * FF_QP2LAMBDA;
    ctx->mb_lmin = ctx->qmin * FF_QP2LAMBDA;
    ctx->mb_lmax = ctx->qmax * FF_QP2LAMBDA;
    av_opt_set_int(ctx, "lmin", int64_t(ctx->qmin) * FF_QP2LAMBDA, AV_OPT_SEARCH_CHILDREN);
    av_opt_set_int(ctx, "lmax", int64_t(ctx->qmax) * FF_QP2LAMBDA, AV_OPT_SEARCH_CHILDREN);
    std::vector<uint8_t> jpeg;
    // Works on a clone, so the caller's frame keeps its format, type and timestamp.
    AVFrame* f = av_frame_clone(picture);
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(ctx, codec, nullptr) >= 0 && f && packet)
    {
        f->format = AV_PIX_FMT_YUVJ420P;
        f->pict_type = AV_PICTURE_TYPE_NONE;
        f->pts = 1;
        f->quality = ctx->global_quality;
        if (avcodec_send_frame(ctx, f) >= 0 && avcodec_receive_packet(ctx, packet) >= 0)
            jpeg.assign(packet->data, packet->data + packet->size);
    }
    av_packet_free(&packet);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return jpeg;
}

// The reader's JPEGs must decode to exactly the pixels of FFmpeg's MPEG-4 decode re-coded by
// OneThreadJpeg, at 640x480 and across two files of 8 frames.
TEST_F(RecordingReader, Mpeg4PicturesDecodeToThePixelsOfAOneThreadEncode)
{
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec r = Recording(mw::ChannelVideo::Mpeg4, {8, 8});
    r.width = 640;
    r.height = 480;
    plan.recordings.push_back(r);
    ASSERT_TRUE(WriteAndScan(plan));
    ASSERT_EQ(store.OpenNormalRecording(0, reader, nullptr), 1);
    const mw::ChannelEntryRecord& e = record.normal[0];
    std::vector<std::vector<uint8_t>> stored, references;
    for (const mw::ChannelFrameRecord& f : e.frames)
        stored.push_back(f.stored);
    // References are only added for frames that decoded, which is why their count is asserted
    // next.
    DecodedPlanes(AV_CODEC_ID_MPEG4, stored, [&](const AVFrame* f) { references.push_back(OneThreadJpeg(f)); });
    ASSERT_EQ(references.size(), size_t(reader.m_frameCount));
    // The reference JPEGs decoded back to planes: the pixels the reader's JPEGs must reproduce
    // exactly.
    const std::vector<std::vector<uint8_t>> expected = DecodedPlanes(AV_CODEC_ID_MJPEG, references);

    // Sequential play across the two frame files, and a jump back.
    std::vector<std::vector<uint8_t>> handedOver;
    for (uint32_t i = 0; i < reader.m_frameCount; ++i)
    {
        ASSERT_TRUE(reader.GetFrameImageNext(i)) << i;
        handedOver.push_back(reader.m_pictureBuf.m_data);
    }
    ASSERT_TRUE(reader.GetFrameImageAt(3));
    handedOver.push_back(reader.m_pictureBuf.m_data);
    // The last handed-over entry is the jump back to frame 3, checked against expected[3] below.
    const std::vector<std::vector<uint8_t>> got = DecodedPlanes(AV_CODEC_ID_MJPEG, handedOver);
    for (uint32_t i = 0; i < reader.m_frameCount; ++i)
    {
        ASSERT_FALSE(expected[i].empty());
        EXPECT_EQ(got[i], expected[i]) << "frame " << i;
    }
    EXPECT_EQ(got.back(), expected[3]);
}

// One JPEG recording and one MPEG-4 recording with a Y zero offset. For the first, middle and last
// frame, the header the reader parses and its per-frame arrays must match the writer's record.
TEST_F(RecordingReader, TelemetryOfChosenFramesEqualsTheWritersRecord)
{
    mw::ChannelCardSpec plan;
    plan.recordings.push_back(Recording(mw::ChannelVideo::Jpeg, {10}));
    mw::ChannelRecordingSpec m = Recording(mw::ChannelVideo::Mpeg4, {10, 6});
    m.hour = 11;
    m.zeroY = 20; // a trailer with a device ID: the Y offset applies
    plan.recordings.push_back(m);
    ASSERT_TRUE(WriteAndScan(plan));
    ASSERT_EQ(store.m_normalCount, 2);
    for (int n = 0; n < 2; ++n)
    {
        SCOPED_TRACE(n);
        ASSERT_EQ(store.OpenNormalRecording(n, reader, nullptr), 1);
        const mw::ChannelEntryRecord& e = record.normal[n];
        // Only the second recording was written with the offset, so only its Y values are shifted
        // by it.
        const int zeroY = n == 1 ? 20 : 0;
        EXPECT_EQ(reader.m_entriesPerSecond, 5);
        EXPECT_TRUE(reader.m_hasGps);
        EXPECT_NEAR(reader.m_firstPosition[0], 35.675, 1e-9);
        // The expected longitude is written as degrees plus minutes over 60.
        EXPECT_NEAR(reader.m_firstPosition[1], 139.0 + 45.25 / 60.0, 1e-9);
        for (uint32_t i : {0u, 7u, reader.m_frameCount - 1})
        {
            SCOPED_TRACE(i);
            const mw::ChannelFrameRecord& f = e.frames[i];
            ASSERT_TRUE(reader.ReadFrameHeader(i));
            const CFrameInfoRec& h = reader.m_frameInfo;
            EXPECT_EQ(h.m_frameTime.GetTimeFromUtc(), f.time);
            EXPECT_EQ(h.m_speedPulses, f.pulses);
            EXPECT_EQ(h.m_gpsSpeed, f.gpsSpeed);
            EXPECT_EQ(h.m_extInputs, f.inputs);
            EXPECT_EQ(h.m_gpsValid, 1);
            EXPECT_NEAR(h.m_latitudeDeg, 35.675, 1e-9);
            EXPECT_EQ(h.m_calX, f.accelX);
            EXPECT_EQ(h.m_calY, f.accelY - zeroY);
            // The header keeps Z as written; the per-frame array below holds it less 1000.
            EXPECT_EQ(h.m_calZ - 1000, f.accelZ - 1000);
            EXPECT_EQ(reader.m_frameTime[i], f.time);
            EXPECT_EQ(reader.m_accelX[i], f.accelX);
            EXPECT_EQ(reader.m_accelY[i], f.accelY - zeroY);
            EXPECT_EQ(reader.m_accelZ[i], f.accelZ - 1000);
        }
        // Clears the first recording's state before the second is opened into the same reader.
        reader.Reset();
    }
}

// Two JPEG files with audio give two audio paths; each JPEG frame's sound is the stored block byte
// for byte, and a block index past the end fails.
TEST_F(RecordingReader, SoundOfAJpegFrameIsTheStoredBlock)
{
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec r = Recording(mw::ChannelVideo::Jpeg, {10, 10});
    r.audio = true;
    plan.recordings.push_back(r);
    ASSERT_TRUE(WriteAndScan(plan));
    ASSERT_EQ(store.OpenNormalRecording(0, reader, nullptr), 1);
    const mw::ChannelEntryRecord& e = record.normal[0];
    EXPECT_TRUE(reader.m_hasAudio);
    ASSERT_EQ(reader.m_audioPaths.size(), 2u);
    ASSERT_EQ(reader.m_audioCount, e.soundBlocks.size());
    for (uint32_t i = 0; i < reader.m_audioCount; ++i)
    {
        ASSERT_TRUE(reader.GetAudioForFrame(i)) << i;
        EXPECT_EQ(reader.m_soundBuf.m_data, e.soundBlocks[i]) << i;
    }
    EXPECT_FALSE(reader.GetAudioForFrame(reader.m_audioCount));
}

// A-law sound of MPEG-4 recordings shared out to frames: for each rate the source samples that
// frame 0, 1, 2, ... must carry, as (first sample, count) runs.
struct SplitCase {
    // Frame rate of the recording; the GOP is set to it as well.
    int fps;
    // Number of frames written, all in one file.
    int frames;
};

class SoundSplit : public RecordingReader, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SoundSplit, FramesCarryTheirShareOfTheBlocks)
{
    const SplitCase c = GetParam();
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec r = Recording(mw::ChannelVideo::Mpeg4, {c.frames}, c.fps);
    r.gop = c.fps;
    r.audio = true;
    plan.recordings.push_back(r);
    ASSERT_TRUE(WriteAndScan(plan));
    ASSERT_EQ(store.OpenNormalRecording(0, reader, nullptr), 1);
    const mw::ChannelEntryRecord& e = record.normal[0];
    ASSERT_EQ(reader.m_audioCount, e.soundBlocks.size());
    // A third of an 800-sample block in whole samples: 266, so three thirds cover 798 samples.
    const int t = 800 / 3;
    for (int i = 0; i < c.frames; ++i)
    {
        SCOPED_TRACE(i);
        std::vector<std::pair<int, int>> runs; // source sample runs
        // The runs assume ten 800-sample blocks a second. At 15 fps, three frames share two
        // blocks: frame 0 takes 0..531, frame 1 takes 532..797 and 800..1065, and frame 2 takes
        // 1066..1597. At 30 fps, frame 4 takes 1066..1331. At 5 fps, each frame takes two whole
        // blocks; at 1 fps, ten.
        if (c.fps == 15)
        {
            const int b = i * 2 / 3;
            if (i % 3 == 0)
                runs = {{800 * b, 2 * t}};
            else if (i % 3 == 1)
                runs = {{800 * b + 2 * t, t}, {800 * (b + 1), t}};
            else
                runs = {{800 * b + t, 2 * t}};
        }
        else if (c.fps == 30)
            runs = {{800 * (i / 3) + (i % 3) * t, t}};
        else
            runs = {{800 * (i * (30 / c.fps) / 3), 800 * (10 / c.fps)}};
        std::vector<int> expected;
        // The signed 16-bit source becomes unsigned 8-bit with (s + 32768) >> 8, so 0 gives 128
        // and -32768 gives 0. Samples past the end of the source are expected at 128.
        for (auto [first, count] : runs)
            for (int s = first; s < first + count; ++s)
                expected.push_back(s < static_cast<int>(e.soundSource.size()) ? (e.soundSource[s] + 32768) >> 8 : 128);
        ASSERT_TRUE(reader.GetAudioForFrame(static_cast<uint32_t>(i)));
        // The frame must carry exactly its share: 532 or 266 bytes at 15 and 30 fps, 1600 at 5
        // fps, 8000 at 1 fps.
        ASSERT_EQ(reader.m_soundBuf.m_data.size(), expected.size());
        int worst = 0;
        for (size_t s = 0; s < expected.size(); ++s)
            worst = std::max(worst, std::abs(static_cast<int>(reader.m_soundBuf.m_data[s]) - expected[s]));
        // A-law keeps the 8-bit sample within a step or two.
        EXPECT_LE(worst, 3);
    }
}

// Rates with shares of two thirds, one third, two blocks and ten blocks per frame.
INSTANTIATE_TEST_SUITE_P(Rates, SoundSplit,
                         ::testing::Values(SplitCase{15, 15}, SplitCase{30, 30}, SplitCase{5, 10}, SplitCase{1, 3}));

// Audio files pair with a recording by the time in their names, not by the exact name.
TEST_F(RecordingReader, AudioFilesPairByNameTime)
{
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec r = Recording(mw::ChannelVideo::Jpeg, {5});
    r.audio = true;
    plan.recordings.push_back(r);
    ASSERT_TRUE(WriteAndScan(plan));
    const fs::path audio = dir.Root() / "audio" / "normal";
    const std::string title = "R000000001,2020-01-01,10-00-00";
    const std::string later = "R000000001,2020-01-01,10-00-01";
    const std::string twoLater = "R000000001,2020-01-01,10-00-02";
    // Shifts the audio one second later than the video name; the load below must still pair it.
    for (const char* ext : {".adx", ".add"})
        fs::rename(audio / (title + ext), audio / (later + ext));

    ASSERT_EQ(store.OpenNormalRecording(0, reader, nullptr), 1);
    EXPECT_TRUE(reader.m_hasAudio);
    ASSERT_EQ(reader.m_audioPaths.size(), 1u);
    EXPECT_TRUE(reader.GetAudioForFrame(0));

    // The same second and one second later both pair, in path order; two seconds later does not.
    for (const char* ext : {".adx", ".add"})
    {
        // Now there are audio files at the same second, one second later and two seconds later.
        fs::copy_file(audio / (later + ext), audio / (title + ext));
        fs::copy_file(audio / (later + ext), audio / (twoLater + ext));
    }
    reader.Reset();
    ASSERT_EQ(store.OpenNormalRecording(0, reader, nullptr), 1);
    ASSERT_EQ(reader.m_audioPaths.size(), 2u);
    EXPECT_EQ(fs::path(reader.m_audioPaths[0]).filename().string(), title);
    EXPECT_EQ(fs::path(reader.m_audioPaths[1]).filename().string(), later);
    EXPECT_EQ(reader.m_audioCount, 10u); // the table has room for two blocks a frame at 5 a second

    // With the audio folder gone, the load still succeeds but has no sound at all.
    fs::remove_all(audio);
    reader.Reset();
    ASSERT_EQ(store.OpenNormalRecording(0, reader, nullptr), 1);
    EXPECT_FALSE(reader.m_hasAudio);
    EXPECT_EQ(reader.m_audioCount, 0u);
    EXPECT_FALSE(reader.GetAudioForFrame(0));
}

TEST_F(RecordingReader, LoadingPostsProgressPerFile)
{
    mw::ChannelCardSpec plan;
    // Files of two seconds, so that each pairs with its own audio file only.
    mw::ChannelRecordingSpec r = Recording(mw::ChannelVideo::Jpeg, {10, 10});
    r.audio = true;
    plan.recordings.push_back(r);
    ASSERT_TRUE(WriteAndScan(plan));
    // A QCoreApplication is needed for the posted events to reach the receiver.
    int argc = 1;
    char name[] = "channel_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    readertest::ProgressReceiver receiver;
    ASSERT_EQ(store.OpenNormalRecording(0, reader, &receiver), 1);
    // Delivers the events posted during the load before they are checked.
    QCoreApplication::sendPostedEvents();
    // Index files at 0 and 25, audio files at 50 and 75.
    EXPECT_EQ(receiver.steps, (std::vector<uintptr_t>{0, 25, 50, 75}));
}

// Event recordings turn frame states and trigger bits into marks: one mark per run of frames, its
// flags, its time and its names.
TEST_F(RecordingReader, EventMarksFollowStatesAndTriggers)
{
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec r = Recording(mw::ChannelVideo::Jpeg, {15});
    r.event = true;
    // Frames 2-4 in state 3 with the impact trigger, 5-6 in state 4 with sharp steering, 9-10 in
    // state 3 with the one-touch button.
    r.files[0].events = {{2, 3, 0x1}, {5, 2, 0x4}, {9, 2, 0x200}};
    plan.recordings.push_back(r);
    // The same events written with a version-1 index an hour later.
    mw::ChannelRecordingSpec v1 = r;
    v1.version = 1;
    v1.hour = 12;
    plan.recordings.push_back(v1);
    ASSERT_TRUE(WriteAndScan(plan));

    ASSERT_EQ(store.OpenEventRecording(0, reader, nullptr), 1);
    EXPECT_EQ(reader.m_eventFrames, (std::vector<uint32_t>{2, 5, 9}));
    // The high byte of each flag comes from the state, the low bits from the trigger; for example,
    // 0x101 is the impact trigger in the first run.
    EXPECT_EQ(reader.m_eventFlags, (std::vector<uint16_t>{0x101, 0x104, 0x200}));
    ASSERT_EQ(reader.m_eventTimes.size(), 3u);
    EXPECT_EQ(reader.m_eventTimes[1], record.event[0].frames[5].time);
    EXPECT_EQ(reader.GetEventNames(0), Utf8ToCp932("[衝撃]"));
    EXPECT_EQ(reader.GetEventNames(1), Utf8ToCp932("[急ハンドル]"));
    EXPECT_EQ(reader.GetEventNames(2), Utf8ToCp932("[ワンタッチ]"));
    // An index past the last mark gives an empty name.
    EXPECT_EQ(reader.GetEventNames(3), "");

    // A version-1 index carries no trigger number or bits: the label is the trigger byte alone.
    reader.Reset();
    ASSERT_EQ(store.OpenEventRecording(1, reader, nullptr), 1);
    // The version-1 index keeps only the first two marks.
    EXPECT_EQ(reader.m_eventFrames, (std::vector<uint32_t>{2, 5}));
    EXPECT_EQ(reader.m_eventFlags, (std::vector<uint16_t>{0x100, 0x400}));

    // Trigger number 4 without trigger bits names the external input.
    reader.Reset();
    // Index entries are 69 bytes long; this rewrites three bytes at offset 66 of the entries for
    // frames 2 to 4.
    const fs::path vdx = record.event[0].basePaths[0] + ".vdx";
    for (int frame = 2; frame <= 4; ++frame)
        readertest::Patch(vdx, static_cast<size_t>(frame) * 69 + 66, {4, 0, 0});
    ASSERT_EQ(store.OpenEventRecording(0, reader, nullptr), 1);
    ASSERT_FALSE(reader.m_eventFlags.empty());
    EXPECT_EQ(reader.m_eventFlags[0], 0x108);
    EXPECT_EQ(reader.GetEventNames(0), Utf8ToCp932("[外部トリガ]"));
}

// Where block f of a written recording begins in its .vdd (frame headers of `headerSize` bytes).
uint64_t BlockStart(const mw::ChannelEntryRecord& e, uint32_t f, uint64_t headerSize)
{
    uint64_t at = 0;
    for (uint32_t g = 0; g < f; ++g)
        if (e.frames[g].fileIndex == e.frames[f].fileIndex)
            at += headerSize + e.frames[g].stored.size();
    return at;
}

// Failed reads of each frame's header and picture, fetched on a thread of their own; the calling
// thread counts none of them.
std::vector<uint32_t> FailedReadsPerFrame(CChannelRecordingReader& reader, std::vector<bool>* fetched)
{
    // The fetches run on their own thread so that its counter sees only their failed reads. Each
    // frame does a header read and then a picture fetch, so a frame lost to both counts 2.
    const uint32_t before = ReadFailuresOfThisThread();
    std::vector<uint32_t> failures;
    std::thread fetcher([&] {
        for (uint32_t f = 0; f < reader.m_frameCount; ++f)
        {
            const uint32_t start = ReadFailuresOfThisThread();
            const bool header = reader.ReadFrameHeader(f);
            const bool picture = reader.GetFrameImageAt(f);
            fetched->push_back(header && picture);
            failures.push_back(ReadFailuresOfThisThread() - start);
        }
    });
    CJoinOnExit joinFetcher(fetcher);
    fetcher.join();
    // None of the fetching thread's failures may show up on the calling thread.
    EXPECT_EQ(ReadFailuresOfThisThread(), before);
    return failures;
}

// A recording of two files of six frames whose files went away or were cut short after it was
// listed: the frames their files no longer hold are failed reads of the thread that fetches
// them; the others, and a damaged entry, are not.
TEST_F(RecordingReader, FramesWhoseFilesWereLostAreFailedReadsOfTheFetchingThread)
{
    using Entry = mw::ChannelEntryRecord;
    // Name for the trace; whether the damage comes after the load; the half-open range of frames
    // expected lost; and the damage itself.
    struct Case {
        const char* name;
        bool afterLoad;
        uint32_t lostFrom, lostTo;
        std::function<void(const Entry&)> damage;
    };
    auto file = [](const Entry& e, int n, const char* ext) { return fs::path(e.basePaths[size_t(n)] + ext); };
    // DataCut leaves 5 bytes of frame 2's picture, losing frames 2 to 5. IndexCut leaves two whole
    // entries of file 1, losing frames 8 to 11. DataCutAfterLoad cuts inside frame 4's header
    // after the load. DamagedEntry gives frame 8 a block size of 20, below the 65-byte header.
    const Case cases[] = {
        {"DataCut", false, 2, 6, [&](const Entry& e) { fs::resize_file(file(e, 0, ".vdd"), BlockStart(e, 2, 65) + 70); }},
        {"DataRemoved", false, 6, 12, [&](const Entry& e) { fs::remove(file(e, 1, ".vdd")); }},
        {"IndexCut", false, 8, 12, [&](const Entry& e) { fs::resize_file(file(e, 1, ".vdx"), 2 * 69 + 20); }},
        {"IndexRemoved", false, 6, 12, [&](const Entry& e) { fs::remove(file(e, 1, ".vdx")); }},
        {"DataCutAfterLoad", true, 4, 6,
         [&](const Entry& e) { fs::resize_file(file(e, 0, ".vdd"), BlockStart(e, 4, 65) + 10); }},
        // A block size too small for its header is damage, not a lost file: frame 8 has no
        // picture, and the frames behind it are read from where the damaged index puts them.
        {"DamagedEntry", false, 0, 0,
         [&](const Entry& e) { readertest::Patch(file(e, 1, ".vdx"), 2 * 69 + 9, readertest::U32Bytes(20)); }},
    };
    // Empties the temporary root so each case writes its card afresh.
    auto clear = [&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.Root()))
            fs::remove_all(entry.path());
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        clear();
        mw::ChannelCardSpec plan;
        plan.recordings.push_back(Recording(mw::ChannelVideo::Jpeg, {6, 6}));
        ASSERT_TRUE(WriteAndScan(plan));
        reader.Reset();
        if (!c.afterLoad)
            c.damage(record.normal[0]);
        ASSERT_EQ(store.OpenNormalRecording(0, reader, nullptr), 1);
        // Twelve frames even when an index was cut or removed, since the count comes from the
        // listing made before the damage.
        ASSERT_EQ(reader.m_frameCount, 12u);
        if (c.afterLoad)
            c.damage(record.normal[0]);
        std::vector<bool> fetched;
        const std::vector<uint32_t> failures = FailedReadsPerFrame(reader, &fetched);
        for (uint32_t f = 0; f < 12; ++f)
        {
            const bool lost = f >= c.lostFrom && f < c.lostTo;
            // A lost frame fails both its header read and its picture fetch; every other frame,
            // the damaged entry included, counts nothing.
            EXPECT_EQ(failures[f], lost ? 2u : 0u) << "frame " << f;
            // What the damaged entry and the frames behind it give is not at issue here.
            const bool damaged = c.lostTo == 0 && f >= 8;
            if (!damaged)
            {
                EXPECT_EQ(fetched[f], !lost) << "frame " << f;
            }
        }
    }

    // Sound cut short after the load is a failed read of the thread that asked for it.
    clear();
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec r = Recording(mw::ChannelVideo::Jpeg, {6});
    r.audio = true;
    plan.recordings.push_back(r);
    ASSERT_TRUE(WriteAndScan(plan));
    reader.Reset();
    ASSERT_EQ(store.OpenNormalRecording(0, reader, nullptr), 1);
    // Succeeds before the cut, so the failure below comes from the cut alone.
    ASSERT_TRUE(reader.GetAudioForFrame(0));
    const std::string title = fs::path(record.normal[0].basePaths[0]).filename().string();
    fs::resize_file(dir.Path("audio/normal/" + title + ".add"), 0);
    const uint32_t before = ReadFailuresOfThisThread();
    EXPECT_FALSE(reader.GetAudioForFrame(0));
    // Exactly one failed read, counted on the thread that asked for the sound.
    EXPECT_EQ(ReadFailuresOfThisThread(), before + 1);
}

// Sequential play of MPEG-4 frames reads ahead: a frame the read-ahead could not read is a failed
// read of the fetch that takes it, and one it read ahead but nobody took is none.
TEST_F(RecordingReader, ReadAheadHandsItsFailedReadsToTheFetchThatNeedsThem)
{
    mw::ChannelCardSpec plan;
    plan.recordings.push_back(Recording(mw::ChannelVideo::Mpeg4, {20}));
    ASSERT_TRUE(WriteAndScan(plan));
    ASSERT_EQ(store.OpenNormalRecording(0, reader, nullptr), 1);
    // Cuts the data one byte into frame 12's picture, leaving its 66-byte header whole.
    fs::resize_file(record.normal[0].basePaths[0] + ".vdd", BlockStart(record.normal[0], 12, 66) + 66 + 1);
    std::vector<bool> played;
    std::vector<uint32_t> failures;
    uint32_t afterJump = 0;
    // Twenty fetches on one thread: frames 0 to 9 in sequence, a jump back to 3, then frames 4 to
    // 12 in sequence.
    std::thread player([&] {
        // Play to frame 9 (the read-ahead runs into the cut at 12), jump back, play on to 12.
        for (uint32_t f = 0; f <= 9; ++f)
            played.push_back(reader.GetFrameImageNext(f));
        const uint32_t start = ReadFailuresOfThisThread();
        played.push_back(reader.GetFrameImageAt(3));
        afterJump = ReadFailuresOfThisThread() - start;
        for (uint32_t f = 4; f <= 12; ++f)
        {
            const uint32_t before = ReadFailuresOfThisThread();
            played.push_back(reader.GetFrameImageNext(f));
            failures.push_back(ReadFailuresOfThisThread() - before);
        }
    });
    CJoinOnExit joinPlayer(player);
    player.join();
    ASSERT_EQ(played.size(), 20u);
    // Every fetch but the last succeeds; only frame 12 lies behind the cut.
    EXPECT_EQ(std::count(played.begin(), played.end() - 1, false), 0);
    EXPECT_FALSE(played.back());
    // The read-ahead ran into the cut during the first play, yet the jump counts nothing for it.
    EXPECT_EQ(afterJump, 0u);
    // Of the fetches of frames 4 to 12, only the one of frame 12 counts a failed read, one and not
    // two, since no header is read.
    EXPECT_EQ(failures, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Shows the sequential fetches really were served from the read-ahead.
    EXPECT_GE(reader.ReadAheadPictures(), 10u);
}

// Names come from the low trigger bits, joined by commas. 0x0208 names only the one-touch mark,
// although 0x08 alone is the external input. A high byte alone gives no name.
TEST(RecordingReaderNames, LabelBitsNameTheMark)
{
    struct Case {
        uint16_t bits;
        const char* names;
    } cases[] = {
        {0x0001, "[衝撃]"},
        {0x0003, "[衝撃], [急発進/急ブレーキ]"},
        {0x0107, "[衝撃], [急発進/急ブレーキ], [急ハンドル]"},
        {0x0208, "[ワンタッチ]"},
        {0x0008, "[外部トリガ]"},
        {0x0100, ""},
    };
    CChannelRecordingReader reader;
    for (const Case& c : cases)
        reader.m_eventFlags.push_back(c.bits);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(reader.GetEventNames(i), Utf8ToCp932(cases[i].names)) << cases[i].bits;

    // The first argument lands in the high byte. With the last argument zero, trigger number n
    // sets bit n-1; with it non-zero, those bits are taken instead.
    EXPECT_EQ(ChannelMarkBits(0x01, 1, 0), 0x101);
    EXPECT_EQ(ChannelMarkBits(0x01, 4, 0), 0x108);
    EXPECT_EQ(ChannelMarkBits(0x01, 4, 0x20), 0x120);
    EXPECT_EQ(ChannelMarkBits(0x02, 17, 0), 0x200); // bit 16 falls off the 16-bit label
    EXPECT_EQ(ChannelMarkBits(0x02, 33, 0), 0x201); // the bit number wraps at 32
}

// Hand-made recordings: one .vdx/.vdd pair whose entries say what the test wants, damaged or not.
class HandMadeRecording : public ::testing::Test {
protected:
    using Frame = readertest::HandMadeFrame;

    // Default 65-byte frame headers; the MPEG-4 tests pass 66.
    void Write(const std::vector<Frame>& frames, uint8_t headerSize = 65)
    {
        ASSERT_TRUE(readertest::WriteHandMadePair(dir, "CH1/normal/" + kTitle, frames, headerSize));
    }

    // Returns LoadRecording's result: 1 when the recording loaded, 0 otherwise.
    int Load(uint32_t frameCount, uint8_t streamKind, uint16_t entriesPerSecond = 5)
    {
        CChannelListEntry entry;
        entry.m_basePaths = {Base()};
        entry.m_frameCount = frameCount;
        entry.m_streamKind = streamKind;
        entry.m_entriesPerSecond = entriesPerSecond;
        reader.Reset();
        reader.SelectEntry(entry);
        return reader.LoadRecording(nullptr);
    }

    std::string Base() const { return dir.Path("CH1/normal/" + kTitle).string(); }

    const std::string kTitle = "R000000001,2020-01-01,10-00-00";
    mw::TempDir dir{"chhand"};
    CChannelRecordingReader reader;
};

// 696,304 bytes of data plus the 16-byte prefix is 696,320, the largest picture the reader hands
// over.
TEST_F(HandMadeRecording, JpegCeilingCountsThePrefix)
{
    // 696,304 bytes of data and the 16-byte prefix make exactly the ceiling; one byte more does not fit.
    Write({{1, std::vector<uint8_t>(696304, 0x11)}, {1, std::vector<uint8_t>(696305, 0x22)}});
    ASSERT_EQ(Load(2, CSK_JPEG), 1);
    ASSERT_TRUE(reader.GetFrameImageAt(0));
    EXPECT_EQ(reader.m_pictureBuf.m_size, 696320u);
    EXPECT_EQ(reader.m_pictureBuf.m_data.back(), 0x11);
    // A failed fetch leaves no stale picture: the buffer is invalid and empty rather than still
    // holding frame 0.
    EXPECT_FALSE(reader.GetFrameImageAt(1));
    EXPECT_FALSE(reader.m_pictureBuf.m_valid);
    EXPECT_EQ(reader.m_pictureBuf.m_size, 0u);
}

TEST_F(HandMadeRecording, DamagedIndexEntriesAreMissingFrames)
{
    const std::vector<uint8_t> a(100, 0xAA), b(100, 0xBB);
    // Frame 1's block of 10 is shorter than its 65-byte header, and frame 3's block reaches far
    // past the data file. Frames 4 and 5 have no entry at all.
    Write({{1, a}, {1, b, 10}, {1, a}, {1, b, 0xFFFFFFF0}});
    // The index also says there are more frames than it holds.
    ASSERT_EQ(Load(6, CSK_JPEG), 1);
    ASSERT_TRUE(reader.GetFrameImageAt(0));
    EXPECT_EQ(std::vector<uint8_t>(reader.m_pictureBuf.m_data.begin() + 16, reader.m_pictureBuf.m_data.end()), a);
    // A block too short for its header and a block past the end of the data have no picture,
    // no header and no buffer behind them.
    for (uint32_t i : {1u, 3u, 4u, 5u})
    {
        EXPECT_FALSE(reader.FrameHasData(i)) << i;
        EXPECT_FALSE(reader.GetFrameImageAt(i)) << i;
        EXPECT_FALSE(reader.GetFrameImageNext(i)) << i;
        EXPECT_FALSE(reader.ReadFrameHeader(i)) << i;
    }
    // A damaged entry is recorded with size 0.
    EXPECT_EQ(reader.m_frameSize[1], 0u);
}

// Each frame takes 565 bytes, so a cut at 700 leaves 70 bytes of frame 1's picture. The check done
// at load passes, and only the fetch sees the cut.
TEST_F(HandMadeRecording, DataCutShortAfterLoadingIsCheckedAgainAtTheFetch)
{
    Write({{1, std::vector<uint8_t>(500, 1)}, {1, std::vector<uint8_t>(500, 2)}});
    ASSERT_EQ(Load(2, CSK_JPEG), 1);
    ASSERT_TRUE(reader.FrameHasData(1));
    fs::resize_file(dir.Path("CH1/normal/" + kTitle + ".vdd"), 700);
    EXPECT_TRUE(reader.GetFrameImageAt(0));
    EXPECT_FALSE(reader.GetFrameImageAt(1));
}

TEST_F(HandMadeRecording, DamagedMpeg4FramesFailWithoutHarm)
{
    std::vector<mw::EncodedFrame> encoded;
    mw::EncoderSettings settings;
    settings.codec = mw::VideoCodec::Mpeg4;
    settings.width = 320;
    settings.height = 240;
    settings.fps = 5;
    // A GOP of 4 makes frames 0 and 4 key frames, so the damage at 2 hits a delta frame and the
    // damage at 5 hits the frame right after a key frame.
    settings.gop = 4;
    std::string error;
    ASSERT_TRUE(mw::EncodeTestFrames(settings, 0, 8, &encoded, &error)) << error;
    std::vector<Frame> frames;
    for (size_t i = 0; i < encoded.size(); ++i)
    {
        Frame f{static_cast<uint8_t>(encoded[i].key ? 2 : 3), encoded[i].data};
        if (i == 2 || i == 5)
            for (size_t b = 8; b < f.data.size(); b += 3)
                f.data[b] ^= 0x5A;
        frames.push_back(f);
    }
    // Frame 6 is cut to three bytes of data.
    frames[6].data.resize(3);
    Write(frames, 66);
    ASSERT_EQ(Load(8, CSK_MPEG4), 1);
    readertest::QuietFfmpeg quiet;
    // The undamaged frames before the first damage decode; the others may or may not give a
    // picture, but every fetch returns.
    EXPECT_TRUE(reader.GetFrameImageAt(0));
    EXPECT_TRUE(reader.GetFrameImageAt(1));
    for (uint32_t i = 0; i < 8; ++i)
    {
        reader.GetFrameImageAt(i);
        reader.GetFrameImageNext(i);
        // The frame headers are intact, so every header read succeeds whatever the pictures give.
        EXPECT_TRUE(reader.ReadFrameHeader(i));
    }
}

TEST_F(HandMadeRecording, ZeroRateAndMissingFilesDoNotBreakTheLoad)
{
    Write({{1, std::vector<uint8_t>(50, 1)}});
    // A rate of 0 is stored as 1.
    ASSERT_EQ(Load(1, CSK_JPEG, 0), 1);
    EXPECT_EQ(reader.m_entriesPerSecond, 1);

    CChannelListEntry none;
    reader.Reset();
    reader.SelectEntry(none);
    // An entry without paths loads nothing.
    EXPECT_EQ(reader.LoadRecording(nullptr), 0);

    fs::remove(dir.Path("CH1/normal/" + kTitle + ".vdx"));
    EXPECT_EQ(Load(1, CSK_JPEG), 0);
}

// A message posted to this thread's bound queue makes the load return 0. The queue is emptied
// between loads, so each load sees only its own message, and the last one sees none.
TEST_F(HandMadeRecording, CancelledLoadReturnsZero)
{
    Write({{1, std::vector<uint8_t>(50, 1)}});
    CThreadMessageQueue queue;
    CThreadMessageQueue::Binding binding(&queue);
    queue.Post(UM_SOURCE_REMOVED);
    EXPECT_EQ(Load(1, CSK_JPEG), 0);
    queue.Clear();
    queue.Post(UM_WORKER_ABORT);
    EXPECT_EQ(Load(1, CSK_JPEG), 0);
    queue.Clear();
    EXPECT_EQ(Load(1, CSK_JPEG), 1);
}

TEST_F(HandMadeRecording, SoundBlocksOutsideTheirFileAreNoSound)
{
    Write({{1, std::vector<uint8_t>(50, 1)}, {1, std::vector<uint8_t>(50, 2)}});
    // Two 35-byte index entries over a sound file of 18 bytes plus 40 bytes of 0x80 plus 2 bytes.
    // Block 0 gives 40 bytes; block 1's size reaches far past the file.
    std::vector<uint8_t> adx(35 * 2, 0), add(18 + 40 + 2, 0x80);
    for (int i = 0; i < 2; ++i)
    {
        mw::PutU32(adx.data(), 35 * i, 0xDD0000A2);
        mw::PutU32(adx.data(), 35 * i + 5, 0);
        mw::PutU32(adx.data(), 35 * i + 9, i == 0 ? 40 : 0xFFFFFF00u);
    }
    ASSERT_TRUE(dir.WriteFile("audio/normal/" + kTitle + ".adx", adx));
    ASSERT_TRUE(dir.WriteFile("audio/normal/" + kTitle + ".add", add));
    ASSERT_EQ(Load(2, CSK_JPEG), 1);
    // Both entries are counted although the second is unusable; the fetch of its sound fails.
    EXPECT_EQ(reader.m_audioCount, 2u);
    ASSERT_TRUE(reader.GetAudioForFrame(0));
    EXPECT_EQ(reader.m_soundBuf.m_data, std::vector<uint8_t>(40, 0x80));
    EXPECT_FALSE(reader.GetAudioForFrame(1));
    EXPECT_FALSE(reader.m_soundBuf.m_valid);
}

// With dated names the sound pairs; the same bytes under undated names still load, but without
// sound.
TEST_F(HandMadeRecording, UndatedNamesPairWithNoSound)
{
    Write({{1, std::vector<uint8_t>(50, 1)}});
    std::vector<uint8_t> adx(35, 0), add(18 + 40, 0x80);
    mw::PutU32(adx.data(), 0, 0xDD0000A2);
    mw::PutU32(adx.data(), 9, 40);
    ASSERT_TRUE(dir.WriteFile("audio/normal/" + kTitle + ".adx", adx));
    ASSERT_TRUE(dir.WriteFile("audio/normal/" + kTitle + ".add", add));
    ASSERT_EQ(Load(1, CSK_JPEG), 1);
    EXPECT_TRUE(reader.m_hasAudio);

    // The same files under names without a date: both name times read as none, which pairs nothing.
    const std::string undated = "NO-DATE-RECORDING-0000000000000";
    for (const char* ext : {".vdx", ".vdd"})
        fs::rename(dir.Path("CH1/normal/" + kTitle + ext), dir.Path("CH1/normal/" + undated + ext));
    for (const char* ext : {".adx", ".add"})
        fs::rename(dir.Path("audio/normal/" + kTitle + ext), dir.Path("audio/normal/" + undated + ext));
    CChannelListEntry entry;
    entry.m_basePaths = {dir.Path("CH1/normal/" + undated).string()};
    entry.m_frameCount = 1;
    entry.m_streamKind = CSK_JPEG;
    entry.m_entriesPerSecond = 5;
    reader.Reset();
    reader.SelectEntry(entry);
    ASSERT_EQ(reader.LoadRecording(nullptr), 1);
    EXPECT_FALSE(reader.m_hasAudio);
    EXPECT_TRUE(reader.GetFrameImageAt(0));
}

// A store that listed nothing opens neither index 0 nor a negative index.
TEST(ChannelStoreOpen, IndexesOutsideTheListsOpenNothing)
{
    CChannelFolderStore store;
    CChannelRecordingReader reader;
    EXPECT_EQ(store.OpenNormalRecording(0, reader, nullptr), 0);
    EXPECT_EQ(store.OpenEventRecording(-1, reader, nullptr), 0);
}

} // namespace
