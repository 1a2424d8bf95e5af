#include "playback/audio_player.h"

#include "platform/messages.h"
#include "playback/playback_data_set.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// Sample rates above this (in hundreds of Hz) are refused: no recorder writes them, and a damaged
// header must not make us allocate hundreds of megabytes of buffer.
constexpr uint16_t kMaxSampleRate = 1920;
constexpr int kMaxFrameRate = 255;
constexpr int32_t kSilentLevel = -10000;

// Time for the silence written by Stop and StopAndClose to reach the output before the buffer
// stops, so that the sound does not end in a click.
constexpr auto kStopFade = std::chrono::milliseconds(133);
constexpr auto kCloseFade = std::chrono::milliseconds(200);

// The data set as a chunk source. FetchAudioChunkCopy hands out a private copy taken under the
// data set's own lock, so the chunk cannot change while we copy it into the buffer.
class CDataSetChunkSource final : public CAudioChunkSource {
public:
    CDataSetChunkSource(CPlaybackDataSet* dataSet, uint8_t recordingFormat)
        : m_dataSet(dataSet), m_format(recordingFormat)
    {
    }
    bool FetchChunk(uint32_t& frame, std::vector<uint8_t>& chunk) override
    {
        return m_dataSet->FetchAudioChunkCopy(frame, m_format, chunk);
    }
    uint32_t GetFrameCount() override { return m_dataSet->GetFrameCount(); }

private:
    CPlaybackDataSet* m_dataSet;
    uint8_t m_format;
};

// Device period: a power of two near a quarter of a 30-fps frame, so that the cursor moves in
// steps well below one notification interval.
uint16_t DeviceSamples(uint32_t hz)
{
    uint32_t samples = 64;
    while (samples * 2 <= hz / 120 && samples < 2048)
        samples *= 2;
    return static_cast<uint16_t>(samples);
}

} // namespace

CAudioPlayer::CAudioPlayer() = default;

CAudioPlayer::~CAudioPlayer()
{
    Close();
}

bool CAudioPlayer::BindDataSet(QObject* owner, CPlaybackDataSet* dataSet, uint8_t recordingFormat)
{
    std::lock_guard<std::mutex> read(m_readMutex);
    m_owner = owner;
    m_dataSet = dataSet;
    m_recordingFormat = recordingFormat;
    m_dataSetSource.reset(dataSet != nullptr ? new CDataSetChunkSource(dataSet, recordingFormat) : nullptr);
    m_source = m_dataSetSource.get();
    m_audioFrame.store(0);
    m_fedPastEnd.store(0);
    return true;
}

bool CAudioPlayer::BindChunkSource(QObject* owner, CAudioChunkSource* source)
{
    std::lock_guard<std::mutex> read(m_readMutex);
    m_owner = owner;
    m_dataSet = nullptr;
    m_recordingFormat = 0;
    m_dataSetSource.reset();
    m_source = source;
    m_audioFrame.store(0);
    m_fedPastEnd.store(0);
    return true;
}

int32_t CAudioPlayer::VolumeToLevel(int volume)
{
    if (volume > 100)
        return 0;
    if (volume <= 0)
        return kSilentLevel;
    // 1000 * log10(v / 100), written so that the powers of ten come out exact.
    return static_cast<int32_t>(std::trunc(1000.0 * std::log10(static_cast<double>(volume)) - 2000.0));
}

bool CAudioPlayer::Open(int frameRate, uint16_t sampleRate, uint8_t channels, uint8_t bits)
{
    if (m_sound.load() != 0)
        return false;
    if (sampleRate == 0 || sampleRate > kMaxSampleRate || channels == 0 || channels > 8 || (bits != 8 && bits != 16))
        return false;
    // A frame rate of 0 is legal in a recording's header; it would leave no notification positions.
    const int rate = std::clamp(frameRate, 1, kMaxFrameRate);
    const uint32_t seconds = rate == 30 ? 2 : 4;
    const uint32_t hz = static_cast<uint32_t>(sampleRate) * 100;
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * bits / 8;
    const uint32_t bufferBytes = seconds * blockAlign * hz;
    const uint16_t eventCount = static_cast<uint16_t>(static_cast<uint32_t>(rate) * seconds);
    const uint32_t chunkBytes = bufferBytes / eventCount;
    if (chunkBytes == 0)
        return false;
    const uint8_t silence = bits == 8 ? 0x80 : 0x00;

    // We run inside a Qt program: SDL must not take over SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Lumetra Dido");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;

    std::vector<uint8_t> buffer;
    std::vector<uint8_t> endSilence;
    try {
        buffer.assign(bufferBytes, silence);
        endSilence.assign(chunkBytes, silence);
    } catch (...) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }

    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = static_cast<int>(hz);
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = channels;
    want.samples = DeviceSamples(hz);
    want.callback = &CAudioPlayer::DeviceCallback;
    want.userdata = this;
    SDL_AudioSpec have;
    std::memset(&have, 0, sizeof have);
    // No changes allowed: SDL converts to whatever the output wants, and the callback always sees
    // the recording's own format.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }

    {
        std::lock_guard<std::mutex> read(m_readMutex);
        m_endSilence.swap(endSilence);
        m_chunk.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_buffer.swap(buffer);
        m_bufferBytes = bufferBytes;
        m_chunkBytes = chunkBytes;
        m_eventCount = eventCount;
        m_bits = bits;
        m_silence = silence;
        m_playCursor = 0;
        m_playing = false;
        SetBufferVolumeLocked(0);
        m_pendingEvents = 0;
        m_chunksWritten = 0;
        m_volume = 50;
        m_writeOffset = 0;
        m_startCursor = 0;
        m_open.store(1);
        m_primed.store(0);
    }
    m_subsystemUp = true;
    m_sound.store(device);
    // The device runs from now on; while the buffer is stopped the callback plays silence and
    // leaves the cursor where it is.
    SDL_PauseAudioDevice(device, 0);
    return true;
}

bool CAudioPlayer::SetVolume(int volume)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!HasBufferLocked())
        return true;
    const int32_t level = VolumeToLevel(volume);
    m_volume = level;
    // The muted pre-roll must stay muted: it plays whatever the buffer holds while the feed
    // refills it. Audible play applies the kept volume when it starts.
    if (!(m_playing && m_audible.load() == 0))
        SetBufferVolumeLocked(level);
    return true;
}

bool CAudioPlayer::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!HasBufferLocked())
            return true;
        m_primed.store(0);
        m_chunksWritten = 0;
    }
    {
        std::lock_guard<std::mutex> threads(m_threadLock);
        if (!m_thread.joinable() && m_open.load() != 0) {
            try {
                m_thread = std::thread(&CAudioPlayer::StreamProc, this);
            } catch (...) {
                // No thread: the buffer plays what it holds and is never primed.
            }
        }
    }
    std::lock_guard<std::mutex> lock(m_lock);
    SetBufferVolumeLocked(kSilentLevel);
    m_playing = true;
    return true;
}

bool CAudioPlayer::Stop()
{
    bool wasAudible = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!HasBufferLocked())
            return true;
        wasAudible = m_audible.load() != 0;
        if (wasAudible)
            SetBufferVolumeLocked(kSilentLevel);
        FillSilenceToEndLocked();
        m_startCursor = 0;
        m_writeOffset = 0;
    }
    if (wasAudible) {
        std::this_thread::sleep_for(kStopFade);
        std::lock_guard<std::mutex> lock(m_lock);
        m_audible.store(0);
        m_playing = false;
    }
    return true;
}

bool CAudioPlayer::SeekToFrame(uint32_t frame)
{
    std::lock_guard<std::mutex> read(m_readMutex);
    if (m_open.load() == 0 || m_audioFrame.load() != frame) {
        m_audioFrame.store(frame);
        m_fedPastEnd.store(0);
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!HasBufferLocked())
            return true;
    }
    // The feed already stands at this frame: its sound goes into the buffer at once.
    uint32_t fetched = frame;
    FetchChunkLocked(fetched);
    m_audioFrame.store(fetched == UINT32_MAX ? fetched : fetched + 1);
    m_fedPastEnd.store(0);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!HasBufferLocked())
        return true;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(m_chunk.size(), m_bufferBytes));
    WriteAtOffsetLocked(m_chunk.data(), n);
    return true;
}

uint32_t CAudioPlayer::GetPlayingFrame() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const uint64_t fedTotal = uint64_t(m_audioFrame.load()) + m_fedPastEnd.load();
    const uint32_t fed = static_cast<uint32_t>(std::min<uint64_t>(fedTotal, UINT32_MAX));
    if (!m_playing || !HasBufferLocked() || m_chunkBytes == 0)
        return fed;
    const uint32_t queued = m_writeOffset >= m_playCursor ? m_writeOffset - m_playCursor
                                                          : m_bufferBytes - m_playCursor + m_writeOffset;
    const uint32_t frames = (queued + m_chunkBytes - 1) / m_chunkBytes;
    // More than half the buffer ahead means the cursor ran past the feed: no estimate.
    if (frames > m_eventCount / 2u || frames > fed)
        return fed;
    return fed - frames;
}

bool CAudioPlayer::PlayAudible()
{
    if (m_sound.load() == 0)
        return true;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!HasBufferLocked())
        return true;
    if (m_audible.load() != 1) {
        m_playCursor = m_startCursor;
        m_audible.store(1);
        m_primed.store(1);
        SetBufferVolumeLocked(m_volume);
    }
    m_playing = true;
    return true;
}

bool CAudioPlayer::StopAndClose()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_open.load() == 0 || !HasBufferLocked())
            return true;
        m_open.store(0);
        const uint32_t filled = FillSilenceToEndLocked();
        m_writeOffset += filled;
        if (m_writeOffset >= m_bufferBytes)
            m_writeOffset -= m_bufferBytes;
    }
    std::this_thread::sleep_for(kCloseFade);
    m_audible.store(0);
    return Close();
}

bool CAudioPlayer::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_audible.store(0);
        m_primed.store(0);
        m_writeOffset = 0;
        m_playing = false;
        // From here on the callback plays silence and the feed writes nothing.
        m_bufferBytes = 0;
        m_pendingEvents = 0;
        m_open.store(0);
    }
    m_wake.notify_all();
    {
        // No time limit: the buffer and the device must not go while the thread may still use
        // them, and its waits all end once m_open is 0 (only a chunk read in progress delays it).
        std::lock_guard<std::mutex> threads(m_threadLock);
        if (m_thread.joinable())
            m_thread.join();
    }
    m_audioFrame.store(0);
    m_fedPastEnd.store(0);
    ReleaseDevice();
    return true;
}

bool CAudioPlayer::HasDevice() const
{
    return m_sound.load() != 0;
}

int32_t CAudioPlayer::GetVolume() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_volume;
}

int32_t CAudioPlayer::GetBufferVolume() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bufferVolume;
}

bool CAudioPlayer::IsPlaying() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_playing;
}

uint32_t CAudioPlayer::GetBufferBytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bufferBytes;
}

uint32_t CAudioPlayer::GetChunkBytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_chunkBytes;
}

uint16_t CAudioPlayer::GetEventCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_eventCount;
}

uint32_t CAudioPlayer::GetWriteOffset() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_writeOffset;
}

uint32_t CAudioPlayer::GetChunksWritten() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_chunksWritten;
}

void CAudioPlayer::DeviceCallback(void* user, uint8_t* out, int len)
{
    static_cast<CAudioPlayer*>(user)->Render(out, len);
}

void CAudioPlayer::Render(uint8_t* out, int len)
{
    if (out == nullptr || len <= 0)
        return;
    const uint32_t total = static_cast<uint32_t>(len);
    uint32_t crossed = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_playing || !HasBufferLocked()) {
            std::memset(out, m_silence, total);
            return;
        }
        uint32_t done = 0;
        while (done < total) {
            const uint32_t part = std::min(total - done, m_bufferBytes - m_playCursor);
            std::memcpy(out + done, m_buffer.data() + m_playCursor, part);
            crossed += CountPositionsLocked(m_playCursor, m_playCursor + part);
            m_playCursor += part;
            if (m_playCursor >= m_bufferBytes)
                m_playCursor = 0;
            done += part;
        }
        ApplyGainLocked(out, total);
        if (crossed != 0)
            m_pendingEvents = std::min<uint32_t>(m_pendingEvents + std::min<uint32_t>(crossed, m_eventCount),
                                                 m_eventCount);
    }
    if (crossed != 0)
        m_wake.notify_one();
}

uint32_t CAudioPlayer::CountPositionsLocked(uint32_t from, uint32_t to) const
{
    // Positions k * chunk - 1 for k = 1 .. events - 1, and the last byte of the buffer.
    if (from >= to || m_chunkBytes == 0 || m_eventCount == 0)
        return 0;
    uint32_t count = 0;
    const uint32_t first = from / m_chunkBytes + 1;
    const uint32_t last = std::min<uint32_t>(to / m_chunkBytes, m_eventCount - 1u);
    if (last >= first)
        count += last - first + 1;
    if (from <= m_bufferBytes - 1 && m_bufferBytes - 1 < to)
        ++count;
    return count;
}

void CAudioPlayer::ApplyGainLocked(uint8_t* out, uint32_t len) const
{
    if (m_gain >= 1.0f)
        return;
    if (m_gain <= 0.0f) {
        std::memset(out, m_silence, len);
        return;
    }
    if (m_bits == 8) {
        for (uint32_t i = 0; i < len; ++i) {
            const float v = (static_cast<int>(out[i]) - 128) * m_gain;
            out[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lrint(v)), -128, 127) + 128);
        }
        return;
    }
    // 16-bit little-endian samples.
    for (uint32_t i = 0; i + 1 < len; i += 2) {
        const int16_t sample = static_cast<int16_t>(static_cast<uint16_t>(out[i] | (out[i + 1] << 8)));
        const int v = std::clamp(static_cast<int>(std::lrint(sample * m_gain)), -32768, 32767);
        const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
        out[i] = static_cast<uint8_t>(u & 0xFF);
        out[i + 1] = static_cast<uint8_t>(u >> 8);
    }
}

void CAudioPlayer::SetBufferVolumeLocked(int32_t level)
{
    m_bufferVolume = std::clamp<int32_t>(level, kSilentLevel, 0);
    // Hundredths of a decibel to an amplitude factor; the lowest level is silence.
    m_gain = m_bufferVolume <= kSilentLevel ? 0.0f : static_cast<float>(std::pow(10.0, m_bufferVolume / 2000.0));
}

void CAudioPlayer::WriteAtOffsetLocked(const uint8_t* bytes, uint32_t n)
{
    if (n == 0 || bytes == nullptr || !HasBufferLocked())
        return;
    n = std::min(n, m_bufferBytes);
    if (m_writeOffset >= m_bufferBytes)
        m_writeOffset = 0;
    const uint32_t first = std::min(n, m_bufferBytes - m_writeOffset);
    std::memcpy(m_buffer.data() + m_writeOffset, bytes, first);
    if (n > first)
        std::memcpy(m_buffer.data(), bytes + first, n - first);
    m_writeOffset += n;
    if (m_writeOffset >= m_bufferBytes)
        m_writeOffset -= m_bufferBytes;
}

uint32_t CAudioPlayer::FillSilenceToEndLocked()
{
    if (!HasBufferLocked() || m_writeOffset >= m_bufferBytes)
        return 0;
    const uint32_t n = m_bufferBytes - m_writeOffset;
    std::memset(m_buffer.data() + m_writeOffset, m_silence, n);
    return n;
}

bool CAudioPlayer::FetchChunkLocked(uint32_t& frame)
{
    m_chunk.clear();
    if (m_source == nullptr)
        return false;
    try {
        return m_source->FetchChunk(frame, m_chunk);
    } catch (...) {
        m_chunk.clear();
        return false;
    }
}

uint32_t CAudioPlayer::SourceFrameCountLocked()
{
    if (m_source == nullptr)
        return 0;
    try {
        return m_source->GetFrameCount();
    } catch (...) {
        return 0;
    }
}

void CAudioPlayer::StreamProc()
{
    while (m_open.load() != 0) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_pendingEvents > 0 || m_open.load() == 0; });
            if (m_open.load() == 0)
                break;
            --m_pendingEvents;
        }
        FeedNextChunk();
    }
    // The player was closed: tell the owner the feed has ended.
    QObject* owner = nullptr;
    {
        std::lock_guard<std::mutex> read(m_readMutex);
        owner = m_owner;
    }
    PostMessageTo(owner, UM_AUDIO_CLOSED);
}

void CAudioPlayer::FeedNextChunk()
{
    QObject* owner = nullptr;
    bool primedNow = false;
    {
        std::lock_guard<std::mutex> read(m_readMutex);
        owner = m_owner;
        uint32_t frame = m_audioFrame.load();
        const bool ok = FetchChunkLocked(frame);
        if (frame != UINT32_MAX)
            ++frame;
        const uint32_t frameCount = SourceFrameCountLocked();
        const std::vector<uint8_t>* chunk = &m_chunk;
        if (!ok && frame >= frameCount) {
            // Past the end the buffer is fed silence, so it never replays old sound.
            frame = frameCount;
            chunk = &m_endSilence;
            m_fedPastEnd.fetch_add(1);
        } else {
            m_fedPastEnd.store(0);
        }
        m_audioFrame.store(frame);

        std::lock_guard<std::mutex> lock(m_lock);
        if (!HasBufferLocked())
            return;
        // Free space behind the cursor; a chunk larger than that is cut.
        const uint32_t cursor = m_playCursor;
        uint32_t space = 0;
        if (cursor > m_writeOffset)
            space = cursor - m_writeOffset;
        else if (cursor < m_writeOffset)
            space = m_bufferBytes - m_writeOffset + cursor;
        else
            space = m_bufferBytes - m_writeOffset;
        WriteAtOffsetLocked(chunk->data(), static_cast<uint32_t>(std::min<size_t>(space, chunk->size())));
        if (m_primed.load() == 0 && m_chunksWritten > m_eventCount / 8u) {
            m_playing = false;
            m_primed.store(1);
            primedNow = true;
        }
        ++m_chunksWritten;
    }
    if (primedNow)
        PostMessageTo(owner, UM_AUDIO_PRIMED);
}

void CAudioPlayer::ReleaseDevice()
{
    const uint32_t device = m_sound.exchange(0);
    // Closing waits for a callback in progress; m_lock must not be held here.
    if (device != 0)
        SDL_CloseAudioDevice(device);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<uint8_t>().swap(m_buffer);
        m_bufferBytes = 0;
        m_chunkBytes = 0;
        m_eventCount = 0;
        m_pendingEvents = 0;
        m_playCursor = 0;
    }
    if (m_subsystemUp) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystemUp = false;
    }
}
