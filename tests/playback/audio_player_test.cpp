// The audio player on SDL's disk driver (the played bytes land in a file), with the device held
// and the callback pumped by hand where a test needs exact cursor positions.

#include "playback/audio_player.h"
#include "platform/messages.h"
#include "playback/playback_data_set.h"
#include "tests/join_on_exit.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <QCoreApplication>
#include <QObject>

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// Reaches into the player: holds the device so that only the test moves the cursor, and pulls
// bytes through the same callback the device runs.
struct CAudioPlayerProbe {
    static void HoldDevice(CAudioPlayer& player) { SDL_PauseAudioDevice(player.m_sound.load(), 1); }
    static std::vector<uint8_t> Pull(CAudioPlayer& player, uint32_t bytes)
    {
        std::vector<uint8_t> out(bytes);
        player.Render(out.data(), static_cast<int>(bytes));
        return out;
    }
    static std::vector<uint8_t> Buffer(CAudioPlayer& player)
    {
        std::lock_guard<std::mutex> lock(player.m_lock);
        return player.m_buffer;
    }
    static uint32_t Cursor(CAudioPlayer& player)
    {
        std::lock_guard<std::mutex> lock(player.m_lock);
        return player.m_playCursor;
    }
};

namespace {

using namespace std::chrono_literals;

uint8_t Pattern(uint32_t frame)
{
    return static_cast<uint8_t>(0x10 + frame % 100); // never 0x80
}

// A recording of frameCount frames whose frame k sounds as chunkSize bytes of Pattern(k).
class CFakeSource : public CAudioChunkSource {
public:
    CFakeSource(uint32_t frameCount, uint32_t chunkSize) : m_frameCount(frameCount), m_chunkSize(chunkSize) {}

    bool FetchChunk(uint32_t& frame, std::vector<uint8_t>& chunk) override
    {
        if (m_inside.fetch_add(1) != 0)
            m_overlaps.fetch_add(1);
        m_calls.fetch_add(1);
        if (m_fetchDelay.count() > 0)
            std::this_thread::sleep_for(m_fetchDelay);
        bool ok = false;
        if (frame >= m_frameCount) {
            chunk.clear();
        } else {
            if (auto it = m_substitutes.find(frame); it != m_substitutes.end())
                frame = it->second;
            chunk.assign(m_chunkSize, Pattern(frame));
            ok = true;
        }
        m_inside.fetch_sub(1);
        return ok;
    }
    uint32_t GetFrameCount() override { return m_frameCount; }

    uint32_t m_frameCount;
    uint32_t m_chunkSize;
    std::map<uint32_t, uint32_t> m_substitutes; // missing frame -> the frame that stands in
    std::chrono::milliseconds m_fetchDelay{0};
    std::atomic<int> m_inside{0};
    std::atomic<int> m_overlaps{0};
    std::atomic<int> m_calls{0};
};

class CMessageCounter : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(UM_AUDIO_PRIMED)) {
            ++primed;
            if (onPrimed)
                onPrimed();
        } else if (e->type() == static_cast<QEvent::Type>(UM_AUDIO_CLOSED))
            ++closed;
        else
            return QObject::event(e);
        return true;
    }
    int primed = 0;
    int closed = 0;
    std::function<void()> onPrimed; // the owner's answer, as the play command's
};

// The limit only ends a wait that would never end; a busy machine may need much of it.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 60000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        if (done())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    QCoreApplication::processEvents();
    return done();
}

// Lets posted messages arrive for a moment.
void Drain()
{
    WaitFor([] { return false; }, 50ms);
}

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.IsValid());
        m_rawFile = m_dir.Path("played.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_rawFile.c_str(), 1);
        // The disk driver announces itself on every open.
        SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
    }
    void TearDown() override
    {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }

    // Opens 8,000 Hz 8-bit mono with the device held; the feed follows only the bytes we pull.
    void OpenHeld(CAudioPlayer& player, int frameRate = 30, uint16_t rate = 80, uint8_t channels = 1, uint8_t bits = 8)
    {
        ASSERT_TRUE(player.Open(frameRate, rate, channels, bits));
        CAudioPlayerProbe::HoldDevice(player);
    }

    // Pulls one notification interval at a time until the feed has written `chunks` chunks.
    static void PullChunks(CAudioPlayer& player, uint32_t chunks)
    {
        const uint32_t target = player.GetChunksWritten() + chunks;
        for (uint32_t i = 0; i < chunks; ++i) {
            CAudioPlayerProbe::Pull(player, player.GetChunkBytes());
            ASSERT_TRUE(WaitFor([&] { return player.GetChunksWritten() >= target - chunks + i + 1; }));
        }
    }

    mw::TempDir m_dir{"audio"};
    std::filesystem::path m_rawFile;
};

TEST(AudioVolume, PercentMapsToHundredthsOfDecibel)
{
    struct Case {
        int volume;
        int32_t level;
    };
    const Case cases[] = {
        {101, 0}, {100, 0}, {50, -301}, {10, -1000}, {1, -2000}, {0, -10000}, {-3, -10000},
        // Volume knob positions 58, 33 (the default) and 8 give 2 * knob - 16 percent.
        {2 * 58 - 16, 0}, {2 * 33 - 16, -301}, {2 * 8 - 16, -10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAudioPlayer::VolumeToLevel(c.volume), c.level) << "volume " << c.volume;
}

TEST_F(AudioPlayerTest, OpenSizesTheBufferByFrameRate)
{
    struct Case {
        int frameRate;
        uint16_t rate;
        uint8_t channels, bits;
        uint32_t bufferBytes;
        uint16_t events;
        uint32_t chunkBytes;
        uint8_t silence;
    };
    const Case cases[] = {
        {30, 80, 1, 8, 16000, 60, 266, 0x80},
        {1, 80, 1, 8, 32000, 4, 8000, 0x80},       // time-lapse
        {15, 441, 2, 16, 705600, 60, 11760, 0x00}, // 16-bit silence is 0, not 0x80
        {0, 80, 1, 8, 32000, 4, 8000, 0x80},       // a frame rate of 0 counts as 1
        {-7, 80, 1, 8, 32000, 4, 8000, 0x80},
        {1000, 80, 1, 8, 32000, 1020, 31, 0x80},   // counts as 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameRate);
        CAudioPlayer player;
        ASSERT_TRUE(player.Open(c.frameRate, c.rate, c.channels, c.bits));
        EXPECT_TRUE(player.IsOpen());
        EXPECT_TRUE(player.HasDevice());
        EXPECT_EQ(player.GetBufferBytes(), c.bufferBytes);
        EXPECT_EQ(player.GetEventCount(), c.events);
        EXPECT_EQ(player.GetChunkBytes(), c.chunkBytes);
        EXPECT_EQ(player.GetVolume(), 50);
        EXPECT_FALSE(player.IsPlaying());
        const std::vector<uint8_t> buffer = CAudioPlayerProbe::Buffer(player);
        ASSERT_EQ(buffer.size(), c.bufferBytes);
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), c.silence), static_cast<long>(c.bufferBytes));
        // A second Open is refused and leaves the first one as it was.
        EXPECT_FALSE(player.Open(30, 80, 1, 8));
        EXPECT_TRUE(player.IsOpen());
        EXPECT_EQ(player.GetBufferBytes(), c.bufferBytes);
        EXPECT_TRUE(player.Close());
        EXPECT_FALSE(player.IsOpen());
        EXPECT_FALSE(player.HasDevice());
    }
}

TEST_F(AudioPlayerTest, UnusableFormatsAreRefused)
{
    struct Case {
        uint16_t rate;
        uint8_t channels, bits;
    };
    const Case cases[] = {{0, 1, 8}, {1921, 1, 8}, {0xFFFF, 8, 16}, {80, 0, 8}, {80, 9, 8},
                          {80, 1, 0}, {80, 1, 12}, {80, 1, 24}};
    for (const Case& c : cases) {
        CAudioPlayer player;
        EXPECT_FALSE(player.Open(30, c.rate, c.channels, c.bits))
            << c.rate << " " << int(c.channels) << " " << int(c.bits);
        EXPECT_FALSE(player.IsOpen());
        EXPECT_FALSE(player.HasDevice());
    }
}

TEST_F(AudioPlayerTest, WithoutADeviceEverythingGoesOnSilently)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    CMessageCounter owner;
    CFakeSource source(100, 266);
    CAudioPlayer player;
    player.BindChunkSource(&owner, &source);
    EXPECT_FALSE(player.Open(30, 80, 1, 8));
    EXPECT_FALSE(player.IsOpen());
    EXPECT_FALSE(player.HasDevice());

    EXPECT_TRUE(player.SetVolume(80));
    EXPECT_EQ(player.GetVolume(), -10000);
    EXPECT_TRUE(player.Start());
    EXPECT_TRUE(player.PlayAudible());
    EXPECT_FALSE(player.IsAudible());
    EXPECT_TRUE(player.SeekToFrame(7));
    EXPECT_EQ(player.GetAudioFrame(), 7u); // the feed position still follows the transport
    EXPECT_TRUE(player.SeekToFrame(7));    // ... and nothing is fetched for it
    EXPECT_EQ(player.GetAudioFrame(), 7u);
    EXPECT_TRUE(player.Stop());
    EXPECT_TRUE(player.StopAndClose());
    EXPECT_TRUE(player.Close());
    Drain();
    EXPECT_EQ(source.m_calls.load(), 0);
    EXPECT_EQ(owner.primed + owner.closed, 0);

    // The failed Open left nothing behind: with a device available the same player opens.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    EXPECT_TRUE(player.Open(30, 80, 1, 8));
    EXPECT_TRUE(player.IsOpen());
}

// The muted pre-roll is primed with the chunk after eventCount / 8 chunks: the 9th at 30 frames
// per second (60 positions), the 2nd for a time-lapse recording (4 positions).
TEST_F(AudioPlayerTest, PreRollIsPrimedAfterAnEighthOfTheBuffer)
{
    struct Case {
        int frameRate;
        uint32_t primedAt;
    };
    for (const Case c : {Case{30, 9}, Case{1, 2}}) {
        SCOPED_TRACE(c.frameRate);
        CMessageCounter owner;
        CFakeSource source(1000, 266);
        CAudioPlayer player;
        player.BindChunkSource(&owner, &source);
        OpenHeld(player, c.frameRate);
        ASSERT_TRUE(player.Start());
        EXPECT_TRUE(player.IsPlaying());
        EXPECT_EQ(player.GetBufferVolume(), -10000);
        const uint32_t chunk = player.GetChunkBytes();

        // One byte short of the first notification position: nothing is fed.
        CAudioPlayerProbe::Pull(player, chunk - 1);
        Drain();
        EXPECT_EQ(player.GetChunksWritten(), 0u);

        PullChunks(player, c.primedAt - 1);
        Drain();
        EXPECT_FALSE(player.IsPrimed());
        EXPECT_EQ(owner.primed, 0);
        PullChunks(player, 1);
        ASSERT_TRUE(WaitFor([&] { return owner.primed == 1; }));
        EXPECT_TRUE(player.IsPrimed());
        EXPECT_FALSE(player.IsPlaying()); // the feed stopped the pre-roll
        EXPECT_EQ(player.GetAudioFrame(), c.primedAt);

        // A stopped buffer plays silence and leaves the cursor where it is.
        const uint32_t cursor = CAudioPlayerProbe::Cursor(player);
        const std::vector<uint8_t> quiet = CAudioPlayerProbe::Pull(player, 3 * chunk);
        EXPECT_EQ(std::count(quiet.begin(), quiet.end(), 0x80), static_cast<long>(3 * chunk));
        EXPECT_EQ(CAudioPlayerProbe::Cursor(player), cursor);
        Drain();
        EXPECT_EQ(owner.primed, 1);
        EXPECT_EQ(player.GetChunksWritten(), c.primedAt);

        // The pre-rolled frames lie in order from the start of the buffer (each cut to the
        // space behind the cursor, so a time-lapse chunk of 266 bytes fits whole).
        const std::vector<uint8_t> buffer = CAudioPlayerProbe::Buffer(player);
        for (uint32_t f = 0; f < c.primedAt; ++f)
            EXPECT_EQ(buffer[f * 266], Pattern(f)) << f;
        EXPECT_EQ(player.GetWriteOffset(), c.primedAt * 266);
    }
}

TEST_F(AudioPlayerTest, AudiblePlayStartsAtTheBufferStartWithTheKeptVolume)
{
    CMessageCounter owner;
    CFakeSource source(1000, 266);
    CAudioPlayer player;
    player.BindChunkSource(&owner, &source);
    OpenHeld(player);
    player.SetVolume(50);
    player.Start();
    PullChunks(player, 9);
    ASSERT_TRUE(WaitFor([&] { return owner.primed == 1; }));

    ASSERT_TRUE(player.PlayAudible());
    EXPECT_TRUE(player.IsAudible());
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.GetBufferVolume(), -301);
    EXPECT_EQ(CAudioPlayerProbe::Cursor(player), 0u);
    const std::vector<uint8_t> heard = CAudioPlayerProbe::Pull(player, 266);
    const auto expected = static_cast<uint8_t>(128 + std::lrint((Pattern(0) - 128) * std::pow(10.0, -301 / 2000.0)));
    EXPECT_EQ(heard.front(), expected);
    EXPECT_EQ(heard.back(), expected);
    // Audible play keeps feeding: the first position passed brings frame 9.
    ASSERT_TRUE(WaitFor([&] { return player.GetAudioFrame() == 10; }));

    // Stop silences, rewinds the write offset, then stops the buffer.
    ASSERT_TRUE(player.Stop());
    EXPECT_FALSE(player.IsAudible());
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.GetWriteOffset(), 0u);
    EXPECT_EQ(player.GetBufferVolume(), -10000);
}

TEST_F(AudioPlayerTest, SixteenBitSamplesAreScaledAsSignedValues)
{
    class CTone : public CAudioChunkSource {
    public:
        bool FetchChunk(uint32_t&, std::vector<uint8_t>& chunk) override
        {
            chunk.clear();
            for (int i = 0; i < 400; ++i) { // samples 1000 and -1000, little-endian
                const uint16_t v = static_cast<uint16_t>(i % 2 == 0 ? 1000 : -1000);
                chunk.push_back(static_cast<uint8_t>(v & 0xFF));
                chunk.push_back(static_cast<uint8_t>(v >> 8));
            }
            return true;
        }
        uint32_t GetFrameCount() override { return 100; }
    } tone;
    CMessageCounter owner;
    CAudioPlayer player;
    player.BindChunkSource(&owner, &tone);
    OpenHeld(player, 30, 80, 1, 16);
    player.SetVolume(50);
    player.Start();
    PullChunks(player, 9);
    ASSERT_TRUE(WaitFor([&] { return owner.primed == 1; }));
    player.PlayAudible();
    const std::vector<uint8_t> heard = CAudioPlayerProbe::Pull(player, 8);
    const auto s0 = static_cast<int16_t>(heard[0] | (heard[1] << 8));
    const auto s1 = static_cast<int16_t>(heard[2] | (heard[3] << 8));
    EXPECT_EQ(s0, 707);
    EXPECT_EQ(s1, -707);
}

TEST_F(AudioPlayerTest, StopDuringThePreRollLeavesItRunningUntilPrimed)
{
    CMessageCounter owner;
    CFakeSource source(1000, 266);
    CAudioPlayer player;
    player.BindChunkSource(&owner, &source);
    OpenHeld(player);
    player.Start();
    PullChunks(player, 3);
    EXPECT_EQ(player.GetWriteOffset(), 3u * 266);

    ASSERT_TRUE(player.Stop());
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.GetWriteOffset(), 0u);
    const std::vector<uint8_t> buffer = CAudioPlayerProbe::Buffer(player);
    EXPECT_EQ(buffer[3 * 266 - 1], Pattern(2));                      // before the old offset: kept
    EXPECT_EQ(std::count(buffer.begin() + 3 * 266, buffer.end(), 0x80), 16000 - 3 * 266); // after: silence

    PullChunks(player, 6);
    ASSERT_TRUE(WaitFor([&] { return owner.primed == 1; }));
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(AudioPlayerTest, SeekToTheFeedFramePushesItsChunkAtOnce)
{
    CMessageCounter owner;
    CFakeSource source(100, 266);
    source.m_substitutes[5] = 7; // frame 5 is missing; frame 7 stands in for it
    CAudioPlayer player;
    player.BindChunkSource(&owner, &source);

    // Not open: the feed only moves.
    player.SeekToFrame(5);
    player.SeekToFrame(5);
    EXPECT_EQ(player.GetAudioFrame(), 5u);
    EXPECT_EQ(source.m_calls.load(), 0);

    OpenHeld(player);
    struct Step {
        uint32_t seek;
        uint32_t frameAfter;
        int calls;
        uint32_t writeOffset;
        uint8_t writtenPattern;
    };
    const Step steps[] = {
        {3, 3, 0, 0, 0},                 // another frame: moves only
        {3, 4, 1, 266, Pattern(3)},      // the feed frame: pushed
        {5, 5, 1, 266, 0},
        {5, 8, 2, 532, Pattern(7)},      // pushed through its stand-in
        {100, 100, 2, 532, 0},
        {100, 101, 3, 532, 0},           // past the end: nothing to write
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.seek);
        player.SeekToFrame(s.seek);
        EXPECT_EQ(player.GetAudioFrame(), s.frameAfter);
        EXPECT_EQ(source.m_calls.load(), s.calls);
        EXPECT_EQ(player.GetWriteOffset(), s.writeOffset);
        if (s.writtenPattern != 0) {
            EXPECT_EQ(CAudioPlayerProbe::Buffer(player)[s.writeOffset - 1], s.writtenPattern);
        }
    }
}

TEST_F(AudioPlayerTest, PastTheEndTheFeedWritesSilenceAndStaysAtTheFrameCount)
{
    CMessageCounter owner;
    CFakeSource source(3, 266);
    CAudioPlayer player;
    player.BindChunkSource(&owner, &source);
    OpenHeld(player);
    // Leave stale sound (frames 0 to 9 of a longer recording) where the silence must go.
    source.m_frameCount = 10;
    for (uint32_t f = 0; f < 10; ++f)
        player.SeekToFrame(f);
    source.m_frameCount = 3;
    player.Stop();
    player.SeekToFrame(0);
    player.Start();
    PullChunks(player, 6);
    EXPECT_EQ(player.GetAudioFrame(), 3u);
    const std::vector<uint8_t> buffer = CAudioPlayerProbe::Buffer(player);
    for (uint32_t f = 0; f < 3; ++f)
        EXPECT_EQ(buffer[f * 266], Pattern(f));
    // Three chunks of silence, one notification interval (266 bytes) each.
    EXPECT_EQ(std::count(buffer.begin() + 3 * 266, buffer.begin() + 6 * 266, 0x80), 3 * 266);
    EXPECT_EQ(buffer[6 * 266], Pattern(6));
}

TEST_F(AudioPlayerTest, VolumeCommandsWhilePausedAndDuringThePreRoll)
{
    CMessageCounter owner;
    CFakeSource source(1000, 266);
    CAudioPlayer player;
    player.BindChunkSource(&owner, &source);
    OpenHeld(player);

    // Paused (buffer stopped): mute silences the buffer, unmute restores the knob's volume.
    player.SetVolume(0);
    EXPECT_EQ(player.GetBufferVolume(), -10000);
    EXPECT_EQ(player.GetVolume(), -10000);
    player.SetVolume(2 * 33 - 16);
    EXPECT_EQ(player.GetBufferVolume(), -301);
    EXPECT_EQ(player.GetVolume(), -301);

    // During the muted pre-roll the volume is kept for audible play but the pre-roll stays muted.
    player.Start();
    player.SetVolume(100);
    EXPECT_EQ(player.GetVolume(), 0);
    EXPECT_EQ(player.GetBufferVolume(), -10000);
    PullChunks(player, 9);
    ASSERT_TRUE(WaitFor([&] { return owner.primed == 1; }));
    player.PlayAudible();
    EXPECT_EQ(player.GetBufferVolume(), 0);
    // While audible the volume applies at once.
    player.SetVolume(10);
    EXPECT_EQ(player.GetBufferVolume(), -1000);
}

TEST_F(AudioPlayerTest, ChunkFetchesNeverOverlapAndSeeksAreNotLost)
{
    CMessageCounter owner;
    CFakeSource source(1u << 30, 266);
    source.m_fetchDelay = 1ms;
    CAudioPlayer player;
    // The pre-roll stops the buffer once primed, and with it the notifications that drive the
    // feed: the owner answers as the window's play command does, so the feed goes on for good.
    owner.onPrimed = [&] { player.PlayAudible(); };
    player.BindChunkSource(&owner, &source);
    OpenHeld(player);
    player.Start();
    std::atomic<bool> stop{false};
    std::thread device([&] {
        while (!stop.load()) {
            CAudioPlayerProbe::Pull(player, 266);
            std::this_thread::sleep_for(200us);
        }
    });
    CJoinOnExit joinDevice(device, [&] { stop.store(true); });
    // The transport's side: pushes at the feed frame and moves it elsewhere, while the feed
    // thread fetches.
    bool seekHeld = true;
    for (uint32_t i = 0; i < 200; ++i) {
        player.SeekToFrame(player.GetAudioFrame());
        const uint32_t target = 100000 + i * 1000;
        player.SeekToFrame(target);
        // The feed may move on from the seek target, but never back to where it was before.
        seekHeld = seekHeld && player.GetAudioFrame() >= target;
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitFor([&] { return owner.primed == 1 && player.GetChunksWritten() > 20; }));
    stop.store(true);
    device.join();
    player.Close();
    EXPECT_EQ(source.m_overlaps.load(), 0);
    EXPECT_TRUE(seekHeld);
}

TEST_F(AudioPlayerTest, CloseWaitsForTheFeedThread)
{
    // An idle feed thread is woken, reports UM_AUDIO_CLOSED and is joined.
    {
        CMessageCounter owner;
        CFakeSource source(1000, 266);
        CAudioPlayer player;
        player.BindChunkSource(&owner, &source);
        OpenHeld(player);
        player.Start();
        ASSERT_TRUE(player.Close());
        EXPECT_FALSE(player.IsOpen());
        EXPECT_EQ(player.GetAudioFrame(), 0u);
        ASSERT_TRUE(WaitFor([&] { return owner.closed == 1; }));
        EXPECT_TRUE(player.Close()); // a second Close does nothing
    }
    // A thread in the middle of a slow chunk read is waited for, however long it takes, before
    // the buffer and the device go (the source may be destroyed right after Close).
    {
        CMessageCounter owner;
        auto source = std::make_unique<CFakeSource>(1000, 266);
        source->m_fetchDelay = 700ms;
        CAudioPlayer player;
        player.BindChunkSource(&owner, source.get());
        OpenHeld(player);
        player.Start();
        CAudioPlayerProbe::Pull(player, 266);
        ASSERT_TRUE(WaitFor([&] { return source->m_inside.load() == 1; }));
        ASSERT_TRUE(player.Close());
        EXPECT_EQ(source->m_inside.load(), 0);
        ASSERT_TRUE(WaitFor([&] { return owner.closed == 1; }));
        source.reset();
        EXPECT_FALSE(player.HasDevice());
    }
}

TEST_F(AudioPlayerTest, StopAndCloseSilencesThenCloses)
{
    CMessageCounter owner;
    CFakeSource source(1000, 266);
    CAudioPlayer player;
    player.BindChunkSource(&owner, &source);
    EXPECT_TRUE(player.StopAndClose()); // never opened: nothing to do
    OpenHeld(player);
    player.Start();
    PullChunks(player, 2);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.StopAndClose());
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_FALSE(player.HasDevice());
    EXPECT_EQ(player.GetBufferBytes(), 0u);
    ASSERT_TRUE(WaitFor([&] { return owner.closed == 1; }));
    // Open builds a new device and buffer afterwards.
    EXPECT_TRUE(player.Open(30, 80, 1, 8));
}

// The whole road on a running device: pre-roll, primed message, audible play; the played bytes
// land in the disk driver's file in order.
TEST_F(AudioPlayerTest, PlaysTheFramesInOrderThroughTheDevice)
{
    CMessageCounter owner;
    CFakeSource source(1000, 266);
    CAudioPlayer player;
    player.BindChunkSource(&owner, &source);
    ASSERT_TRUE(player.Open(30, 80, 1, 8));
    player.SetVolume(100);
    player.Start();
    ASSERT_TRUE(WaitFor([&] { return owner.primed == 1; }));
    player.PlayAudible();
    // Twelve frames heard: the cursor, back at the start of the buffer, has passed twelve chunks.
    // (How far the feed got says nothing: notifications that piled up during the pre-roll may
    // have taken it far ahead before a single frame was heard.)
    const uint32_t heard = 12 * player.GetChunkBytes();
    ASSERT_TRUE(WaitFor([&] { return CAudioPlayerProbe::Cursor(player) >= heard; }));
    player.StopAndClose();

    std::vector<uint8_t> played;
    ASSERT_TRUE(mw::ReadWholeFile(m_rawFile, &played));
    std::vector<uint8_t> order; // the distinct sounds in the order they were heard
    for (uint8_t b : played)
        if (b != 0x80 && (order.empty() || order.back() != b))
            order.push_back(b);
    // Frame 0 first, then later frames only (a heavily loaded machine may let the cursor overtake
    // the feed and skip a frame, but sound never goes back).
    ASSERT_GE(order.size(), 8u);
    EXPECT_EQ(order[0], Pattern(0));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
}

// Bound to the data set, the player fetches through it: with nothing loaded the data set has no
// frames, so the feed writes silence and stays at frame 0.
TEST_F(AudioPlayerTest, BoundDataSetWithoutRecordingFeedsSilence)
{
    CMessageCounter owner;
    CPlaybackDataSet dataSet;
    CAudioPlayer player;
    player.BindDataSet(&owner, &dataSet, 33);
    OpenHeld(player);
    player.SeekToFrame(0);
    player.SeekToFrame(0);
    player.Start();
    PullChunks(player, 9);
    ASSERT_TRUE(WaitFor([&] { return owner.primed == 1; }));
    EXPECT_EQ(player.GetAudioFrame(), 0u);
    const std::vector<uint8_t> buffer = CAudioPlayerProbe::Buffer(player);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x80), 16000);
}

// Bound to a loaded channel-folder recording, the feed writes the recording's own sound blocks in
// frame order, and silence after the last frame.
TEST_F(AudioPlayerTest, FeedsTheSoundOfALoadedRecording)
{
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    mw::TempDir cardDir{"audiocard"};
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec recording;
    recording.audio = true;
    recording.files = {mw::ChannelFileSpec{6, {}, true, true}};
    plan.recordings = {recording};
    mw::ChannelCardRecord record;
    std::string error;
    ASSERT_TRUE(mw::WriteChannelCard(cardDir.Root(), plan, &record, &error)) << error;
    ASSERT_EQ(record.normal.size(), 1u);
    const std::vector<std::vector<uint8_t>>& blocks = record.normal[0].soundBlocks;
    ASSERT_EQ(blocks.size(), 6u);

    QObject progress;
    CPlaybackDataSet data;
    data.m_notifyWnd = &progress;
    data.SetChannelScanSource(cardDir.Root().string(), 64, 64, 64, 0, 0);
    ASSERT_EQ(data.LoadChannelFolderLists(), 1);
    data.SelectRecording(RF_CHANNEL_NORMAL, 0);
    ASSERT_EQ(data.OpenChannelRecording(), 1);
    ASSERT_EQ(data.HasAudio(), 1);

    CMessageCounter owner;
    CAudioPlayer player;
    player.BindDataSet(&owner, &data, RF_CHANNEL_NORMAL);
    OpenHeld(player, data.GetTimeScale() == 1 ? data.GetFrameRate() : 1, data.GetAudioRate(),
             data.GetAudioChannels(), data.GetAudioBits());
    const uint32_t chunk = player.GetChunkBytes();
    for (const auto& block : blocks)
        ASSERT_LE(block.size(), chunk); // each block fits the space the cursor leaves
    player.Start();
    PullChunks(player, player.GetEventCount() / 8u + 2); // primed with the chunk after count / 8
    ASSERT_TRUE(WaitFor([&] { return owner.primed == 1; }));
    player.PlayAudible();
    PullChunks(player, 8 - player.GetChunksWritten());
    EXPECT_EQ(player.GetAudioFrame(), 6u);

    const std::vector<uint8_t> buffer = CAudioPlayerProbe::Buffer(player);
    size_t at = 0;
    for (size_t f = 0; f < blocks.size(); ++f) {
        EXPECT_TRUE(std::equal(blocks[f].begin(), blocks[f].end(), buffer.begin() + at)) << f;
        at += blocks[f].size();
    }
    EXPECT_EQ(std::count(buffer.begin() + at, buffer.begin() + at + 2 * chunk, 0x80), 2 * chunk);
    player.Close();
}

} // namespace
