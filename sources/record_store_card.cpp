// Opening a raw recorder card: the partition table and the recorder partition's management
// sectors are checked before any ring is searched, so a card that is not a recorder's, or whose
// header group is damaged, is refused rather than listed as empty.

#include "platform/messages.h"
#include "sources/card_area_search.h"
#include "sources/card_log_search.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>

namespace {

constexpr size_t kMaxOverrideLine = 259; // a longer line ends the reading

// A child of `folder` whose name equals `name` without regard to ASCII case (the card's FAT file
// system does not tell case apart); empty when there is none.
std::filesystem::path FindChildNoCase(const std::filesystem::path& folder, const char* name)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return {};
    for (const auto& entry : it) {
        if (::strcasecmp(entry.path().filename().c_str(), name) == 0)
            return entry.path();
    }
    return {};
}

// The decimal number at the start of `text`, as the C library's atoi reads it (leading blanks,
// one sign, digits up to the first other character), held to the 32-bit range.
int32_t DecimalValue(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

void PostProgress(QObject* window, uintptr_t position)
{
    if (window != nullptr)
        PostMessageTo(window, UM_PROGRESS_POS, position, 0);
}

} // namespace

bool CRecordStore::ApplyCarPulseOverride()
{
    std::error_code ec;
    if (m_strRoot.empty() || !std::filesystem::is_directory(m_strRoot, ec))
        return false;
    const std::filesystem::path config = FindChildNoCase(m_strRoot, "config");
    if (config.empty())
        return false;
    const std::filesystem::path file = FindChildNoCase(config, "carpulsetype.ini");
    if (file.empty() || !std::filesystem::is_regular_file(file, ec))
        return false;
    FILE* in = std::fopen(file.c_str(), "rbe"); // close-on-exec, as every open of the medium
    if (in == nullptr)
        return false;

    bool set = false;
    for (;;) {
        std::string line;
        int ch = 0;
        while ((ch = std::fgetc(in)) != EOF && ch != '\n') {
            line.push_back(static_cast<char>(ch));
            if (line.size() > kMaxOverrideLine + 1)
                break;
        }
        if (ch == EOF && line.empty())
            break;
        if (!line.empty() && line.back() == '\r')
            line.pop_back(); // the line break of a DOS text file is not part of the line
        if (line.size() > kMaxOverrideLine)
            break;
        if (line.size() >= 12 && line.compare(0, 12, "CARPULSETYPE") == 0) {
            const size_t equals = line.find('=');
            const std::string value = equals == std::string::npos ? line : line.substr(equals + 1);
            const uint8_t low = static_cast<uint8_t>(static_cast<uint32_t>(DecimalValue(value)) & 0xFF);
            m_cardHeader.m_settings.m_carPulseType.Set(low);
            m_cardHeaderCopy.m_settings.m_carPulseType.Set(low);
            set = true;
        }
        if (ch == EOF)
            break;
    }
    std::fclose(in);
    return set;
}

uint8_t CRecordStore::OpenCard(QObject* progressWindow, CSourceReader* /*reader*/, uint8_t* buffer)
{
    uint8_t ownBuffer[512];
    uint8_t* sector = buffer != nullptr ? buffer : ownBuffer;
    m_cardOpenFailure = CardOpenFailure::None;
    m_cardCopyMissing = false;
    m_rawDriveFailure = RawDriveFailure();
    auto fail = [this](CardOpenFailure why) {
        m_cardOpenFailure = why;
        return uint8_t(0);
    };
    if (m_pReader == nullptr)
        return fail(CardOpenFailure::NoReader);

    {
        CRawDiskReader disk;
        if (!disk.Open(m_strRoot)) {
            m_rawDriveFailure = disk.LastFailure();
            return fail(CardOpenFailure::NoDrive);
        }
        const uint64_t diskSectors = disk.DiskSize() / 512;

        if (!disk.ReadSector(sector, 0))
            return fail(CardOpenFailure::Unreadable);
        m_mbr.Parse(sector);
        if (m_mbr.m_nState != 1)
            return fail(CardOpenFailure::NoPartitionTable);
        const int32_t partitions = m_mbr.m_nPartitions;
        if (partitions < 2)
            return fail(CardOpenFailure::TooFewPartitions);
        m_nPartitions = partitions;

        for (int32_t i = 0; i < partitions; ++i) {
            if (!disk.ReadSector(sector, m_mbr.GetStartSector(i)))
                return fail(CardOpenFailure::Unreadable);
            CFatBootRec boot;
            if (!boot.DetectFatType(sector))
                return fail(CardOpenFailure::PartitionRefused);
        }

        const uint32_t first = m_mbr.GetStartSector(1);
        const uint64_t count = m_mbr.GetSectorCount(1);
        const uint64_t last = uint64_t(first) + count - 1;
        m_nPartitionFirst = first;
        m_nPartitionLast = static_cast<uint32_t>(last);
        // The partition must lie on the disk and be addressable by 32-bit sector numbers. Only
        // its end, where the header copy and the mirrors lie, may be missing (an image or backup
        // cut short); that is checked once the table count is known.
        if (count == 0 || last >= 0xFFFFFFFFull || (diskSectors != 0 && first >= diskSectors))
            return fail(CardOpenFailure::BadLayout);

        if (!disk.ReadSector(sector, first))
            return fail(CardOpenFailure::Unreadable);
        m_cardHeader.Parse(sector);
        const uint8_t n = m_cardHeader.m_areaTableCount.Get();
        m_nAreaCount = n;
        m_pAreaTables.assign(n, CAreaTableRec());
        m_pAreaTablesCopy.assign(n, CAreaTableRec());
        // Header, tables, mirrors and copy must not run into each other.
        if (count < 2 + 2 * uint64_t(n))
            return fail(CardOpenFailure::BadLayout);
        // Sectors missing below the copy group: more than the end of the card is gone.
        if (diskSectors != 0 && last >= diskSectors && diskSectors < last - n)
            return fail(CardOpenFailure::BadLayout);

        // The copy group (header copy and mirrors) may be unreadable; the primary group may not.
        bool copyRead = disk.ReadSector(sector, static_cast<uint32_t>(last));
        m_cardHeaderCopy.Parse(sector);
        for (uint32_t i = 0; i < n; ++i) {
            if (!disk.ReadSector(sector, first + 1 + i))
                return fail(CardOpenFailure::Unreadable);
            m_pAreaTables[i].Parse(sector);
            copyRead = disk.ReadSector(sector, static_cast<uint32_t>(last) - 1 - i) && copyRead;
            m_pAreaTablesCopy[i].Parse(sector);
        }
        if (!copyRead) {
            // A missing copy: the primary group alone must give the checksum, read as if the
            // copy and the mirrors were the same as it (as they are on a sound card).
            if (!m_cardHeader.IsGroupChecksumValid(m_cardHeader, m_pAreaTables, m_pAreaTables))
                return fail(CardOpenFailure::Unreadable);
            m_cardHeaderCopy = m_cardHeader;
            m_pAreaTablesCopy = m_pAreaTables;
            m_cardCopyMissing = true;
        } else if (!m_cardHeader.IsGroupChecksumValid(m_cardHeaderCopy, m_pAreaTables, m_pAreaTablesCopy)) {
            return fail(CardOpenFailure::ChecksumMismatch);
        }
        PostProgress(progressWindow, 10);

        if (m_cardHeader.m_settings.m_carPulseType.Get() == 1)
            ApplyCarPulseOverride();
        // The disk reader closes here; the source reader opens the same disk as its primary file.
    }

    // If this fails, every read of the searches fails and they add nothing.
    m_pReader->OpenSourceFile(m_strRoot, true);
    PostProgress(progressWindow, 20);

    struct AreaSearch {
        bool log;
        uint32_t first;
        uint32_t last;
        uint32_t baseLap;
    };
    const AreaSearch searches[] = {
        {false, m_cardHeader.m_normalFirstSector.Get(), m_cardHeader.m_normalLastSector.Get(),
         m_cardHeader.m_normalBaseLap.Get()},
        {false, m_cardHeader.m_eventFirstSector.Get(), m_cardHeader.m_eventLastSector.Get(),
         m_cardHeader.m_eventBaseLap.Get()},
        {true, m_cardHeader.m_logFirstSector.Get(), m_cardHeader.m_logLastSector.Get(), m_cardHeader.m_logBaseLap.Get()},
    };
    const uint8_t channel = m_cardHeader.m_channel.Get();
    const int32_t deviceCode = m_cardHeader.m_nDeviceCode;
    for (const AreaSearch& a : searches) {
        // An area must lie inside the recorder partition; one that does not is not searched.
        if (a.first > a.last || a.first < m_nPartitionFirst || a.last > m_nPartitionLast)
            continue;
        const uint8_t r = a.log ? FindCardLogArea(m_strRoot, m_pReader, sector, a.first, a.last, a.baseLap, channel,
                                                  deviceCode)
                                : FindCardRecordingArea(m_strRoot, m_pReader, sector, a.first, a.last, a.baseLap,
                                                        channel, deviceCode);
        if (r == 2 || r == 4)
            return r;
    }
    PostProgress(progressWindow, 40);
    return 1;
}
