// Loading tirvale.dll at run time, so that a missing or foreign DLL gives a
// sentence, not a loader dialog: the file, its exports, and the pin that
// keeps it mapped for the life of the process.
#include "watch_impl.h"

#include "module_lookup.h"

#include <cstring>

namespace tirvale {

using namespace watch_detail;

// Empty when the program's folder is unknown: a bare name would be looked
// for along the search path.
std::wstring watch_detail::DefaultDllPath() {
    const std::wstring folder = ModuleFolder(nullptr);
    return folder.empty() ? folder : folder + L"tirvale.dll";
}

bool CursorWatch::Impl::LoadDll(const wchar_t *path) {
    const std::wstring file = path && *path ? std::wstring(path) : DefaultDllPath();
    if (file.empty()) {
        InitFailed(CursorWatchFault::kDll, L"the folder of this program is unknown; name the DLL", 0);
        return false;
    }
    dll.module = LoadLibraryW(file.c_str());
    if (!dll.module) {
        const DWORD e = GetLastError();
        std::wstring why = L"cannot load " + file;
        if (e == ERROR_BAD_EXE_FORMAT) why += L": not a DLL of this program's architecture";
        InitFailed(CursorWatchFault::kDll, why, e);
        return false;
    }
    const char *missing = nullptr;
    if (!Resolve(dll.module, "TIRVALE_Initialize", &dll.Initialize)) missing = "TIRVALE_Initialize";
    else if (!Resolve(dll.module, "TIRVALE_Enable", &dll.Enable)) missing = "TIRVALE_Enable";
    else if (!Resolve(dll.module, "TIRVALE_InstallThread", &dll.InstallThread)) missing = "TIRVALE_InstallThread";
    else if (!Resolve(dll.module, "TIRVALE_RequestLook", &dll.RequestLook)) missing = "TIRVALE_RequestLook";
    else if (!Resolve(dll.module, "TIRVALE_TakeChange", &dll.TakeChange)) missing = "TIRVALE_TakeChange";
    else if (!Resolve(dll.module, "TIRVALE_CaptureInForce", &dll.CaptureInForce)) missing = "TIRVALE_CaptureInForce";
    if (missing) {
        std::wstring name(missing, missing + std::strlen(missing));
        InitFailed(CursorWatchFault::kDll, file + L" has no export " + name + L": not a tirvale.dll of this version", 0);
        return false;
    }
    // Pinned for the life of the process: on Windows a hook may still be
    // running on another thread after UnhookWindowsHookEx returns (the
    // documentation warns of it; Wine holds the module during each call,
    // Windows does not), and unloading would unmap the code and the block
    // under that call. A later Start finds the same module loaded.
    HMODULE pinned = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void *>(dll.Initialize)), &pinned)) {
        InitFailed(CursorWatchFault::kDll, L"cannot keep " + file + L" loaded", GetLastError());
        return false;
    }
    return true;
}

}  // namespace tirvale
