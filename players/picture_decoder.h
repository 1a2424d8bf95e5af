#pragma once
// The per-camera picture pipeline of the block-stream players: an H.264 decoder, the night-view
// filter graph and the BGR24 scaler of one camera, and that camera's last result.
//
// The player reads a frame's stored access unit from the medium and hands it to DecodePacket; the
// decoded picture then optionally passes the night-view graph (gamma 0.5 on luma) and is converted
// to a BGR24 picture of the size the caller asks for, written into `output`. `outputSize` is the
// byte count of `output`; 0 means the camera has no picture.
//
// Sizes. The slot is opened with the camera's coded size (from the recording's resolution code),
// and callers ask for pictures of that size or sizes derived from it. The medium may be wrong
// about it (a missing or unknown code stands for 640 x 480), so nothing is read by that claim:
// the night-view graph is built for the decoded picture's own size and the scaler from that size
// to the size asked for, so the whole picture is shown, scaled, whatever the code says. Both are
// kept and rebuilt only when a size changes.
//
// Threads. A slot is used by one thread at a time (camera 1 on the caller's thread, camera 2 on its
// worker); two slots share nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;
struct AVPacket;
struct SwsContext;

struct ST_DECODER_SLOT {
    ST_DECODER_SLOT() = default;
    ~ST_DECODER_SLOT();
    ST_DECODER_SLOT(const ST_DECODER_SLOT&) = delete;
    ST_DECODER_SLOT& operator=(const ST_DECODER_SLOT&) = delete;

    uint8_t opened = 0;                   // 1 once OpenDecoder succeeded
    AVPacket* packet = nullptr;           // points at the access unit being decoded
    const AVCodec* codec = nullptr;       // the H.264 decoder
    AVCodecContext* context = nullptr;    // owned
    AVFrame* picture = nullptr;           // owned; the last decoded picture (references the decoder's buffer)
    AVFrame* bgrPicture = nullptr;        // owned descriptor of the scaler's destination (its plane is `output`)
    std::vector<uint8_t> bgrBuffer;       // the scaler writes straight into `output`, so this stays empty
    uint32_t bgrSize = 0;                 // byte size of the BGR24 picture of the last size set up
    AVFilterContext* bufferSource = nullptr; // night-view graph's "in"
    AVFilterContext* bufferSink = nullptr;   // night-view graph's "out"
    AVFilterGraph* filterGraph = nullptr;    // owned
    std::vector<uint8_t> output;          // last result: stored JPEG bytes or a BGR24 picture
    uint32_t outputSize = 0;              // bytes of `output` that hold it; 0 = no picture

    // Kept beside the fields above.
    int codedWidth = 0;                   // the camera's coded size given to OpenDecoder
    int codedHeight = 0;
    AVFrame* nightPicture = nullptr;      // owned; the night-view graph's output for `picture`, until scaled
    int filterWidth = 0;                  // size the night-view graph was built for
    int filterHeight = 0;
    SwsContext* scaler = nullptr;         // owned; kept while the sizes stay the same
    int scalerSrcWidth = 0, scalerSrcHeight = 0, scalerDstWidth = 0, scalerDstHeight = 0;
    int scalerFullRange = -1;             // the source range the scaler was made for (1 full, 0 limited)
    std::vector<uint8_t> packetBuffer;    // reusable packet bytes with zeroed decoder padding behind them
};

// Largest access unit a slot accepts (bytes). Callers apply their own, tighter limits first.
constexpr size_t kMaxPacketBytes = 16u * 1024 * 1024;
// Largest width or height of a BGR24 result.
constexpr int kMaxBgrDimension = 8192;

// Sets up the slot's H.264 decoder for a camera whose coded picture size is width x height (each
// 1..kMaxBgrDimension). A slot that was open is released first. Single-threaded decoding; false
// when a size is out of range or FFmpeg refuses. The night-view graph is built separately.
bool OpenDecoder(ST_DECODER_SLOT& slot, int width, int height);

// Releases every FFmpeg object and buffer of the slot and clears its fields; the slot can be opened
// again. Also run by the destructor.
void CloseDecoder(ST_DECODER_SLOT& slot);

// Builds (or rebuilds) the night-view graph "in" -> lutyuv=y=gammaval(0.50) -> "out" for 4:2:0
// pictures of width x height, normally right after OpenDecoder with the coded size; later
// pictures of another size rebuild it. The graph declares its pictures as limited-range YUV 4:2:0,
// so the curve spans luma 16..235: out = 16 + 219 * ((clip(in, 16, 235) - 16) / 219)^0.5,
// truncated; chroma keeps its values, clipped to 16..240. False when FFmpeg refuses; the slot then
// has no graph.
bool BuildNightFilterGraph(ST_DECODER_SLOT& slot, int width, int height);

// A buffer owned by the slot with room for `bytes` bytes followed by the decoder's zero padding, so
// a caller can read a stored access unit straight into it and pass it to DecodePacket without a
// copy. Valid until the next call of ReservePacketBuffer or DecodePacket with other data. Null
// when `bytes` is above kMaxPacketBytes.
uint8_t* ReservePacketBuffer(ST_DECODER_SLOT& slot, size_t bytes);

// Decodes one access unit (Annex-B) into `picture`, on top of the reference pictures the decoder
// kept from earlier calls. With a stream without reordering, one access unit in gives its picture
// out. The bytes are copied unless `data` is the slot's reserved buffer. No picture (an empty or
// oversized packet, data the decoder refuses, or a picture still held back) flushes the decoder
// so the next decode starts clean, and gives false. A picture the decoder had to conceal (a cut
// or damaged access unit) counts as decoded here: it stays the reference of the pictures after
// it, but it is never shown (ScaleToBgr refuses it). `outputSize` is not touched.
bool DecodePacket(ST_DECODER_SLOT& slot, const uint8_t* data, size_t size);

// The slot holds a decoded picture that the decoder did not have to patch up (what a decode that
// is not shown, such as a catch-up decode, checks).
bool HasCleanPicture(const ST_DECODER_SLOT& slot);

// Drops the decoder's reference pictures and any held-back output (before decoding from a key
// frame again). The last decoded `picture` is kept.
void FlushDecoder(ST_DECODER_SLOT& slot);

// Passes the decoded picture through the night-view graph into `nightPicture`; the decoder's own
// picture is left as it was. The graph is rebuilt first when the picture's size differs from the
// graph's. False when there is no decoded 8-bit 4:2:0 picture or the graph fails.
bool ApplyNightFilter(ST_DECODER_SLOT& slot);

// Converts the current picture (`nightPicture` when the night filter was applied to it, else
// `picture`) to BGR24 of width x height with bilinear scaling into `output` (rows of 3 x width
// bytes) and sets `outputSize` = width x height x 3. Samples are read as full-range YUV 4:2:0
// unless the stream signals limited range (its video signal type), then as limited range.
// The source is the whole decoded picture at its own size, not the coded size. False, with
// `outputSize` 0, when there is no decoded 8-bit 4:2:0 picture whose planes cover its size, it
// was concealed, a size is outside 1..kMaxBgrDimension or no scaler can be made.
bool ScaleToBgr(ST_DECODER_SLOT& slot, int width, int height);

// The tail of every decode chain: the night filter when `nightView` is set, then ScaleToBgr; the
// night-view picture is released afterwards in every case. Any failure leaves `outputSize` 0 and
// gives false.
bool FinishPicture(ST_DECODER_SLOT& slot, bool nightView, int width, int height);

// Makes `bgr`, a BGR24 picture of width x height that another slot of the same coded size made
// from the same decoded picture, the slot's output in place of a ScaleToBgr of its own: `bgr` and
// `output` change places and `outputSize` is set. A scaler made for another size is dropped, so
// the scaler's destination size always tells the output's size. False, with `outputSize` 0, when
// `bgr` does not hold width x height x 3 bytes.
bool TakeBgrOutput(ST_DECODER_SLOT& slot, std::vector<uint8_t>& bgr, int width, int height);
