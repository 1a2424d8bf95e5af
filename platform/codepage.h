#pragma once
// Code page 932 (the recorders' text encoding) <-> UTF-8.
// Media texts are kept as stored bytes and converted only for display.

#include <string>
#include <string_view>

// Bytes in code page 932 to UTF-8. Invalid or truncated sequences become U+FFFD; never fails.
std::string Cp932ToUtf8(std::string_view cp932);

// UTF-8 to code page 932. Characters without a CP932 form become '?', invalid UTF-8 bytes too.
std::string Utf8ToCp932(std::string_view utf8);
