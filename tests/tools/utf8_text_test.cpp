// Wide text to UTF-8 and back, as the tools hand wmain's arguments to CLI11
// and paths to the JSON writer.
#include "utf8_text.h"

#include <gtest/gtest.h>

using tool_common::Utf8FromWide;
using tool_common::WideFromUtf8;

namespace {

TEST(WideText, ToUtf8AndBack) {
    struct Case {
        const char *name;
        std::wstring wide;
        std::string utf8;
    };
    const Case cases[] = {
        {"ASCII", L"out\\004.tcr", "out\\004.tcr"},
        {"two and three bytes", L"d\u00e9j\u00e0 \u20ac", "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC"},
        {"beyond the BMP", L"\U0001F5B1", "\xF0\x9F\x96\xB1"},
        {"empty", L"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8FromWide(c.wide), c.utf8);
        EXPECT_EQ(WideFromUtf8(c.utf8), c.wide);
    }
}

// What has no form on the other side becomes U+FFFD, one for each bad unit,
// and the text around it survives.
TEST(WideText, BadUnitsBecomeReplacementCharacters) {
    std::wstring lone = L"a";
    lone += static_cast<wchar_t>(0xD800);  // a high surrogate with no low one
    lone += L"b";
    EXPECT_EQ(Utf8FromWide(lone), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(WideFromUtf8("a\xE9z"), L"a\uFFFDz");            // Latin-1, not UTF-8
    EXPECT_EQ(WideFromUtf8("\xC0\xAF"), L"\uFFFD\uFFFD");      // overlong '/'
    EXPECT_EQ(WideFromUtf8("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
    EXPECT_EQ(WideFromUtf8("\xE2\x82"), L"\uFFFD\uFFFD");      // cut short
}

}  // namespace
