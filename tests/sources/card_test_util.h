#pragma once
// Helpers of the card opening, ring search and entry check tests: writer-made card images, a
// progress receiver, the worker's message queue, and entries built from a card's marks the way the
// segment reading builds them. Header-only, so every test file stands alone.

#include "platform/messages.h"
#include "platform/thread_queue.h"
#include "records/sector_header_rec.h"
#include "records/segment_mark_rec.h"
#include "sources/rec_list.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cardtest {

inline QCoreApplication* App()
{
    static int argc = 1;
    static char name[] = "sources_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}

// Collects the progress positions posted to it.
class ProgressReceiver : public QObject {
public:
    std::vector<uintptr_t> positions;

    // Delivers what was posted so far.
    void Drain()
    {
        App();
        QCoreApplication::sendPostedEvents(this);
    }

protected:
    bool event(QEvent* e) override
    {
        if (static_cast<unsigned>(e->type()) == UM_PROGRESS_POS) {
            positions.push_back(static_cast<CMessageEvent*>(e)->wParam());
            return true;
        }
        return QObject::event(e);
    }
};

// A card description small enough for quick tests: one-camera and two-camera normal recordings,
// a parking recording, three event recordings and two log sessions.
inline mw::CardDescription SmallCard()
{
    mw::ExampleCardOptions o;
    o.encoded = false;
    o.cardBytes = 64ull << 20;
    return mw::MakeExampleCardDescription(o);
}

// A card whose normal ring has wrapped once and whose newest lap overwrote only the first part of
// the previous one; its log ring has wrapped as well.
inline mw::CardDescription WrappedCard(uint64_t cardBytes = 64ull << 20)
{
    mw::ExampleCardOptions o;
    o.encoded = false;
    o.cardBytes = cardBytes;
    mw::CardDescription d = mw::MakeExampleCardDescription(o);
    d.normal.sectors = 6000;
    for (int i = 0; i < 8; ++i) {
        mw::RecordingSpec r = d.normalRecordings.front();
        r.start = mw::DateTime{2024, 5, 6, 10, i * 2, 0, 0};
        d.normalRecordings.push_back(r);
    }
    d.log.sectors = 300;
    d.logSessions[0].records = 290;
    return d;
}

// A written card image and its manifest in a scratch folder.
struct TestCard {
    mw::TempDir dir{"card"};
    std::string path;
    mw::CardManifest manifest;
    std::string error;

    bool Write(const mw::CardDescription& d, const char* name = "card.img")
    {
        path = dir.Path(name).string();
        return mw::WriteCard(path, d, &manifest, &error);
    }

    // Overwrites one sector of the image.
    bool Patch(uint64_t sector, const uint8_t* bytes) const
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0)
            return false;
        const bool ok = ::pwrite(fd, bytes, 512, static_cast<off_t>(sector * 512)) == 512;
        ::close(fd);
        return ok;
    }
    bool Read(uint64_t sector, uint8_t* bytes) const
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        const bool ok = ::pread(fd, bytes, 512, static_cast<off_t>(sector * 512)) == 512;
        ::close(fd);
        return ok;
    }
};

// The runs of one area code in a card table, in table order.
inline std::vector<mw::ExpectedRun> RunsOf(const CSourceReader& reader, uint8_t areaCode)
{
    std::vector<mw::ExpectedRun> out;
    for (const ST_VSD_INF& e : reader.CardEntries())
        if (e.areaCode == areaCode)
            out.push_back({e.firstSector, e.endSector, e.sequence});
    return out;
}

inline std::string Describe(const std::vector<mw::ExpectedRun>& runs)
{
    std::string s;
    for (const mw::ExpectedRun& r : runs)
        s += "[" + std::to_string(r.first) + "," + std::to_string(r.end) + ") lap " + std::to_string(r.lap) + "; ";
    return s;
}

// The worker's message queue of the calling thread, bound for the scope.
struct WorkerQueue {
    CThreadMessageQueue queue;
    CThreadMessageQueue::Binding binding{&queue};
};

// One segment record as the segment reading fills it from a segment with real marks: both marks
// as read, the run's identity, the end sequence as the frame count, and the texts and time base of
// the last closing header.
inline bool SegmentFromCard(const TestCard& card, const mw::CardSegment& s, int32_t deviceCode, CQZAreaDat* out)
{
    if (s.endMarkSector == 0 || !s.startMarksIntact)
        return false;
    uint8_t sector[512];
    CSegmentMarkRec start;
    CSegmentMarkRec end;
    if (!card.Read(s.startMarkSector, sector))
        return false;
    start.Parse(sector);
    if (!card.Read(s.endMarkSector, sector))
        return false;
    end.Parse(sector);
    CQZAreaDat seg;
    seg.SetMarks(start, end);
    seg.m_sourceKind = SOURCE_RAW_CARD;
    seg.m_strPath = card.path;
    seg.m_deviceType = deviceCode;
    seg.m_keyByte = KEY_INDEX_VERIFIED;
    seg.m_nFrameCount = end.m_endSequence.Get();
    const uint32_t c = end.m_groupCount.Get();
    if (!card.Read(s.endMarkSector - c - 1, sector))
        return false;
    CSectorHeaderRec closing;
    closing.Parse(sector);
    if (closing.IsValidClosing()) {
        seg.SetSegmentTexts(closing.m_position.m_deviceId.GetText(), closing.m_position.m_sdCardId.GetText());
        if (closing.m_areaNumber.Get() != 0)
            seg.m_endMark.SetTimeBase(closing.m_areaNumber.Get(), closing.m_timeOffset.Get());
    }
    *out = seg;
    return true;
}

// The entry the list building makes of an expected entry (segments oldest first).
inline bool EntryFromCard(const TestCard& card, const mw::AreaManifest& area, const mw::ExpectedRecEntry& e,
                          CQZRecList* out)
{
    CQZRecList entry;
    for (size_t i = e.segments.size(); i-- > 0;) {
        CQZAreaDat seg;
        if (!SegmentFromCard(card, area.segments[e.segments[i]], card.manifest.deviceCode, &seg))
            return false;
        entry.AppendSegment(seg);
    }
    *out = entry;
    return true;
}

// Opens the card image through a store and a reader, as the loading does; the reader's kind is
// then set to the card's, as the loading does after the opener.
struct OpenedCard {
    CSourceReader reader;
    CRecordStore store;
    uint8_t result = 0;

    explicit OpenedCard(const std::string& root, QObject* progress = nullptr)
    {
        store.m_strRoot = root;
        store.m_kind = SOURCE_RAW_CARD;
        store.m_pReader = &reader;
        uint8_t buffer[512];
        result = store.OpenCard(progress, &reader, buffer);
        reader.m_kind.store(SOURCE_RAW_CARD);
    }
};

} // namespace cardtest
