// Reading one recording segment for the list building: what lies at the sector where a segment
// should end (its end mark, or the closing header of its last block when the recorder lost power
// before it wrote the end mark), the segment's start mark, and the segment record the builders
// group into recordings. Marks that do not lead straight to each other go to the boundary walk.

#include "sources/list_build.h"

#include "platform/thread_queue.h"
#include "records/sector_header_rec.h"
#include "records/segment_mark_rec.h"
#include "sources/record_store.h"

#include <algorithm>
#include <cstring>

namespace listbuild {

ListBuildStats& ListBuildReadStats()
{
    thread_local ListBuildStats stats;
    return stats;
}

bool ReadListSector(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
                    uint32_t areaNumber)
{
    ++ListBuildReadStats().sectorReads;
    return reader->ReadSector(buffer, sector, lap, channel, areaNumber);
}

bool ReadListNextSector(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
                        uint32_t areaNumber)
{
    ++ListBuildReadStats().sectorReads;
    return reader->ReadNextSector(buffer, sector, lap, channel, areaNumber);
}

uint8_t PollCancel()
{
    return static_cast<uint8_t>(PeekWorkerCancel());
}

int64_t PrimaryPosition(CSourceReader* reader, bool* known)
{
    int64_t position = 0;
    const bool ok = reader->GetPrimaryFilePosition(position);
    if (known != nullptr)
        *known = ok;
    return ok ? position : 0;
}

bool SplitRunChecked(CSourceReader* reader, uint32_t earlierEnd, uint32_t splitSector, uint32_t earlierAreaNumber,
                     uint32_t laterSequence, int64_t earlierDelta)
{
    const ST_VSD_INF* current = reader->CurrentEntry();
    if (current == nullptr)
        return false;
    // Sector numbers from the medium may be anything: a split that would leave an inverted or
    // overlapping run in the table is not made.
    if (earlierEnd < current->firstSector || earlierEnd > splitSector || splitSector > current->endSector)
        return false;
    return reader->SplitCurrentEntry(earlierEnd, splitSector, earlierAreaNumber, laterSequence, earlierDelta);
}

bool ReadSectorDateTime(CSourceReader* reader, uint8_t* buffer, uint64_t sector, uint32_t lap, uint8_t channel,
                        uint32_t areaNumber, CDateTimeWF& dateTime)
{
    if (!ReadListSector(reader, buffer, static_cast<uint32_t>(sector), lap, channel, areaNumber))
        return false;
    // Byte 38 bit 0: the GPS position (and with it the frame date-time at 10) is valid. The
    // 7 bytes at 18 are the recorder clock followed by the camera byte.
    const bool gps = (buffer[38] & 0x01) != 0;
    const size_t preferred = gps ? 10 : 18;
    const size_t fallback = gps ? 18 : 10;
    auto zeroDate = [buffer](size_t at) {
        for (size_t i = 0; i < 6; ++i)
            if (buffer[at + i] != 0)
                return false;
        return true;
    };
    dateTime.SetBytes(buffer + (zeroDate(preferred) ? fallback : preferred), 7);
    return true;
}

} // namespace listbuild

using namespace listbuild;

namespace {

bool FitsList(uint8_t recordType, uint8_t listKind)
{
    if (listKind == 1)
        return recordType == 1 || recordType == 4;
    if (listKind == 2)
        return recordType == 2 || recordType == 3 || recordType == 5;
    return false;
}

// A data-folder run of this identity maps `sector` before the beginning of its file.
bool BeforeFileStart(CSourceReader* reader, uint32_t sector, uint32_t lap, uint8_t channel, uint32_t areaNumber)
{
    if (reader->m_kind.load() != SOURCE_DATA_FOLDER)
        return false;
    const ST_VSD_INF* e = reader->CurrentEntry();
    if (e == nullptr || e->sequence != lap || e->channel != channel || e->areaNumber != areaNumber)
        return false;
    return int64_t(sector) * SECTOR_BYTES + e->fileDelta < 0;
}

// The file reference of the reader's current run.
void TakeFileReference(CSourceReader* reader, CQZAreaDat& segment)
{
    segment.m_sourceKind = reader->m_kind.load();
    segment.m_strPath = reader->GetEntryPath();
    segment.m_deviceType = reader->GetEntryDeviceType();
    segment.m_keyByte = static_cast<uint8_t>(reader->GetEntryKeyIndex());
    segment.m_nFileDelta = reader->GetEntryOffset();
}

// Data folders: the current run overlaps its neighbour and holds the segment's start, so the
// segment's own frame count (not its end sequence) counts its frames.
uint8_t OwnCount(CSourceReader* reader, uint32_t startSector, uint32_t lap)
{
    if (reader->m_kind.load() != SOURCE_DATA_FOLDER)
        return 0;
    const ST_VSD_INF* e = reader->CurrentEntry();
    return e != nullptr && e->firstSector <= startSector && startSector < e->endSector && e->sequence == lap &&
                   e->flags != 0
               ? 1
               : 0;
}

} // namespace

uint8_t CRecordStore::ReadRecordingSegment(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap,
                                           uint8_t channel, uint32_t areaNumber, uint8_t listKind,
                                           CQZAreaDat& segment)
{
    segment.m_bValid = 0;
    segment.m_nFileDelta = 0;
    segment.m_nFirstFrame = 0;
    segment.m_reserved = 0;
    segment.m_nFirstFrameSeq = 0;
    if (reader == nullptr || buffer == nullptr)
        return 0;

    auto read = [&](uint32_t s, uint32_t readLap) {
        return ReadListSector(reader, buffer, s, readLap, channel, areaNumber);
    };
    auto walk = [&](uint32_t from) {
        ++ListBuildReadStats().walks;
        const uint8_t r = WalkSegmentFrames(reader, buffer, from, lap, channel, areaNumber, segment);
        if (r == 1)
            ++ListBuildReadStats().segmentsRead;
        return r;
    };

    if (!read(sector, lap))
        return 0;
    CSegmentMarkRec endMark;
    endMark.Parse(buffer);

    // ---- The sector holds an end mark of the list.
    if (endMark.IsEndMarkFor(lap, channel) && FitsList(endMark.m_recordType.Get(), listKind)) {
        const uint32_t s = endMark.m_startSector.Get();
        const uint32_t e = endMark.m_endSector.Get();
        if (!reader->HasEntryForSector(s, lap) || BeforeFileStart(reader, s, lap, channel, areaNumber) ||
            !read(s, lap))
            return walk(e);
        CSegmentMarkRec startMark;
        startMark.Parse(buffer);
        if (!startMark.IsStartMarkFor(lap, channel) || !FitsList(startMark.m_recordType.Get(), listKind) ||
            startMark.m_sequence.Get() != endMark.m_sequence.Get() || startMark.m_lap.Get() != endMark.m_lap.Get())
            return walk(e);

        // The first frame header follows the group of start marks, the last closing header comes
        // right before the group of end marks. One date-time serves both reads: an unreadable
        // first header leaves it zero, an unreadable last one leaves the first frame's.
        const uint32_t c = endMark.m_groupCount.Get();
        CDateTimeWF dateTime;
        ReadSectorDateTime(reader, buffer, uint64_t(s) + c + 1, lap, channel, areaNumber, dateTime);
        endMark.m_firstDateTime = dateTime;
        const bool lastRead =
            ReadSectorDateTime(reader, buffer, uint64_t(e) - c - 1, lap, channel, areaNumber, dateTime);
        endMark.m_lastDateTime = dateTime;

        segment.SetMarks(startMark, endMark);
        TakeFileReference(reader, segment);
        segment.m_nFrameCount = endMark.m_endSequence.Get();
        CSectorHeaderRec closing;
        if (lastRead)
            closing.Parse(buffer);
        if (!lastRead || !closing.IsValidClosing())
            return endMark.m_endSequence.Get() == 0 ? 1 : 0;
        segment.SetSegmentTexts(closing.m_position.m_deviceId.GetText(), closing.m_position.m_sdCardId.GetText());
        const uint32_t closingArea = closing.m_areaNumber.Get();
        if (closingArea != 0)
            segment.m_endMark.SetTimeBase(closingArea, closing.m_timeOffset.Get());
        const CTime frameTime = closing.GetDateTimeWithOffset(closingArea);
        if (frameTime != 0)
            segment.m_endMark.m_frameTime = frameTime;
        ++ListBuildReadStats().segmentsRead;
        return 1;
    }

    // ---- The sector holds the closing header of the segment's last block (no end mark).
    CSectorHeaderRec last;
    last.Parse(buffer);
    if (!last.IsValidClosing())
        return 0;
    const uint32_t x = sector;
    CSectorHeaderRec first;
    if (!read(last.m_frameHeaderSector.Get(), lap))
        return 0;
    first.Parse(buffer);
    if (!first.IsValid() || first.m_blockNumber.Get() != last.m_blockNumber.Get() ||
        !FitsList(last.m_recordType.Get(), listKind))
        return 0;

    // A last block of another camera: look back for the closing header of a block of the first
    // camera, which carries the frame count.
    bool gaveUp = false;
    if (last.m_position.m_cameraNumber.Get() != 0) {
        uint32_t p = x - last.m_blockLength.Get();
        bool found = false;
        for (uint32_t step = 0; step < kWindow && !found; ++step) {
            reader->FollowFileChain(p, lap, reader->m_nEntry);
            if (!read(p, lap))
                return walk(x);
            CSectorHeaderRec h;
            h.Parse(buffer);
            if (h.IsValidClosing() && h.m_position.m_cameraNumber.Get() == 0) {
                last = h;
                found = true;
            } else if (h.IsValidClosing() && h.m_blockLength.Get() != 0) {
                p -= h.m_blockLength.Get();
            } else {
                p -= 1;
            }
        }
        gaveUp = !found;
    }

    const uint32_t s = last.m_startMarkSector.Get() - last.m_position.m_cameraNumber.Get();
    if (BeforeFileStart(reader, s, lap, channel, areaNumber) || !read(s, lap))
        return walk(x);
    CSegmentMarkRec startMark;
    startMark.Parse(buffer);
    if (!startMark.IsStartMarkFor(lap, channel) || startMark.m_sequence.Get() != last.m_segmentSequence.Get())
        return walk(x);

    const uint32_t lastLap = last.m_lap.Get();
    uint32_t q = s + 1 + startMark.m_groupCount.Get();
    reader->FollowFileChain(q, lastLap, reader->m_nEntry);
    if (!read(q, lastLap))
        return 0;
    first.Parse(buffer);
    if (!first.IsValid())
        return walk(x);

    // A first block of another camera: step forward to the first block of the first camera. The
    // search is bounded like the look-back; when it finds none the first header stays.
    if (first.m_position.m_cameraNumber.Get() != 0 && !gaveUp) {
        q = s + first.m_blockLength.Get();
        for (uint32_t step = 0; step < kWindow; ++step) {
            reader->FollowFileChain(q, lap, reader->m_nEntry);
            if (!read(q, lap))
                return 0;
            CSectorHeaderRec h;
            h.Parse(buffer);
            if (h.IsValid() && h.m_position.m_cameraNumber.Get() == 0) {
                first = h;
                break;
            }
            q += h.IsValid() && h.m_blockLength.Get() != 0 ? h.m_blockLength.Get() : 1;
        }
    }

    if (first.m_lap.Get() != lastLap || first.m_position.m_channel.Get() != channel ||
        last.m_position.m_channel.Get() != channel || !FitsList(first.m_recordType.Get(), listKind))
        return 0;
    // A first frame numbered after the last one belongs to no segment that can be listed.
    if (first.m_sequence.Get() > last.m_sequence.Get())
        return 0;
    if (!read(s, lap))
        return 0;
    CSegmentMarkRec builtEnd;
    startMark.Parse(buffer);
    builtEnd.Parse(buffer);

    // The end mark the recorder never wrote, built on a copy of the start mark.
    const uint32_t endSequence = last.m_sequence.Get() + 1;
    if (builtEnd.m_hasEnd.Get() == 0 && endSequence != 0)
        builtEnd.m_hasEnd.Set(1);
    builtEnd.m_endSequence.Set(endSequence);
    builtEnd.m_lastDateTime = last.m_position.GetDateTime();
    if (first.IsValid())
        builtEnd.m_firstDateTime = first.m_position.GetDateTime();
    builtEnd.m_endSector.Set(x);
    builtEnd.SetTimeBase(last.m_areaNumber.Get(), last.m_timeOffset.Get());
    builtEnd.m_channel.Set(last.m_position.m_channel.Get());
    builtEnd.m_tag.Set(BT_REC_END);
    builtEnd.m_synthesised = 1;

    if (!startMark.IsStartMarkFor(lap, channel) || !FitsList(startMark.m_recordType.Get(), listKind) ||
        startMark.m_sequence.Get() != builtEnd.m_sequence.Get())
        return 0;
    segment.SetMarks(startMark, builtEnd);
    TakeFileReference(reader, segment);
    segment.m_nFrameCount = last.m_sequence.Get() - first.m_sequence.Get() + 1;
    segment.m_nFirstFrameSeq = first.m_sequence.Get();
    segment.SetSegmentTexts(last.m_position.m_deviceId.GetText(), last.m_position.m_sdCardId.GetText());
    segment.m_bOwnCount = OwnCount(reader, startMark.m_startSector.Get(), startMark.m_lap.Get());
    const CTime frameTime = last.GetDateTimeWithOffset(last.m_areaNumber.Get());
    if (frameTime != 0)
        segment.m_endMark.m_frameTime = frameTime;
    ++ListBuildReadStats().segmentsRead;
    return 1;
}
