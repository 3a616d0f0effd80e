// The load and start errors (load_error.h): each line names the file it
// looked for, carries the system's own sentence, cleaned to one line, and
// says what to do. The system's texts here are Windows' own, with the line
// end FormatMessageW leaves on them.
#include "load_error.h"

#include <gtest/gtest.h>

#include <string>

namespace tirtest {
namespace {

using tirvale::LoadedFile;
using tirvale::LoadFailure;

const wchar_t kModNotFound[] = L"The specified module could not be found.\r\n";
const wchar_t kBadFormat[] = L"%1 is not a valid Win32 application.\r\n";

LoadFailure Dll(DWORD error, const wchar_t *text, bool exists) {
    LoadFailure f;
    f.file = LoadedFile::kDll;
    f.path = L"C:\\app\\tirvale.dll";
    f.error = error;
    f.systemText = text;
    f.exists = exists;
    return f;
}

// The lines an adopter meets first, whole.
TEST(LoadError, TheCommonFailuresReadAsWholeSentences) {
    EXPECT_EQ(LoadFailureText(Dll(tirvale::kErrorModNotFound, kModNotFound, false)),
              L"cannot load C:\\app\\tirvale.dll (Windows error 126: The specified module could not be found.): put "
              L"tirvale.dll beside the program, in C:\\app\\, or give its path in dllPath");

    LoadFailure wrong = Dll(tirvale::kErrorBadExeFormat, kBadFormat, true);
    EXPECT_EQ(LoadFailureText(wrong),
              L"cannot load C:\\app\\tirvale.dll (Windows error 193: tirvale.dll is not a valid Win32 application.): "
              L"it is not the 64-bit build: a 64-bit program loads the 64-bit tirvale.dll (the 32-bit one belongs "
              L"in x86\\ as tirvale32.dll)");

    LoadFailure helper;
    helper.file = LoadedFile::kHelper;
    helper.action = L"cannot find";
    helper.path = L"C:\\app\\x86\\tirvale-bridge.exe";
    helper.error = tirvale::kErrorFileNotFound;
    helper.systemText = L"The system cannot find the file specified.\r\n";
    helper.consequence = L"32-bit windows are not watched";
    EXPECT_EQ(LoadFailureText(helper),
              L"cannot find C:\\app\\x86\\tirvale-bridge.exe (Windows error 2: The system cannot find the file "
              L"specified.): 32-bit windows are not watched; put tirvale-bridge.exe and tirvale32.dll (the 32-bit "
              L"build of tirvale.dll, renamed) in C:\\app\\x86\\ (the 32-bit build's companion install does), or "
              L"name their folder in bridgeFolder");
}

// Each case: the line names the file, holds the system's sentence on one
// line, and gives the advice that fits the error.
TEST(LoadError, EachFailureGetsTheAdviceThatFitsIt) {
    struct Case {
        const char *name;
        LoadFailure failure;
        const wchar_t *says;  // a part of the line
    };
    LoadFailure named = Dll(tirvale::kErrorModNotFound, kModNotFound, false);
    named.named = true;
    LoadFailure wrong32 = Dll(tirvale::kErrorBadExeFormat, kBadFormat, true);
    wrong32.bits = 32;
    LoadFailure helperDll;
    helperDll.file = LoadedFile::kHelperDll;
    helperDll.path = L"C:\\app\\x86\\tirvale32.dll";
    helperDll.error = tirvale::kErrorBadExeFormat;
    helperDll.systemText = kBadFormat;
    helperDll.exists = true;
    LoadFailure started;
    started.file = LoadedFile::kHelper;
    started.action = L"cannot start";
    started.path = L"C:\\app\\x86\\tirvale-bridge.exe";
    started.error = tirvale::kErrorAccessDenied;
    started.systemText = L"Access is denied.\r\n";
    started.exists = true;
    const Case cases[] = {
        {"a dllPath that names no file", named, L"dllPath names no file: correct it"},
        {"a 64-bit DLL in a 32-bit program", wrong32, L"it is not the 32-bit build: a 32-bit program loads the 32-bit "
                                                      L"tirvale.dll"},
        {"a DLL whose own dependency is missing", Dll(tirvale::kErrorModNotFound, kModNotFound, true),
         L"the file is there, but a DLL it needs is not"},
        {"a DLL of another version", Dll(tirvale::kErrorProcNotFound, L"The specified procedure could not be found.",
                                         true),
         L"not a tirvale.dll of this version"},
        {"a DLL this process may not read", Dll(tirvale::kErrorAccessDenied, L"Access is denied.\r\n", true),
         L"this process may not read tirvale.dll"},
        {"an error the system has no text for", Dll(0x20001234u, L"", true), L"(Windows error 536875572): check the "
                                                                             L"file, or give another in dllPath"},
        {"the helper's DLL of the wrong architecture", helperDll, L"tirvale32.dll must be the 32-bit build"},
        {"a helper that may not be started", started, L"Windows error 5: Access is denied.): this process may not "
                                                      L"read tirvale-bridge.exe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring line = LoadFailureText(c.failure);
        EXPECT_NE(line.find(c.says), std::wstring::npos) << std::string(line.begin(), line.end());
        EXPECT_EQ(line.rfind(c.failure.action + L" " + c.failure.path, 0), 0u);
        EXPECT_EQ(line.find_first_of(L"\r\n%"), std::wstring::npos);
    }
}

TEST(LoadError, TheSystemsTextBecomesOneCleanLine) {
    const struct {
        const char *name;
        const wchar_t *text, *path, *want;
    } cases[] = {
        {"line end dropped", kModNotFound, L"", L"Windows error 7: The specified module could not be found."},
        {"insert filled with the file's name", kBadFormat, L"D:\\x\\a.dll", L"Windows error 7: a.dll is not a valid "
                                                                            L"Win32 application."},
        {"insert without a path", kBadFormat, L"", L"Windows error 7: the file is not a valid Win32 application."},
        {"lines joined", L"First line.\r\n  Second line.\r\n", L"", L"Windows error 7: First line. Second line."},
        {"no text", L"", L"", L"Windows error 7"},
        {"only a line end", L"\r\n", L"", L"Windows error 7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tirvale::WindowsErrorText(7, c.text, c.path), c.want);
    }
    EXPECT_EQ(tirvale::StepFailureText(L"cannot create a window", 1400, L"Invalid window handle.\r\n"),
              L"cannot create a window (Windows error 1400: Invalid window handle.)");
    EXPECT_EQ(tirvale::StepFailureText(L"no callback for the changes", 0, L""), L"no callback for the changes");
}

}  // namespace
}  // namespace tirtest
