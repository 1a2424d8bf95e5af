#pragma once
// Read-ahead of sequential play: a worker thread runs the reader's in-order decode for the next few
// frames, one frame after the other, and a small pool of threads codes the decoded pictures as JPEG
// files in parallel, each thread with its own one-thread encoder. The caller takes the results in
// frame order, so the next fetch of a sequential run finds its picture ready or nearly ready.
//
// The decode step is the reader's: it runs on the worker only between Start and Stop, and nothing
// else may touch what it uses (the decoder, the open frame file) in that time. Stop cancels and
// waits for a step in progress; a picture being coded is left to its pool thread, which drops it.
//
// Memory: at most `depth` frames are in the window at once, each holding its decoded picture
// (width x height x 1.5 bytes: 0.45 MB at 640x480, 1.8 MB at 1280x960) until it is coded, then its
// JPEG file (of the same order): with the default depth of 8, under 15 MB at 1280x960 and 4 MB at
// 640x480. The decoder's own pool holds those pictures' buffers meanwhile.
//
// Start, Stop, Take, Running and NextFrame are called by one thread (the reader's).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVFrame;

class CPictureReadAhead {
public:
    enum class Step {
        Picture,    // the frame's picture is in `picture`; the run goes on
        Failed,     // the frame gives no picture; the read-ahead stops behind it
        Unreadable, // as Failed, because a read of the medium failed (the taker counts it)
        End,        // the read-ahead stops before this frame (nothing is recorded for it)
    };
    // Decodes frame i in order; runs on the worker.
    using DecodeStep = std::function<Step(uint32_t i, AVFrame* picture)>;

    enum class Taken {
        Picture,    // jpeg holds the frame's picture
        Failed,     // the frame gave no picture (decoding or coding failed)
        Unreadable, // the frame gave no picture because a read of the medium failed
        None,       // the read-ahead ended before the frame (or is not running)
    };

    CPictureReadAhead(uint32_t depth, unsigned encoders);
    ~CPictureReadAhead();
    CPictureReadAhead(const CPictureReadAhead&) = delete;
    CPictureReadAhead& operator=(const CPictureReadAhead&) = delete;

    // Starts decoding from frame `first` (stopping any run first).
    void Start(uint32_t first, DecodeStep step);
    // Cancels and waits until the worker is out of the decode step. True when steps ran for
    // frames that were not taken (the decoder has moved past the last frame handed over).
    bool Stop();
    bool Running() const { return m_running; }
    // The frame the next Take hands over.
    uint32_t NextFrame() const { return m_nextTake; }
    // Waits for the result of NextFrame().
    Taken Take(std::vector<uint8_t>* jpeg);

private:
    struct Slot {
        uint32_t frame = 0;
        AVFrame* picture = nullptr; // decoded, waiting for a pool thread
        bool coding = false;        // a pool thread has it
        bool done = false;
        bool ok = false;
        bool unreadable = false;
        std::vector<uint8_t> jpeg;
    };

    // Ends and joins the threads.
    void Quit();
    void DecodeLoop();
    void EncodeLoop();
    static void FreeSlot(Slot* slot);

    const uint32_t m_depth;
    std::mutex m_mutex;
    std::condition_variable m_workerWake;  // room in the window, a start, a stop or the end
    std::condition_variable m_encoderWake; // a picture to code or the end
    std::condition_variable m_resultReady; // a slot done, the worker idle or finished
    // Guarded by m_mutex.
    std::deque<std::unique_ptr<Slot>> m_window;
    DecodeStep m_step;
    uint64_t m_run = 0;          // counts starts: a picture coded for an older run is dropped
    bool m_wantDecode = false;   // a run is started and not yet finished or stopped
    bool m_decoding = false;     // the worker is inside the decode step
    bool m_stepDropped = false;  // a step that moved the decoder on ended after a Stop
    bool m_quit = false;
    uint32_t m_nextDecode = 0;
    // The caller's thread only.
    bool m_running = false;
    uint32_t m_nextTake = 0;

    std::thread m_worker;
    std::vector<std::thread> m_encoders;
};
