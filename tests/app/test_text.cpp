#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "app/text.h"

namespace {

class TextUtf8 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr); }
    void TearDown() override { setlocale(LC_ALL, "C"); }
};

TEST_F(TextUtf8, ConversionsKeepTextAndReplaceBadBytes) {
    struct Case {
        const char* utf8;
        const wchar_t* wide;
    };
    const Case cases[] = {
        {"", L""},
        {"plain 123", L"plain 123"},
        {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},         // été
        {"\xE8\xB4\xA6\xE6\x88\xB7", L"\u8D26\u6237"},     // 账户
        {"\xF0\x9F\x93\x9E", L"\U0001F4DE"},             // a character beyond 16 bits
        {"a\xFF" "b", L"a\uFFFDb"},                      // invalid byte
        {"x\xE8\xB4", L"x\uFFFD"},                       // incomplete character at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(AnsiToWide(c.utf8), c.wide);  // under a UTF-8 locale ANSI is UTF-8
        EXPECT_EQ(Utf8ToWide(WideToUtf8(c.wide)), c.wide);
        EXPECT_EQ(Utf8ToWide(Utf8ToAnsi(c.utf8)), c.wide);
        EXPECT_EQ(WideToAnsi(c.wide), WideToUtf8(c.wide));
        EXPECT_EQ(AnsiToUtf8(c.utf8), WideToUtf8(c.wide));
    }
    // Text with an embedded zero byte is converted whole.
    EXPECT_EQ(Utf8ToWide(std::string_view("a\0b", 3)), std::wstring(L"a\0b", 3));
}

// The locales a subscriber's program runs under: "C" is what a process gets when its LANG names
// a locale that is not installed.
class TextInEveryLocale : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_NE(setlocale(LC_ALL, GetParam()), nullptr) << GetParam() << " is not generated (scripts/setup generates it)";
    }
    void TearDown() override { setlocale(LC_ALL, "C"); }
};

TEST_P(TextInEveryLocale, NoCharacterIsLost) {
    const wchar_t* names[] = {L"\u5F20\u4E09",                    // 张三
                              L"\u5C71\u7530\u592A\u90CE",      // 山田太郎
                              L"Jos\u00E9 M\u00FCller", L"\u0395\u03BB\u03AD\u03BD\u03B7",  // Ελένη
                              L"\U0001F600 smile"};
    for (const wchar_t* name : names) {
        SCOPED_TRACE(WideToUtf8(name));
        const std::string ansi = WideToAnsi(name);
        EXPECT_EQ(ansi, WideToUtf8(name));
        EXPECT_EQ(AnsiToWide(ansi), name);
        EXPECT_EQ(Utf8ToAnsi(WideToUtf8(name)), ansi);
        EXPECT_EQ(AnsiToUtf8(ansi), WideToUtf8(name));
        EXPECT_EQ(ansi.find('?'), std::string::npos);
    }
    // Fields are cut at character boundaries whatever the locale.
    char field[4];
    CopyText(field, 4, "ab\xC3\xA9");
    EXPECT_STREQ(field, "ab");
}

INSTANTIATE_TEST_SUITE_P(Locales, TextInEveryLocale,
                         ::testing::Values("C", "POSIX", "C.UTF-8", "en_US.UTF-8", "zh_CN.UTF-8", "zh_TW.UTF-8",
                                           "ja_JP.UTF-8"));

TEST_F(TextUtf8, FieldCopiesCutAtCharacterBoundaries) {
    struct Case {
        const char* text;
        size_t size;  // field size in bytes
        const char* expected;
    };
    const Case cases[] = {
        {"abcdef", 4, "abc"},
        {"abc", 4, "abc"},
        {"", 4, ""},
        {"ab\xC3\xA9", 4, "ab"},                           // é would need bytes 3 and 4
        {"a\xC3\xA9z", 4, "a\xC3\xA9"},
        {"\xE4\xB8\xAD\xE6\x96\x87", 6, "\xE4\xB8\xAD"},   // 中文 in 5 bytes: one character
        {"\xE4\xB8\xAD\xE6\x96\x87", 7, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"\xF0\x9F\x93\x9E!", 4, ""},                      // a 4-byte character never half
        {"ab\xFF\xFF\xFF", 4, "ab\xFF"},                   // invalid bytes are single characters
        {"ab\xC3", 8, "ab\xC3"},                           // fits whole: copied as it is
        {"abcdefgh\xC3\xA9", 9, "abcdefgh"},
        {"x", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " / " << c.size);
        char field[16];
        memset(field, 'Z', sizeof field);
        CopyText(field, c.size, c.text);
        EXPECT_STREQ(field, c.expected);
        EXPECT_EQ(field[c.size], 'Z');  // nothing written past the field
        CopyUtf8Text(field, c.size, c.text);
        EXPECT_STREQ(field, c.expected);
    }
}

TEST_F(TextUtf8, WideCopiesCutAtTheFieldWidthAndFitFindsTheCut) {
    wchar_t name[4];
    CopyWide(name, L"\u4E2D\u6587\u540D\u5B57");
    EXPECT_EQ(std::wstring(name), L"\u4E2D\u6587\u540D");
    CopyWide(name, L"");
    EXPECT_EQ(std::wstring(name), L"");

    EXPECT_EQ(FitAnsi("a\xE4\xB8\xAD" "b", 3), 1u);
    EXPECT_EQ(FitAnsi("a\xE4\xB8\xAD" "b", 4), 4u);
    EXPECT_EQ(AnsiCharLength("a\xE4\xB8\xAD", 1), 3u);
    EXPECT_EQ(AnsiCharLength("a\xE4\xB8", 1), 2u);  // incomplete: the rest of the text
    EXPECT_EQ(AnsiCharLength("a\xB8", 1), 1u);
}

// Every ill-formed form becomes U+FFFD, one for each maximal subpart (a lead byte with the
// continuation bytes that may follow it; any other byte alone), and nothing of it is kept raw.
TEST_F(TextUtf8, EveryIllFormedSequenceBecomesOneReplacementPerMaximalSubpart) {
    const std::wstring R = L"\uFFFD";
    struct Case {
        const char* what;
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"5-byte form", "\xF8\x88\x80\x80\x80", R + R + R + R + R},
        {"6-byte form", "\xFC\x84\x80\x80\x80\x80", R + R + R + R + R + R},
        {"overlong 2-byte slash", "\xC0\xAF", R + R},
        {"overlong 2-byte C1", "\xC1\xBF", R + R},
        {"overlong 3-byte", "\xE0\x80\xAF", R + R + R},
        {"overlong 4-byte", "\xF0\x80\x80\xAF", R + R + R + R},
        {"high surrogate", "\xED\xA0\x80", R + R + R},
        {"low surrogate", "\xED\xBF\xBF", R + R + R},
        {"U+110000", "\xF4\x90\x80\x80", R + R + R + R},
        {"lead F5", "\xF5\x80\x80\x80", R + R + R + R},
        {"lead FE and FF", "\xFE\xFF", R + R},
        {"stray continuation bytes", "a\x80\xBF\x62", L"a" + R + R + L"b"},
        {"3-byte cut at the end", "x\xE4\xB8", L"x" + R},
        {"4-byte cut at the end", "\xF0\x9F\x98", R},
        {"3-byte cut before ASCII", "\xE4\xB8\x41", R + L"A"},
        {"4-byte cut before a character", "\xF0\x9F\x98\xE4\xB8\xAD", R + L"\u4E2D"},
        {"Unicode's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         L"a" + R + R + R + L"b" + R + L"c" + R + R + L"d"},
        {"names beside bad bytes",
         "\xE5\xBC\xA0\xE4\xB8\x89\xF8\x88\x80\x80\x80\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E",
         L"\u5F20\u4E09" + R + R + R + R + R + L"\u5C71\u7530\u592A\u90CE"},
        {"a real U+FFFD stays one", "\xEF\xBF\xBD", R},
        {"last 2-byte edges", "\xC2\x80\xDF\xBF", L"\u0080\u07FF"},
        {"3-byte edges round the surrogates", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
         L"\u0800\uD7FF\uE000\uFFFF"},
        {"4-byte edges", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", L"\U00010000\U0010FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(AnsiToWide(c.utf8), c.wide);
        EXPECT_EQ(Utf8ToAnsi(c.utf8), WideToUtf8(c.wide));
        EXPECT_EQ(AnsiToUtf8(c.utf8), WideToUtf8(c.wide));
        EXPECT_EQ(Utf8ToWide(Utf8ToAnsi(c.utf8)), c.wide) << "the stored form reads back the same";
    }
}

TEST_F(TextUtf8, WideValuesThatAreNoCharacterBecomeTheReplacement) {
    const std::wstring bad[] = {
        std::wstring(1, static_cast<wchar_t>(0xD800)), std::wstring(1, static_cast<wchar_t>(0xDFFF)),
        std::wstring(1, static_cast<wchar_t>(0x110000)), std::wstring(1, static_cast<wchar_t>(0x200000)),
        std::wstring(1, static_cast<wchar_t>(-1))};
    for (const std::wstring& w : bad) {
        SCOPED_TRACE(static_cast<long>(w[0]));
        EXPECT_EQ(WideToUtf8(L"a" + w + L"b"), "a\xEF\xBF\xBD\x62");
        EXPECT_EQ(WideToAnsi(w), "\xEF\xBF\xBD");
    }
}

TEST_F(TextUtf8, CutsCountAMaximalSubpartAsOneCharacter) {
    EXPECT_EQ(AnsiCharLength("\xF0\x9F\x98\x41", 0), 3u);
    EXPECT_EQ(AnsiCharLength("\xF8\x88\x80", 0), 1u);
    EXPECT_EQ(AnsiCharLength("\xE0\x80\xAF", 0), 1u) << "E0 takes no 80";
    EXPECT_EQ(AnsiCharLength("\xED\xA0\x80", 0), 1u) << "ED takes no A0";
    EXPECT_EQ(FitAnsi("ab\xF0\x9F\x98\x63", 4), 2u) << "a cut sequence is not split";
    EXPECT_EQ(FitAnsi("ab\xF0\x9F\x98\x63", 5), 5u);
}

}  // namespace
