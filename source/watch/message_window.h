// message_window.h: the small Windows pieces the watch's threads share: a
// lock the MinGW run time of every thread model has, and the message-only
// windows each thread is reached by.
#pragma once

#include "win_api.h"

namespace tirvale {
namespace watch_detail {

// The MinGW run time of the win32 thread model has no std::mutex.
class Lock {
public:
    Lock() { InitializeCriticalSection(&section_); }
    ~Lock() { DeleteCriticalSection(&section_); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

class Hold {
public:
    explicit Hold(Lock &lock) : lock_(lock) { lock_.Enter(); }
    ~Hold() { lock_.Leave(); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    Lock &lock_;
};

bool RegisterClassOnce(const wchar_t *name, WNDPROC proc);

// Message-only: it takes no mouse input, so no hook ever captures for it.
// Its creation parameter is what Self later returns.
HWND MessageWindow(const wchar_t *className, void *self);

template <typename T>
T *Self(HWND hwnd, UINT msg, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const CREATESTRUCTW *cs = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    return reinterpret_cast<T *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace watch_detail
}  // namespace tirvale
