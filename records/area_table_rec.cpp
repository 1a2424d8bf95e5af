#include "records/area_table_rec.h"

namespace {

template <class Rec, class Visit>
void WalkFields(Rec& r, Visit&& v)
{
    v(r.m_f000);
    v(r.m_f020);
    v(r.m_f021);
    v(r.m_f022);
    v(r.m_f023);
    v(r.m_f024);
    v(r.m_f025);
    v(r.m_f032);
    v(r.m_f033);
    v(r.m_f034);
    v(r.m_f036);
    v(r.m_f037);
    v(r.m_f039);
    v(r.m_f041);
    v(r.m_f042);
    v(r.m_f044);
    v(r.m_f045);
    v(r.m_f047);
    v(r.m_f049);
    v(r.m_f050);
    v(r.m_f052);
    v(r.m_f053);
    v(r.m_f055);
    v(r.m_f057);
    v(r.m_f058);
    v(r.m_f059);
    v(r.m_f060);
    v(r.m_f079);
    v(r.m_f080);
    v(r.m_f082);
    v(r.m_f083);
    v(r.m_f090);
    v(r.m_f092);
    v(r.m_f139);
    v(r.m_f140);
    v(r.m_f141);
    v(r.m_f143);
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
    v(r.m_f339);
    v(r.m_f340);
}

} // namespace

bool CAreaTableRec::Parse(const uint8_t* sector, size_t bufferSize)
{
    uint16_t sum = 0;
    CRecordReader in(sector, bufferSize < kSize ? bufferSize : kSize);
    WalkFields(*this, [&](CUnitType& f) { in.ReadSum(f, sum); });
    m_nByteSum = sum;
    return true;
}
