// input_looks.h: looks driven by input. Most changes of shape made with the
// pointer at rest follow input: a click that starts work and shows the busy
// cursor a moment later, a key that hides the pointer while one types. The
// hook sees neither (the change comes after the message that caused it, and
// no mouse message follows), so without more they wait for the next tick of
// the look period. After each click or key the watch looks every
// kBurstSpacingMs for kBurstMs, then goes back to its period; with no input
// nothing changes, so the watch costs at deep rest what its period costs.
//
// Where the clicks and keys come from (raw_input.cpp, Windows only): raw
// input for the mouse and the keyboard, sent to the watch's window even in
// the background (RIDEV_INPUTSINK). The system queues it to the watch and
// makes no application wait for it, unlike a low-level hook, which every
// input event waits on. A process has one raw input target per kind of
// device, so the watch registers only a kind the application has not
// registered itself (alone, or through the whole page: a kind registered
// alone takes precedence over its page), and removes only its own
// registration.
//
// On Windows the system also raises EVENT_OBJECT_NAMECHANGE for OBJID_CURSOR
// when the cursor's shape changes (the cursor's name is its kind: normal,
// busy, ...). CursorShapeEvents listens for it out of context and asks for a
// look at once, input or not. Off by default: under Wine every application
// that raises a name change pays for each out-of-context listener while it
// raises it (list views and status bars raise many), and Wine raises none
// for the cursor, so there it would cost applications and bring nothing.
#pragma once

#include "win_api.h"

#include <vector>

namespace tirvale {
namespace watch_detail {

// The spacing of the looks after input, and for how long after the last
// click or key. Windows and Wine run a window timer no more often than every
// 10 ms (USER_TIMER_MINIMUM), which the spacing asks for at least.
constexpr unsigned kBurstSpacingMs = 5;
constexpr unsigned kBurstMs = 400;

// When the next look is due.
class LookCadence {
public:
    // A click or a key at tick.
    void Input(DWORD tick);
    // The look timer's spacing at tick for a look period of periodMs (0: no
    // looks at all, not even after input): kBurstSpacingMs within kBurstMs
    // of the last input, else the period.
    unsigned SpacingAt(DWORD tick, unsigned periodMs) const;

private:
    bool any_ = false;
    DWORD last_ = 0;
};

// The out-of-context listener for the cursor's name change. The event comes
// on the thread that called Start, while it pumps, and calls look(context)
// for each one about the cursor (OBJID_CURSOR), never for the name of any
// other object. Events of this process are skipped: its own windows are
// hooked like any other.
class CursorShapeEvents {
public:
    using LookFn = void (*)(void *context);
    CursorShapeEvents() = default;
    CursorShapeEvents(const CursorShapeEvents &) = delete;
    CursorShapeEvents &operator=(const CursorShapeEvents &) = delete;
    ~CursorShapeEvents() { Stop(); }

    bool Start(LookFn look, void *context);
    void Stop();
    bool Running() const { return hook_ != nullptr; }
    // Events seen, and those about the cursor.
    unsigned long Events() const { return events_; }
    unsigned long CursorEvents() const { return cursorEvents_; }

private:
    static void CALLBACK OnEvent(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild, DWORD thread,
                                 DWORD time);
    HWINEVENTHOOK hook_ = nullptr;
    LookFn look_ = nullptr;
    void *context_ = nullptr;
    unsigned long events_ = 0, cursorEvents_ = 0;
};

// Raw input (raw_input.cpp): what WatchInput registered, for ForgetInput.
struct InputView {
    bool mouse = false;
    bool keyboard = false;
};
// Registers raw input for the mouse and the keyboard to window, each kind
// only where the application has no registration of its own.
InputView WatchInput(HWND window);
// Removes the registrations that are still window's.
void ForgetInput(HWND window, InputView *view);
// Whether a WM_INPUT's data is a button going down or up, or a key.
bool IsClickOrKey(LPARAM rawInput);

}  // namespace watch_detail
}  // namespace tirvale
