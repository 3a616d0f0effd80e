// tirvale-watch on the host: its command line (numbers that once got
// through as something else) and what it prints of a change.
#include "record_builder.h"
#include "record_json.h"
#include "watch_json.h"
#include "watch_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Parsed {
    bool ok;
    WatchOptions options;
    std::wstring error;
};

Parsed Parse(std::vector<std::wstring> args) {
    args.insert(args.begin(), L"tirvale-watch");
    std::vector<wchar_t *> argv;
    for (std::wstring &a : args) argv.push_back(&a[0]);
    Parsed p;
    p.ok = ParseWatchOptions(static_cast<int>(argv.size()), argv.data(), &p.options, &p.error);
    return p;
}

TEST(WatchOptions, Numbers) {
    struct Case {
        std::vector<std::wstring> args;
        bool ok;
        unsigned long changes, seconds;
    };
    const Case cases[] = {
        {{L"-n", L"5", L"-t", L"60"}, true, 5, 60},
        {{L"--seconds", L"2147483"}, true, 0, 2147483},  // the longest SetTimer takes
        {{L"-t", L"2147484"}, false, 0, 0},              // * 1000 passes USER_TIMER_MAXIMUM
        {{L"-t", L"4294968"}, false, 0, 0},              // * 1000 wraps in 32 bits
        {{L"-t", L"99999999999999999999"}, false, 0, 0}, // out of range for any integer
        {{L"-n", L"99999999999999999999"}, false, 0, 0},
        {{L"-n", L" -5"}, false, 0, 0},                  // blanks and a sign that wcstoul takes
        {{L"-n", L"-5"}, false, 0, 0},
        {{L"-n", L"+5"}, false, 0, 0},
        {{L"-n", L" 5"}, false, 0, 0},
        {{L"-n", L"5x"}, false, 0, 0},
        {{L"-n", L""}, false, 0, 0},
        {{L"-n"}, false, 0, 0},
        {{L"-n", L"0x10"}, false, 0, 0},                // no other bases
        {{L"--count=7", L"--seconds=0"}, true, 7, 0},    // = forms; 0: no limit
        {{L"-n", L"010"}, true, 10, 0},                  // decimal, not octal
        {{L"-n", L"5", L"stray"}, false, 0, 0},
    };
    for (const Case &c : cases) {
        std::wstring line;
        for (const std::wstring &a : c.args) line += L"[" + a + L"] ";
        SCOPED_TRACE(std::string(line.begin(), line.end()));
        const Parsed p = Parse(c.args);
        EXPECT_EQ(p.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(p.options.maxChanges, c.changes);
            EXPECT_EQ(p.options.maxSeconds, c.seconds);
        } else {
            EXPECT_FALSE(p.error.empty());
        }
    }
}

// The look period: a whole number of milliseconds, 0 turning the looks off.
TEST(WatchOptions, LookPeriod) {
    struct Case {
        std::vector<std::wstring> args;
        bool ok;
        unsigned ms;
    };
    const Case cases[] = {
        {{}, true, 100},                       // the default
        {{L"--look-ms", L"0"}, true, 0},       // no looks
        {{L"--look-ms", L"250"}, true, 250},
        {{L"--look-ms", L"60000"}, true, 60000},
        {{L"--look-ms", L"60001"}, false, 0},
        {{L"--look-ms", L"4294967396"}, false, 0},  // wraps to 100 in 32 bits
        {{L"--look-ms", L"-1"}, false, 0},
        {{L"--look-ms"}, false, 0},
    };
    for (const Case &c : cases) {
        std::wstring line;
        for (const std::wstring &a : c.args) line += L"[" + a + L"] ";
        SCOPED_TRACE(std::string(line.begin(), line.end()));
        const Parsed p = Parse(c.args);
        EXPECT_EQ(p.ok, c.ok);
        if (c.ok) EXPECT_EQ(p.options.lookMs, c.ms);
        else EXPECT_FALSE(p.error.empty());
    }
}

}  // namespace

namespace {

TEST(WatchJson, OneObjectPerChange) {
    EXPECT_TRUE(Parse({L"--json"}).options.json);
    record_test::RecordSpec color;
    color.flags = 3;
    color.xHotspot = 2;
    color.yHotspot = 1;
    color.cxMask = color.cxColor = 4;
    color.cyMask = color.cyColor = 4;
    color.cBitsColor = 32;
    color.mask = {0x01, 0x00, 0x02, 0x00, 0, 0, 0, 0};  // words 1 and 2: ones' complement of 3
    color.color.assign(4 * 4 * 4, 0);
    const std::vector<uint8_t> bytes = record_test::Build(color);
    EXPECT_EQ(ChangeJson(1234, bytes.data(), bytes.size(), L"C:\\shapes\\\"q\"\\003.tcr"),
              "{\"ms\":1234,\"cbRecord\":94,\"wFlags\":3,\"flags\":\"M+C\",\"hotspot\":{\"x\":2,\"y\":1},"
              "\"mask\":{\"cx\":4,\"cy\":4,\"bits\":1,\"cb\":8},\"colour\":{\"cx\":4,\"cy\":4,\"bits\":32,\"bytes\":64},"
              "\"checksum\":65532,\"tcr\":\"C:\\\\shapes\\\\\\\"q\\\"\\\\003.tcr\",\"tcs\":null}");
    const std::vector<uint8_t> hidden = record_test::Build({});
    EXPECT_EQ(ChangeJson(5, hidden.data(), hidden.size(), L"d\u00e9j\u00e0\U0001F5B1.tcr"),
              "{\"ms\":5,\"cbRecord\":22,\"wFlags\":0,\"flags\":\"-\",\"hotspot\":{\"x\":0,\"y\":0},"
              "\"mask\":null,\"colour\":null,\"checksum\":65535,\"tcr\":\"d\\u00e9j\\u00e0\\ud83d\\uddb1.tcr\",\"tcs\":null}");
    EXPECT_NE(ChangeJson(5, hidden.data(), hidden.size(), L"").find("\"tcr\":null,\"tcs\":null}"), std::string::npos);
    EXPECT_NE(ChangeJson(5, hidden.data(), hidden.size(), L"o\\000.tcr", L"o\\000.tcs").find("\"tcs\":\"o\\\\000.tcs\"}"),
              std::string::npos);
}

// The checksum covers the mask block the record's rules locate, and nothing
// else: a cbMask that runs past cbRecord gives no block to sum, not a read
// beyond the copy.
TEST(WatchJson, ChecksumOfTheLocatedMask) {
    record_test::RecordSpec mono;
    mono.flags = 1;
    mono.cxMask = 16;
    mono.cyMask = 2;
    mono.mask = {0x34, 0x12, 0x00, 0x01};
    auto checksum = [](const std::vector<uint8_t> &bytes, size_t size) {
        const record_test::ExactBytes exact(bytes, size);
        TirvaleRecordLayout layout;
        TIRVALE_LocateRecord(exact.data(), exact.size(), &layout);
        return tool_common::MaskChecksum(exact.data(), layout);
    };
    const std::vector<uint8_t> sound = record_test::Build(mono);
    EXPECT_EQ(checksum(sound, sound.size()), static_cast<uint16_t>(~(0x1234 + 0x0100)));
    mono.cbMask = 4000;
    const std::vector<uint8_t> overlong = record_test::Build(mono);
    EXPECT_EQ(checksum(overlong, overlong.size()), CURSOR_EMPTY_MASK_CHECKSUM);
    EXPECT_STREQ(tool_common::FlagLetters(CRF_MASK), "M");
    EXPECT_STREQ(tool_common::FlagLetters(CRF_COLOR), "C");
    EXPECT_STREQ(tool_common::FlagLetters(CRF_MASK | CRF_COLOR), "M+C");
    EXPECT_STREQ(tool_common::FlagLetters(0), "-");
}

}  // namespace

TEST(WatchOptions, Bridge) {
    WatchOptions on, off;
    std::wstring error;
    std::vector<wchar_t *> none = {const_cast<wchar_t *>(L"tirvale-watch")};
    ASSERT_TRUE(ParseWatchOptions(1, none.data(), &on, &error));
    EXPECT_TRUE(on.bridge) << "a 64-bit watch starts its helper unless told not to";
    std::vector<wchar_t *> args = {const_cast<wchar_t *>(L"tirvale-watch"), const_cast<wchar_t *>(L"--no-bridge")};
    ASSERT_TRUE(ParseWatchOptions(2, args.data(), &off, &error));
    EXPECT_FALSE(off.bridge);
}

// --help asks for the usage text; a usage error is one line, which the watch
// follows with a hint, never the whole text.
TEST(WatchOptions, HelpAndErrors) {
    EXPECT_TRUE(Parse({L"--help"}).options.help);
    EXPECT_TRUE(Parse({L"-q", L"-h"}).options.help);
    for (const std::vector<std::wstring> &args :
         std::vector<std::vector<std::wstring>>{{L"--frobnicate"}, {L"-t", L"x"}, {L"--out"}}) {
        const Parsed p = Parse(args);
        EXPECT_FALSE(p.ok);
        EXPECT_FALSE(p.error.empty());
        EXPECT_EQ(p.error.find(L'\n'), std::wstring::npos) << std::string(p.error.begin(), p.error.end());
    }
    // Paths come back as they went in, beyond the Basic Multilingual Plane too.
    const Parsed out = Parse({L"-o", L"C:\\d\u00e9j\u00e0\\\U0001F5B1", L"--dll", L"x.dll"});
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.options.outDir, L"C:\\d\u00e9j\u00e0\\\U0001F5B1");
    EXPECT_EQ(out.options.dll, L"x.dll");
}
