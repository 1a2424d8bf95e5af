// The check of an event recording entry: the times and counts of the normal check, and the event
// triggers of its segments, which give the entry's event-flag words and its event-kind text.

#include "platform/codepage.h"
#include "sources/rec_list.h"
#include "sources/rec_list_io.h"

#include <bit>
#include <cstdio>

using namespace reclist;

namespace {

constexpr int kMaxPasses = 32;
constexpr uint32_t kDeviceExternalInputs = 22; // the recorder whose events name an external input

// The kinds that have a text of their own, in the order they are tested.
struct KindText {
    uint32_t bit;
    const char* utf8;
};
constexpr KindText kKindTexts[] = {
    {0x1, "衝撃"},
    {0x2, "急発進/急ブレーキ"},
    {0x4, "急ハンドル"},
    {0x8, "急旋回"},
    {0x10, "ワンタッチ"},
    {0x20, "急発進"},
    {0x40, "急ブレーキ"},
    {0x100, nullptr}, // external input: see EventKindText
    {0x200, "外部トリガ2"},
    {0x800, "近接近"},
    {0x1000, "弱衝撃"},
    {0x2000, "強衝撃"},
    {0x4000, "傾斜"},
    {0x8000, "ドア開"},
    {0x20000, "わき見"},
    {0x40000, "居眠り"},
    {0x80000, "ACCスイッチ"},
    {0x200000, "エリアA検知"},
    {0x400000, "エリアB検知"},
    {0x100000, "キーOFF忘れ"},
};

std::string Cp932(const char* utf8)
{
    return Utf8ToCp932(utf8);
}

} // namespace

uint8_t CQZRecList::ValidateEvent(CSourceReader* reader)
{
    if (m_segments.empty() || reader == nullptr)
        return 0;
    uint8_t buffer[512];
    EntryTimes times;
    uint8_t r = ReadEntryTimes(*this, reader, buffer, times);
    if (r != 1)
        return r;

    m_recordedCameras = 0;
    m_nFrameCount = 0;
    EventAccumulators events;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        uint32_t f = FramesByMarks(*this, i);
        r = CollectSegmentEventFlags(reader, buffer, i, f, events);
        if (r != 1)
            return r;
        m_segments[i].m_nFirstFrame = m_nFrameCount;
        m_nFrameCount += f;
    }

    if (m_nGroupCount == 0 && m_recordedCameras == (RECORDED_CAMERA_1 | RECORDED_CAMERA_2))
        m_nGroupCount = 1;
    m_nDeviceCode = reader->GetEntryDeviceType();
    SetEventKindText(events);
    return 1;
}

void CQZRecList::SetEventKindText(const EventAccumulators& events)
{
    const uint32_t k = events.seenKinds;
    const uint8_t g = events.seenTriggerFlags;
    m_strEventText.clear();
    bool done = false;
    for (const KindText& row : kKindTexts) {
        if ((k & row.bit) == 0)
            continue;
        if (row.utf8 != nullptr) {
            m_strEventText = Cp932(row.utf8);
        } else if (m_segments.empty() || m_segments.front().m_deviceType != int32_t(kDeviceExternalInputs)) {
            m_strEventText = Cp932("外部トリガ1");
        } else if ((g & 0x20) != 0 && events.firstInput != 0xFF) {
            // The external inputs count down from 15 in the trigger sub-code.
            char number[8];
            std::snprintf(number, sizeof number, "%d", 15 - (events.firstInput & 0x0F));
            m_strEventText = number;
        }
        done = true;
        break;
    }
    if (!done) {
        if ((g & 0x04) != 0) {
            m_strEventText = Cp932("ワンタッチ");
            m_eventFlags |= EVENT_FLAG_ONE_TOUCH;
        } else {
            m_strEventText = Cp932("イベント");
            m_eventFlags |= EVENT_FLAG_NO_KIND;
            m_allEventFlags |= EVENT_FLAG_NO_KIND;
        }
    }

    if (events.eventCount > 1) {
        m_strEventText += Cp932(", など");
        if ((g & 0x04) != 0)
            m_eventFlags |= EVENT_FLAG_ONE_TOUCH;
    } else if (std::popcount(k & 0xFFFFu) > 1) {
        m_strEventText += Cp932(", など");
    }
}

uint8_t CQZRecList::CollectSegmentEventFlags(CSourceReader* reader, uint8_t* buffer, size_t segment, uint32_t& f,
                                             EventAccumulators& events)
{
    if (segment >= m_segments.size() || reader == nullptr || buffer == nullptr)
        return 0;
    const size_t i = segment;
    const uint32_t lap = m_segments[i].Lap();
    const uint8_t channel = m_segments[i].Channel();
    const uint8_t kind = m_segments[i].m_sourceKind;
    const uint32_t segmentEnd = m_segments[i].EndSector();
    const std::string path = m_segments[i].m_strPath;
    uint32_t s = segmentEnd;
    uint8_t found = 0;

    if (!OpenSegmentFile(reader, m_segments[i], s))
        return 0;

    for (int passes = 0; passes < kMaxPasses; ++passes) {
        if (const uint8_t cancel = Poll())
            return cancel;
        if (!FollowChain(reader, m_segments[i], s))
            break;
        if (!ReadSegmentSector(reader, m_segments[i], buffer, s))
            return 0;
        CSegmentMarkRec mark;
        mark.Parse(buffer);
        const uint32_t tag = mark.Tag();

        if (mark.IsEndMarkFor(lap, channel)) {
            const uint8_t recordType = mark.m_recordType.Get();
            if (!found) {
                const CPositionRec& pos = mark.m_position;
                const uint8_t t = pos.m_triggerFlags.Get();
                const uint8_t u = pos.m_inputTriggerFlags.Get();
                const uint32_t d = TriggerDetails(pos);
                if ((t & 0x6D) == 0 && (u & 0x0F) == 0) {
                    if (d == 0 && t == 0 && recordType == 3) {
                        // The mark names no trigger: look for the first event frame instead.
                        const uint8_t r = CollectRunEventFlags(reader, buffer, i, events, found);
                        if (r != 1)
                            return r;
                        reader->FindEntry(path, s, lap, reader->m_nEntry);
                    }
                } else if (recordType == 3) {
                    MergeEventFlags(m_segments[i].m_deviceType, d, t, pos.m_triggerSubCode.Get(), events);
                    found = 1;
                }
            }
            const uint32_t n = mark.m_endSequence.Get();
            if (mark.m_continuation.Get() == 0) {
                if (n != 0 && kind != SOURCE_DATA_FOLDER)
                    m_recordedCameras |= RECORDED_CAMERA_1;
                s -= 1;
                continue;
            }
            if (n != 0 && kind != SOURCE_DATA_FOLDER && found && recordType == 3) {
                CQZAreaDat& g = m_segments[i];
                if (g.m_nFrameCount < n - 1) {
                    f = i == 0 ? n - m_segments.front().m_nFirstFrameSeq : n;
                    g.m_endMark.SetEndSequence(n);
                    g.m_nFrameCount = f;
                }
                m_recordedCameras |= RECORDED_CAMERA_2;
                break;
            }
            if (n == 0 && !m_segments[i].m_endMark.IsSynthesised() && kind != SOURCE_DATA_FOLDER && found &&
                recordType == 3)
                break;
            s -= 1;
            continue;
        }

        if (tag == BT_CLOSING_HEADER) {
            CSectorHeaderRec closing;
            closing.Parse(buffer);
            if (s == segmentEnd && !found) {
                const uint8_t r = CollectRunEventFlags(reader, buffer, i, events, found);
                if (r != 1)
                    return r;
                reader->FindEntry(path, s, lap, reader->m_nEntry);
            }
            const uint32_t length = closing.m_blockLength.Get();
            if (!ReadSegmentSector(reader, m_segments[i], buffer, s - length + 1))
                return 0;
            CSectorHeaderRec frame;
            frame.Parse(buffer);
            if (!frame.IsValidFor(lap, channel) || frame.m_blockNumber.Get() != closing.m_blockNumber.Get()) {
                s -= 1;
                continue;
            }
            CQZAreaDat& g = m_segments[i];
            const uint32_t n = g.m_endMark.m_endSequence.Get();
            const uint32_t firstSeq = m_segments.front().m_nFirstFrameSeq;
            if (frame.m_position.m_cameraNumber.Get() != 0) {
                const bool hadFirst = (m_recordedCameras & RECORDED_CAMERA_1) != 0;
                m_recordedCameras |= RECORDED_CAMERA_2;
                if (hadFirst) {
                    if (n != 0)
                        f = CountFromEndSequence(*this, i, n);
                    break;
                }
                if (m_recordedCameras == RECORDED_CAMERA_2 && f == 0) {
                    const uint32_t q = frame.m_sequence.Get();
                    f = (i == 0 && q + 1 > firstSeq) ? q - firstSeq + 1 : q + 1;
                    g.m_endMark.SetEndSequence(q + 1);
                    g.m_nFrameCount = f;
                }
                s -= length;
            } else {
                s -= length;
                m_recordedCameras |= RECORDED_CAMERA_1;
                if (m_recordedCameras == (RECORDED_CAMERA_1 | RECORDED_CAMERA_2)) {
                    if (n != 0 && f == 0)
                        f = CountFromEndSequence(*this, i, n);
                    break;
                }
            }
            continue;
        }

        if (IsStartTag(tag))
            break;
        s -= 1;
    }

    CountFromEndMarkIfNone(*this, i, f);
    return 1;
}

uint8_t CQZRecList::CollectRunEventFlags(CSourceReader* reader, uint8_t* buffer, size_t segment,
                                         EventAccumulators& events, uint8_t& found)
{
    if (segment >= m_segments.size() || reader == nullptr || buffer == nullptr)
        return 0;
    const CQZAreaDat& g = m_segments[segment];
    const uint32_t lap = g.Lap();
    const uint8_t channel = g.Channel();
    uint32_t s = g.StartSector();
    if (!ReadSegmentSector(reader, g, buffer, s))
        return 0;
    CSectorHeaderRec h;
    h.Parse(buffer);
    for (int passes = 0;;) {
        if (const uint8_t cancel = Poll())
            return cancel;
        if (h.IsValid() &&
            ((h.m_position.m_triggerFlags.Get() & 0x6D) != 0 || (h.m_position.m_inputTriggerFlags.Get() & 0x0F) != 0)) {
            const uint32_t k = h.m_blockNumber.Get();
            if (!ReadSegmentSector(reader, g, buffer, s + h.m_blockLength.Get() - 1))
                return 1;
            CSectorHeaderRec closing;
            closing.Parse(buffer);
            if (closing.IsValidClosingFor(lap, channel) && closing.m_blockNumber.Get() == k) {
                const CPositionRec& pos = closing.m_position;
                MergeEventFlags(g.m_deviceType, TriggerDetails(pos), pos.m_triggerFlags.Get(),
                                pos.m_triggerSubCode.Get(), events);
                found = 1;
                return 1;
            }
        }
        if (++passes >= kMaxPasses)
            return 1;
        s += 1;
        if (!FollowChain(reader, g, s))
            return 1;
        if (!ReadSegmentSector(reader, g, buffer, s))
            return 1;
        h.Parse(buffer);
    }
}

bool CQZRecList::MergeEventFlags(int32_t deviceType, uint32_t b, uint8_t t, uint8_t n, EventAccumulators& events)
{
    if (events.eventCount != 0) {
        m_eventFlags |= EVENT_FLAG_FURTHER;
        m_allEventFlags |= b;
        if ((t & events.seenTriggerFlags) != 0 && (events.seenTriggerFlags & 0x04) != 0 && (events.seenKinds & b) == 0)
            m_eventFlags |= EVENT_FLAG_BUTTON_ONLY;
    }
    events.seenKinds |= b;
    events.seenTriggerFlags |= t;

    if (deviceType == int32_t(kDeviceExternalInputs)) {
        // Inputs 0 to 15 count down from bit 15; a larger sub-code is taken by its low four bits.
        const uint32_t w = 1u << (15 - (n & 0x0F));
        if (events.firstInput == 0xFF) {
            events.firstInput = n;
            m_eventFlags = w;
        } else if ((m_eventFlags & w) == 0) {
            m_eventFlags |= w;
        } else {
            m_eventFlags |= w << 16;
        }
        m_allEventFlags |= m_eventFlags;
    } else {
        if (m_eventFlags == 0) {
            if (b == 0 && t == 0x04) {
                b = EVENT_FLAG_BUTTON_ONLY;
                m_eventFlags = EVENT_FLAG_BUTTON_ONLY;
            } else {
                m_eventFlags = b;
            }
        }
        if (m_allEventFlags == 0)
            m_allEventFlags = b;
    }
    if (b != 0)
        events.eventCount += 1;
    return true;
}
