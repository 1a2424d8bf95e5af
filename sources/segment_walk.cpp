// The segment boundary walk: when a segment's end mark or last closing header does not lead
// straight to its start mark (the start mark was overwritten by a later lap, lies in another
// file, was never written, or the recorded sector numbers do not match the reader's numbering),
// the walk steps back over the segment's blocks to its first one: by the blocks' back links while
// they lead to intact blocks of the segment, then sector by sector. It takes the real start mark
// when one lies right before the first block and builds one otherwise, builds the end mark when
// there is none, and splits the reader's run wherever the recorded numbers break, so that each
// part maps its own numbers to file positions.
//
// Every step is bounded: the backward windows hold 32 sectors, the final search 2048, and the
// back-link walk accepts only blocks numbered below the one it stands on.

#include "sources/list_build.h"

#include "records/sector_header_rec.h"
#include "records/segment_mark_rec.h"
#include "sources/record_store.h"

using namespace listbuild;

namespace {

bool IsStartTag(uint32_t tag)
{
    return tag == BT_REC_START || tag == BT_SEG_START;
}

bool IsEndTag(uint32_t tag)
{
    return tag == BT_REC_END || tag == BT_SEG_END;
}

uint32_t TagOf(const uint8_t* buffer)
{
    return uint32_t(buffer[0]) | (uint32_t(buffer[1]) << 8) | (uint32_t(buffer[2]) << 16) |
           (uint32_t(buffer[3]) << 24);
}

bool FolderOrBackup(CSourceReader* reader)
{
    const uint8_t kind = reader->m_kind.load();
    return kind == SOURCE_BACKUP || kind == SOURCE_DATA_FOLDER;
}

// The last primary read was the first sector of a file (or the position cannot be told).
bool AtFileStart(CSourceReader* reader)
{
    bool known = false;
    const int64_t position = PrimaryPosition(reader, &known);
    return !known || position <= int64_t(SECTOR_BYTES);
}

// The current run begins at `sector` and holds it with `lap`.
bool RunBeginsAt(CSourceReader* reader, uint32_t sector, uint32_t lap)
{
    const ST_VSD_INF* e = reader->CurrentEntry();
    return reader->HasEntryForSector(sector, lap) && e != nullptr && e->firstSector == sector;
}

// A run of the data folder holding `sector` that overlaps its neighbour, of lap `lap`.
bool InOverlappingRun(CSourceReader* reader, uint32_t sector, uint32_t lap)
{
    if (reader->m_kind.load() != SOURCE_DATA_FOLDER)
        return false;
    const ST_VSD_INF* e = reader->CurrentEntry();
    return e != nullptr && e->firstSector <= sector && sector < e->endSector && e->sequence == lap && e->flags != 0;
}

// The working state of one walk.
struct Walk {
    CRecordStore* store = nullptr;
    CSourceReader* reader = nullptr;
    uint8_t* buffer = nullptr;
    uint32_t x = 0;
    uint32_t lap = 0;        // the walk lap (changes when a link leads into another lap's run)
    uint8_t channel = 0;
    uint32_t areaNumber = 0;
    CQZAreaDat* segment = nullptr;

    CSegmentMarkRec endMark;   // E
    CSegmentMarkRec startMark; // A
    CSectorHeaderRec hc;       // the header of the block being examined
    uint32_t frameCount = 0;
    uint32_t segmentSequence = 0;
    std::string segmentPath;
    bool firstFrameFound = false;

    bool Read(uint32_t sector) { return ReadListSector(reader, buffer, sector, lap, channel, areaNumber); }
    bool Read(uint32_t sector, uint32_t readLap)
    {
        return ReadListSector(reader, buffer, sector, readLap, channel, areaNumber);
    }
    // The byte position of the sector read last, in its file.
    int64_t LastSectorPosition() { return PrimaryPosition(reader) - int64_t(SECTOR_BYTES); }

    bool ValidFrame(const CSectorHeaderRec& h) const { return h.IsValidFor(lap, channel); }
    bool ValidClosing(const CSectorHeaderRec& h) const { return h.IsValidClosingFor(lap, channel); }
    // The block whose frame header is at `sector` (already parsed into `header`) is intact: its
    // closing header is valid and carries the same block number. `closing` receives it.
    bool Intact(uint32_t sector, const CSectorHeaderRec& header, CSectorHeaderRec& closing)
    {
        const uint32_t length = header.m_blockLength.Get();
        if (!ValidFrame(header) || length == 0 || uint64_t(sector) + length - 1 > 0xFFFFFFFEu)
            return false;
        if (!Read(sector + length - 1))
            return false;
        closing.Parse(buffer);
        return ValidClosing(closing) && closing.m_blockNumber.Get() == header.m_blockNumber.Get();
    }

    uint8_t Run();
    uint8_t FromEndMark();
    uint8_t FromClosingHeader();
    uint8_t FollowBackLinks(uint32_t t);
    uint8_t Complete(uint32_t f);
    void BuildStartMark(bool withRecordType);
    void Store();
};

uint8_t Walk::Run()
{
    if (!Read(x))
        return 0;
    hc.Parse(buffer);
    endMark.Parse(buffer);
    startMark = CSegmentMarkRec();
    if (endMark.IsEndMarkFor(lap, channel))
        return FromEndMark();
    if (ValidClosing(hc))
        return FromClosingHeader();
    return 0;
}

// Phase 1: back from an end mark to the closing header of the segment's last block.
uint8_t Walk::FromEndMark()
{
    const int64_t startPosition = PrimaryPosition(reader);
    uint32_t v = endMark.m_endSector.Get() - endMark.m_groupCount.Get() + endMark.m_continuation.Get() + 1;
    if (endMark.m_continuation.Get() == 0)
        frameCount = endMark.m_endSequence.Get();
    const CSegmentMarkRec* lastMark = &endMark;
    CSegmentMarkRec mark;
    uint32_t p = x - 1;
    uint32_t counter = 0;
    uint32_t restart = p;
    bool seen = false;
    int64_t closingPosition = 0;

    for (uint32_t total = 0; total < kLongSearch; ++total) {
        if (!Read(p))
            return 0;
        const uint32_t tag = TagOf(buffer);
        hc.Parse(buffer);
        if (ValidClosing(hc)) {
            closingPosition = LastSectorPosition();
            const uint32_t length = hc.m_blockLength.Get();
            // A block length of 0 or one reaching below sector 0 names no block.
            if (length != 0 && length <= p + 1) {
                const uint32_t q = p - length + 1;
                restart = q;
                const CSectorHeaderRec closing = hc;
                if (!Read(q))
                    return 0;
                CSectorHeaderRec head;
                head.Parse(buffer);
                if (ValidFrame(head) && head.m_blockNumber.Get() == closing.m_blockNumber.Get()) {
                    // The segment's last block.
                    hc = closing;
                    const uint32_t t = hc.m_closingHeaderSector.Get();
                    if (t + lastMark->m_groupCount.Get() + 2 != v) {
                        const int64_t delta = reader->GetEntryOffset();
                        const uint32_t s =
                            startPosition - int64_t(v) * SECTOR_BYTES == delta ? v - lastMark->m_groupCount.Get() : v;
                        if (SplitRunChecked(reader, t + 1, s, areaNumber, lap, closingPosition - int64_t(t) * SECTOR_BYTES))
                            reader->FindEarlierEntry(t, lap, reader->m_nEntry);
                    }
                    if (endMark.m_areaNumber.Get() == 0 && hc.m_areaNumber.Get() != 0)
                        endMark.SetTimeBase(hc.m_areaNumber.Get(), hc.m_timeOffset.Get());
                    endMark.m_frameTime = hc.GetDateTimeWithOffset(hc.m_areaNumber.Get());
                    return FollowBackLinks(t);
                }
                if (endMark.m_sequence.Get() == closing.m_segmentSequence.Get())
                    seen = true;
            }
        } else if (IsEndTag(tag)) {
            mark.Parse(buffer);
            lastMark = &mark;
            v = mark.m_endSector.Get() - mark.m_groupCount.Get() + mark.m_continuation.Get() + 1;
            if (mark.m_continuation.Get() != 0 && mark.m_endSequence.Get() > uint64_t(frameCount) + 1)
                frameCount = mark.m_endSequence.Get();
        } else if (IsStartTag(tag)) {
            mark.Parse(buffer);
            lastMark = &mark;
            const CSegmentMarkRec& start = mark;
            const uint32_t m = start.m_continuation.Get();
            if (start.m_startSector.Get() + start.m_groupCount.Get() - m + 1 != v) {
                const uint32_t r = start.m_startSector.Get() + m;
                const int64_t position = LastSectorPosition();
                if (SplitRunChecked(reader, r + 1, v, areaNumber, lap, position - int64_t(r) * SECTOR_BYTES)) {
                    reader->FindEarlierEntry(r, lap, reader->m_nEntry);
                    p = r;
                }
            }
            if (m == 0) {
                // An empty segment: its start mark comes before any block.
                startMark = start;
                segment->SetMarks(startMark, endMark);
                segment->SetSegmentTexts(endMark.m_settings.m_deviceId.GetText(),
                                         endMark.m_settings.m_sdCardId.GetText());
                segment->m_sourceKind = reader->m_kind.load();
                segment->m_strPath = reader->GetEntryPath();
                segment->m_deviceType = reader->GetEntryDeviceType();
                segment->m_keyByte = static_cast<uint8_t>(reader->GetEntryKeyIndex());
                segment->m_nFileDelta = reader->GetEntryOffset();
                segment->m_nFirstFrameSeq = 0;
                segment->m_nFrameCount = 0;
                segment->m_bOwnCount = InOverlappingRun(reader, endMark.m_startSector.Get(), endMark.m_lap.Get());
                const int64_t position = LastSectorPosition();
                if (position > 0 && SplitRunChecked(reader, p, p, areaNumber, lap, position - int64_t(p) * SECTOR_BYTES))
                    reader->FindEarlierEntry(p, lap, reader->m_nEntry);
                return 1;
            }
        }
        ++counter;
        p -= 1;
        if (counter >= kWindow) {
            if (!seen)
                return 0;
            p = restart - 1;
            counter = 0;
            seen = false;
        }
    }
    return 0;
}

// Phase 2: back from the closing header of the segment's last block (no end mark).
uint8_t Walk::FromClosingHeader()
{
    const CSectorHeaderRec atX = hc;
    const uint32_t length = atX.m_blockLength.Get();
    if (length == 0 || length > x + 1)
        return 0;
    if (!Read(x - length + 1))
        return 0;
    CSectorHeaderRec head;
    head.Parse(buffer);
    if (!ValidFrame(head) || head.m_blockNumber.Get() != atX.m_blockNumber.Get())
        return 0;
    const uint32_t last = head.m_position.m_cameraNumber.Get() == 0 ? head.m_sequence.Get() : 0;
    hc = atX;
    CSectorHeaderRec hf = atX;
    uint32_t p = x;
    bool seen = false;

    auto otherSegment = [&]() {
        BuildEndMarkFromHeader(hc, last + 1, x, endMark);
        frameCount = last + 1;
        return FollowBackLinks(hc.m_closingHeaderSector.Get());
    };

    for (uint32_t step = 0; step < kWindow; ++step) {
        const uint32_t tag = hf.m_tag.Get();
        if (ValidClosing(hf) && hf.m_position.m_cameraNumber.Get() == 0) {
            if (hf.m_segmentSequence.Get() != hc.m_segmentSequence.Get())
                return otherSegment();
            BuildEndMarkFromHeader(hc, hf.m_sequence.Get() + 1, x, endMark);
            frameCount = hf.m_sequence.Get() + 1;
            hc = hf;
            return FollowBackLinks(p);
        }
        if (ValidClosing(hf)) {
            if (hf.m_segmentSequence.Get() != hc.m_segmentSequence.Get())
                return otherSegment();
            p -= hf.m_blockLength.Get() != 0 ? hf.m_blockLength.Get() : 1;
        } else if (IsStartTag(tag) || IsEndTag(tag)) {
            CSegmentMarkRec mark;
            mark.Parse(buffer);
            if (!IsStartTag(tag) || mark.m_sequence.Get() != hc.m_segmentSequence.Get() ||
                mark.m_channel.Get() != hc.m_position.m_channel.Get())
                return otherSegment();
            p -= 1;
        } else {
            p -= 1;
        }

        if (!ReadListNextSector(reader, buffer, p, lap, channel, areaNumber))
            return 0;
        hf.Parse(buffer);
        if (ValidClosing(hf)) {
            const uint32_t blockLength = hf.m_blockLength.Get();
            if (blockLength == 0 || blockLength > p + 1 || !Read(p - blockLength + 1))
                break;
            CSectorHeaderRec start;
            start.Parse(buffer);
            if (ValidFrame(start) && start.m_blockNumber.Get() == hf.m_blockNumber.Get())
                seen = true;
            else
                hf = start;
        }
    }
    if (!seen)
        return 0;
    // No first-camera closing header in reach, but intact blocks of the segment: the end mark is
    // built without an end sequence and the link walk starts at the last block.
    BuildEndMarkFromHeader(atX, 0, x, endMark);
    hc = atX;
    frameCount = atX.m_sequence.Get() + 1;
    return FollowBackLinks(x);
}

// Phase 3: over the back links from the block whose closing header (hc) is at `t` to the
// segment's first block.
uint8_t Walk::FollowBackLinks(uint32_t t)
{
    uint32_t b0 = t - (hc.m_blockLength.Get() - 1);
    lap = hc.m_lap.Get();
    segmentSequence = hc.m_segmentSequence.Get();
    int i = InOverlappingRun(reader, b0, hc.m_lap.Get()) ? 0 : 5;
    segmentPath = reader->GetEntryPath();

    for (uint32_t accepted = 0; accepted < kMaxLinkSteps;) {
        if (const uint8_t cancel = PollCancel())
            return cancel;
        if (i <= 0)
            break;
        uint32_t link = 0;
        int used = i;
        for (; used >= 1 && link == 0; --used)
            link = hc.m_backLink[used - 1].Get();
        if (link == 0)
            break;

        const uint32_t hcLap = hc.m_lap.Get();
        uint32_t selectedLap = lap;
        const bool selected = reader->SelectEntryBySector(
            link, link > hc.m_frameHeaderSector.Get() ? hcLap - 1 : hcLap, channel, hc.m_areaNumber.Get(), selectedLap);
        lap = selectedLap;
        if (i == 1 && !selected && hc.m_sequence.Get() != 0) {
            // The previous block lies in another file: the segment starts at this block.
            endMark.m_startSector.Set(hc.m_frameHeaderSector.Get());
            BuildStartMark(false);
            Store();
            reader->FindEntry(reader->GetEntryPath(), hc.m_frameHeaderSector.Get(), hcLap, reader->m_nEntry);
            return 1;
        }

        bool rejected = !reader->HasEntryForSector(link, lap);
        if (!rejected && reader->m_kind.load() == SOURCE_DATA_FOLDER) {
            const ST_VSD_INF* e = reader->CurrentEntry();
            if (e != nullptr && e->sequence == hcLap && e->channel == channel && e->areaNumber == hc.m_areaNumber.Get() &&
                int64_t(link) * SECTOR_BYTES + e->fileDelta < 0)
                rejected = true;
        }
        if (!rejected && reader->GetEntryPath() != segmentPath)
            rejected = true;
        CSectorHeaderRec linked;
        CSectorHeaderRec closing;
        int64_t linkedPosition = 0;
        if (!rejected) {
            if (!Read(link))
                return 0;
            linkedPosition = PrimaryPosition(reader);
            linked.Parse(buffer);
            rejected = !Intact(link, linked, closing);
        }
        if (!rejected) {
            // The linked block opens its file: the segment starts there.
            if (linkedPosition <= int64_t(SECTOR_BYTES)) {
                if (!Read(link))
                    return 0;
                hc.Parse(buffer);
                return Complete(link);
            }
            // Only a block numbered below the current one is taken, so a chain of links never
            // leads back to a block it has passed.
            const bool older = closing.m_blockNumber.Get() < hc.m_blockNumber.Get();
            if (closing.m_segmentSequence.Get() == segmentSequence && closing.m_frameHeaderSector.Get() == link &&
                older) {
                b0 = link;
                hc = closing;
                ++accepted;
                continue;
            }
            if (i <= 1) {
                if (closing.m_frameHeaderSector.Get() == link)
                    return Complete(hc.m_frameHeaderSector.Get());
                i = 0;
                continue;
            }
        }
        i -= 1;
    }

    // Phase 4: the sector-by-sector search for the first frame header.
    uint32_t first = 0;
    if (!FindSegmentFirstFrame(reader, buffer, b0, lap, channel, areaNumber, segmentSequence, segmentPath, first))
        return 0;
    if (!Read(first))
        return 0;
    hc.Parse(buffer);
    firstFrameFound = true;
    return Complete(first);
}

// Synthesises the start mark A from the first block's header (and completes E's audio format).
void Walk::BuildStartMark(bool withRecordType)
{
    CSegmentMarkRec a;
    a.m_tag.Set(BT_SEG_START);
    a.m_firstDateTime = hc.m_position.GetDateTime();
    a.SetSequence(hc.m_segmentSequence.Get());
    a.m_synthesised = 1;
    if (withRecordType)
        a.m_recordType.Set(hc.m_recordType.Get());
    a.m_audioSampleRate.Set(80);
    a.m_audioChannels.Set(1);
    a.m_audioBitsPerSample.Set(8);
    endMark.m_audioSampleRate.Set(80);
    endMark.m_audioChannels.Set(1);
    endMark.m_audioBitsPerSample.Set(8);
    a.m_settings = endMark.m_settings;
    a.m_groupCount.Set(endMark.m_groupCount.Get());
    // A built mark names where it stands, in the segment's own lap and channel.
    a.m_startSector.Set(endMark.m_startSector.Get());
    a.m_lap.Set(hc.m_lap.Get());
    a.m_channel.Set(hc.m_position.m_channel.Get());
    startMark = a;
}

void Walk::Store()
{
    segment->SetMarks(startMark, endMark);
    segment->SetSegmentTexts(hc.m_position.m_deviceId.GetText(), hc.m_position.m_sdCardId.GetText());
    segment->m_sourceKind = reader->m_kind.load();
    segment->m_strPath = reader->GetEntryPath();
    segment->m_deviceType = reader->GetEntryDeviceType();
    segment->m_keyByte = static_cast<uint8_t>(reader->GetEntryKeyIndex());
    segment->m_nFileDelta = reader->GetEntryOffset();
    segment->m_nFirstFrameSeq = hc.m_sequence.Get();
    // A first header numbered beyond the frame count leaves no frame to count.
    segment->m_nFrameCount = frameCount > hc.m_sequence.Get() ? frameCount - hc.m_sequence.Get() : 0;
    segment->m_bOwnCount = InOverlappingRun(reader, endMark.m_startSector.Get(), endMark.m_lap.Get());
}

// Phase 5: the start mark right before the first frame header `f` (hc its header), or a built
// one, and the completion of the segment record.
uint8_t Walk::Complete(uint32_t f)
{
    if (endMark.IsSynthesised())
        endMark.m_firstDateTime = hc.m_position.GetDateTime();

    if (FolderOrBackup(reader) && AtFileStart(reader)) {
        // The segment begins with its file: no start mark can lie before it.
        if (hc.m_position.m_cameraNumber.Get() != 0) {
            uint32_t p = f;
            bool found = false;
            for (uint32_t step = 0; step < kWindow && p <= endMark.m_endSector.Get(); ++step) {
                reader->FollowFileChain(p, lap, reader->m_nEntry);
                if (!Read(p))
                    break;
                CSectorHeaderRec h;
                h.Parse(buffer);
                CSectorHeaderRec closing;
                const uint32_t length = h.m_blockLength.Get();
                if (ValidFrame(h) && Intact(p, h, closing)) {
                    if (h.m_position.m_cameraNumber.Get() == 0) {
                        hc = h;
                        found = true;
                        break;
                    }
                    p += length;
                } else {
                    p += 1;
                }
            }
            if (!found && Read(f))
                hc.Parse(buffer);
        }
        endMark.m_startSector.Set(f);
        BuildStartMark(false);
        Store();
        reader->FindEarlierEntry(f, lap, reader->m_nEntry);
        return 1;
    }

    // Look back for the real start mark.
    bool found = false;
    bool usedWindow = true;
    CSegmentMarkRec mark;
    uint32_t p = f - 1;
    for (uint32_t step = 0; step < kWindow; ++step, --p) {
        reader->FollowFileChain(p, lap, reader->m_nEntry);
        if (!Read(p)) {
            if (RunBeginsAt(reader, p + 1, lap)) {
                usedWindow = false;
                break;
            }
            return 0;
        }
        mark.Parse(buffer);
        if (mark.IsStartMarkFor(lap, channel) && mark.m_sequence.Get() == segmentSequence &&
            mark.m_continuation.Get() == 0) {
            found = true;
            break;
        }
    }
    if (found) {
        if (endMark.IsSynthesised())
            endMark.m_startSector.Set(mark.m_startSector.Get());
        startMark = mark;
        Store();
        return 1;
    }
    endMark.m_startSector.Set(firstFrameFound ? hc.m_frameHeaderSector.Get() : f);
    BuildStartMark(true);
    Store();

    // The sector before the segment: where the previous segment's data ends, the run is split so
    // that the earlier part keeps that segment's area number and numbering.
    if (FolderOrBackup(reader) && AtFileStart(reader))
        return 1;
    {
        uint32_t probe = f;
        reader->FollowFileChain(probe, lap, reader->m_nEntry);
        if (RunBeginsAt(reader, f, lap))
            return 1;
    }
    uint32_t before = f - 1;
    if (usedWindow)
        reader->FollowFileChain(before, lap, reader->m_nEntry);
    if (!Read(before))
        return 1;
    const bool card = reader->m_kind.load() == SOURCE_RAW_CARD;
    bool known = false;
    const int64_t afterRead = PrimaryPosition(reader, &known);
    const int64_t examinedPosition = known ? afterRead - int64_t(SECTOR_BYTES) : -int64_t(SECTOR_BYTES);
    const uint32_t tag = TagOf(buffer);
    uint32_t t = 0;
    uint32_t area = 0;
    bool split = false;
    if (IsEndTag(tag)) {
        CSegmentMarkRec previous;
        previous.Parse(buffer);
        t = previous.m_endSector.Get();
        area = previous.m_areaNumber.Get();
        split = true;
    } else {
        CSectorHeaderRec closing;
        closing.Parse(buffer);
        if (ValidClosing(closing)) {
            t = closing.m_closingHeaderSector.Get();
            area = closing.m_areaNumber.Get();
            const uint32_t length = closing.m_blockLength.Get();
            CSectorHeaderRec head;
            bool intact = false;
            if (length != 0 && length <= before + 1 && Read(before - length + 1)) {
                head.Parse(buffer);
                intact = ValidFrame(head) && head.m_blockNumber.Get() == closing.m_blockNumber.Get();
            }
            split = intact || t + 1 != endMark.m_startSector.Get() ||
                    endMark.m_sequence.Get() != head.m_segmentSequence.Get();
        }
    }
    if (split) {
        const int64_t position = card ? int64_t(t) * SECTOR_BYTES : examinedPosition;
        SplitRunChecked(reader, t + 1, endMark.m_startSector.Get(), area, lap, position - int64_t(t) * SECTOR_BYTES);
    }
    return 1;
}

} // namespace

uint8_t CRecordStore::WalkSegmentFrames(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap,
                                        uint8_t channel, uint32_t areaNumber, CQZAreaDat& segment)
{
    if (reader == nullptr || buffer == nullptr)
        return 0;
    Walk walk;
    walk.store = this;
    walk.reader = reader;
    walk.buffer = buffer;
    walk.x = sector;
    walk.lap = lap;
    walk.channel = channel;
    walk.areaNumber = areaNumber;
    walk.segment = &segment;
    return walk.Run();
}

namespace listbuild {

bool FindSegmentFirstFrame(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
                           uint32_t areaNumber, uint32_t segmentSequence, const std::string& path, uint32_t& first)
{
    auto read = [&](uint32_t s) { return ReadListSector(reader, buffer, s, lap, channel, areaNumber); };
    if (!read(sector))
        return false;
    CSectorHeaderRec f;
    f.Parse(buffer);
    if (!f.IsValidFor(lap, channel))
        return false;
    uint32_t expected = f.m_frameHeaderSector.Get();
    uint32_t headerLap = f.m_lap.Get();
    uint32_t candidate = sector;
    uint32_t p = sector - 1;

    // A read that fails at a file or run boundary ends the search there.
    auto boundary = [&](uint32_t s, uint32_t& finish) {
        if (FolderOrBackup(reader) && AtFileStart(reader)) {
            finish = candidate;
            return true;
        }
        if (RunBeginsAt(reader, s, lap)) {
            finish = candidate;
            return true;
        }
        return false;
    };

    uint32_t finish = 0;
    bool finished = false;
    for (uint32_t step = 0; step < kLongSearch && !finished; ++step) {
        if (!read(p)) {
            if (!boundary(p + 1, finish))
                return false;
            finished = true;
            break;
        }
        const uint32_t tag = TagOf(buffer);
        CSectorHeaderRec h;
        h.Parse(buffer);
        if (h.IsValidClosingFor(lap, channel)) {
            const int64_t closingPosition = PrimaryPosition(reader) - int64_t(SECTOR_BYTES);
            const uint32_t length = h.m_blockLength.Get();
            if (length == 0 || length > p + 1) {
                p -= 1;
                continue;
            }
            const uint32_t q = p - length + 1;
            if (!read(q)) {
                if (!boundary(q, finish))
                    return false;
                finished = true;
                break;
            }
            CSectorHeaderRec head;
            head.Parse(buffer);
            if (!head.IsValidFor(lap, channel) || head.m_blockNumber.Get() != h.m_blockNumber.Get()) {
                p -= 1;
                continue;
            }
            const uint32_t t = h.m_closingHeaderSector.Get();
            const int64_t delta = closingPosition - int64_t(t) * SECTOR_BYTES;
            if (h.m_segmentSequence.Get() == segmentSequence && reader->GetEntryPath() == path) {
                if (t + 1 == expected && h.m_lap.Get() == lap) {
                    headerLap = h.m_lap.Get();
                    p = q - 1;
                    expected = h.m_frameHeaderSector.Get();
                    candidate = q;
                    continue;
                }
                SplitRunChecked(reader, t + 1, expected, areaNumber, headerLap, delta);
                finish = expected;
            } else {
                // The block before belongs to another segment or file: the candidate is the
                // segment's first block; the run is split when the numbering breaks there.
                if (p + 1 != candidate || h.m_lap.Get() != lap)
                    SplitRunChecked(reader, t + 1, candidate, areaNumber, headerLap, delta);
                finish = candidate;
            }
            finished = true;
            break;
        }
        if (IsStartTag(tag)) {
            CSegmentMarkRec mark;
            mark.Parse(buffer);
            const uint32_t s = mark.m_startSector.Get();
            const uint32_t m = mark.m_continuation.Get();
            if (s + m + 1 != expected)
                SplitRunChecked(reader, s - m, expected, areaNumber, headerLap,
                                PrimaryPosition(reader) - (int64_t(s) + 1) * SECTOR_BYTES);
            finish = expected;
            finished = true;
            break;
        }
        if (IsEndTag(tag)) {
            finish = p + 1;
            finished = true;
            break;
        }
        if (h.IsValidFor(lap, channel)) {
            const uint32_t length = h.m_blockLength.Get();
            if (length == 0 || uint64_t(p) + length - 1 > 0xFFFFFFFEu) {
                p -= 1;
                continue;
            }
            if (!read(p + length - 1)) {
                if (!boundary(p, finish))
                    return false;
                finished = true;
                break;
            }
            CSectorHeaderRec closing;
            closing.Parse(buffer);
            if (!closing.IsValidClosingFor(lap, channel) || closing.m_blockNumber.Get() != h.m_blockNumber.Get()) {
                p -= 1;
                continue;
            }
            candidate = p;
            if (h.m_segmentSequence.Get() == segmentSequence) {
                p -= 1;
                expected = h.m_frameHeaderSector.Get();
                headerLap = h.m_lap.Get();
                continue;
            }
            reader->FindEarlierEntry(p + length, headerLap, reader->m_nEntry);
            finish = p + length;
            finished = true;
            break;
        }
        p -= 1;
    }
    if (!finished)
        finish = p;
    if (!read(finish))
        return false;
    CSectorHeaderRec h;
    h.Parse(buffer);
    if (!h.IsValidFor(lap, channel))
        return false;
    first = finish;
    return true;
}

} // namespace listbuild
