// Where a loaded module lives, and its exports by name: the one place the
// component, the helper starter and the helper itself find files beside a
// module and resolve the DLL's exports.
#pragma once

#include "win_api.h"

#include <string>

namespace tirvale {

// The full path of a loaded module (null: the program), however long:
// GetModuleFileNameW cuts at the size it is given without failing, so the
// buffer grows until the path fits. Empty when the platform gives no path.
std::wstring ModulePath(HMODULE module);

// The folder of a loaded module, ending in a separator; empty when it is
// unknown. Callers must refuse to go on with an empty folder: joined with a
// file name it would be a relative path, which the loader and CreateProcess
// resolve against the current directory.
std::wstring ModuleFolder(HMODULE module);

// True for a path that names its drive or share (C:\..., \\server\...), the
// only kind that never depends on the current directory.
bool IsAbsolutePath(const std::wstring &path);

// Resolves an export into a typed function pointer; false when it is
// missing.
template <typename Fn>
bool Resolve(HMODULE module, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    return *fn != nullptr;
}

}  // namespace tirvale
