#pragma once
// Picture encoders for test recordings, on FFmpeg's encoders: JPEG (mjpeg), H.264 (libx264) and
// MPEG-4 Part 2 (mpeg4). Every stream is made for a player that hands the decoder one frame and
// expects its picture back at once:
//  - no B-frames, so packets come out in display order, one per picture;
//  - H.264 is Annex-B with SPS and PPS repeated in front of every key frame, and MPEG-4 carries its
//    VOL header in every key frame, so each key frame decodes on its own without extradata;
//  - every JPEG packet is a complete file from FF D8 to FF D9.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mediawriter/picture.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace mw {

enum class VideoCodec { Jpeg, H264, Mpeg4 };
enum class H264Profile { Baseline, Main };

struct EncoderSettings {
    VideoCodec codec = VideoCodec::H264;
    int width = 640;  // even, 16..8192
    int height = 480; // even, 16..8192
    int fps = 30;     // 1..240; the time base is 1/fps
    int gop = 30;     // key-frame interval of H.264 and MPEG-4 (1..10000; 1 = every frame a key frame)
    // 0 for the default. JPEG and MPEG-4: fixed quantiser 1..31 (lower is finer, default 3).
    // H.264: constant rate factor 0..51 (default 20).
    int quality = 0;
    H264Profile profile = H264Profile::Baseline; // Main adds CABAC
    // H.264: the colour range the sequence signals (its video signal type, with a colour
    // description of BT.601). Unsignalled, as the recorders write it, by default. The samples are
    // the same in every case; only how a decoder should read them changes.
    enum class Range { Unsignalled, Limited, Full };
    Range range = Range::Unsignalled;
};

struct EncodedFrame {
    std::vector<uint8_t> data;
    bool key = false;
    int64_t pts = 0; // index of the coded picture, counted from 0 at Open
};

class VideoEncoder {
public:
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    bool Open(const EncoderSettings& settings);
    // Encodes one picture (of the opened size) and appends the packets that are ready; with these
    // settings that is exactly this picture's packet. `forceKey` makes it a key frame.
    bool Encode(const Picture& pic, std::vector<EncodedFrame>* out, bool forceKey = false);
    // Drains the encoder; afterwards it must be opened again.
    bool Flush(std::vector<EncodedFrame>* out);
    void Close();

    const EncoderSettings& Settings() const { return m_settings; }
    const std::string& LastError() const { return m_error; }

private:
    bool Fail(const std::string& text);
    bool Drain(std::vector<EncodedFrame>* out);

    EncoderSettings m_settings;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_nextPts = 0;
    bool m_flushed = false;
    std::string m_error;
};

// Encodes the test pictures of frames firstFrame .. firstFrame + count - 1. On success `out` holds
// exactly `count` packets in order, out[i] coding frame firstFrame + i (its pts is i).
bool EncodeTestFrames(const EncoderSettings& settings, int firstFrame, int count, std::vector<EncodedFrame>* out,
                      std::string* error);

// "jpg", "h264" or "m4v".
const char* CodecFileExtension(VideoCodec codec);

// The nal_unit_type of every NAL unit of an Annex-B buffer, in order (7 SPS, 8 PPS, 5 IDR slice,
// 1 non-IDR slice, 6 SEI).
std::vector<int> AnnexBNalTypes(const uint8_t* data, size_t size);

} // namespace mw
