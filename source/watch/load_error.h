// load_error.h: the one way the component, its helper starter and the
// helper itself say that a file would not load or a program would not start:
// what failed and on which file, the system's own sentence for the error,
// and what to do about it.
//
//   cannot load C:\app\tirvale.dll (Windows error 126: The specified module
//   could not be found.): put tirvale.dll beside the program, in C:\app\, or
//   give its path in dllPath
//
// The composition is portable and tested on the host; SystemErrorText asks
// the system for its sentence (load_error_win32.cpp).
#pragma once

#include "win_api.h"

#include <string>

namespace tirvale {

// The Windows errors a load or a start meets most, by number, so that the
// portable composition names them without the Windows headers.
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorPathNotFound = 3;
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorModNotFound = 126;
constexpr DWORD kErrorProcNotFound = 127;
constexpr DWORD kErrorBadExeFormat = 193;

// The file that failed, which decides the advice.
enum class LoadedFile {
    kDll,        // the component's tirvale.dll: beside the program, or CursorWatchConfig::dllPath
    kHelper,     // the 32-bit helper tirvale-bridge.exe, in x86\ beside tirvale.dll or bridgeFolder
    kHelperDll,  // tirvale32.dll, beside the helper
};

struct LoadFailure {
    LoadedFile file = LoadedFile::kDll;
    // What was tried, as the line begins: "cannot load", "cannot start",
    // "cannot find".
    std::wstring action = L"cannot load";
    std::wstring path;        // the full path it looked for
    DWORD error = 0;          // the Windows error; 0: none
    std::wstring systemText;  // the system's sentence for error, as it gave it; may be empty
    bool exists = false;      // the file is there: it, or a DLL it needs, failed
    bool named = false;       // the caller chose the path or folder (dllPath, bridgeFolder)
    unsigned bits = 64;       // this program's architecture
    // After the error and before the advice, a consequence ("32-bit
    // windows are not watched"); may be empty.
    std::wstring consequence;
};

// "Windows error 126: The specified module could not be found." The
// system's text is cleaned: its line ends go, and an insert %1 (as in
// "%1 is not a valid Win32 application.") becomes the file's name, taken
// from path. Without text: "Windows error 126".
std::wstring WindowsErrorText(DWORD error, const std::wstring &systemText, const std::wstring &path = {});

// The folder of a path, with its last separator; empty for a bare name.
std::wstring FolderOf(const std::wstring &path);

// The whole line: action, path, the error in brackets, the consequence and
// what to do, which names the file it looked for and where it belongs.
std::wstring LoadFailureText(const LoadFailure &failure);

// Any other step that failed with a Windows error: "what (Windows error N:
// text)", or what alone for error 0.
std::wstring StepFailureText(const std::wstring &what, DWORD error, const std::wstring &systemText);

// The system's sentence for a Windows error, in the user's language, as
// FormatMessageW gives it (inserts left as they stand); empty when it has
// none.
std::wstring SystemErrorText(DWORD error);

// LoadFailureText with what the system knows filled in: the error's
// sentence, whether the file is there, this program's architecture. Call it
// at once after the failure, with failure.error set from GetLastError.
std::wstring DescribeLoadFailure(LoadFailure failure);

}  // namespace tirvale
