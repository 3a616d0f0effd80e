// Starting and stopping the 32-bit helper (arch_bridge.h).
#include <tirvale/watch/arch_bridge.h>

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
            *why = L"cannot make the helper folder " + options.folder + L" absolute";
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
               L"watched";
        return std::wstring();
    }
    return folder + L"x86\\";
}

bool FileExists(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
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
    }
    return "?";
}

BridgeStatus StartArchBridge(ArchBridge *bridge, std::wstring *message, const BridgeOptions &options) {
    StopArchBridge(bridge);
    message->clear();
    if (sizeof(void *) == 4) {
        *message = L"a 32-bit controller hooks the 32-bit side itself";
        return BridgeStatus::kNotNeeded;
    }
    std::wstring why;
    const std::wstring folder = HelperFolder(options, &why);
    if (folder.empty()) {
        *message = why;
        return BridgeStatus::kNoHelper;
    }
    const std::wstring helper = folder + L"tirvale-bridge.exe";
    const std::wstring dll = folder + L"tirvale32.dll";
    if (!FileExists(helper)) {
        *message = L"no 32-bit helper at " + helper + L": 32-bit windows are not watched";
        return BridgeStatus::kNoHelper;
    }
    if (!FileExists(dll)) {
        *message = L"no 32-bit tirvale32.dll at " + dll + L": 32-bit windows are not watched";
        return BridgeStatus::kNoDll;
    }

    const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The helper waits on a handle to this process that it inherits: a
    // process id opened later could by then name another process.
    HANDLE parent = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &parent, SYNCHRONIZE, TRUE, 0))
        parent = nullptr;
    std::vector<HANDLE> inherit = {Inheritable(stop), Inheritable(ready), parent};
    const HANDLE stdErr = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
    if (!stop || !ready || !inherit[0] || !inherit[1] || !inherit[2]) {
        *message = L"cannot make the helper's events (Windows error " + Number(GetLastError()) + L")";
        CloseAll(inherit);
        if (stdErr) CloseHandle(stdErr);
        if (stop) CloseHandle(stop);
        if (ready) CloseHandle(ready);
        return BridgeStatus::kFailed;
    }
    std::wstring commandLine = L"\"" + helper + L"\" --parent " + HandleNumber(inherit[2]) + L" --stop " +
                               HandleNumber(inherit[0]) + L" --ready " + HandleNumber(inherit[1]) + L" --for " +
                               Number(GetCurrentProcessId());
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
        *message = L"cannot start " + helper + L" (Windows error " + Number(spawnError) + L")";
        CloseHandle(stop);
        CloseHandle(ready);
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
        *message = helper + L" ended at once with code " + Number(code) + L": 32-bit windows are not watched";
        CloseHandle(pi.hProcess);
        CloseHandle(stop);
        return BridgeStatus::kFailed;
    }
    if (r != WAIT_OBJECT_0)
        *message = L"the 32-bit helper is not ready yet; 32-bit windows are watched once it is";
    bridge->process = pi.hProcess;
    bridge->stop = stop;
    bridge->pid = pi.dwProcessId;
    return BridgeStatus::kStarted;
}

void StopArchBridge(ArchBridge *bridge) {
    if (bridge->stop) SetEvent(bridge->stop);
    if (bridge->process) {
        if (WaitForSingleObject(bridge->process, 2000) != WAIT_OBJECT_0) TerminateProcess(bridge->process, 1);
        CloseHandle(bridge->process);
    }
    if (bridge->stop) CloseHandle(bridge->stop);
    *bridge = ArchBridge{};
}

}  // namespace tirvale
