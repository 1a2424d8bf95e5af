#include "records/settings_block_rec.h"

namespace {

// Visits the fields in on-disk order; the one list serves parse, sum and serialise.
template <class Rec, class Visit>
void WalkFields(Rec& r, Visit&& v)
{
    v(r.m_storageMode);
    v(r.m_f001);
    v(r.m_f002);
    v(r.m_f004);
    v(r.m_f005);
    v(r.m_f007);
    v(r.m_f009);
    v(r.m_f010);
    v(r.m_f012);
    v(r.m_f013);
    v(r.m_f015);
    v(r.m_f017);
    v(r.m_f018);
    v(r.m_f020);
    v(r.m_f021);
    v(r.m_f023);
    for (auto& f : r.m_f025)
        v(f);
    v(r.m_f032);
    v(r.m_f034);
    v(r.m_f036);
    v(r.m_f037);
    for (auto& f : r.m_f039)
        v(f);
    v(r.m_carPulseType);
    v(r.m_pulseSpeedFlag);
    v(r.m_f058);
    for (auto& f : r.m_f060)
        v(f);
    v(r.m_f065);
    for (auto& f : r.m_f067)
        v(f);
    v(r.m_sdCardId);
    v(r.m_deviceId);
}

} // namespace

size_t CSettingsBlockRec::Parse(const uint8_t* buffer, size_t bufferSize, size_t position)
{
    CRecordReader in(buffer, bufferSize, position);
    WalkFields(*this, [&](CUnitType& f) { in.Read(f); });
    return in.Position();
}

size_t CSettingsBlockRec::ParseWithSum(const uint8_t* buffer, size_t bufferSize, size_t position,
                                       uint16_t& sum)
{
    CRecordReader in(buffer, bufferSize, position);
    WalkFields(*this, [&](CUnitType& f) { in.ReadSum(f, sum); });
    return in.Position();
}

size_t CSettingsBlockRec::Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const
{
    CRecordWriter out(buffer, bufferSize, position);
    WalkFields(*this, [&](const CUnitType& f) { out.Write(f); });
    return out.Position();
}

bool CSettingsBlockRec::AddByteSum(uint16_t& sum) const
{
    WalkFields(*this, [&](const CUnitType& f) { f.AddByteSum(sum); });
    return true;
}

bool CSettingsBlockRec::SetFirstText(const std::string& text)
{
    // SetBytes zero-fills the field and copies at most its length.
    m_sdCardId.SetBytes(text.data(), text.size());
    return true;
}
