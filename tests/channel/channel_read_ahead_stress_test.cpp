// The read-ahead of sequential play against the same reader with it turned off: the same fetches,
// frame for frame, over an MPEG-4 recording with damaged, missing, oversized and cut frames must
// give the same results and pictures of the same pixels, and count the same failed reads on the
// fetching thread when the file is cut short under them. Runs under ThreadSanitizer too: the
// worker and the coder pool share the decoder and the frame file with the fetching thread.

#include "channel/channel_recording_reader.h"
#include "platform/read_failures.h"
#include "tests/channel/channel_reader_test_util.h"
#include "tools/mediawriter/temp_dir.h"
#include "tools/mediawriter/video_encoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <string>
#include <vector>

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new readertest::ReaderEnvironment);

constexpr uint32_t kFrames = 40;
const std::string kBase = "CH1/normal/R000000001,2020-01-01,10-00-00";

// The three planes of a JPEG file as decoded by FFmpeg; empty when it does not decode.
std::vector<uint8_t> JpegPlanes(const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> planes;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> padded(jpeg);
    padded.resize(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (ctx && frame && packet && avcodec_open2(ctx, codec, nullptr) >= 0)
    {
        packet->data = padded.data();
        packet->size = static_cast<int>(jpeg.size());
        if (avcodec_send_packet(ctx, packet) >= 0 && avcodec_receive_frame(ctx, frame) >= 0)
            planes = readertest::FramePlanes(frame);
        packet->data = nullptr;
        packet->size = 0;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return planes;
}

// One call on the reader: N GetFrameImageNext, A GetFrameImageAt, H ReadFrameHeader (beside a
// running read-ahead), R Reset and load again, L load again without a Reset.
struct Op {
    char kind;
    uint32_t frame;
};

// What a call gave: its result, for a picture fetch the pixels handed over, and the failed reads
// it counted for the calling thread.
struct Outcome {
    bool ok = false;
    bool valid = false;
    std::vector<uint8_t> planes;
    uint32_t failedReads = 0;
};

std::vector<Op> Sequential(uint32_t from, uint32_t to)
{
    std::vector<Op> ops;
    for (uint32_t i = from; i <= to; ++i)
        ops.push_back({'N', i});
    return ops;
}

class ReaderReadAhead : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override
    {
        mw::EncoderSettings settings;
        settings.codec = mw::VideoCodec::Mpeg4;
        settings.width = 320;
        settings.height = 240;
        settings.fps = 5;
        settings.gop = 8;
        std::vector<mw::EncodedFrame> encoded;
        std::string error;
        ASSERT_TRUE(mw::EncodeTestFrames(settings, 0, kFrames, &encoded, &error)) << error;
        std::vector<readertest::HandMadeFrame> frames;
        for (const mw::EncodedFrame& e : encoded)
            frames.push_back({static_cast<uint8_t>(e.key ? 2 : 3), e.data});
        ASSERT_EQ(frames[16].type, 2);
        // A damaged delta frame, a damaged key frame, a frame without data, a frame larger than
        // any the decoder takes, and one cut to three bytes.
        for (uint32_t f : {10u, 24u})
            for (size_t b = 8; b < frames[f].data.size(); b += 3)
                frames[f].data[b] ^= 0x5A;
        frames[14].data.clear();
        frames[19].data.assign(kChannelJpegCeiling + 4096, 0x11);
        frames[27].data.resize(3);
        ASSERT_TRUE(readertest::WriteHandMadePair(dir, kBase, frames, 66));
        for (uint32_t f = 0; f < kCut; ++f)
            m_cutAt += 66 + frames[f].data.size();
        m_cutAt += 10;
    }

    bool Load(CChannelRecordingReader& reader, bool reset = true)
    {
        CChannelListEntry entry;
        entry.m_basePaths = {dir.Path(kBase).string()};
        entry.m_frameCount = kFrames;
        entry.m_streamKind = CSK_MPEG4;
        entry.m_entriesPerSecond = 5;
        if (reset)
            reader.Reset();
        reader.SelectEntry(entry);
        return reader.LoadRecording(nullptr) == 1;
    }

    Outcome Do(CChannelRecordingReader& reader, const Op& op)
    {
        Outcome out;
        const uint32_t before = ReadFailuresOfThisThread();
        switch (op.kind)
        {
        case 'N': out.ok = reader.GetFrameImageNext(op.frame); break;
        case 'A': out.ok = reader.GetFrameImageAt(op.frame); break;
        case 'H': out.ok = reader.ReadFrameHeader(op.frame); break;
        default: out.ok = Load(reader, op.kind == 'R'); break;
        }
        out.failedReads = ReadFailuresOfThisThread() - before;
        if (op.kind == 'N' || op.kind == 'A')
        {
            out.valid = reader.m_pictureBuf.m_valid;
            if (out.valid)
                out.planes = JpegPlanes(reader.m_pictureBuf.m_data);
        }
        return out;
    }

    // Runs `ops` on a reader without the read-ahead and on one with it (of the test's depth), the
    // frame file cut short inside frame kCut's header after both loaded when `cut`. Both must give
    // the same results, pictures and failed reads, call by call. Returns what the reader without
    // it gave, and the pictures the other took from its read-ahead.
    std::vector<Outcome> CompareWithReadAhead(const std::vector<Op>& ops, bool cut, uint64_t* readAheadPictures)
    {
        readertest::QuietFfmpeg quiet;
        CChannelRecordingReader plain, ahead;
        plain.SetReadAheadDepth(0);
        ahead.SetReadAheadDepth(GetParam());
        std::vector<Outcome> outcomes;
        if (!Load(plain) || !Load(ahead))
        {
            ADD_FAILURE() << "load";
            return outcomes;
        }
        if (cut)
            std::filesystem::resize_file(dir.Path(kBase + ".vdd"), m_cutAt);
        for (size_t n = 0; n < ops.size(); ++n)
        {
            const Outcome want = Do(plain, ops[n]);
            const Outcome got = Do(ahead, ops[n]);
            EXPECT_EQ(got.ok, want.ok) << "call " << n << ": " << ops[n].kind << ops[n].frame;
            EXPECT_EQ(got.valid, want.valid) << "call " << n;
            EXPECT_FALSE(want.valid && want.planes.empty()) << "call " << n;
            EXPECT_TRUE(got.planes == want.planes) << "call " << n << ": " << ops[n].kind << ops[n].frame;
            EXPECT_EQ(got.failedReads, want.failedReads) << "call " << n << ": " << ops[n].kind << ops[n].frame;
            outcomes.push_back(want);
        }
        EXPECT_EQ(plain.ReadAheadPictures(), 0u);
        *readAheadPictures = ahead.ReadAheadPictures();
        return outcomes;
    }

    static constexpr uint32_t kCut = 38;
    mw::TempDir dir{"chahead"};
    uint64_t m_cutAt = 0;
};

TEST_P(ReaderReadAhead, HandsOverWhatFetchesOneByOneGive)
{
    // Straight through every frame and past the end; jumps back and forth by GetFrameImageNext;
    // GetFrameImageAt and header reads while the read-ahead runs; the same frame twice; fetches of
    // a frame without data; loading again with and without a Reset; and a run left going when the
    // readers go.
    std::vector<Op> ops = Sequential(0, kFrames);
    for (const std::vector<Op>& part : {
             Sequential(3, 5),
             {{'A', 20}, {'N', 21}, {'N', 22}, {'H', 30}, {'N', 23}, {'N', 24}, {'N', 25}, {'N', 26}},
             {{'N', 30}, {'N', 31}, {'N', 31}, {'N', 32}, {'N', 33}, {'N', 12}, {'N', 13}, {'N', 14}},
             Sequential(15, 21),
             {{'N', 5}, {'N', 6}, {'A', 14}, {'N', 7}, {'N', 8}, {'A', 3}, {'N', 4}, {'R', 0}},
             Sequential(0, 4),
             {{'L', 0}, {'N', 1}, {'N', 0}, {'N', 1}, {'N', 2}, {'A', 39}, {'N', 40}, {'N', 38}, {'N', 39}},
             {{'N', 40}, {'N', 41}, {'N', 24}, {'N', 25}, {'N', 26}, {'N', 27}, {'N', 1}, {'N', 2}},
         })
        ops.insert(ops.end(), part.begin(), part.end());

    uint64_t readAhead = 0;
    const std::vector<Outcome> straight = CompareWithReadAhead(ops, false, &readAhead);
    ASSERT_EQ(straight.size(), ops.size());
    // The recording is what the comparison needs: clean frames give pictures, the frame without
    // data and the end give none, and most of the sequential pictures came from the read-ahead.
    for (uint32_t i : {0u, 9u, 16u, 18u, 32u, 39u})
        EXPECT_TRUE(straight[i].ok) << i;
    for (uint32_t i : {14u, 15u, 19u, kFrames})
        EXPECT_FALSE(straight[i].ok) << i;
    EXPECT_GE(readAhead, 20u);
}

// The frame file cut short after the load: the read-ahead runs into the cut while the fetches
// are still before it. A fetch of a frame behind the cut counts the failed read as the fetch one
// by one does; frames read ahead and never taken count nothing.
TEST_P(ReaderReadAhead, CountsTheFailedReadsOfFetchesOneByOne)
{
    std::vector<Op> ops = Sequential(32, 37);
    for (const std::vector<Op>& part : {
             {{'N', 38}, {'N', 39}, {'A', 34}, {'N', 35}, {'N', 36}, {'N', 37}, {'H', 38}, {'N', 38}},
             Sequential(33, 36),
             {{'A', 0}},
             Sequential(1, 7),
             {{'A', 39}, {'N', 37}, {'N', 38}, {'H', 37}},
         })
        ops.insert(ops.end(), part.begin(), part.end());

    uint64_t readAhead = 0;
    const std::vector<Outcome> outcomes = CompareWithReadAhead(ops, true, &readAhead);
    // Every fetch of a frame behind the cut failed on a read, and nothing before it did.
    uint32_t failedReads = 0;
    for (const Outcome& o : outcomes)
        failedReads += o.failedReads;
    EXPECT_EQ(failedReads, 6u);
    EXPECT_GE(readAhead, 10u);
}

// FFmpeg's decoder keeps some stream state across a flush; a damaged frame makes it matter. A
// fetch from the key frame after sequential play (where frames may have been read ahead and
// dropped) must show the same picture however far the play went.
TEST_F(ReaderReadAhead, FetchFromTheKeyFrameDoesNotDependOnThePlayBefore)
{
    readertest::QuietFfmpeg quiet;
    for (uint32_t before : {3u, 6u, 9u})
    {
        CChannelRecordingReader fresh, used;
        fresh.SetReadAheadDepth(0);
        used.SetReadAheadDepth(0);
        ASSERT_TRUE(Load(fresh));
        ASSERT_TRUE(Load(used));
        for (uint32_t i = 0; i < before; ++i)
            Do(used, {'N', i});
        // Frames behind the damaged frame 10.
        for (uint32_t i : {12u, 13u})
        {
            const Outcome want = Do(fresh, {'A', i});
            const Outcome got = Do(used, {'A', i});
            ASSERT_TRUE(want.ok && got.ok) << before << ", " << i;
            EXPECT_TRUE(got.planes == want.planes) << before << ", " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depth, ReaderReadAhead, ::testing::Values(1u, 3u, 8u));

} // namespace
