#include "channel/picture_read_ahead.h"

#include "channel/mpeg4_jpeg_codec.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>

CPictureReadAhead::CPictureReadAhead(uint32_t depth, unsigned encoders) : m_depth(std::max(depth, 1u))
{
    try
    {
        m_worker = std::thread([this] { DecodeLoop(); });
        for (unsigned n = 0; n < std::max(encoders, 1u); ++n)
            m_encoders.emplace_back([this] { EncodeLoop(); });
    }
    catch (...)
    {
        // Threads already made are ended before the failure goes on.
        Quit();
        throw;
    }
}

CPictureReadAhead::~CPictureReadAhead()
{
    Stop();
    Quit();
}

void CPictureReadAhead::Quit()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_workerWake.notify_all();
    m_encoderWake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    for (std::thread& t : m_encoders)
        t.join();
}

void CPictureReadAhead::FreeSlot(Slot* slot)
{
    av_frame_free(&slot->picture);
}

void CPictureReadAhead::Start(uint32_t first, DecodeStep step)
{
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_step = std::move(step);
        m_nextDecode = first;
        m_stepDropped = false;
        m_wantDecode = true;
    }
    m_workerWake.notify_all();
    m_running = true;
    m_nextTake = first;
}

bool CPictureReadAhead::Stop()
{
    if (!m_running)
        return false;
    m_running = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_run;
    m_wantDecode = false;
    m_resultReady.wait(lock, [this] { return !m_decoding; });
    const bool movedOn = m_stepDropped || !m_window.empty();
    for (std::unique_ptr<Slot>& slot : m_window)
        FreeSlot(slot.get());
    m_window.clear();
    m_step = nullptr;
    return movedOn;
}

CPictureReadAhead::Taken CPictureReadAhead::Take(std::vector<uint8_t>* jpeg)
{
    jpeg->clear();
    if (!m_running)
        return Taken::None;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_resultReady.wait(lock, [this] {
        return m_window.empty() ? !m_wantDecode : m_window.front()->done;
    });
    if (m_window.empty())
        return Taken::None;
    std::unique_ptr<Slot> slot = std::move(m_window.front());
    m_window.pop_front();
    ++m_nextTake;
    lock.unlock();
    m_workerWake.notify_all();
    if (!slot->ok)
        return slot->unreadable ? Taken::Unreadable : Taken::Failed;
    *jpeg = std::move(slot->jpeg);
    return Taken::Picture;
}

void CPictureReadAhead::DecodeLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_workerWake.wait(lock, [this] { return m_quit || (m_wantDecode && m_window.size() < m_depth); });
        if (m_quit)
            return;
        const uint64_t run = m_run;
        const uint32_t i = m_nextDecode;
        m_decoding = true;
        lock.unlock();
        AVFrame* picture = av_frame_alloc();
        // Without a frame to put the picture in, the step is left to the caller's own fetch.
        const Step step = picture ? m_step(i, picture) : Step::End;
        lock.lock();
        m_decoding = false;
        // A picture wakes a coder; anything else may be what Stop or Take waits for.
        bool toCoder = false;
        if (run != m_run)
        {
            m_stepDropped = m_stepDropped || step != Step::End;
            av_frame_free(&picture);
        }
        else if (step == Step::End)
        {
            m_wantDecode = false;
            av_frame_free(&picture);
        }
        else
        {
            auto slot = std::make_unique<Slot>();
            slot->frame = i;
            toCoder = step == Step::Picture;
            if (toCoder)
                slot->picture = picture;
            else
            {
                av_frame_free(&picture);
                slot->done = true;
                slot->unreadable = step == Step::Unreadable;
                m_wantDecode = false;
            }
            m_window.push_back(std::move(slot));
            ++m_nextDecode;
        }
        // Woken threads find the lock free.
        lock.unlock();
        if (toCoder)
            m_encoderWake.notify_one();
        else
            m_resultReady.notify_all();
        lock.lock();
    }
}

void CPictureReadAhead::EncodeLoop()
{
    CJpegEncoder encoder(1);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        Slot* slot = nullptr;
        m_encoderWake.wait(lock, [&] {
            if (m_quit)
                return true;
            for (std::unique_ptr<Slot>& s : m_window)
                if (s->picture && !s->coding)
                {
                    slot = s.get();
                    return true;
                }
            return false;
        });
        if (m_quit)
            return;
        AVFrame* picture = slot->picture;
        slot->picture = nullptr;
        slot->coding = true;
        const uint64_t run = m_run;
        const uint32_t frame = slot->frame;
        lock.unlock();
        std::vector<uint8_t> jpeg;
        const bool ok = encoder.Encode(picture, &jpeg);
        av_frame_free(&picture);
        lock.lock();
        // The slot is looked up again: a Stop may have emptied the window meanwhile. Take waits
        // for the first slot only.
        bool first = false;
        if (run == m_run)
            for (std::unique_ptr<Slot>& s : m_window)
                if (s->frame == frame && s->coding)
                {
                    s->jpeg = std::move(jpeg);
                    s->ok = ok;
                    s->coding = false;
                    s->done = true;
                    first = s == m_window.front();
                    break;
                }
        if (first)
        {
            lock.unlock();
            m_resultReady.notify_all();
            lock.lock();
        }
    }
}
