#pragma once
// Read-only access to one file of the medium by absolute offsets, and a bounded little-endian
// cursor over bytes read from it. Short reads are reported, never padded with stale bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class CMediumFile {
public:
    CMediumFile() = default;
    explicit CMediumFile(const std::string& path) { Open(path); }
    ~CMediumFile() { Close(); }
    CMediumFile(const CMediumFile&) = delete;
    CMediumFile& operator=(const CMediumFile&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Reads up to count bytes at offset; returns the number read (0 at the end or on an error).
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) const;
    uint64_t Size() const;

private:
    int m_fd = -1;
};

// Reads little-endian fields in order from a buffer of known size; bytes past the end read as
// zero and mark the cursor as overrun, so a short buffer can never be read beyond.
class CByteCursor {
public:
    CByteCursor(const uint8_t* data, size_t size, size_t position = 0) : m_data(data), m_size(size), m_pos(position) {}

    uint8_t U8() { return Byte(m_pos++); }
    uint16_t U16() { return static_cast<uint16_t>(LittleEndian(2)); }
    uint16_t U16BigEndian()
    {
        uint16_t v = static_cast<uint16_t>((Byte(m_pos) << 8) | Byte(m_pos + 1));
        m_pos += 2;
        return v;
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32() { return static_cast<uint32_t>(LittleEndian(4)); }
    uint64_t U64() { return LittleEndian(8); }
    double F64()
    {
        uint64_t bits = U64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Copies count bytes (zeros past the end) into out.
    void Bytes(uint8_t* out, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            out[i] = Byte(m_pos + i);
        m_pos += count;
    }
    void Skip(size_t count) { m_pos += count; }
    size_t Position() const { return m_pos; }
    bool Overrun() const { return m_pos > m_size; }

private:
    uint8_t Byte(size_t at) const { return at < m_size ? m_data[at] : 0; }
    // The next `count` bytes (at most 8) as one little-endian value.
    uint64_t LittleEndian(size_t count)
    {
        uint64_t v = 0;
        for (size_t i = count; i-- > 0;)
            v = (v << 8) | Byte(m_pos + i);
        m_pos += count;
        return v;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos;
};
