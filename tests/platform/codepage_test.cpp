#include "platform/codepage.h"

#include <gtest/gtest.h>

TEST(CodePage, RoundTripsJapaneseText)
{
    const struct {
        const char* utf8;
        const char* cp932;
    } cases[] = {
        {"", ""},
        {"abc 123", "abc 123"},
        {"衝撃", "\x8F\xD5\x8C\x82"},
        {"急ハンドル", "\x8B\x7D\x83\x6E\x83\x93\x83\x68\x83\x8B"},
        {"～", "\x81\x60"}, // 0x8160 is the full-width tilde in CP932, not the wave dash of SHIFT_JIS
        {"ｱ", "\xB1"},      // half-width katakana: one byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932) << c.utf8;
        EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8) << c.utf8;
    }
}

TEST(CodePage, InvalidBytesAreReplacedNotFatal)
{
    // A lead byte at the end, a lead byte followed by a byte that cannot trail, and an undefined byte.
    EXPECT_EQ(Cp932ToUtf8("a\x82"), "a\xEF\xBF\xBD");
    EXPECT_EQ(Cp932ToUtf8(std::string_view("\x82\x00z", 3)).back(), 'z');
    EXPECT_EQ(Cp932ToUtf8("\xA0x"), "\xEF\xBF\xBDx");
    // Text CP932 cannot express, and broken UTF-8.
    EXPECT_EQ(Utf8ToCp932("a\xF0\x9F\x98\x80z"), "a?z");
    EXPECT_EQ(Utf8ToCp932("a\xC3"), "a?");
}
