#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>

namespace {

// Length of the UTF-8 character at p (1 for a byte that starts none), so that a character the
// target cannot express is replaced once, not once per byte.
size_t Utf8SequenceLength(const unsigned char* p, size_t left)
{
    size_t n = p[0] < 0xC2 ? 1 : p[0] < 0xE0 ? 2 : p[0] < 0xF0 ? 3 : p[0] < 0xF5 ? 4 : 1;
    if (n > left)
        return 1;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 1;
    return n;
}

// One conversion through iconv. `replacement` is written, in the target encoding, for every
// input sequence that cannot be converted.
std::string Convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
                    bool fromUtf8)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string();
    std::string out;
    out.reserve(in.size() * 2 + 4);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buf[1024];
    while (inLeft > 0) {
        char* outPtr = buf;
        size_t outLeft = sizeof(buf);
        size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buf, static_cast<size_t>(outPtr - buf));
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ (invalid or unmappable) or EINVAL (truncated at the end): replace the
        // sequence and go on.
        out.append(replacement);
        size_t skip = fromUtf8 ? Utf8SequenceLength(reinterpret_cast<unsigned char*>(inPtr), inLeft) : 1;
        inPtr += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buf;
    size_t outLeft = sizeof(buf);
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buf, static_cast<size_t>(outPtr - buf));
    iconv_close(cd);
    return out;
}

} // namespace

std::string Cp932ToUtf8(std::string_view cp932)
{
    return Convert("UTF-8", "CP932", cp932, "\xEF\xBF\xBD", false);
}

std::string Utf8ToCp932(std::string_view utf8)
{
    return Convert("CP932", "UTF-8", utf8, "?", true);
}
