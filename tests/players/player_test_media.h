#pragma once
// Helpers of the recording player tests: writer-made cards opened through the recording store
// and the source reader, their list entries built the way the list building does (marks as read,
// then the entry check), a receiver of the loaders' reports and the worker's message queue.
// Header-only so that every test file stands alone.

#include "platform/localtime.h"
#include "platform/messages.h"
#include "platform/thread_queue.h"
#include "players/recording_player.h"
#include "players/store_handover.h"
#include "records/sector_header_rec.h"
#include "records/segment_mark_rec.h"
#include "sources/rec_list.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <QCoreApplication>
#include <QObject>

extern "C" {
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace playertest {

inline QCoreApplication* App()
{
    static int argc = 1;
    static char name[] = "players_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}

// Collects the loaders' reports posted to it.
class SeriesReceiver : public QObject {
public:
    struct Report {
        unsigned message = 0;
        uintptr_t first = 0;
        intptr_t count = 0;
        uint32_t generation = 0;
        bool tagged = false;
    };
    std::vector<Report> reports;

    SeriesReceiver() { App(); }
    void Drain() { QCoreApplication::sendPostedEvents(this); }

    // Which of the n frames the block reports of `generation` named.
    std::vector<bool> Covered(uint32_t n, uint32_t generation) const
    {
        std::vector<bool> covered(n, false);
        for (const Report& r : reports) {
            if (r.message != UM_SERIES_BLOCK || r.generation != generation)
                continue;
            for (uint64_t f = r.first; f < uint64_t(r.first) + uint64_t(r.count) && f < n; ++f)
                covered[f] = true;
        }
        return covered;
    }

protected:
    bool event(QEvent* e) override
    {
        const unsigned type = static_cast<unsigned>(e->type());
        if (type == UM_SERIES_BLOCK || type == UM_SERIES_DONE) {
            auto* m = static_cast<CMessageEvent*>(e);
            Report r;
            r.message = type;
            r.first = m->wParam();
            r.count = m->lParam();
            if (auto* s = dynamic_cast<CSeriesMessageEvent*>(e)) {
                r.generation = s->generation();
                r.tagged = true;
            }
            reports.push_back(r);
            return true;
        }
        return QObject::event(e);
    }
};

// The worker's message queue of the calling thread, bound for the scope.
struct WorkerQueue {
    CThreadMessageQueue queue;
    CThreadMessageQueue::Binding binding{&queue};
};

// Waits until the player's loaders have ended (at most `ms`: only a hang runs into it, however
// busy the machine).
inline bool WaitForLoaders(const CRecordingPlayer& player, int ms = 120000)
{
    for (int waited = 0; waited < ms; waited += 2) {
        if (!player.IsLoaderRunning())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !player.IsLoaderRunning();
}

// A card with only the given normal and event recordings, dated 2024-05-06 and of a device with
// the angular-rate sensor (device code 52). H.264 pictures are always coded ones (the player decodes
// them), at the 320 x 240 of the recordings' resolution code; JPEG pictures are byte patterns
// unless `encoded`.
inline mw::CardDescription CardWith(bool h264, bool encoded, std::vector<mw::RecordingSpec> normal,
                                    std::vector<mw::RecordingSpec> event = {}, int width = 320, int height = 240)
{
    mw::CardDescription d;
    d.cardBytes = 32ull << 20;
    d.header.channel = 1;
    d.header.areaTableCount = 1;
    d.header.modelIndex = 36;
    d.streamModelIndex = 36;
    d.header.settings.storageMode = h264 ? 2 : 1;
    d.header.settings.sdCardId = "SD0123456789ABCDEF";
    d.header.settings.deviceId = "QV00000001";
    if (encoded || h264) {
        av_log_set_level(AV_LOG_ERROR); // the encoders' statistics are of no interest here
        mw::EncodedPictureSource::Settings s;
        s.h264 = h264;
        s.width = width;
        s.height = height;
        s.fps = 15;
        s.gop = 10;
        d.pictures = std::make_shared<mw::EncodedPictureSource>(s);
    }
    d.normalRecordings = std::move(normal);
    d.eventRecordings = std::move(event);
    return d;
}

// A recording of `segments` segments of `frames` frames at 15 per second.
inline mw::RecordingSpec Recording(uint8_t cameras, uint32_t segments, uint32_t frames, int minute = 0)
{
    mw::RecordingSpec r;
    r.start = mw::DateTime{2024, 5, 6, 9, minute, 0, 0};
    r.cameras = cameras;
    r.segments = segments;
    r.framesPerSegment = frames;
    r.frameRate = 15;
    r.resolution = 2; // 320 x 240
    r.telemetry.accelX = -120;
    r.telemetry.accelY = 340;
    r.telemetry.accelZ = 980;
    r.telemetry.angularRate = 55;
    return r;
}

// A written card opened through a store and a reader, with its list entries built from the
// card's marks and completed by the entry checks.
struct OpenedCard {
    mw::TempDir dir{"players"};
    std::string path;
    mw::CardManifest manifest;
    std::string error;
    CSourceReader reader;
    CRecordStore store;

    // Writes the card.
    bool Write(const mw::CardDescription& d)
    {
        path = dir.Path("card.img").string();
        return mw::WriteCard(path, d, &manifest, &error);
    }

    // Opens the card and lists the written recordings (normal and event) in the store.
    bool Open()
    {
        store.m_strRoot = path;
        store.m_kind = SOURCE_RAW_CARD;
        store.m_pReader = &reader;
        uint8_t buffer[512];
        if (store.OpenCard(nullptr, &reader, buffer) != 1) {
            error = "the card did not open";
            return false;
        }
        reader.m_kind.store(SOURCE_RAW_CARD);
        return List(manifest.normal, false, store.m_normalList) && List(manifest.event, true, store.m_eventList);
    }

    bool Sector(uint64_t sector, uint8_t* bytes, bool write) const
    {
        const int fd = ::open(path.c_str(), write ? O_WRONLY : O_RDONLY);
        if (fd < 0)
            return false;
        const off_t at = static_cast<off_t>(sector * 512);
        const bool ok = write ? ::pwrite(fd, bytes, 512, at) == 512 : ::pread(fd, bytes, 512, at) == 512;
        ::close(fd);
        return ok;
    }
    bool Read(uint64_t sector, uint8_t* bytes) const { return Sector(sector, bytes, false); }
    bool Patch(uint64_t sector, const uint8_t* bytes) const { return Sector(sector, const_cast<uint8_t*>(bytes), true); }
    // Changes a little-endian field of a sector in place.
    bool PatchField(uint64_t sector, size_t offset, uint32_t value, size_t width) const
    {
        uint8_t bytes[512];
        if (!Read(sector, bytes))
            return false;
        for (size_t k = 0; k < width; ++k)
            bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
        return Patch(sector, bytes);
    }

private:
    bool SegmentFromCard(const mw::CardSegment& s, CQZAreaDat* out)
    {
        uint8_t sector[512];
        CSegmentMarkRec start;
        CSegmentMarkRec end;
        if (s.endMarkSector == 0 || !s.startMarksIntact || !Read(s.startMarkSector, sector))
            return false;
        start.Parse(sector);
        if (!Read(s.endMarkSector, sector))
            return false;
        end.Parse(sector);
        CQZAreaDat seg;
        seg.SetMarks(start, end);
        seg.m_sourceKind = SOURCE_RAW_CARD;
        seg.m_strPath = path;
        seg.m_deviceType = manifest.deviceCode;
        seg.m_keyByte = KEY_INDEX_VERIFIED;
        seg.m_nFrameCount = end.m_endSequence.Get();
        const uint32_t c = end.m_groupCount.Get();
        if (!Read(s.endMarkSector - c - 1, sector))
            return false;
        CSectorHeaderRec closing;
        closing.Parse(sector);
        if (closing.IsValidClosing() && closing.m_areaNumber.Get() != 0)
            seg.m_endMark.SetTimeBase(closing.m_areaNumber.Get(), closing.m_timeOffset.Get());
        *out = seg;
        return true;
    }

    bool List(const mw::AreaManifest& area, bool events, CUnitArray<CQZRecList>& list)
    {
        for (const mw::ExpectedRecEntry& e : area.expected) {
            CQZRecList entry;
            for (size_t i = e.segments.size(); i-- > 0;) {
                CQZAreaDat seg;
                if (!SegmentFromCard(area.segments[e.segments[i]], &seg)) {
                    error = "a segment without marks";
                    return false;
                }
                entry.AppendSegment(seg);
            }
            const uint8_t r = events ? entry.ValidateEvent(&reader) : entry.ValidateNormal(&reader);
            if (r != 1) {
                error = "the entry check refused an entry";
                return false;
            }
            list.push_back(entry);
        }
        return true;
    }
};

// The local time of a writer date-time, as the frame times hold it.
inline CTime LocalTime(const mw::DateTime& t)
{
    int64_t out = 0;
    return LocalTimeToUnix(t.year, t.month, t.day, t.hour, t.minute, t.second, &out) ? out : 0;
}

// The manifest frames of recording `r` of an area, camera by camera.
inline std::vector<const mw::CardFrame*> FramesOf(const mw::AreaManifest& area, uint32_t r, int camera)
{
    std::vector<const mw::CardFrame*> out;
    const mw::CardRecording& rec = area.recordings[r];
    for (uint32_t k = rec.firstFrame; k < rec.firstFrame + rec.frameCount; ++k)
        if (area.frames[k].camera == camera)
            out.push_back(&area.frames[k]);
    return out;
}

} // namespace playertest
