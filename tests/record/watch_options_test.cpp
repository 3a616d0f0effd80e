// tirvale-watch's command line, parsed on the host: numbers that once got
// through as something else.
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

}  // namespace
