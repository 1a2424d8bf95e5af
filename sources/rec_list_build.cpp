// The normal and event list builders: each walks the runs of one recording area of the reader's
// table from the newest sector backwards, reads one segment per step and groups consecutive
// segments into recordings. Every closed entry goes to the front of its list and every segment
// to the front of its entry, so both come out oldest first.
//
// The walk only moves down: a segment whose recorded start does not lie below the sector it was
// read at ends the walk of its run, so damaged marks never make a segment be read twice.

#include "sources/list_build.h"

#include "records/segment_mark_rec.h"
#include "sources/listing_read_cache.h"
#include "sources/record_store.h"

#include <deque>

using namespace listbuild;

namespace {

enum class Grouping { CardNormal, FolderNormal, Event };

// Gives `to` the contents of `from`: the segments are handed over, the rest is copied (an entry's
// segments are most of it, and the entries have no move of their own).
void TakeEntry(CQZRecList& from, CQZRecList& to)
{
    CUnitArray<CQZAreaDat> segments;
    segments.swap(from.m_segments);
    to = from;
    to.m_segments.swap(segments);
}

// What a builder walks and how it groups.
struct BuildPlan {
    uint8_t listKind = 1;           // 1 normal, 2 event
    Grouping grouping = Grouping::CardNormal;
    uint8_t kind = SOURCE_RAW_CARD; // source kind: selects the stop test and the file handling
};

class ListBuilder {
public:
    ListBuilder(CRecordStore& store, CSourceReader* reader, uint8_t* buffer, const BuildPlan& plan)
        : m_store(store), m_reader(reader), m_buffer(buffer), m_plan(plan),
          m_list(plan.listKind == 1 ? store.m_normalList : store.m_eventList),
          m_count(plan.listKind == 1 ? store.m_nNormalCount : store.m_nEventCount)
    {
    }

    // Walks the runs of one area code. 1 when the walk ended, 2/4 when cancelled.
    uint8_t WalkArea(uint8_t areaCode);
    void CloseEntry();
    // Closes the entry under construction when it holds segments.
    void CloseIfHolding()
    {
        if (!m_entry.m_segments.empty())
            CloseEntry();
    }
    void Reset()
    {
        m_segment.m_bValid = 0;
        m_segment.m_nFileDelta = 0;
        m_segment.m_nFirstFrame = 0;
        m_segment.m_reserved = 0;
        m_segment.m_nFirstFrameSeq = 0;
        m_entry.ResetBuilder();
    }
    bool Full() const { return m_count >= kMaxListEntries; }
    // Puts the entries closed so far in front of the list, oldest first.
    void Publish()
    {
        if (m_closed.empty())
            return;
        CUnitArray<CQZRecList> list(m_closed.size() + m_list.size());
        size_t at = 0;
        for (auto it = m_closed.rbegin(); it != m_closed.rend(); ++it)
            TakeEntry(*it, list[at++]);
        for (CQZRecList& e : m_list)
            TakeEntry(e, list[at++]);
        m_list.swap(list);
        m_closed.clear();
    }

private:
    void Group();

    CRecordStore& m_store;
    CSourceReader* m_reader;
    uint8_t* m_buffer;
    BuildPlan m_plan;
    CUnitArray<CQZRecList>& m_list;
    uint16_t& m_count;
    CQZRecList m_entry;   // the entry under construction
    CQZAreaDat m_segment; // the segment record the segment reading fills
    // Entries closed and not yet in the list, newest first: each goes to the front of the list,
    // so they are put there in one step rather than moving the list once per entry.
    std::deque<CQZRecList> m_closed;
};

void ListBuilder::CloseEntry()
{
    if (Full()) {
        m_entry.ResetBuilder();
        return;
    }
    TakeEntry(m_entry, m_closed.emplace_back());
    m_entry.ResetBuilder();
    ++m_count;
}

void ListBuilder::Group()
{
    const CSegmentMarkRec& end = m_segment.m_endMark;
    const CSegmentMarkRec& start = m_segment.m_startMark;
    const bool holds = !m_entry.m_segments.empty();
    // The entry's newest segment is the last of its array (the first one added).
    const CQZAreaDat* newest = holds ? &m_entry.m_segments.back() : nullptr;

    switch (m_plan.grouping) {
    case Grouping::CardNormal:
        if (holds && end.Tag() == BT_REC_END)
            CloseEntry();
        m_entry.AppendSegment(m_segment);
        if (start.Tag() == BT_REC_START)
            CloseEntry();
        break;
    case Grouping::FolderNormal: {
        bool closed = false;
        if (holds) {
            const CSegmentMarkRec& other = newest->m_endMark;
            if ((end.Tag() == BT_REC_END && !end.IsSynthesised()) ||
                end.m_areaNumber.Get() != other.m_areaNumber.Get() ||
                (end.m_frameTime != other.m_frameTime && end.m_frameTime != 0 && other.m_frameTime != 0)) {
                CloseEntry();
                closed = true;
            }
        }
        m_entry.AppendSegment(m_segment);
        if (start.Tag() == BT_REC_START && !closed)
            CloseEntry();
        break;
    }
    case Grouping::Event: {
        if (holds && end.m_eventNumber.Get() != newest->m_endMark.m_eventNumber.Get())
            CloseEntry();
        m_entry.AppendSegment(m_segment);
        const uint8_t endType = end.m_recordType.Get();
        const CPositionRec& p = end.m_position;
        if ((endType == 2 || endType == 3) && start.Tag() == BT_REC_START && start.m_recordType.Get() == 2 &&
            p.m_triggerDetail1.Get() == 0 && p.m_triggerDetail2.Get() == 0 && p.m_triggerDetail3.Get() == 0)
            CloseEntry();
        // Once the list holds an entry, segments of record type 5 (and those gathered with them)
        // are not listed.
        if (endType == 5 && (!m_list.empty() || !m_closed.empty()))
            m_entry.ResetBuilder();
        break;
    }
    }
}

uint8_t ListBuilder::WalkArea(uint8_t areaCode)
{
    CSourceReader* reader = m_reader;
    uint32_t firstSector = 0, sector = 0, firstLap = 0, lap = 0, firstArea = 0, area = 0;
    uint8_t channel = 0;
    if (!reader->OpenArea(areaCode, firstSector, sector, firstLap, lap, firstArea, area, channel))
        return 1;
    const bool folderOrBackup = m_plan.kind == SOURCE_BACKUP || m_plan.kind == SOURCE_DATA_FOLDER;

    VisitedPositions visited;
    for (uint32_t steps = 0; steps < kMaxBuilderSteps && !Full(); ++steps) {
        if (m_plan.kind != SOURCE_DATA_FOLDER && sector < firstSector && lap <= firstLap) {
            // The backup's normal list also looks at the area number.
            if (!(m_plan.kind == SOURCE_BACKUP && m_plan.listKind == 1) || area <= firstArea)
                break;
        }
        // The walk only cancels inside the boundary walk; a poll here keeps a long walk over a
        // damaged medium, whose segments all read directly, answerable as well.
        if (const uint8_t cancel = PollCancel())
            return cancel;
        if (folderOrBackup) {
            reader->FindEarlierEntry(sector, lap, reader->m_nEntry);
            reader->m_nEntry2 = reader->m_nEntry;
            reader->OpenEntryFile(reader->m_hFile, reader->m_nEntry, reader->m_strOpenPath);
        }
        if (m_plan.kind == SOURCE_DATA_FOLDER)
            m_segment.Clear();
        uint8_t r = 0;
        if (visited.First(sector, lap, channel, area))
            r = m_store.ReadRecordingSegment(reader, m_buffer, sector, lap, channel, area, m_plan.listKind, m_segment);
        else if (visited.TooManyRepeats())
            break;
        if (r == 1) {
            Group();
            // The walk goes on below the segment's start; a recorded start that does not lie
            // below where the segment was read is not trusted (the start mark's own number is
            // tried instead).
            uint32_t start = m_segment.StartSector();
            if (start == 0 || start > sector)
                start = m_segment.m_startMark.m_startSector.Get();
            if (start != 0 && start <= sector) {
                sector = start - 1;
                if (!reader->SeekSectorBackward(areaCode, sector, lap, area, channel))
                    break;
                continue;
            }
            // Neither start lies below: the rest of this run cannot be found from here, the walk
            // goes on with the previous run.
        } else if (r != 0) {
            return r;
        }
        if (!reader->StepToPreviousEntry())
            break;
        if (!reader->GetEntryBounds(sector, lap, area, channel))
            break;
    }
    return 1;
}

uint8_t BuildList(CRecordStore& store, CSourceReader* reader, uint8_t* buffer, uint8_t listKind, uint8_t kind)
{
    if (reader == nullptr || buffer == nullptr)
        return 1;
    BuildPlan plan;
    plan.listKind = listKind;
    plan.kind = kind;
    plan.grouping = listKind == 2 ? Grouping::Event
                                  : (kind == SOURCE_DATA_FOLDER ? Grouping::FolderNormal : Grouping::CardNormal);
    (listKind == 1 ? store.m_nNormalCount : store.m_nEventCount) = 0;
    ListBuilder builder(store, reader, buffer, plan);

    if (kind != SOURCE_DATA_FOLDER) {
        ListingReach reach(reader, {kListReachBelow, kListReachAbove, -1, true});
        const uint8_t r = builder.WalkArea(listKind == 1 ? AREA_NORMAL : AREA_EVENT);
        if (r == 1)
            builder.CloseIfHolding();
        builder.Publish();
        return r;
    }
    // A data folder: the alternate area first, so that its recordings stand behind the others.
    const uint8_t codes[2] = {listKind == 1 ? AREA_NORMAL_ALT : AREA_EVENT_ALT,
                              listKind == 1 ? AREA_NORMAL : AREA_EVENT};
    for (int i = 0; i < 2; ++i) {
        if (i == 1)
            builder.Reset();
        const uint8_t r = builder.WalkArea(codes[i]);
        if (r != 1) {
            builder.Publish();
            return r;
        }
        builder.CloseIfHolding();
    }
    builder.Publish();
    return 1;
}

} // namespace

uint8_t CRecordStore::BuildNormalListForCard(CSourceReader* reader, uint8_t* buffer)
{
    return BuildList(*this, reader, buffer, 1, SOURCE_RAW_CARD);
}

uint8_t CRecordStore::BuildNormalListForBackup(CSourceReader* reader, uint8_t* buffer)
{
    return BuildList(*this, reader, buffer, 1, SOURCE_BACKUP);
}

uint8_t CRecordStore::BuildNormalListForFolder(CSourceReader* reader, uint8_t* buffer)
{
    return BuildList(*this, reader, buffer, 1, SOURCE_DATA_FOLDER);
}

uint8_t CRecordStore::BuildEventListForCard(CSourceReader* reader, uint8_t* buffer)
{
    return BuildList(*this, reader, buffer, 2, SOURCE_RAW_CARD);
}

uint8_t CRecordStore::BuildEventListForBackup(CSourceReader* reader, uint8_t* buffer)
{
    return BuildList(*this, reader, buffer, 2, SOURCE_BACKUP);
}

uint8_t CRecordStore::BuildEventListForFolder(CSourceReader* reader, uint8_t* buffer)
{
    return BuildList(*this, reader, buffer, 2, SOURCE_DATA_FOLDER);
}
