// The cadence of looks after input, and the cursor's name-change listener
// (input_looks.h). Built on the host too, over the fake desktop.
#include "input_looks.h"

#include <algorithm>

namespace tirvale {
namespace watch_detail {

namespace {

// The listeners of this thread: the WinEvent callback carries no context,
// and it arrives on the thread that set the hook.
thread_local std::vector<CursorShapeEvents *> t_listeners;

}  // namespace

void LookCadence::Input(DWORD tick) {
    any_ = true;
    last_ = tick;
}

unsigned LookCadence::SpacingAt(DWORD tick, unsigned periodMs) const {
    if (!periodMs) return 0;
    // Unsigned distance: a tick read a moment earlier elsewhere counts as
    // long ago, which only ends a burst early.
    const bool bursting = any_ && tick - last_ < kBurstMs;
    return bursting ? std::min(kBurstSpacingMs, periodMs) : periodMs;
}

bool CursorShapeEvents::Start(LookFn look, void *context) {
    if (hook_) return true;
    look_ = look;
    context_ = context;
    hook_ = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, OnEvent, 0, 0,
                            WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    if (hook_) t_listeners.push_back(this);
    return hook_ != nullptr;
}

void CursorShapeEvents::Stop() {
    if (!hook_) return;
    UnhookWinEvent(hook_);
    hook_ = nullptr;
    t_listeners.erase(std::remove(t_listeners.begin(), t_listeners.end(), this), t_listeners.end());
}

void CALLBACK CursorShapeEvents::OnEvent(HWINEVENTHOOK hook, DWORD event, HWND, LONG idObject, LONG, DWORD, DWORD) {
    for (CursorShapeEvents *self : t_listeners) {
        if (self->hook_ != hook) continue;
        ++self->events_;
        if (event != EVENT_OBJECT_NAMECHANGE || idObject != OBJID_CURSOR) return;
        ++self->cursorEvents_;
        if (self->look_) self->look_(self->context_);
        return;
    }
}

}  // namespace watch_detail
}  // namespace tirvale
