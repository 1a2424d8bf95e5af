#pragma once
// One normal or event recording of a channel-folder card (one or more .vdd/.vdx pairs) turned into
// per-frame tables: the picture of any frame as a complete JPEG file (stored JPEG frames as they
// are, MPEG-4 Part 2 frames decoded and encoded to JPEG), the telemetry header of any frame, the
// sound of any frame from the paired .adx/.add files, and the recording's event marks.
//
// Loading runs on a progress job's worker; picture and header fetches on one thread at a time;
// GetAudioForFrame may run on the audio thread beside them (it touches only the sound tables and
// m_soundBuf).
//
// Sequential play of MPEG-4 frames (GetFrameImageNext of the frame after the last one handed over)
// starts a read-ahead: a worker goes on decoding the next frames in order while a small pool codes
// them as JPEG, and the following fetches take the pictures from it. What it hands over, and when
// a fetch fails, is what the fetches would give one by one. Any other fetch, and every call that
// changes the decoder, the frame file or the tables, stops it first (cancel and wait); header and
// sound fetches may run beside it. The tables must not be changed from outside while it runs.
//
// A fetch that fails because the medium could not be read (a file gone, cut short or unreadable
// since the recording was listed) counts a failed read for the calling thread
// (platform/read_failures.h); a frame without data or a damaged one does not. What the read-ahead
// could not read counts for the fetch that takes that frame, never on the read-ahead's thread.

#include "channel/channel_folder_store.h"
#include "channel/frame_info_rec.h"
#include "channel/medium_file.h"
#include "channel/mpeg4_jpeg_codec.h"
#include "channel/picture_read_ahead.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QObject;

// Bytes a reader hands over: owned by the reader, replaced by the next fetch.
struct CChannelBuffer {
    bool m_valid = false;
    std::vector<uint8_t> m_data;
    uint32_t m_size = 0;

    void Clear()
    {
        m_valid = false;
        m_data.clear();
        m_data.shrink_to_fit();
        m_size = 0;
    }
    void Take(std::vector<uint8_t>&& bytes)
    {
        m_data = std::move(bytes);
        m_size = static_cast<uint32_t>(m_data.size());
        m_valid = m_size != 0;
    }
};

// Largest JPEG a fetch hands over, stored data and the 16-byte prefix together.
constexpr uint32_t kChannelJpegCeiling = 696320;
// Data offset of a frame that has no picture.
constexpr uint64_t kChannelNoOffset = 0x00000000FFFFFFFFull;

// Picture size of a frame-header size code: 2 320x240, 3 720x240, 5 1280x960, else 640x480.
void ChannelPictureSize(uint8_t sizeCode, uint32_t* width, uint32_t* height);
// Label bits of an event mark from the trigger byte M, trigger number n and trigger bits B.
uint16_t ChannelMarkBits(uint8_t triggerByte, uint8_t triggerNumber, uint8_t triggerBits);
// G.711 A-law byte to an unsigned 8-bit sample ((linear + 32768) >> 8).
uint8_t ALawToUnsigned8(uint8_t alaw);

class CChannelRecordingReader {
public:
    CChannelRecordingReader();
    ~CChannelRecordingReader();
    CChannelRecordingReader(const CChannelRecordingReader&) = delete;
    CChannelRecordingReader& operator=(const CChannelRecordingReader&) = delete;

    bool SelectEntry(CChannelListEntry entry);
    // 1 done; 0 when there is no file, the first index cannot be probed, the decoder cannot be
    // opened or the job was cancelled (UM_WORKER_ABORT / UM_SOURCE_REMOVED waiting).
    int LoadRecording(QObject* progressWindow);

    bool ReadFrameHeader(uint32_t i);
    bool OpenDecoder();
    bool GetFrameImageNext(uint32_t i);
    bool GetFrameImageAt(uint32_t i);
    bool ReadJpegFrame(uint32_t i);
    bool DecodeNextFrame(uint32_t i);
    bool DecodeFrameFromKey(uint32_t i);
    bool GetAudioForFrame(uint32_t i);
    bool ReadAudioBlock(uint32_t i);
    bool ReadAudioSplit(uint32_t i);
    // "[name], [name]" of mark i (code page 932); empty for an unknown mark.
    std::string GetEventNames(size_t i) const;
    bool Reset();

    // True when frame i exists and its table entry names picture data.
    bool FrameHasData(uint32_t i) const;

    // Frames the read-ahead of sequential play keeps decoded ahead; 0 turns it off.
    void SetReadAheadDepth(uint32_t depth);
    // Eight frames keep a pool of four coders busy while each picture waits for its coder.
    static constexpr uint32_t kDefaultReadAheadDepth = 8;
    // JPEG coders of the read-ahead: one per core, at most four (one core is left to the decoder).
    static unsigned ReadAheadEncoders();
    // Pictures handed over from the read-ahead since the reader was made.
    uint64_t ReadAheadPictures() const { return m_readAheadPictures; }

    uint8_t m_streamKind = CSK_UNKNOWN;
    uint32_t m_frameCount = 0;
    uint16_t m_entriesPerSecond = 1;
    uint32_t m_width = 640, m_height = 480;
    CFrameInfoRec m_frameInfo;
    CAudioIndexRec m_audioIndex;
    bool m_tablesAllocated = false;
    std::vector<std::string> m_basePaths;
    std::vector<std::string> m_audioPaths;
    std::vector<uint64_t> m_frameOffset;
    std::vector<uint32_t> m_frameSize;
    std::vector<uint16_t> m_frameFile;
    // Frames since the last MPEG-4 key frame (32 bits, so a long run cannot wrap to a wrong key).
    std::vector<uint32_t> m_keyDistance;
    std::vector<uint64_t> m_audioOffset;
    std::vector<uint32_t> m_audioSize;
    std::vector<uint16_t> m_audioFile;
    std::vector<CTime> m_frameTime;
    std::vector<int16_t> m_accelX, m_accelY, m_accelZ;
    std::vector<CTime> m_eventTimes;
    std::vector<uint32_t> m_eventFrames;
    std::vector<uint16_t> m_eventFlags;
    double m_firstPosition[2] = {0, 0};
    bool m_decoderOpen = false;
    CChannelBuffer m_pictureBuf;
    CChannelBuffer m_soundBuf;
    uint32_t m_audioCount = 0;
    bool m_hasAudio = false;
    bool m_hasGps = false;

private:
    // What a read of one frame's data (or the decode of a run up to a frame) came to.
    enum class FrameRead : uint8_t {
        Done,
        Missing, // no data, damaged or refused, or no picture came out
        Failed,  // a read of the medium failed: a file gone, cut short or unreadable
    };
    // True for Done; a failed read counts for the calling thread.
    static bool ReadDone(FrameRead read);

    void FreeTables();
    bool AllocTables();
    // Files of the recording resolved once at load (case-insensitive extensions).
    const std::string& VddPath(uint16_t file) const;
    bool Lost(uint32_t i) const { return i < m_frameLost.size() && m_frameLost[i] != 0; }
    // FrameHasData, where a lost frame also counts as a failed read of the calling thread.
    bool Fetchable(uint32_t i) const;
    // Reads frame f's picture data (checked against its file) into out. Counts nothing.
    FrameRead ReadFrameData(uint32_t f, std::vector<uint8_t>* out) const;
    // Feeds frames from `from` until the picture of frame `target` comes out (the codec holds it).
    // Failed when a frame up to the target could not be read. Counts nothing.
    FrameRead DecodeRunTo(uint32_t from, uint32_t target);
    bool EncodePicture();
    // After a failed fetch: the decoder starts again at a key frame.
    void CloseRun();
    // Starts the read-ahead at frame i, which continues the open run.
    void StartReadAhead(uint32_t i);
    // Hands the run after frame i (decoded and held) to the read-ahead and codes i meanwhile.
    bool EncodeStartingReadAhead(uint32_t i);
    // Stops the read-ahead; a decoder that went past the last picture handed over closes its run.
    void StopReadAhead();
    // The next picture of the running read-ahead: 1 handed over, 0 failed, -1 none (it stopped
    // before the frame, the decoder where the last fetch left it).
    int TakeAhead();
    // One frame of the read-ahead, on its worker: the sequential decode of frame i.
    CPictureReadAhead::Step DecodeAhead(uint32_t i, AVFrame* picture);
    // Sound bytes of audio block b from offset `at`, `count` bytes, into out (silence where the
    // block or its file has fewer).
    void AppendAudioBytes(uint32_t b, uint32_t at, uint32_t count, std::vector<uint8_t>* out) const;
    void PairAudio(const std::string& basePath);

    // The frame file the picture fetches read, kept open from one frame to the next.
    mutable CMediumFile m_frameData;
    mutable uint32_t m_frameDataFile = kNoFrameFile;
    static constexpr uint32_t kNoFrameFile = 0xFFFFFFFFu;

    // Per frame: its data went missing since the recording was listed (its index or data file
    // gone, or cut short before it), so fetching it is a failed read rather than a frame without
    // a picture.
    std::vector<uint8_t> m_frameLost;
    std::vector<std::string> m_vddPaths;
    std::vector<std::string> m_addPaths;
    CMpeg4JpegCodec m_codec;
    // Sequential decoding: the next frame to feed and whether the decoder continues the run that
    // produced the last picture.
    uint32_t m_nextFeed = 0;
    int64_t m_lastPicture = -1;
    bool m_runOpen = false;
    // Sequential play went on since the decoder was last made new. FFmpeg's decoder keeps some
    // stream state across a flush (guesses made on damaged frames among it), and the read-ahead
    // decodes frames that may never be handed over; the next fetch from a key frame starts a new
    // decoder, so that its picture does not depend on them.
    bool m_playedSinceRestart = false;

    uint32_t m_readAheadDepth = kDefaultReadAheadDepth;
    uint64_t m_readAheadPictures = 0;
    // Made at the first sequential run; last, so that it stops before what it uses goes.
    std::unique_ptr<CPictureReadAhead> m_readAhead;
};
