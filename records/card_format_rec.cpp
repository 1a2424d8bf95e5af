#include "records/card_format_rec.h"

#include "records/device_model.h"

namespace {

// Parse visitor: copies every field and adds its bytes to the header's sum, except the checksum
// field itself; the sub-records sum their own bytes.
struct ParseVisit {
    CRecordReader in;
    uint16_t sum = 0;
    ParseVisit(const uint8_t* buffer, size_t size) : in(buffer, size) {}
    void operator()(CUnitType& f) { in.ReadSum(f, sum); }
    void Unsummed(CUnitType& f) { in.Read(f); }
    void operator()(CSettingsBlockRec& s)
    {
        in.SetPosition(s.ParseWithSum(in.Buffer(), in.BufferSize(), in.Position(), sum));
    }
    void operator()(CParamSetARec& s)
    {
        in.SetPosition(s.ParseWithSum(in.Buffer(), in.BufferSize(), in.Position(), sum));
    }
    void operator()(CParamSetBRec& s)
    {
        in.SetPosition(s.ParseWithSum(in.Buffer(), in.BufferSize(), in.Position(), sum));
    }
};

template <class Rec, class Visit>
void WalkFields(Rec& r, Visit& v)
{
    v(r.m_channel);
    v(r.m_formatId);
    v.Unsummed(r.m_checksum);
    v(r.m_areaTableCount);
    v(r.m_f021);
    v(r.m_f022);
    v(r.m_extraGroupCount);
    v(r.m_f024);
    v(r.m_f025);
    v(r.m_settings);
    v(r.m_passwordFlag);
    v(r.m_storedPassword);
    v(r.m_f139);
    v(r.m_f140);
    v(r.m_f141);
    v(r.m_f143);
    v(r.m_f144);
    v(r.m_f146);
    v(r.m_f147);
    v(r.m_f148);
    v(r.m_f149);
    v(r.m_f151);
    v(r.m_f152);
    v(r.m_f154);
    v(r.m_f155);
    v(r.m_f156);
    v(r.m_f157);
    v(r.m_f158);
    v(r.m_f159);
    v(r.m_f161);
    v(r.m_f162);
    v(r.m_f164);
    v(r.m_f165);
    v(r.m_f166);
    v(r.m_f167);
    v(r.m_f168);
    v(r.m_f169);
    v(r.m_f171);
    v(r.m_f172);
    v(r.m_f174);
    v(r.m_f176);
    v(r.m_f177);
    v(r.m_f179);
    v(r.m_f180);
    v(r.m_f182);
    v(r.m_f184);
    v(r.m_f185);
    v(r.m_f189);
    v(r.m_f190);
    v(r.m_f191);
    v(r.m_f197);
    v(r.m_f198);
    v(r.m_f221);
    v(r.m_f222);
    v(r.m_f223);
    v(r.m_f225);
    v(r.m_f226);
    v(r.m_f228);
    v(r.m_f229);
    v(r.m_f230);
    v(r.m_f232);
    v(r.m_f233);
    v(r.m_f235);
    v(r.m_f236);
    v(r.m_f237);
    v(r.m_f239);
    v(r.m_f256);
    v(r.m_f260);
    v(r.m_f264);
    v(r.m_f268);
    v(r.m_f269);
    v(r.m_f271);
    v(r.m_f272);
    v(r.m_f274);
    v(r.m_f278);
    v(r.m_f282);
    v(r.m_f283);
    v(r.m_f285);
    v(r.m_f286);
    v(r.m_f288);
    v(r.m_paramSetA);
    v(r.m_paramSetB);
    v(r.m_f336);
    v(r.m_f337);
    v(r.m_f339);
    v(r.m_f340);
    v(r.m_f341);
    v(r.m_f343);
    v(r.m_f344);
    v(r.m_f345);
    v(r.m_f347);
    v(r.m_f352);
    v(r.m_f353);
    v(r.m_f355);
    v(r.m_f356);
    v(r.m_f358);
    v(r.m_f359);
    v(r.m_f361);
    v(r.m_f362);
    v(r.m_f364);
    v(r.m_f365);
    v(r.m_f366);
    v(r.m_f367);
    v(r.m_f368);
    v(r.m_f370);
    v(r.m_f391);
    v(r.m_f393);
    v(r.m_f394);
    v(r.m_f395);
    v(r.m_f396);
    v(r.m_f397);
    v(r.m_f412);
    v(r.m_f414);
    v(r.m_f418);
    v(r.m_f422);
    v(r.m_f426);
    v(r.m_f430);
    v(r.m_f434);
    v(r.m_f438);
    v(r.m_f442);
    v(r.m_normalFirstSector);
    v(r.m_normalLastSector);
    v(r.m_eventFirstSector);
    v(r.m_eventLastSector);
    v(r.m_logFirstSector);
    v(r.m_logLastSector);
    v(r.m_f470);
    v(r.m_modelIndex);
    v(r.m_normalBaseLap);
    v(r.m_eventBaseLap);
    v(r.m_logBaseLap);
    v(r.m_formatIdCopy);
    v(r.m_f509);
    v(r.m_f511);
}

} // namespace

CCardFormatRec::CCardFormatRec()
{
    m_formatId.SetBytes(kFormatId, kFormatIdLength);
    m_formatIdCopy.SetBytes(kFormatId, kFormatIdLength);
}

bool CCardFormatRec::Parse(const uint8_t* sector, size_t bufferSize)
{
    ParseVisit v(sector, bufferSize < kSize ? bufferSize : kSize);
    WalkFields(*this, v);
    m_nByteSum = v.sum;
    uint32_t mask = 0;
    m_nDeviceCode = DeviceCodeFromModelIndex(m_modelIndex.Get(), &mask);
    m_nCapabilityMask = mask;
    return true;
}

bool CCardFormatRec::SetDeviceCode(int deviceCode)
{
    uint32_t index = 0;
    uint32_t mask = 0;
    if (!ModelIndexFromDeviceCode(deviceCode, &index, &mask))
        return false;
    m_nDeviceCode = deviceCode;
    m_nCapabilityMask = mask;
    m_modelIndex.Set(index);
    return true;
}

uint16_t CCardFormatRec::GroupChecksumTotal(const CCardFormatRec& copy,
                                            std::span<const CAreaTableRec> tables,
                                            std::span<const CAreaTableRec> mirrors) const
{
    uint16_t total = static_cast<uint16_t>(m_nByteSum + copy.m_nByteSum);
    for (const CAreaTableRec& t : tables)
        total = static_cast<uint16_t>(total + t.m_nByteSum);
    for (const CAreaTableRec& m : mirrors)
        total = static_cast<uint16_t>(total + m.m_nByteSum);
    return total;
}

bool CCardFormatRec::IsGroupChecksumValid(const CCardFormatRec& copy,
                                          std::span<const CAreaTableRec> tables,
                                          std::span<const CAreaTableRec> mirrors) const
{
    const size_t n = m_areaTableCount.Get();
    if (tables.size() != n || mirrors.size() != n)
        return false;
    return GroupChecksumTotal(copy, tables, mirrors) == m_checksum.Get();
}
