#pragma once
// Typed fields of the recorder's records.
//
// A field owns a zeroed byte buffer of its on-disk size and knows its width. Records are plain
// classes whose members are fields in on-disk order; they parse through CRecordReader and
// serialise through CRecordWriter, which never touch a byte outside the buffer they were given.
// Fields do not interpret their bytes beyond the little-endian value helpers below.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Seconds since 1970-01-01 00:00:00 UTC; 0 stands for "no time".
using CTime = int64_t;

class CUnitType {
public:
    CUnitType() = default;
    // A field of `width` zero bytes (the owner chooses the width).
    explicit CUnitType(uint8_t width);
    CUnitType(const CUnitType& other);
    // Takes the other field's width and bytes.
    CUnitType& operator=(const CUnitType& other);
    virtual ~CUnitType();

    // Copies the field's width of bytes to buffer + position and returns position + width.
    // Bytes that would land at or beyond bufferSize are not written.
    virtual size_t Write(uint8_t* buffer, size_t bufferSize, size_t position) const;

    // Copies Size() bytes from buffer + position into the field and returns position + Size().
    // Bytes at or beyond bufferSize read as zero.
    virtual size_t Read(const uint8_t* buffer, size_t bufferSize, size_t position);

    uint8_t Width() const { return m_width; }
    // Bytes held: the width for fixed fields, the length for texts and runs.
    size_t Size() const { return m_size; }
    uint8_t* Data() { return m_heap ? m_heap.get() : m_inline; }
    const uint8_t* Data() const { return m_heap ? m_heap.get() : m_inline; }

    // Little-endian values at a byte offset within the field; bytes beyond the field read as 0
    // and writes beyond it are dropped.
    uint8_t GetU8(size_t at = 0) const;
    uint16_t GetU16(size_t at = 0) const;
    uint32_t GetU32(size_t at = 0) const;
    uint64_t GetU64(size_t at = 0) const;
    int16_t GetI16(size_t at = 0) const { return static_cast<int16_t>(GetU16(at)); }
    int32_t GetI32(size_t at = 0) const { return static_cast<int32_t>(GetU32(at)); }
    void SetU8(uint8_t v, size_t at = 0);
    void SetU16(uint16_t v, size_t at = 0);
    void SetU32(uint32_t v, size_t at = 0);
    void SetU64(uint64_t v, size_t at = 0);
    // Copies up to Size() bytes in and zeroes the rest of the field.
    void SetBytes(const void* bytes, size_t count);
    virtual void Clear();
    virtual bool IsZero() const;
    // Adds every byte of the field, unsigned, to a 16-bit running sum (wrapping).
    virtual void AddByteSum(uint16_t& sum) const;

protected:
    // Replaces the buffer by `size` zero bytes and sets the width byte.
    void Allocate(size_t size, uint8_t width);
    void CopyBytesFrom(const CUnitType& other);

private:
    static constexpr size_t kInline = 16;
    uint8_t m_inline[kInline] = {};
    std::unique_ptr<uint8_t[]> m_heap;
    uint32_t m_size = 0;
    uint8_t m_width = 0;
};

class CUnitTypeByte : public CUnitType {
public:
    CUnitTypeByte() : CUnitType(1) {}
    uint8_t Get() const { return GetU8(); }
    void Set(uint8_t v) { SetU8(v); }
};

class CUnitTypeShort : public CUnitType {
public:
    CUnitTypeShort() : CUnitType(2) {}
    int16_t Get() const { return GetI16(); }
    void Set(int16_t v) { SetU16(static_cast<uint16_t>(v)); }
};

class CUnitTypeUShort : public CUnitType {
public:
    CUnitTypeUShort() : CUnitType(2) {}
    uint16_t Get() const { return GetU16(); }
    void Set(uint16_t v) { SetU16(v); }
};

class CUnitTypeUInt : public CUnitType {
public:
    CUnitTypeUInt() : CUnitType(4) {}
    uint32_t Get() const { return GetU32(); }
    int32_t GetSigned() const { return GetI32(); }
    void Set(uint32_t v) { SetU32(v); }
};

class CUnitTypeULong : public CUnitType {
public:
    CUnitTypeULong() : CUnitType(8) {}
    uint64_t GetValue() const { return GetU64(); }
    int64_t GetSigned() const { return static_cast<int64_t>(GetU64()); }
    double GetDouble() const;
    void Set(uint64_t v) { SetU64(v); }
};

// A text of `length` bytes in a code page, without terminator. The width byte is the low 8 bits
// of the length; parse and copy use the length, Write the width.
class CUnitTypeString : public CUnitType {
public:
    CUnitTypeString() = default;
    // A zeroed text of `length` bytes, as a record constructor sets its text fields up.
    explicit CUnitTypeString(int32_t length, int32_t codePage = 932);
    CUnitTypeString(const CUnitTypeString& other) = default;
    // Takes the other's length, bytes and owns flag; keeps this field's code page.
    CUnitTypeString& operator=(const CUnitTypeString& other);

    // Gives the field a zeroed buffer of `length` bytes (negative counts as 0).
    void Init(int32_t length, int32_t codePage = 932);
    // Replaces buffer and length by a copy of `bytes`.
    void Assign(const void* bytes, size_t count);
    void Assign(const std::string& bytes) { Assign(bytes.data(), bytes.size()); }

    int32_t Length() const { return m_length; }
    int32_t CodePage() const { return m_codePage; }
    uint8_t OwnsBuffer() const { return m_owns; }
    // The stored bytes, exactly Length() of them.
    std::string GetBytes() const;
    // The stored bytes up to the first zero byte (code page 932 as stored); empty for a length
    // of 0 or of 260 and more.
    std::string GetText() const;
    // The stored bytes up to the first zero byte taken as UTF-8, converted to code page 932.
    std::string GetTextFromUtf8() const;

private:
    int32_t m_length = 0;
    int32_t m_codePage = 0;
    uint8_t m_owns = 0;
};

// A run of `length` bytes, which may exceed 255 (the width byte then keeps the low 8 bits).
class CUnitTypeVL : public CUnitType {
public:
    CUnitTypeVL() = default;
    explicit CUnitTypeVL(int32_t length) { Init(length); }
    void Init(int32_t length);
    int32_t Length() const { return m_length; }
    // Writes all `length` bytes and returns position + length.
    size_t Write(uint8_t* buffer, size_t bufferSize, size_t position) const override;
    // The first 1, 2, 3 or 4 bytes (by the length) little-endian; 0 for an empty run.
    uint32_t GetUInt() const;

private:
    int32_t m_length = 0;
};

// Date-time with frame counter: year - 2000, month, day, hour, minute, second, frame counter.
class CDateTimeWF : public CUnitType {
public:
    CDateTimeWF() : CUnitType(7) {}
    void Set(int year, int month, int day, int hour, int minute, int second, int frame = 0);
    // The date-time taken as local time (MakeCheckedTime); 0 when refused.
    CTime GetTime() const;
    // The date-time taken as UTC; 0 when refused.
    CTime GetTimeFromUtc() const;
};

// Date-time without frame counter: the first six bytes of CDateTimeWF.
class CDateTimeMN : public CUnitType {
public:
    CDateTimeMN() : CUnitType(6) {}
    void Set(int year, int month, int day, int hour, int minute, int second);
    CTime GetTime() const;
};

// A SYSTEMTIME: year, month, day of week, day, hour, minute, second, milliseconds (u16 each).
class CDateTimeWM : public CUnitType {
public:
    CDateTimeWM() : CUnitType(16) {}
    void Set(int year, int month, int day, int hour, int minute, int second);
    CTime GetTime() const;
};

// GPS time of channel-folder frame headers; carried, never converted.
class CGPSTime : public CUnitType {
public:
    CGPSTime() : CUnitType(7) {}
};

// GPS time of the block stream: u16 year, month, day, hour, minute, second, one spare byte.
class CGPSTimeWR : public CUnitType {
public:
    CGPSTimeWR() : CUnitType(8) {}
    void Set(int year, int month, int day, int hour, int minute, int second);
    CTime GetTime() const;
};

// One satellite of a satellites-in-view report: three bytes and a 16-bit value, in this order.
// The base part holds no bytes.
class CSatInfo : public CUnitType {
public:
    CSatInfo() = default;
    // These walk the four members (5 bytes in all).
    size_t Write(uint8_t* buffer, size_t bufferSize, size_t position) const override;
    size_t Read(const uint8_t* buffer, size_t bufferSize, size_t position) override;
    void Clear() override;
    bool IsZero() const override;
    void AddByteSum(uint16_t& sum) const override;

    CUnitTypeByte m_value1;
    CUnitTypeByte m_value2;
    CUnitTypeByte m_value3;
    CUnitTypeShort m_value4;
};

// Cursor that fills fields in declaration order from a fixed buffer. Reads past the buffer's end
// give zero bytes (and set Overrun()); nothing outside the buffer is touched.
class CRecordReader {
public:
    CRecordReader(const uint8_t* buffer, size_t size, size_t position = 0)
        : m_buffer(buffer), m_size(size), m_pos(position) {}
    CRecordReader& Read(CUnitType& field);
    // Reads the field and adds its bytes to a 16-bit running sum.
    CRecordReader& ReadSum(CUnitType& field, uint16_t& sum);
    CRecordReader& Skip(size_t count) { m_pos += count; return *this; }
    size_t Position() const { return m_pos; }
    void SetPosition(size_t position) { m_pos = position; }
    const uint8_t* Buffer() const { return m_buffer; }
    size_t BufferSize() const { return m_size; }
    bool Overrun() const { return m_pos > m_size; }

private:
    const uint8_t* m_buffer;
    size_t m_size;
    size_t m_pos;
};

// Cursor that writes fields in declaration order into a fixed buffer; skipped runs keep the bytes
// already there. Writes past the buffer's end are dropped.
class CRecordWriter {
public:
    CRecordWriter(uint8_t* buffer, size_t size, size_t position = 0)
        : m_buffer(buffer), m_size(size), m_pos(position) {}
    CRecordWriter& Write(const CUnitType& field);
    CRecordWriter& Skip(size_t count) { m_pos += count; return *this; }
    size_t Position() const { return m_pos; }
    void SetPosition(size_t position) { m_pos = position; }
    uint8_t* Buffer() const { return m_buffer; }
    size_t BufferSize() const { return m_size; }

private:
    uint8_t* m_buffer;
    size_t m_size;
    size_t m_pos;
};

// Little-endian helpers over a bounded buffer: out-of-range reads give 0.
uint16_t ReadLE16(const uint8_t* buffer, size_t size, size_t at);
uint32_t ReadLE32(const uint8_t* buffer, size_t size, size_t at);
uint64_t ReadLE64(const uint8_t* buffer, size_t size, size_t at);
