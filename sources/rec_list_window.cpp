// The read window of the entry checks (see rec_list_io.h).

#include "sources/rec_list_io.h"

#include <algorithm>

namespace reclist {

namespace {

thread_local CheckReadWindow* t_current = nullptr;
thread_local CheckWindowStorage* t_storage = nullptr;

} // namespace

CheckWindowStorage::CheckWindowStorage() : m_previous(t_storage)
{
    t_storage = this;
}

CheckWindowStorage::~CheckWindowStorage()
{
    t_storage = m_previous;
}

CheckWindowStorage* CheckWindowStorage::Current()
{
    return t_storage;
}

CheckReadScope::CheckReadScope()
    : m_window(t_storage != nullptr ? &t_storage->m_buffers[0] : &m_own[0],
               t_storage != nullptr ? &t_storage->m_buffers[1] : &m_own[1]),
      m_previous(t_current)
{
    if (m_previous == nullptr)
        t_current = &m_window;
}

CheckReadScope::~CheckReadScope()
{
    if (m_previous == nullptr)
        t_current = nullptr;
}

CheckReadWindow* CheckReadWindow::Current()
{
    return t_current;
}

bool CheckReadWindow::Read(CSourceReader* reader, const CQZAreaDat& segment, uint8_t* buffer, uint32_t sector)
{
    const uint32_t lap = segment.Lap();
    const uint8_t channel = segment.Channel();
    const uint32_t areaNumber = segment.AreaNumber();
    if (reader == nullptr || !SectorWindow::Applies(reader) ||
        m_window.Holds(reader, sector, lap, channel, areaNumber))
        return m_window.Read(reader, buffer, sector, lap, channel, areaNumber, sector, sector);

    // The stretch stays inside the segment's recorded bounds (a sector outside them is read
    // alone). It runs ahead of the walk: backwards from a sector in the later half of the
    // segment, forwards from one in the earlier half, and on the side where the walk left the
    // window when it did so close by.
    const uint32_t segmentFirst = segment.StartSector();
    const uint32_t segmentLast = segment.EndSector();
    uint32_t low = sector;
    uint32_t high = sector;
    if (segmentFirst <= sector && sector <= segmentLast) {
        const uint32_t first = m_window.First();
        const uint32_t count = m_window.Count();
        const bool same = m_window.SameRun(reader) && count != 0 && first >= segmentFirst &&
                          first + (count - 1) <= segmentLast;
        bool backwards = sector - segmentFirst > segmentLast - sector;
        if (same && sector < first && first - sector <= kMaxStretch) {
            m_stretch = std::min(m_stretch * 4, kMaxStretch);
            backwards = true;
            // Join the window: read from ahead of the sector up to the window.
            low = first - std::min(first - segmentFirst, std::max(first - sector, m_stretch));
            high = first - 1;
        } else if (same && sector >= first + count && sector - (first + count) < kMaxStretch) {
            m_stretch = std::min(m_stretch * 4, kMaxStretch);
            backwards = false;
            low = first + count;
            high = low + std::min(segmentLast - low, std::max(sector - low + 1, m_stretch) - 1);
        } else {
            m_stretch = kFirstStretch;
            if (backwards)
                low = sector - std::min(sector - segmentFirst, m_stretch - 1);
            else
                high = sector + std::min(segmentLast - sector, m_stretch - 1);
        }
    }
    return m_window.Read(reader, buffer, sector, lap, channel, areaNumber, low, high);
}

} // namespace reclist
