#pragma once
// The MPEG-4 Part 2 decoder and the JPEG encoder behind the channel-folder readers: stored frames
// go in tagged with their frame number, decoded pictures come out with the tag of the frame they
// show (so a decoder that holds a picture back is followed correctly), and a picture is turned
// into a complete JPEG file.
//
// Both codec contexts are made once per picture size and reused for every frame of that size. The
// codec's own JPEG encoder codes the picture's slices on a few threads at once; the read-ahead of
// sequential play codes several pictures at once instead, each on one thread.

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// A picture to a complete JPEG file (start-of-image to end-of-image) at the finest fixed quantiser.
// Every thread count quantises every block the same way: the files differ only in their slices
// (restart markers) and decode to the same pixels. One encoder is used by one thread at a time.
class CJpegEncoder {
public:
    // threads 0: a few slice threads on the machine's cores; otherwise that many.
    explicit CJpegEncoder(int threads = 0);
    ~CJpegEncoder();
    CJpegEncoder(const CJpegEncoder&) = delete;
    CJpegEncoder& operator=(const CJpegEncoder&) = delete;

    // False (and jpeg empty) for a picture that is not three 4:2:0 planes or that cannot be coded.
    bool Encode(const AVFrame* picture, std::vector<uint8_t>* jpeg);

private:
    bool Open(int width, int height);

    int m_threads = 0;
    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_pts = 0;
};

class CMpeg4JpegCodec {
public:
    CMpeg4JpegCodec();
    ~CMpeg4JpegCodec();
    CMpeg4JpegCodec(const CMpeg4JpegCodec&) = delete;
    CMpeg4JpegCodec& operator=(const CMpeg4JpegCodec&) = delete;

    // Opens the decoder for width x height; an open decoder of that size is kept as it is, one of
    // another size is replaced. False when the decoder cannot be found or opened.
    bool OpenDecoder(uint32_t width, uint32_t height);
    void CloseDecoder();
    bool IsDecoderOpen() const { return m_decoder != nullptr; }
    // Drops every picture the decoder holds; the next frame fed must be a key frame.
    void Flush();
    // Replaces the decoder with a new one of the same size. Unlike Flush, nothing of the frames
    // fed before carries over: FFmpeg's decoder keeps some stream state across a flush (guesses
    // made on damaged frames among it). Dearer than a flush: the new decoder allocates afresh.
    bool Restart();

    // Feeds one stored frame tagged `tag`. The bytes are copied behind a padded buffer: 16 zero
    // bytes follow the data and count in the packet, and the library's own padding follows those.
    // Null data (or size 0) drains the decoder; after a drain only Flush makes it take frames again.
    bool Send(const uint8_t* data, size_t size, int64_t tag);
    // The next decoded picture: 1 with its frame's tag (the picture is held for Encode), 0 when the
    // decoder needs more input or is drained, -1 on a decoding error.
    int Receive(int64_t* tag);

    // Encodes the held picture into a complete JPEG file (start-of-image to end-of-image).
    bool EncodeHeldPicture(std::vector<uint8_t>* jpeg);
    bool HasPicture() const;
    // A new reference to the held picture in `out` (for coding elsewhere); false when none is held.
    bool RefHeldPicture(AVFrame* out) const;
    // Encodes a picture referenced earlier. The encoder shares nothing with the decoder: it may
    // code on one thread while the decoder runs on another.
    bool EncodePicture(const AVFrame* picture, std::vector<uint8_t>* jpeg);

private:

    AVCodecContext* m_decoder = nullptr;
    uint32_t m_decoderWidth = 0, m_decoderHeight = 0;
    AVPacket* m_packet = nullptr;
    AVFrame* m_picture = nullptr;
    bool m_holding = false;
    std::vector<uint8_t> m_input;

    CJpegEncoder m_jpeg;
};
