// The check of a normal recording entry: start and end time from the first and last frame
// headers, the frame count of every segment and the cameras found. Every walk looks at no more
// than 32 sectors, so a check costs a few dozen reads per segment however long the recording is.

#include "sources/rec_list.h"
#include "sources/rec_list_io.h"

#include <cstring>

using namespace reclist;

namespace {

constexpr int kMaxPasses = 32;
constexpr uint8_t kNoGroupCount = 0xFF;

bool IsEndTag(uint32_t tag)
{
    return tag == BT_REC_END || tag == BT_SEG_END;
}

} // namespace

uint8_t CQZRecList::ValidateNormal(CSourceReader* reader)
{
    if (m_segments.empty() || reader == nullptr)
        return 0;
    uint8_t buffer[512];
    EntryTimes times;
    uint8_t r = ReadEntryTimes(*this, reader, buffer, times);
    if (r != 1)
        return r;

    // One camera counts from the marks' sequence numbers; two cameras (or a data folder, whose
    // marks may lie) need the walk.
    m_recordedCameras = 0;
    m_nFrameCount = 0;
    const bool walk = m_nGroupCount != 0 || m_segments.front().m_sourceKind == SOURCE_DATA_FOLDER;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        uint32_t f = FramesByMarks(*this, i);
        if (walk) {
            r = CountSegmentFrames(reader, buffer, i, f);
            if (r != 1)
                return r;
        }
        m_segments[i].m_nFirstFrame = m_nFrameCount;
        m_nFrameCount += f;
    }

    m_length = (times.first != 0 && times.last != 0) ? times.last - times.first : 0;

    const uint16_t rate = times.rate;
    if (rate != 0) {
        // The recorder's own count of the length; arithmetic as the recorder does it (32 bits).
        const uint32_t n = m_nFrameCount;
        uint32_t c = 0;
        const bool hasSound = times.hasSound != 0;
        switch (times.rateUnit) {
        case 1:
            c = n / rate;
            break;
        case 2:
            c = hasSound ? n : static_cast<uint32_t>(n * 60u) / rate;
            break;
        case 3:
            c = hasSound ? n : static_cast<uint32_t>(n * 3600u) / rate;
            break;
        default:
            c = 0;
            break;
        }
        const int64_t count = c;
        if (reader->m_kind.load() == SOURCE_DATA_FOLDER) {
            if (m_length <= 0)
                m_length = count;
        } else if (count > m_length + 30 || count < m_length - 30 || m_length <= 0) {
            m_length = count;
        }
    }

    if (m_nGroupCount == 0 && m_recordedCameras == (RECORDED_CAMERA_1 | RECORDED_CAMERA_2))
        m_nGroupCount = 1;
    m_nDeviceCode = reader->GetEntryDeviceType();
    return 1;
}

uint8_t CQZRecList::ReadStartTime(CSourceReader* reader, uint8_t* buffer, CTime& firstFrameTime, uint8_t& hasSound,
                                  uint8_t& rateUnit, uint16_t& rate)
{
    if (m_segments.empty() || reader == nullptr || buffer == nullptr)
        return 0;
    CQZAreaDat& first = m_segments.front();
    const CQZAreaDat& last = m_segments.back();
    const uint8_t c = last.m_startMark.m_groupCount.Get();
    const bool startBuilt = first.m_startMark.IsSynthesised();
    const uint32_t lap = first.Lap();
    const uint8_t channel = first.Channel();
    uint32_t s = first.StartSector();
    uint8_t g = kNoGroupCount;
    uint8_t saved[512];
    std::memset(saved, 0, sizeof saved);

    reader->m_kind.store(first.m_sourceKind);
    if (!OpenSegmentFile(reader, first, s))
        return 0;
    if (c != 0 && !startBuilt) {
        // The first frame header stands behind the start marks of all cameras.
        g = c;
        s = s + c + 1;
        if (!FollowChain(reader, first, s))
            return 0;
    }

    CSectorHeaderRec h;
    if (!ReadSegmentSector(reader, first, buffer, s))
        return 0;
    h.Parse(buffer);
    if (!h.IsValid() && !startBuilt) {
        s = first.StartSector();
        if (!ReadSegmentSector(reader, first, buffer, s))
            return 0;
        h.Parse(buffer);
    }

    // Look for the first block of the first camera; keep the first valid frame header seen in
    // case there is none.
    bool found = false;
    for (int passes = 0;;) {
        if (const uint8_t cancel = Poll())
            return cancel;
        if (h.IsValidFor(lap, channel)) {
            if (saved[0] == 0)
                std::memcpy(saved, buffer, sizeof saved);
            const uint32_t blockNumber = h.m_blockNumber.Get();
            const uint32_t length = h.m_blockLength.Get();
            if (!ReadSegmentSector(reader, first, buffer, s + length - 1))
                return 0;
            h.Parse(buffer);
            if (h.IsValidClosingFor(lap, channel) && h.m_blockNumber.Get() == blockNumber) {
                if (h.m_position.m_cameraNumber.Get() == 0) {
                    found = true;
                    break;
                }
                s += h.m_blockLength.Get();
            } else {
                std::memset(saved, 0, sizeof saved);
                s += 1;
            }
        } else if (IsStartTag(h.m_tag.Get())) {
            CSegmentMarkRec mark;
            mark.Parse(buffer);
            if (mark.IsStartMarkFor(lap, channel) && g == kNoGroupCount)
                g = mark.m_groupCount.Get();
            s += 1;
        } else {
            s += 1;
        }
        if (s > last.EndSector() && first.Lap() >= last.Lap())
            break;
        if (!FollowChain(reader, first, s)) {
            if (s > first.EndSector())
                break;
            return 0;
        }
        if (!ReadSegmentSector(reader, first, buffer, s))
            return 0;
        h.Parse(buffer);
        if (++passes >= kMaxPasses)
            break;
    }
    if (!found)
        h.Parse(saved);

    rateUnit = h.m_position.m_frameRateUnit.Get();
    rate = h.m_position.m_frameRate.Get();
    first.m_nFirstFrameSeq = h.m_sequence.Get();
    hasSound = h.m_soundSize.Get() > 0 ? 1 : 0;
    m_nGroupCount = g != kNoGroupCount ? g : c;

    const uint32_t area = last.AreaNumber();
    if (area != 0) {
        m_nAreaNumber = area;
        if (h.m_areaNumber.Get() == area) {
            m_timeOffset = last.m_endMark.m_timeOffset.GetSigned();
            m_startTime = h.GetFrameTime(area, m_timeOffset);
            firstFrameTime = h.GetTimeWithOffset(area, m_timeOffset);
            return 1;
        }
        if (!h.IsValid())
            return 1;
    }
    m_startTime = h.GetRecordTime();
    if (m_startTime == 0)
        m_startTime = h.GetRecorderTime();
    firstFrameTime = h.GetRecorderTime();
    return 1;
}

uint8_t CQZRecList::ReadEndTime(CSourceReader* reader, uint8_t* buffer, CTime& lastFrameTime)
{
    if (m_segments.empty() || reader == nullptr || buffer == nullptr)
        return 0;
    const CQZAreaDat& last = m_segments.back();
    const uint8_t c = last.m_startMark.m_groupCount.Get();
    const bool endBuilt = last.m_endMark.IsSynthesised();
    const uint32_t lap = last.Lap();
    const uint8_t channel = last.Channel();
    uint32_t e = last.EndSector();
    if (c != 0 && !endBuilt)
        e = e - c - 1; // the last closing header stands before the end marks of all cameras

    if (!reader->FindEntry(last.m_strPath, e, lap, reader->m_nEntry))
        reader->FindEntry(last.m_strPath, e + c + 1, lap, reader->m_nEntry);
    reader->m_nEntry2 = reader->m_nEntry;
    if (!reader->OpenEntryFile(reader->m_hFile, reader->m_nEntry, reader->m_strOpenPath))
        return 0;
    if (!FollowChain(reader, last, e))
        return 0;

    CSectorHeaderRec h;
    if (!ReadSegmentSector(reader, last, buffer, e))
        return 0;
    h.Parse(buffer);
    if (!h.IsValidClosing() && !endBuilt) {
        e = last.EndSector();
        if (!ReadSegmentSector(reader, last, buffer, e))
            return 0;
        h.Parse(buffer);
    }

    for (int passes = 0; passes < kMaxPasses;) {
        if (const uint8_t cancel = Poll())
            return cancel;
        if (h.IsValidClosingFor(lap, channel)) {
            const uint32_t blockNumber = h.m_blockNumber.Get();
            if (!ReadSegmentSector(reader, last, buffer, e - h.m_blockLength.Get() + 1))
                return 0;
            CSectorHeaderRec frame;
            frame.Parse(buffer);
            if (frame.IsValidFor(lap, channel) && frame.m_blockNumber.Get() == blockNumber) {
                if (m_nAreaNumber == 0)
                    lastFrameTime = frame.GetRecorderTime();
                else
                    lastFrameTime = frame.GetTimeWithOffset(m_nAreaNumber, m_timeOffset);
                return 1;
            }
        }
        e -= 1;
        if (!FollowChain(reader, last, e))
            return 0;
        if (!ReadSegmentSector(reader, last, buffer, e))
            return 0;
        h.Parse(buffer);
        ++passes;
    }
    return 0;
}

uint8_t CQZRecList::CountSegmentFrames(CSourceReader* reader, uint8_t* buffer, size_t segment, uint32_t& f)
{
    if (segment >= m_segments.size() || reader == nullptr || buffer == nullptr)
        return 0;
    const size_t i = segment;
    const uint32_t lap = m_segments[i].Lap();
    const uint8_t channel = m_segments[i].Channel();
    const uint8_t kind = m_segments[i].m_sourceKind;
    uint32_t s = m_segments[i].EndSector();
    uint8_t m = 0;
    uint32_t p = s;

    if (!OpenSegmentFile(reader, m_segments[i], s))
        return 0;
    if (kind != SOURCE_DATA_FOLDER && (m_recordedCameras & RECORDED_CAMERA_1))
        s -= 1;

    for (int passes = 0; passes < kMaxPasses; ++passes) {
        if (const uint8_t cancel = Poll())
            return cancel;
        if (!FollowChain(reader, m_segments[i], s))
            break;
        if (!ReadSegmentSector(reader, m_segments[i], buffer, s)) {
            s -= 1;
            continue;
        }
        CSegmentMarkRec mark;
        mark.Parse(buffer);
        const uint32_t tag = mark.Tag();
        if (mark.IsEndMarkFor(lap, channel)) {
            const uint32_t n = mark.m_endSequence.Get();
            if (mark.m_continuation.Get() == 0) {
                if (n != 0 && kind != SOURCE_DATA_FOLDER)
                    m |= RECORDED_CAMERA_1;
                s -= 1;
                continue;
            }
            if (n != 0 && kind != SOURCE_DATA_FOLDER) {
                // The second camera's end mark: its end sequence counts that camera's frames.
                uint32_t q = 0;
                if (i == 0) {
                    const uint8_t r = CountRunFrames(reader, buffer, q);
                    if (r != 1)
                        return r;
                }
                CQZAreaDat& g = m_segments[i];
                if (g.m_nFrameCount < n - q - 1) {
                    f = i == 0 ? n - q : n;
                    g.m_endMark.SetEndSequence(n);
                    g.m_nFrameCount = f;
                }
                m |= RECORDED_CAMERA_2;
                break;
            }
            if (n == 0 && !m_segments[i].m_endMark.IsSynthesised() && kind != SOURCE_DATA_FOLDER)
                break;
            s -= 1;
            continue;
        }
        if (tag == BT_FRAME_HEADER || tag == BT_CLOSING_HEADER) {
            CSectorHeaderRec h;
            h.Parse(buffer);
            if (h.IsValidClosing())
                p = s - h.m_blockLength.Get() + 1;
            else if (h.IsValid())
                p = s + h.m_blockLength.Get() - 1;
            const uint32_t k = h.m_blockNumber.Get();
            if (!ReadSegmentSector(reader, m_segments[i], buffer, p)) {
                s -= 1;
                continue;
            }
            h.Parse(buffer);
            const bool isFrame = h.IsValidFor(lap, channel);
            const bool isClosing = h.IsValidClosingFor(lap, channel);
            if ((!isFrame && !isClosing) || h.m_blockNumber.Get() != k) {
                s -= 1;
                continue;
            }
            const uint32_t before = isClosing ? s - 1 : p - 1; // the sector before this block
            CQZAreaDat& g = m_segments[i];
            const uint32_t n = g.m_endMark.m_endSequence.Get();
            if (h.m_position.m_cameraNumber.Get() == 0) {
                s = before;
                m |= RECORDED_CAMERA_1;
                if (m == (RECORDED_CAMERA_1 | RECORDED_CAMERA_2)) {
                    if (n != 0 && f == 0)
                        f = CountFromEndSequence(*this, i, n);
                    break;
                }
            } else {
                const bool hadFirst = (m & RECORDED_CAMERA_1) != 0;
                m |= RECORDED_CAMERA_2;
                if (hadFirst) {
                    if (n != 0)
                        f = CountFromEndSequence(*this, i, n);
                    break;
                }
                if (m == RECORDED_CAMERA_2 && f == 0) {
                    // Only the second camera so far: its newest block tells the count.
                    const uint32_t q = h.m_sequence.Get();
                    const uint32_t firstSeq = m_segments.front().m_nFirstFrameSeq;
                    f = (i == 0 && q + 1 > firstSeq) ? q - firstSeq + 1 : q + 1;
                    g.m_endMark.SetEndSequence(q + 1);
                    g.m_nFrameCount = f;
                }
                s = before;
            }
            continue;
        }
        if (IsStartTag(tag))
            break;
        s -= 1;
    }

    m_recordedCameras |= m;
    CountFromEndMarkIfNone(*this, i, f);
    return 1;
}

uint8_t CQZRecList::CountRunFrames(CSourceReader* reader, uint8_t* buffer, uint32_t& q)
{
    if (m_segments.empty() || reader == nullptr || buffer == nullptr)
        return 0;
    const CQZAreaDat& first = m_segments.front();
    uint32_t s = first.StartSector();
    for (int passes = 0; passes < kMaxPasses; ++passes) {
        if (const uint8_t cancel = Poll())
            return cancel;
        if (!FollowChain(reader, first, s))
            break;
        if (!ReadSegmentSector(reader, first, buffer, s))
            break;
        CSectorHeaderRec h;
        h.Parse(buffer);
        const uint32_t tag = h.m_tag.Get();
        if (IsStartTag(tag)) {
            s += 1;
            continue;
        }
        if (IsEndTag(tag))
            break;
        if (!h.IsValid()) {
            s += 1;
            continue;
        }
        if (!ReadSegmentSector(reader, first, buffer, s + h.m_blockLength.Get() - 1))
            break;
        CSectorHeaderRec closing;
        closing.Parse(buffer);
        if (closing.IsValidClosingFor(h.m_lap.Get(), h.m_position.m_channel.Get()) &&
            closing.m_blockNumber.Get() == h.m_blockNumber.Get()) {
            if (h.m_position.m_cameraNumber.Get() != 0) {
                q = h.m_sequence.Get();
                break;
            }
            s += h.m_blockLength.Get();
        } else {
            s += 1;
        }
    }
    return 1;
}
