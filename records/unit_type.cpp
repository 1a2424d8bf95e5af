#include "records/unit_type.h"

#include "platform/codepage.h"

#include <cstring>

CUnitType::CUnitType(uint8_t width)
{
    Allocate(width, width);
}

CUnitType::CUnitType(const CUnitType& other)
{
    CopyBytesFrom(other);
}

CUnitType& CUnitType::operator=(const CUnitType& other)
{
    if (this != &other)
        CopyBytesFrom(other);
    return *this;
}

CUnitType::~CUnitType() = default;

void CUnitType::Allocate(size_t size, uint8_t width)
{
    if (size <= kInline) {
        m_heap.reset();
        std::memset(m_inline, 0, sizeof m_inline);
    } else {
        m_heap = std::make_unique<uint8_t[]>(size); // value-initialised: zeroed
    }
    m_size = static_cast<uint32_t>(size);
    m_width = width;
}

void CUnitType::CopyBytesFrom(const CUnitType& other)
{
    Allocate(other.m_size, other.m_width);
    if (other.m_size)
        std::memcpy(Data(), other.Data(), other.m_size);
}

size_t CUnitType::Write(uint8_t* buffer, size_t bufferSize, size_t position) const
{
    // The width byte may be smaller than the bytes held (texts), never larger.
    size_t count = m_width < m_size ? m_width : m_size;
    if (buffer && position < bufferSize) {
        size_t room = bufferSize - position;
        std::memcpy(buffer + position, Data(), count < room ? count : room);
    }
    return position + m_width;
}

size_t CUnitType::Read(const uint8_t* buffer, size_t bufferSize, size_t position)
{
    uint8_t* d = Data();
    size_t avail = (buffer && position < bufferSize) ? bufferSize - position : 0;
    size_t n = m_size < avail ? m_size : avail;
    if (n)
        std::memcpy(d, buffer + position, n);
    if (n < m_size)
        std::memset(d + n, 0, m_size - n);
    return position + m_size;
}

uint8_t CUnitType::GetU8(size_t at) const
{
    return at < m_size ? Data()[at] : 0;
}

uint16_t CUnitType::GetU16(size_t at) const
{
    return ReadLE16(Data(), m_size, at);
}

uint32_t CUnitType::GetU32(size_t at) const
{
    return ReadLE32(Data(), m_size, at);
}

uint64_t CUnitType::GetU64(size_t at) const
{
    return ReadLE64(Data(), m_size, at);
}

void CUnitType::SetU8(uint8_t v, size_t at)
{
    if (at < m_size)
        Data()[at] = v;
}

namespace {

// `width` bytes of `v`, low byte first, from `at` on; bytes beyond the field are dropped.
void SetLE(CUnitType& field, uint64_t v, size_t at, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        field.SetU8(static_cast<uint8_t>(v >> (8 * i)), at + i);
}

// `width` bytes from `at` on, low byte first; bytes outside the buffer (or past the end of the
// address range) read as 0.
uint64_t GetLE(const uint8_t* buffer, size_t size, size_t at, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
        if (at + i < size && at + i >= at)
            v |= static_cast<uint64_t>(buffer[at + i]) << (8 * i);
    return v;
}

} // namespace

void CUnitType::SetU16(uint16_t v, size_t at)
{
    SetLE(*this, v, at, 2);
}

void CUnitType::SetU32(uint32_t v, size_t at)
{
    SetLE(*this, v, at, 4);
}

void CUnitType::SetU64(uint64_t v, size_t at)
{
    SetLE(*this, v, at, 8);
}

void CUnitType::SetBytes(const void* bytes, size_t count)
{
    uint8_t* d = Data();
    size_t n = count < m_size ? count : m_size;
    if (n && bytes)
        std::memcpy(d, bytes, n);
    else
        n = 0;
    if (n < m_size)
        std::memset(d + n, 0, m_size - n);
}

void CUnitType::Clear()
{
    if (m_size)
        std::memset(Data(), 0, m_size);
}

bool CUnitType::IsZero() const
{
    const uint8_t* d = Data();
    for (size_t i = 0; i < m_size; ++i)
        if (d[i])
            return false;
    return true;
}

void CUnitType::AddByteSum(uint16_t& sum) const
{
    const uint8_t* d = Data();
    for (size_t i = 0; i < m_size; ++i)
        sum = static_cast<uint16_t>(sum + d[i]);
}

double CUnitTypeULong::GetDouble() const
{
    uint64_t bits = GetU64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// ---- texts ----

CUnitTypeString::CUnitTypeString(int32_t length, int32_t codePage)
{
    Init(length, codePage);
}

void CUnitTypeString::Init(int32_t length, int32_t codePage)
{
    if (length < 0)
        length = 0;
    Allocate(static_cast<size_t>(length), static_cast<uint8_t>(length & 0xFF));
    m_length = length;
    m_codePage = codePage;
    m_owns = 1;
}

CUnitTypeString& CUnitTypeString::operator=(const CUnitTypeString& other)
{
    if (this != &other) {
        CopyBytesFrom(other);
        m_length = other.m_length;
        m_owns = other.m_owns;
    }
    return *this;
}

void CUnitTypeString::Assign(const void* bytes, size_t count)
{
    // Lengths are signed 32-bit; nothing near that size is a field.
    if (count > 0x7FFFFFFF)
        count = 0x7FFFFFFF;
    Allocate(count, static_cast<uint8_t>(count & 0xFF));
    if (count && bytes)
        std::memcpy(Data(), bytes, count);
    m_length = static_cast<int32_t>(count);
    m_owns = 1;
}

std::string CUnitTypeString::GetBytes() const
{
    return std::string(reinterpret_cast<const char*>(Data()), Size());
}

namespace {

std::string UpToZero(const uint8_t* d, size_t n)
{
    const void* z = std::memchr(d, 0, n);
    size_t len = z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - d) : n;
    return std::string(reinterpret_cast<const char*>(d), len);
}

} // namespace

std::string CUnitTypeString::GetText() const
{
    if (m_length <= 0 || m_length >= 260)
        return std::string();
    return UpToZero(Data(), Size());
}

std::string CUnitTypeString::GetTextFromUtf8() const
{
    if (m_length <= 0)
        return std::string();
    // Every character is kept: a code page 932 form never takes more bytes than its UTF-8 form,
    // so the converted text always fits the field it came from.
    return Utf8ToCp932(UpToZero(Data(), Size()));
}

// ---- runs ----

void CUnitTypeVL::Init(int32_t length)
{
    if (length < 0)
        length = 0;
    Allocate(static_cast<size_t>(length), static_cast<uint8_t>(length & 0xFF));
    m_length = length;
}

size_t CUnitTypeVL::Write(uint8_t* buffer, size_t bufferSize, size_t position) const
{
    if (buffer && position < bufferSize) {
        size_t room = bufferSize - position;
        size_t n = Size() < room ? Size() : room;
        std::memcpy(buffer + position, Data(), n);
    }
    return position + Size();
}

uint32_t CUnitTypeVL::GetUInt() const
{
    // Runs shorter than 4 bytes give the value of the bytes they have.
    return static_cast<uint32_t>(GetLE(Data(), Size(), 0, 4));
}

// ---- satellites ----

size_t CSatInfo::Write(uint8_t* buffer, size_t bufferSize, size_t position) const
{
    position = m_value1.Write(buffer, bufferSize, position);
    position = m_value2.Write(buffer, bufferSize, position);
    position = m_value3.Write(buffer, bufferSize, position);
    return m_value4.Write(buffer, bufferSize, position);
}

size_t CSatInfo::Read(const uint8_t* buffer, size_t bufferSize, size_t position)
{
    position = m_value1.Read(buffer, bufferSize, position);
    position = m_value2.Read(buffer, bufferSize, position);
    position = m_value3.Read(buffer, bufferSize, position);
    return m_value4.Read(buffer, bufferSize, position);
}

void CSatInfo::Clear()
{
    m_value1.Clear();
    m_value2.Clear();
    m_value3.Clear();
    m_value4.Clear();
}

bool CSatInfo::IsZero() const
{
    return m_value1.IsZero() && m_value2.IsZero() && m_value3.IsZero() && m_value4.IsZero();
}

void CSatInfo::AddByteSum(uint16_t& sum) const
{
    m_value1.AddByteSum(sum);
    m_value2.AddByteSum(sum);
    m_value3.AddByteSum(sum);
    m_value4.AddByteSum(sum);
}

// ---- cursors ----

CRecordReader& CRecordReader::Read(CUnitType& field)
{
    m_pos = field.Read(m_buffer, m_size, m_pos);
    return *this;
}

CRecordReader& CRecordReader::ReadSum(CUnitType& field, uint16_t& sum)
{
    m_pos = field.Read(m_buffer, m_size, m_pos);
    field.AddByteSum(sum);
    return *this;
}

CRecordWriter& CRecordWriter::Write(const CUnitType& field)
{
    m_pos = field.Write(m_buffer, m_size, m_pos);
    return *this;
}

uint16_t ReadLE16(const uint8_t* buffer, size_t size, size_t at)
{
    return static_cast<uint16_t>(GetLE(buffer, size, at, 2));
}

uint32_t ReadLE32(const uint8_t* buffer, size_t size, size_t at)
{
    return static_cast<uint32_t>(GetLE(buffer, size, at, 4));
}

uint64_t ReadLE64(const uint8_t* buffer, size_t size, size_t at)
{
    return GetLE(buffer, size, at, 8);
}
