// The sound of the loaded recording: one looping PCM buffer of ours, played by an SDL audio device
// whose callback reads it, and fed one chunk per video frame by a thread of our own.
//
// The device callback moves the play cursor through the buffer. Each time the cursor passes the end
// of a frame's slice of the buffer it counts one notification, and for each notification the feed
// thread fetches the next frame's chunk and writes it behind the cursor, so the frame whose sound is
// fed next (GetAudioFrame) runs ahead of what is heard by the frames already waiting in the buffer.
//
// Every Start runs a muted pre-roll; after a little more than an eighth of the buffer has been fed
// the thread stops the buffer and posts UM_AUDIO_PRIMED to the owner, and the play command then
// starts audible play from the beginning of the buffer (PlayAudible) and lets its ticks follow
// GetAudioFrame. When Close ends the feed thread, the thread posts UM_AUDIO_CLOSED.
//
// Every chunk fetch (the feed thread's and SeekToFrame's) and every move of the feed frame happens
// under one lock, so the source is never asked from two threads at once and a seek is never
// overwritten by a fetch that was already under way.
//
// With no sound server or no device, Open fails and everything else does nothing: playback goes on
// silent. Failures are return values; nothing here throws.

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CPlaybackDataSet;
class QObject;

// Where the feed thread takes the sound from: one chunk of PCM bytes per video frame. The player
// calls it from one thread at a time only.
class CAudioChunkSource {
public:
    virtual ~CAudioChunkSource() = default;
    // Reads the sound of frame into chunk; a source may move frame to a later frame that stands in
    // for a missing one. False when the frame's sound could not be read; chunk then holds what to
    // play instead (usually silence; empty: nothing).
    virtual bool FetchChunk(uint32_t& frame, std::vector<uint8_t>& chunk) = 0;
    // Frames of the recording; the last valid index is count - 1.
    virtual uint32_t GetFrameCount() = 0;
};

class CAudioPlayer {
public:
    CAudioPlayer();
    // Closes the player (joining the feed thread).
    ~CAudioPlayer();
    CAudioPlayer(const CAudioPlayer&) = delete;
    CAudioPlayer& operator=(const CAudioPlayer&) = delete;

    // Binds the owner (receives UM_AUDIO_PRIMED and UM_AUDIO_CLOSED), the data set whose
    // FetchAudioChunk supplies the sound and the RecordingFormat handed to it. The feed restarts at
    // frame 0. Always true.
    bool BindDataSet(QObject* owner, CPlaybackDataSet* dataSet, uint8_t recordingFormat);
    // The same with any chunk source (BindDataSet binds an adapter over the data set's
    // FetchAudioChunkCopy). The source must stay valid until Close, which joins the feed thread
    // before it returns.
    bool BindChunkSource(QObject* owner, CAudioChunkSource* source);

    // Opens the default output and builds the looping buffer: frameRate frames per second (the load
    // passes 1 for time-lapse recordings; values below 1 count as 1, above 255 as 255), sampleRate
    // in hundreds of Hz (1 to 1920), channels (1 to 8) and bits per sample (8 unsigned or 16 signed
    // little-endian). The buffer holds 2 s at 30 frames per second and 4 s otherwise, with one
    // notification position per frame. False when the player is already open, the format is
    // unusable or no device opens; the player then holds nothing and a later Open may try again.
    bool Open(int frameRate, uint16_t sampleRate, uint8_t channels, uint8_t bits);

    // Volume in percent (0 to 100; above 100 counts as 100, 0 or less is silent), kept for audible
    // play and applied to the buffer at once, except during a muted pre-roll, which stays muted.
    // Does nothing without a buffer. Always true.
    bool SetVolume(int volume);
    // Starts the feed thread if needed and a muted pre-roll; UM_AUDIO_PRIMED follows once it is
    // complete. Always true.
    bool Start();
    // Silences audible play, fills the buffer behind the write offset with silence and rewinds the
    // write offset. A muted pre-roll keeps running until it is primed. Always true.
    bool Stop();
    // Moves the feed to frame; when the feed already stands at frame, writes that frame's chunk at
    // once and moves on to the next. Always true.
    bool SeekToFrame(uint32_t frame);
    // Starts audible play (the play command's part): unless audible play already runs, the play
    // cursor goes back to the start cursor and the kept volume is applied; the buffer then plays
    // looping. Does nothing without a device. Always true.
    bool PlayAudible();
    // Silence, 200 ms for it to be heard, then Close. Always true.
    bool StopAndClose();
    // Ends the feed thread (waiting for it) and releases the buffer and the device. Always true.
    bool Close();

    // Maps a volume in percent to the buffer's level in hundredths of a decibel: above 100 gives 0,
    // 0 or less gives -10000, otherwise trunc(1000 * log10(v / 100)).
    static int32_t VolumeToLevel(int volume);

    // State read by the transport and the volume commands.
    bool IsOpen() const { return m_open.load() != 0; }
    bool HasDevice() const;
    bool IsAudible() const { return m_audible.load() != 0; }
    bool IsPrimed() const { return m_primed.load() != 0; }
    // The next video frame whose sound will be fed.
    uint32_t GetAudioFrame() const { return m_audioFrame.load(); }
    // The video frame whose sound the device is playing now: the frame fed next, less the frames
    // still waiting in the buffer ahead of the play cursor. While the buffer does not play, or
    // when the cursor has overtaken the feed, the frame fed next.
    uint32_t GetPlayingFrame() const;
    // The kept volume and the level the buffer plays at now (hundredths of a decibel).
    int32_t GetVolume() const;
    int32_t GetBufferVolume() const;
    // Whether the buffer is playing (muted or audibly).
    bool IsPlaying() const;
    uint32_t GetBufferBytes() const;
    uint32_t GetChunkBytes() const;
    uint16_t GetEventCount() const;
    uint32_t GetWriteOffset() const;
    uint32_t GetChunksWritten() const;

private:
    friend struct CAudioPlayerProbe;

    static void DeviceCallback(void* user, uint8_t* out, int len);
    // The device callback: plays len bytes from the cursor (or silence while stopped) and counts
    // the notification positions the cursor passed.
    void Render(uint8_t* out, int len);
    void StreamProc();
    // One pass of the feed thread: fetch the next frame's chunk and write it behind the cursor.
    void FeedNextChunk();
    // Fetches the chunk of frame (which may move) into m_chunk; m_readMutex held.
    bool FetchChunkLocked(uint32_t& frame);
    uint32_t SourceFrameCountLocked();
    // Copies n bytes to the write offset, wrapping at the end of the buffer; m_lock held.
    void WriteAtOffsetLocked(const uint8_t* bytes, uint32_t n);
    // Fills the buffer from the write offset to its end with silence; returns the byte count.
    uint32_t FillSilenceToEndLocked();
    void SetBufferVolumeLocked(int32_t level);
    bool HasBufferLocked() const { return m_bufferBytes != 0 && m_buffer.size() == m_bufferBytes; }
    // Counts the notification positions among the bytes [from, to) of the buffer; m_lock held.
    uint32_t CountPositionsLocked(uint32_t from, uint32_t to) const;
    void ApplyGainLocked(uint8_t* out, uint32_t len) const;
    void ReleaseDevice();

    // Binding (written under m_readMutex, read by the feed thread under it).
    QObject* m_owner = nullptr;
    CPlaybackDataSet* m_dataSet = nullptr;
    uint8_t m_recordingFormat = 0;
    CAudioChunkSource* m_source = nullptr;
    std::unique_ptr<CAudioChunkSource> m_dataSetSource; // adapter over m_dataSet

    // The device (0: none) and whether we hold the audio subsystem; changed by Open and Close only.
    std::atomic<uint32_t> m_sound{0};
    bool m_subsystemUp = false;

    // The looping buffer and everything the callback touches; guarded by m_lock.
    mutable std::mutex m_lock;
    std::vector<uint8_t> m_buffer;
    uint32_t m_bufferBytes = 0;
    uint32_t m_chunkBytes = 0;    // bytes between two notification positions
    uint16_t m_eventCount = 0;    // notification positions = frame rate x buffer seconds
    uint8_t m_bits = 8;
    uint8_t m_silence = 0x80;     // silence byte of the format
    uint32_t m_playCursor = 0;
    bool m_playing = false;
    int32_t m_bufferVolume = -10000;
    float m_gain = 0.0f;
    uint32_t m_writeOffset = 0;
    uint32_t m_startCursor = 0;
    uint32_t m_chunksWritten = 0;
    int32_t m_volume = -10000;
    // Notifications counted by the callback and not yet served by the feed thread. Like one
    // auto-reset event per position, it never holds more than one per position.
    uint32_t m_pendingEvents = 0;
    std::condition_variable m_wake;

    // Taken around every chunk fetch and every move of the feed frame, by the feed thread and by
    // SeekToFrame alike, so that fetches never overlap and a seek is never lost.
    std::mutex m_readMutex;
    std::vector<uint8_t> m_chunk;      // the chunk being written; guarded by m_readMutex
    std::vector<uint8_t> m_endSilence; // what the feed writes past the last frame
    std::mutex m_threadLock;           // Start's creation against Close's join
    std::thread m_thread;

    std::atomic<uint8_t> m_open{0};
    std::atomic<uint8_t> m_audible{0};
    std::atomic<uint8_t> m_primed{0};
    std::atomic<uint32_t> m_audioFrame{0};
    // Chunks of silence fed past the last frame since the feed last moved (they advance the
    // playing frame beyond the last one, while m_audioFrame stays at the frame count).
    std::atomic<uint32_t> m_fedPastEnd{0};
};
