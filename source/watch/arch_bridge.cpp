// Starting and stopping the 32-bit helper (arch_bridge.h).
#include <tirvale/watch/arch_bridge.h>

#include "load_error.h"
#include "module_lookup.h"

#include <cstdio>
#include <vector>

namespace tirvale {
namespace {

// The folder of the helper, always absolute; empty, with *why set, when it
// cannot be known. A relative folder would make CreateProcess look in the
// current directory, where anyone who can write there could plant a helper.
std::wstring HelperFolder(const BridgeOptions &options, std::wstring *why) {
    if (!options.folder.empty()) {
        // A folder the caller named is taken as the caller means it,
        // relative ones against the current directory, once, here.
        std::wstring dir(32768, L'\0');
        const DWORD n = GetFullPathNameW(options.folder.c_str(), static_cast<DWORD>(dir.size()), &dir[0], nullptr);
        if (n == 0 || n >= dir.size()) {
            const DWORD error = n ? 0 : GetLastError();
            *why = StepFailureText(L"cannot make the helper folder " + options.folder + L" absolute", error,
                                   SystemErrorText(error)) +
                   L": 32-bit windows are not watched; name the folder of tirvale-bridge.exe in bridgeFolder";
            return std::wstring();
        }
        dir.resize(n);
        if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
        return dir;
    }
    const HMODULE dll = options.dll ? options.dll : GetModuleHandleW(L"tirvale.dll");
    const std::wstring folder = ModuleFolder(dll);
    if (folder.empty()) {
        *why = L"the folder of tirvale.dll is unknown, so the 32-bit helper is not started: 32-bit windows are not "
               L"watched; name the folder of tirvale-bridge.exe in bridgeFolder";
        return std::wstring();
    }
    return folder + L"x86\\";
}

// 0 when the file is there; else the error that says why it is not (a
// folder in its place counts as a file not found).
DWORD FileMissing(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error ? error : kErrorFileNotFound;
    }
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? kErrorFileNotFound : 0;
}

// One line for a helper's file that is missing or will not start.
std::wstring HelperFailure(LoadedFile file, const wchar_t *action, const std::wstring &path, DWORD error,
                           bool named) {
    LoadFailure failure;
    failure.file = file;
    failure.action = action;
    failure.path = path;
    failure.error = error;
    failure.named = named;
    failure.consequence = L"32-bit windows are not watched";
    return DescribeLoadFailure(failure);
}

// What the helper's exit code says (tirvale-bridge/main.cpp); it printed
// the details on its stderr.
const wchar_t *HelperExitMeaning(DWORD code) {
    switch (code) {
        case 2: return L"it refused its command line";
        case 3: return L"its tirvale32.dll is missing, of the other architecture or of another version";
        case 4: return L"it could not set a hook";
        case 5: return L"it could not wait for this process";
        default: return L"";
    }
}

// True when this 32-bit process runs under WOW64; *machine names the
// system's own architecture where IsWow64Process2 tells it.
bool UnderWow64(std::wstring *machine, const wchar_t **how) {
    using Wow64Process2Fn = BOOL(WINAPI *)(HANDLE, USHORT *, USHORT *);
    Wow64Process2Fn wow64Process2 = nullptr;
    if (HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll")) Resolve(kernel32, "IsWow64Process2", &wow64Process2);
    if (wow64Process2) {
        USHORT process = 0, native = 0;
        if (wow64Process2(GetCurrentProcess(), &process, &native)) {
            *how = L"IsWow64Process2";
            // IMAGE_FILE_MACHINE_UNKNOWN: not under WOW64.
            if (process == 0) return false;
            *machine = native == 0x8664 ? L"x64" : native == 0xAA64 ? L"ARM64" : L"";
            return true;
        }
    }
    BOOL wow64 = FALSE;
    *how = L"IsWow64Process";
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// An inheritable copy of a handle, for the one CreateProcess call; null on
// failure.
HANDLE Inheritable(HANDLE h) {
    HANDLE copy = nullptr;
    if (!h || h == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

std::wstring Number(unsigned long long value) {
    wchar_t text[24];
    std::swprintf(text, 24, L"%llu", value);
    return text;
}

std::wstring HandleNumber(HANDLE h) { return Number(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h))); }

// CreateProcessW with only the given handles inherited: an embedding
// application's other inheritable handles (pipes, files) must not be kept
// open by the helper. Where the platform refuses the attribute list, plain
// inheritance serves.
bool Spawn(const std::wstring &exe, std::wstring commandLine, std::vector<HANDLE> inherit, HANDLE stdErr,
           PROCESS_INFORMATION *pi) {
    STARTUPINFOEXW si;
    ZeroMemory(&si, sizeof si);
    si.StartupInfo.cb = sizeof si;
    if (stdErr) {
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdOutput = stdErr;
        si.StartupInfo.hStdError = stdErr;
    }
    // A console program started by a program without a console would open
    // a console window of its own.
    const DWORD flags = GetConsoleWindow() ? 0 : CREATE_NO_WINDOW;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size ? size : 1);
    auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (size && InitializeProcThreadAttributeList(list, 1, 0, &size)) {
        if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                      inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
            si.lpAttributeList = list;
            if (CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                               flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, pi)) {
                DeleteProcThreadAttributeList(list);
                return true;
            }
            si.lpAttributeList = nullptr;
        }
        DeleteProcThreadAttributeList(list);
    }
    return CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                          &si.StartupInfo, pi) != FALSE;
}

void CloseAll(std::vector<HANDLE> &handles) {
    for (HANDLE h : handles)
        if (h) CloseHandle(h);
    handles.clear();
}

}  // namespace

const char *BridgeStatusName(BridgeStatus status) {
    switch (status) {
        case BridgeStatus::kStarted: return "started";
        case BridgeStatus::kNotNeeded: return "not-needed";
        case BridgeStatus::kNoHelper: return "no-helper";
        case BridgeStatus::kNoDll: return "no-dll";
        case BridgeStatus::kFailed: return "failed";
        case BridgeStatus::kNotPossible: return "not-possible";
    }
    return "?";
}

std::wstring OtherArchitectureUnwatched() {
    if (sizeof(void *) != 4) return std::wstring();
    std::wstring machine;
    const wchar_t *how = L"";
    if (!UnderWow64(&machine, &how)) return std::wstring();
    return L"this 32-bit program runs on 64-bit Windows" + (machine.empty() ? std::wstring() : L" (" + machine + L")") +
           L", as " + how +
           L" says: 64-bit windows are not watched, since a hook reaches only processes of its own architecture; "
           L"the 64-bit build of the program, with the 32-bit helper in x86\\ beside it, watches both";
}

BridgeStatus StartArchBridge(ArchBridge *bridge, std::wstring *message, const BridgeOptions &options) {
    StopArchBridge(bridge);
    message->clear();
    if (sizeof(void *) == 4) {
        *message = OtherArchitectureUnwatched();
        if (!message->empty()) return BridgeStatus::kNotPossible;
        *message = L"a 32-bit controller on 32-bit Windows hooks every window itself";
        return BridgeStatus::kNotNeeded;
    }
    std::wstring why;
    const std::wstring folder = HelperFolder(options, &why);
    if (folder.empty()) {
        *message = why;
        return BridgeStatus::kNoHelper;
    }
    const bool named = !options.folder.empty();
    const std::wstring helper = folder + L"tirvale-bridge.exe";
    const std::wstring dll = folder + L"tirvale32.dll";
    if (const DWORD missing = FileMissing(helper)) {
        *message = HelperFailure(LoadedFile::kHelper, L"no 32-bit helper at", helper, missing, named);
        return BridgeStatus::kNoHelper;
    }
    if (const DWORD missing = FileMissing(dll)) {
        *message = HelperFailure(LoadedFile::kHelperDll, L"no tirvale32.dll at", dll, missing, named);
        return BridgeStatus::kNoDll;
    }

    const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The word the helper counts: a page of its own, shared with the helper
    // alone by an inherited handle.
    HANDLE beatMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    volatile LONG *beat =
        beatMapping ? static_cast<volatile LONG *>(MapViewOfFile(beatMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0))
                    : nullptr;
    const auto dropBeat = [&] {
        if (beat) UnmapViewOfFile(const_cast<LONG *>(beat));
        if (beatMapping) CloseHandle(beatMapping);
    };
    // The helper waits on a handle to this process that it inherits: a
    // process id opened later could by then name another process.
    HANDLE parent = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &parent, SYNCHRONIZE, TRUE, 0))
        parent = nullptr;
    std::vector<HANDLE> inherit = {Inheritable(stop), Inheritable(ready), parent, Inheritable(beatMapping)};
    const HANDLE stdErr = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
    if (!stop || !ready || !beat || !inherit[0] || !inherit[1] || !inherit[2] || !inherit[3]) {
        const DWORD error = GetLastError();
        *message = StepFailureText(L"cannot make the helper's events", error, SystemErrorText(error)) +
                   L": 32-bit windows are not watched";
        CloseAll(inherit);
        if (stdErr) CloseHandle(stdErr);
        if (stop) CloseHandle(stop);
        if (ready) CloseHandle(ready);
        dropBeat();
        return BridgeStatus::kFailed;
    }
    std::wstring commandLine = L"\"" + helper + L"\" --parent " + HandleNumber(inherit[2]) + L" --stop " +
                               HandleNumber(inherit[0]) + L" --ready " + HandleNumber(inherit[1]) + L" --beat " +
                               HandleNumber(inherit[3]) + L" --for " + Number(GetCurrentProcessId());
    if (options.verbose) commandLine += L" -v";
    std::vector<HANDLE> listed = inherit;
    if (stdErr) listed.push_back(stdErr);
    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof pi);
    const bool spawned = Spawn(helper, commandLine, listed, stdErr, &pi);
    const DWORD spawnError = GetLastError();
    CloseAll(inherit);
    if (stdErr) CloseHandle(stdErr);
    if (!spawned) {
        *message = HelperFailure(LoadedFile::kHelper, L"cannot start", helper, spawnError, named);
        CloseHandle(stop);
        CloseHandle(ready);
        dropBeat();
        return BridgeStatus::kFailed;
    }
    CloseHandle(pi.hThread);

    // Ready, or ended before it was: then it said why on its stderr.
    const HANDLE waits[2] = {ready, pi.hProcess};
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, options.readyTimeoutMs);
    CloseHandle(ready);
    if (r == WAIT_OBJECT_0 + 1) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        const std::wstring meaning = HelperExitMeaning(code);
        *message = helper + L" ended at once with code " + Number(code) +
                   (meaning.empty() ? std::wstring() : L" (" + meaning + L"; it said more on its standard error)") +
                   L": 32-bit windows are not watched";
        if (code == 3)
            *message += L"; put the 32-bit build of tirvale.dll beside it as " + dll;
        CloseHandle(pi.hProcess);
        CloseHandle(stop);
        dropBeat();
        return BridgeStatus::kFailed;
    }
    if (r != WAIT_OBJECT_0)
        *message = L"the 32-bit helper is not ready yet; 32-bit windows are watched once it is";
    bridge->process = pi.hProcess;
    bridge->stop = stop;
    bridge->pid = pi.dwProcessId;
    bridge->beatMapping = beatMapping;
    bridge->beat = beat;
    bridge->seen.Start(*beat, GetTickCount64());
    return BridgeStatus::kStarted;
}

BridgeHealth CheckArchBridge(ArchBridge *bridge, ULONGLONG nowMs) {
    if (!bridge->process) return BridgeHealth::kNone;
    if (WaitForSingleObject(bridge->process, 0) == WAIT_OBJECT_0) return BridgeHealth::kEnded;
    if (!bridge->beat) return BridgeHealth::kAnswering;
    return bridge->seen.Silent(*bridge->beat, nowMs) ? BridgeHealth::kSilent : BridgeHealth::kAnswering;
}

void StopArchBridge(ArchBridge *bridge, DWORD waitMs) {
    if (bridge->stop) SetEvent(bridge->stop);
    if (bridge->process) {
        if (WaitForSingleObject(bridge->process, waitMs) != WAIT_OBJECT_0) TerminateProcess(bridge->process, 1);
        CloseHandle(bridge->process);
    }
    if (bridge->stop) CloseHandle(bridge->stop);
    if (bridge->beat) UnmapViewOfFile(const_cast<LONG *>(bridge->beat));
    if (bridge->beatMapping) CloseHandle(bridge->beatMapping);
    *bridge = ArchBridge{};
}

}  // namespace tirvale
