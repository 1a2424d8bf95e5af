#include "app/card_password.h"

#include "channel/medium_path.h"
#include "playback/playback_data_set.h"
#include "records/card_format_rec.h"
#include "records/partition_rec.h"
#include "sources/raw_disk_reader.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace {

constexpr size_t kSectorBytes = 512;

// One sector buffer whose contents (headers carry the stored password) never outlive it.
struct SectorBuffer {
    std::array<uint8_t, kSectorBytes> bytes{};
    ~SectorBuffer() { explicit_bzero(bytes.data(), bytes.size()); }
    uint8_t* data() { return bytes.data(); }
};

// A sector by its 64-bit number: the card's own numbers can sum past what a sector number holds,
// and such a sector is simply unreadable (never a wrapped-around one). A failed read leaves zeros.
bool ReadCardSector(CRawDiskReader& reader, SectorBuffer& buffer, uint64_t sector)
{
    if (sector >= 0xFFFFFFFFu) {
        buffer.bytes.fill(0);
        return false;
    }
    if (!reader.ReadSector(buffer.data(), static_cast<uint32_t>(sector))) {
        buffer.bytes.fill(0);
        return false;
    }
    return true;
}

// A header record must not carry the stored password after its check.
void ForgetPassword(CCardFormatRec& header)
{
    header.m_storedPassword.Set(0);
}

// Where one management group lies: its header `g(n + 1)` sectors after the area's first sector
// with its n tables behind it, its copy as far before the last sector with the n mirrors in front.
// False when the card's numbers put the group outside the area or let its tables run into its
// mirrors; such a group is not read and fails its check.
bool PlaceGroup(uint64_t first, uint64_t last, uint32_t n, uint32_t g, uint64_t* header, uint64_t* copy)
{
    const uint64_t step = static_cast<uint64_t>(g) * (n + 1);
    if (last < first || last - first < 2 * step + 2 * static_cast<uint64_t>(n) + 1)
        return false;
    *header = first + step;
    *copy = last - step;
    return true;
}

// The 16-bit sum of the n tables behind `header` and the n mirrors in front of `copy`. A table
// that cannot be read adds nothing of its own: the group's checksum decides.
uint16_t TablesSum(CRawDiskReader& reader, uint64_t header, uint64_t copy, uint32_t n)
{
    SectorBuffer buffer;
    CAreaTableRec table;
    uint16_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        ReadCardSector(reader, buffer, header + 1 + i);
        table.Parse(buffer.data(), kSectorBytes);
        sum = static_cast<uint16_t>(sum + table.m_nByteSum);
    }
    for (uint32_t i = 0; i < n; ++i) {
        ReadCardSector(reader, buffer, copy - 1 - i);
        table.Parse(buffer.data(), kSectorBytes);
        sum = static_cast<uint16_t>(sum + table.m_nByteSum);
    }
    return sum;
}

bool GroupSumMatches(const CCardFormatRec& header, const CCardFormatRec& copy, uint16_t tablesSum)
{
    const uint16_t total = static_cast<uint16_t>(header.m_nByteSum + copy.m_nByteSum + tablesSum);
    return total == header.m_checksum.Get();
}

// A further group g (1 and up): header, copy, tables and mirrors read at the group's places and
// summed against that group's own checksum field.
bool FurtherGroupValid(CRawDiskReader& reader, uint64_t first, uint64_t last, uint32_t n, uint32_t g)
{
    uint64_t headerSector = 0;
    uint64_t copySector = 0;
    if (!PlaceGroup(first, last, n, g, &headerSector, &copySector))
        return false;
    SectorBuffer buffer;
    CCardFormatRec header;
    CCardFormatRec copy;
    ReadCardSector(reader, buffer, headerSector);
    header.Parse(buffer.data(), kSectorBytes);
    ReadCardSector(reader, buffer, copySector);
    copy.Parse(buffer.data(), kSectorBytes);
    const bool valid = GroupSumMatches(header, copy, TablesSum(reader, headerSector, copySector, n));
    ForgetPassword(header);
    ForgetPassword(copy);
    return valid;
}

uint8_t Refuse(CStoredPassword* out, const char* code)
{
    out->m_diagnostic = code;
    out->m_result = STORED_PASSWORD_UNREADABLE;
    return out->m_result;
}

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Takes one settings line (line end removed): a line whose first eight characters are the key
// carries its value from the tenth character on; the ninth (normally '=') is not looked at.
void TakeSettingsLine(const std::string& line, uint16_t* value)
{
    static constexpr char kKey[] = "PASSWORD";
    if (line.size() < 8 || line.compare(0, 8, kKey) != 0)
        return;
    *value = line.size() > 9 ? LeadingDecimal16(std::string_view(line).substr(9)) : 0;
}

} // namespace

CStoredPassword::~CStoredPassword()
{
    Wipe();
}

void CStoredPassword::Wipe()
{
    explicit_bzero(&m_storedPassword, sizeof m_storedPassword);
    explicit_bzero(&m_storedPasswordCopy, sizeof m_storedPasswordCopy);
    m_result = STORED_PASSWORD_UNREADABLE;
    m_diagnostic.clear();
}

uint16_t LeadingDecimal16(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulate the magnitude and stop growing once it is past the 32-bit range.
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (magnitude <= static_cast<int64_t>(INT_MAX) + 1)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(value)));
}

namespace {

// Set once at start on the UI thread, before any medium is opened; read by the open command.
std::atomic<uint32_t> g_scrambleMultiplier{kDefaultPasswordMultiplier};
std::atomic<uint32_t> g_scrambleAddend{kDefaultPasswordAddend};

} // namespace

void SetPasswordScramble(uint32_t multiplier, uint32_t addend)
{
    g_scrambleMultiplier.store(multiplier);
    g_scrambleAddend.store(addend);
}

uint16_t ScramblePassword(uint32_t password)
{
    return static_cast<uint16_t>(password * g_scrambleMultiplier.load() + g_scrambleAddend.load());
}

bool PasswordEntryMatches(std::string_view entry, uint16_t stored)
{
    const uint16_t number = LeadingDecimal16(entry);
    // A four-digit number must have been typed as exactly four characters; smaller numbers
    // (a leading zero, an empty entry) are scrambled as they are.
    const bool lengthRight = number < 1000 || number > 9999 || entry.size() == 4;
    // Fold every differing bit into one value instead of returning at the first difference.
    const unsigned difference = static_cast<unsigned>(ScramblePassword(number) ^ stored);
    return static_cast<bool>(static_cast<unsigned>(lengthRight) & static_cast<unsigned>(difference == 0));
}

void WipeString(std::string& text)
{
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

uint8_t ReadSettingsFilePassword(const std::string& root, CStoredPassword* out)
{
    out->Wipe();
    out->m_result = STORED_PASSWORD_NO_SETTINGS;
    std::string path;
    if (root.empty() || !ResolveMediumPath(root, "config/set.ini", &path))
        return out->m_result;
    // Non-blocking, so that a named pipe in place of the file cannot stall the open; only a
    // regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return out->m_result;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return out->m_result;
    }

    uint16_t value = 0;
    std::string line;
    line.reserve(kRecorderSettingsLineLimit + 1);
    std::array<char, 4096> chunk{};
    uint64_t total = 0;
    while (total < kRecorderSettingsByteLimit) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), kRecorderSettingsByteLimit - total));
        const ssize_t got = ::read(fd, chunk.data(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<uint64_t>(got);
        for (ssize_t i = 0; i < got; ++i) {
            const char c = chunk[static_cast<size_t>(i)];
            if (c == '\n') {
                TakeSettingsLine(line, &value);
                line.clear();
            } else if (line.size() < kRecorderSettingsLineLimit) {
                line.push_back(c);
            }
        }
    }
    if (!line.empty())
        TakeSettingsLine(line, &value);
    ::close(fd);
    explicit_bzero(chunk.data(), chunk.size());
    WipeString(line);

    if (value != 0) {
        out->m_storedPassword = value;
        out->m_result = STORED_PASSWORD_SET;
    } else {
        out->m_result = STORED_PASSWORD_NONE;
    }
    explicit_bzero(&value, sizeof value);
    return out->m_result;
}

uint8_t ReadCardPassword(CRawDiskReader& reader, CStoredPassword* out)
{
    out->Wipe();
    SectorBuffer buffer;

    // Partition table with at least two partitions, each starting with a boot sector.
    CMbrRec mbr;
    if (!ReadCardSector(reader, buffer, 0) || !mbr.Parse(buffer.data(), kSectorBytes) || mbr.m_nState != 1)
        return Refuse(out, "(5:1)");
    if (mbr.m_nPartitions < 2)
        return Refuse(out, "(5:2)");
    for (int k = 0; k < mbr.m_nPartitions && k < CMbrRec::kEntries; ++k) {
        CFatBootRec boot;
        ReadCardSector(reader, buffer, mbr.GetStartSector(k));
        if (!boot.DetectFatType(buffer.data(), kSectorBytes))
            return Refuse(out, "(5:3)");
    }

    // Both copies of the card-format header of the management area.
    const uint64_t first = kCardManagementFirstSector;
    const uint64_t last = first - 1 + static_cast<uint64_t>(mbr.GetSectorCount(1));
    CCardFormatRec header;
    CCardFormatRec copy;
    if (!ReadCardSector(reader, buffer, first))
        return Refuse(out, "(5:4)");
    header.Parse(buffer.data(), kSectorBytes);
    out->m_storedPassword = header.m_storedPassword.Get();
    const uint32_t n = header.m_areaTableCount.Get();
    if (!ReadCardSector(reader, buffer, last)) {
        ForgetPassword(header);
        return Refuse(out, "(5:5)");
    }
    copy.Parse(buffer.data(), kSectorBytes);
    out->m_storedPasswordCopy = copy.m_storedPassword.Get();

    uint8_t result = (header.m_passwordFlag.Get() != 0 || copy.m_passwordFlag.Get() != 0) ? STORED_PASSWORD_SET
                                                                                          : STORED_PASSWORD_NONE;
    uint64_t headerSector = 0;
    uint64_t copySector = 0;
    const bool group0Valid = PlaceGroup(first, last, n, 0, &headerSector, &copySector) &&
                             GroupSumMatches(header, copy, TablesSum(reader, headerSector, copySector, n));
    if (!group0Valid) {
        out->m_diagnostic = "(5:6)";
        result = STORED_PASSWORD_UNREADABLE;
    }
    // Copies that disagree on the password are refused; no code names this case.
    if (out->m_storedPassword != out->m_storedPasswordCopy)
        result = STORED_PASSWORD_UNREADABLE;

    // Every further group is checked, even after a failure; the text names the last failing one.
    const uint32_t further = header.m_extraGroupCount.Get();
    for (uint32_t g = 1; g <= further; ++g) {
        if (!FurtherGroupValid(reader, first, last, n, g)) {
            char text[24];
            std::snprintf(text, sizeof text, "(5:7,%u)", g - 1);
            out->m_diagnostic = text;
            result = STORED_PASSWORD_UNREADABLE;
        }
    }
    ForgetPassword(header);
    ForgetPassword(copy);
    out->m_result = result;
    return result;
}

uint8_t ReadMediumPassword(const std::string& path, uint8_t family, CStoredPassword* out)
{
    if (family == SF_CHANNEL_FOLDER)
        return ReadSettingsFilePassword(path, out);
    out->Wipe();
    if (family != SF_BLOCK_STREAM)
        return out->m_result;
    // A card whose disk cannot be opened is one whose sector 0 cannot be read.
    CRawDiskReader reader;
    if (!reader.Open(path))
        return Refuse(out, "(5:1)");
    const uint8_t result = ReadCardPassword(reader, out);
    reader.Close();
    return result;
}
