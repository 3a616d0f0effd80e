// Where a loaded module lives, and its exports by name: the one place the
// component, the helper starter and the helper itself find files beside a
// module and resolve the DLL's exports.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace tirvale {

// The full path of a loaded module (null: the program); empty when the
// platform gives none.
std::wstring ModulePath(HMODULE module);

// The folder of a loaded module, ending in a separator; empty when it is
// unknown.
std::wstring ModuleFolder(HMODULE module);

// Resolves an export into a typed function pointer; false when it is
// missing.
template <typename Fn>
bool Resolve(HMODULE module, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    return *fn != nullptr;
}

}  // namespace tirvale
