// The watch's message-only windows (message_window.h).
#include "message_window.h"

#include <cstring>

namespace tirvale {
namespace watch_detail {

bool RegisterClassOnce(const wchar_t *name, WNDPROC proc) {
    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    return RegisterClassW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND MessageWindow(const wchar_t *className, void *self) {
    return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), self);
}

}  // namespace watch_detail
}  // namespace tirvale
