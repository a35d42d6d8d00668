#include "host/text.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(WildcardTest, MatchesTable) {
    const struct {
        const wchar_t* s;
        const wchar_t* pattern;
        bool caseSensitive;
        bool match;
    } cases[] = {
        {L"", L"", false, true},
        {L"a", L"", false, false},
        {L"", L"*", false, true},
        {L"anything", L"*", false, true},
        {L"", L"?", false, false},
        {L"x", L"?", false, true},
        {L"xy", L"?", false, false},
        {L"ac", L"a*c", false, true},
        {L"abbbc", L"a*c", false, true},
        {L"abcd", L"a*c", false, false}, // the pattern must reach the end of the name
        {L"abc", L"a*c*", false, true},
        {L"Box01", L"box*", false, true},
        {L"BOX01", L"b?x0?", false, true},
        {L"Box01", L"box*", true, false},
        {L"Box01", L"Box*", true, true},
        {L"xabyab", L"*ab*ab", false, true}, // each star has to take some text
        {L"abab", L"*ab", false, true},
        {L"aaab", L"*a?b", false, true},
        {L"abab", L"*ab*ab", false, true},
        {L"xabyba", L"*ab*ab", false, false},
        {L"mississippi", L"*sip*", false, true},
        {L"mississippi", L"m*iss*ppi", false, true},
        {L"mississippi", L"m*x*", false, false},
        {L"a*b", L"a*b", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchPattern(c.s, c.pattern, c.caseSensitive), c.match)
            << "name \"" << ToUTF8(c.s) << "\" pattern \"" << ToUTF8(c.pattern) << "\"";
    }
}

TEST(WildcardTest, ManyStarsFailFastOnLongName) {
    // A backtracking matcher that retries every star is exponential here; ours is not.
    const std::wstring name(2000, L'a');
    EXPECT_FALSE(MatchPattern(name, L"*a*a*a*a*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(MatchPattern(name + L"b", L"*a*a*a*a*a*a*a*a*a*a*a*a*b"));
}

TEST(Latin1Test, RoundTripsLatin1AndReplacesTheRest) {
    std::wstring all;
    for (wchar_t c = 1; c <= 0xFF; ++c)
        all += c;
    const std::string bytes = ToCStr(all);
    ASSERT_EQ(bytes.size(), all.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(size_t(static_cast<unsigned char>(bytes[i])), i + 1);
    EXPECT_EQ(FromCStr(bytes), all);

    EXPECT_EQ(ToCStr(L"Caf\u00E9 \u20AC\u0100\U0001F600!"), "Caf\xE9 ??\?!");
    EXPECT_EQ(FromCStr(std::string("\xFF\x80", 2)), L"\u00FF\u0080"); // bytes are unsigned
}

TEST(Utf8Test, EncodesEverySequenceLength) {
    const std::wstring text = L"A\u00E9\u07FF\u0800\u20AC\uFFFF\U00010000\U0001F600\U0010FFFF";
    const std::string utf8 = ToUTF8(text);
    EXPECT_EQ(utf8, "A"
                    "\xC3\xA9"
                    "\xDF\xBF"
                    "\xE0\xA0\x80"
                    "\xE2\x82\xAC"
                    "\xEF\xBF\xBF"
                    "\xF0\x90\x80\x80"
                    "\xF0\x9F\x98\x80"
                    "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(FromUTF8(utf8), text);
}

TEST(Utf8Test, InvalidInputBecomesReplacementCharacters) {
    const struct {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"a\x80z", L"a\uFFFDz"},                               // lone continuation byte
        {"a\xC3", L"a\uFFFD"},                                 // cut short at the end
        {"\xE2\x82z", L"\uFFFDz"},                             // cut short before ASCII
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                         // overlong '/'
        {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},               // overlong, three bytes
        {"\xF0\x80\x80\xAF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},     // overlong, four bytes
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},               // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},     // beyond U+10FFFF
        {"\xF5\xFF", L"\uFFFD\uFFFD"},                         // bytes never used
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", L"\uFFFD\U0001F600"}, // a broken sequence spares the next
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromUTF8(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST(Utf8Test, UnencodableWideCharactersBecomeReplacement) {
    std::wstring bad;
    bad += wchar_t(0xD800); // a lone surrogate
    bad += L'x';
    bad += wchar_t(0x110000);
    EXPECT_EQ(ToUTF8(bad), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

} // namespace

// File names are bytes: every byte string survives FromUTF8Path and ToUTF8Path, valid text
// decodes as FromUTF8 does, and shown as UTF-8 an escaped byte is U+FFFD.
TEST(Utf8Test, PathsKeepBytesThatAreNotUtf8) {
    const struct {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"plain/\xc3\xa9t\xc3\xa9.tsc", L"plain/\u00e9t\u00e9.tsc"},
        {"c\xff.tsc", L"c\xdcff.tsc"},
        {"\xe2\x82", L"\xdce2\xdc82"},       // a sequence cut short: each byte on its own
        {"\xed\xa0\x80", L"\xdced\xdca0\xdc80"}, // an encoded surrogate is not UTF-8
        {"\xf0\x9f\x98\x80\x80", std::wstring(L"\U0001F600") + L"\xdc80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(FromUTF8Path(c.bytes), c.wide);
        EXPECT_EQ(ToUTF8Path(FromUTF8Path(c.bytes)), c.bytes);
    }
    EXPECT_EQ(ToUTF8(FromUTF8Path("c\xff.tsc")), "c\xef\xbf\xbd.tsc");
}
