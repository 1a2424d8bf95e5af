#include "records/segment_mark_rec.h"

#include "records/field_walk.h"

namespace {

template <class Rec, class Visit>
void WalkFields(Rec& r, Visit& v)
{
    v(r.m_tag);
    v(r.m_sequence);
    v(r.m_endSequence);
    v(r.m_recordType);
    v(r.m_f013);
    v(r.m_f014);
    v(r.m_f016);
    v(r.m_f017);
    v(r.m_f019);
    v.Skip(1);
    v(r.m_audioSampleRate);
    v(r.m_audioChannels);
    v(r.m_audioBitsPerSample);
    v.Record(r.m_settings);
    v(r.m_groupCount);
    v(r.m_continuation);
    v(r.m_hasEnd);
    v(r.m_f133);
    v(r.m_f137);
    v(r.m_f141);
    v(r.m_timeOffset);
    v.Skip(2);
    v(r.m_f149);
    v(r.m_f150);
    v(r.m_f152);
    v(r.m_eventNumber);
    v(r.m_channel);
    v(r.m_flags);
    v.Skip(2);
    v.Record(r.m_position);
    v.Skip(45);
    v(r.m_f320);
    v.Record(r.m_paramSetA);
    v.Record(r.m_paramSetB);
    v.Skip(60);
    v(r.m_areaNumber);
    v(r.m_f432);
    v(r.m_f452);
    v(r.m_f456);
    v(r.m_f460);
    v.Skip(16);
    v(r.m_startSector);
    v(r.m_endSector);
    v(r.m_firstDateTime);
    v(r.m_lastDateTime);
    v.Skip(2);
    v(r.m_lap);
    v(r.m_sequenceCopy);
}

} // namespace

bool CSegmentMarkRec::Parse(const uint8_t* sector, size_t bufferSize)
{
    fieldwalk::Reader in(sector, bufferSize < kSize ? bufferSize : kSize);
    WalkFields(*this, in);
    m_synthesised = 0;
    return true;
}

size_t CSegmentMarkRec::Serialize(uint8_t* buffer, size_t bufferSize) const
{
    fieldwalk::Writer out(buffer, bufferSize < kSize ? bufferSize : kSize);
    WalkFields(*this, out);
    return out.out.Position();
}

bool CSegmentMarkRec::IsStartMarkFor(uint32_t lap, uint8_t channel) const
{
    const uint32_t tag = m_tag.Get();
    return (tag == BT_REC_START || tag == BT_SEG_START) && m_lap.Get() >= lap && m_channel.Get() == channel;
}

bool CSegmentMarkRec::IsEndMarkFor(uint32_t lap, uint8_t channel) const
{
    const uint32_t tag = m_tag.Get();
    return (tag == BT_REC_END || tag == BT_SEG_END) && m_lap.Get() >= lap && m_channel.Get() == channel;
}

bool CSegmentMarkRec::SetEndSequence(uint32_t value)
{
    if (m_hasEnd.Get() == 0 && value != 0)
        m_hasEnd.Set(1);
    m_endSequence.Set(value);
    return true;
}

bool CSegmentMarkRec::SetSequence(uint32_t value)
{
    m_sequence.Set(value);
    m_sequenceCopy.Set(value);
    return true;
}

bool CSegmentMarkRec::SetTimeBase(uint32_t areaNumber, uint32_t timeOffset)
{
    m_areaNumber.Set(areaNumber);
    m_timeOffset.Set(timeOffset);
    return true;
}

bool CSegmentMarkRec::SetTexts(const std::string& deviceId, const std::string& sdCardId)
{
    m_settings.m_deviceId.SetBytes(deviceId.data(), deviceId.size());
    return m_settings.SetFirstText(sdCardId);
}

bool BuildEndMarkFromHeader(const CSectorHeaderRec& header, uint32_t endSequence, uint32_t endSector,
                            CSegmentMarkRec& mark)
{
    mark.m_lap.Set(header.m_lap.Get());
    mark.SetSequence(header.m_segmentSequence.Get());
    mark.m_channel.Set(header.m_position.m_channel.Get());
    mark.m_eventNumber.Set(header.m_eventNumber.Get());
    mark.SetTimeBase(header.m_areaNumber.Get(), header.m_timeOffset.Get());
    mark.SetEndSequence(endSequence);
    mark.m_recordType.Set(header.m_recordType.Get());
    mark.m_lastDateTime = header.m_position.GetDateTime();
    mark.m_endSector.Set(endSector);
    mark.m_frameTime = header.GetDateTimeWithOffset(header.m_areaNumber.Get());
    mark.m_tag.Set(BT_REC_END);
    mark.m_audioSampleRate.Set(80); // 8,000 Hz
    mark.m_audioChannels.Set(1);
    mark.m_audioBitsPerSample.Set(8);
    const uint8_t camera = header.m_position.m_cameraNumber.Get();
    if (camera != 0)
        mark.m_groupCount.Set(camera);
    mark.m_synthesised = 1;
    return true;
}
