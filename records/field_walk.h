#pragma once
// Visitors for the records' field walks. A record lists its fields once, in on-disk order, in a
// walk template (Walk(record, visitor)) that calls visitor(field) for every field and
// visitor.Skip(n) for every reserved run; these visitors turn that one list into parse,
// parse-with-sum, serialise, byte sum and clear. Only for use inside the records library.

#include "records/unit_type.h"

namespace fieldwalk {

struct Reader {
    CRecordReader in;
    Reader(const uint8_t* buffer, size_t size, size_t position = 0) : in(buffer, size, position) {}
    void operator()(CUnitType& f) { in.Read(f); }
    void Skip(size_t n) { in.Skip(n); }
    // An embedded sub-record parses itself at the cursor.
    template <class Sub>
    void Record(Sub& s) { in.SetPosition(s.Parse(in.Buffer(), in.BufferSize(), in.Position())); }
};

struct SumReader {
    CRecordReader in;
    uint16_t& sum;
    SumReader(const uint8_t* buffer, size_t size, size_t position, uint16_t& s)
        : in(buffer, size, position), sum(s) {}
    void operator()(CUnitType& f) { in.ReadSum(f, sum); }
    void Skip(size_t n) { in.Skip(n); }
    template <class Sub>
    void Record(Sub& s) { in.SetPosition(s.ParseWithSum(in.Buffer(), in.BufferSize(), in.Position(), sum)); }
};

struct Writer {
    CRecordWriter out;
    Writer(uint8_t* buffer, size_t size, size_t position = 0) : out(buffer, size, position) {}
    void operator()(const CUnitType& f) { out.Write(f); }
    void Skip(size_t n) { out.Skip(n); }
    template <class Sub>
    void Record(const Sub& s) { out.SetPosition(s.Serialize(out.Buffer(), out.BufferSize(), out.Position())); }
};

struct Summer {
    uint16_t& sum;
    explicit Summer(uint16_t& s) : sum(s) {}
    void operator()(const CUnitType& f) { f.AddByteSum(sum); }
    void Skip(size_t) {}
    template <class Sub>
    void Record(const Sub& s) { s.AddByteSum(sum); }
};

struct Clearer {
    void operator()(CUnitType& f) { f.Clear(); }
    void Skip(size_t) {}
};

} // namespace fieldwalk
