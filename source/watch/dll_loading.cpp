// Loading tirvale.dll at run time, so that a missing or foreign DLL gives a
// sentence, not a loader dialog: the file, its exports, and the pin that
// keeps it mapped for the life of the process.
#include "watch_impl.h"

#include "load_error.h"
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
    const bool named = path && *path;
    const std::wstring file = named ? std::wstring(path) : DefaultDllPath();
    if (file.empty()) {
        InitFailed(CursorWatchFault::kDll,
                   L"the folder of this program is unknown, so tirvale.dll cannot be found beside it: give its full "
                   L"path in dllPath",
                   0);
        return false;
    }
    LoadFailure failure;
    failure.file = LoadedFile::kDll;
    failure.path = file;
    failure.named = named;
    dll.module = LoadLibraryW(file.c_str());
    if (!dll.module) {
        failure.error = GetLastError();
        InitFailed(CursorWatchFault::kDll, DescribeLoadFailure(failure), failure.error);
        initErrorWhole = true;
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
        failure.action = L"cannot use";
        failure.error = kErrorProcNotFound;
        failure.consequence = L"it has no export " + std::wstring(missing, missing + std::strlen(missing));
        InitFailed(CursorWatchFault::kDll, DescribeLoadFailure(failure), 0);
        initErrorWhole = true;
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
