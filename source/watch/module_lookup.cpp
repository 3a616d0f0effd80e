// Paths of loaded modules (module_lookup.h).
#include "module_lookup.h"

#include <vector>

namespace tirvale {

std::wstring ModulePath(HMODULE module) {
    // Paths of the \\?\ form reach 32,767 characters; nothing longer exists.
    for (DWORD size = MAX_PATH; size <= 65536; size *= 2) {
        std::vector<wchar_t> path(size);
        const DWORD n = GetModuleFileNameW(module, path.data(), size);
        if (n == 0) return std::wstring();
        // A path that filled the buffer may have been cut (Windows XP does
        // not even say so through the last error).
        if (n < size) return std::wstring(path.data(), n);
    }
    return std::wstring();
}

std::wstring ModuleFolder(HMODULE module) {
    const std::wstring path = ModulePath(module);
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::wstring();
    std::wstring folder = path.substr(0, slash + 1);
    return IsAbsolutePath(folder) ? folder : std::wstring();
}

bool IsAbsolutePath(const std::wstring &path) {
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
    return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && path[0] == path[1];
}

}  // namespace tirvale
