// The watch's view of clicks and keys: raw input sent to its window in the
// background (input_looks.h says why raw input). Windows only.
#include "input_looks.h"

#include <vector>

namespace tirvale {
namespace watch_detail {

namespace {

constexpr USHORT kGenericDesktop = 1, kMouse = 2, kKeyboard = 6;

// The window this process's raw input of that kind goes to, if any. With
// page, a registration of the whole generic-desktop page (RIDEV_PAGEONLY,
// usage 0) counts too: a usage registered on its own takes precedence over
// its page, so registering one there would take it from the application.
bool RegisteredTarget(USHORT usage, HWND *target, bool page = false) {
    UINT count = 0;
    if (GetRegisteredRawInputDevices(nullptr, &count, sizeof(RAWINPUTDEVICE)) == static_cast<UINT>(-1) || !count)
        return false;
    std::vector<RAWINPUTDEVICE> devices(count);
    const UINT got = GetRegisteredRawInputDevices(devices.data(), &count, sizeof(RAWINPUTDEVICE));
    if (got == static_cast<UINT>(-1)) return false;
    for (UINT i = 0; i < got; ++i) {
        if (devices[i].usUsagePage == kGenericDesktop &&
            (devices[i].usUsage == usage || (page && (devices[i].usUsage == 0 || (devices[i].dwFlags & RIDEV_PAGEONLY))))) {
            *target = devices[i].hwndTarget;
            return true;
        }
    }
    return false;
}

bool Register(USHORT usage, HWND window) {
    HWND target = nullptr;
    if (RegisteredTarget(usage, &target, true)) return false;  // the application's own
    RAWINPUTDEVICE device = {kGenericDesktop, usage, RIDEV_INPUTSINK, window};
    return RegisterRawInputDevices(&device, 1, sizeof device) != FALSE;
}

void Remove(USHORT usage, HWND window) {
    HWND target = nullptr;
    // Registered again since by the application, to a window of its own:
    // that registration is not the watch's to remove.
    if (!RegisteredTarget(usage, &target) || target != window) return;
    RAWINPUTDEVICE device = {kGenericDesktop, usage, RIDEV_REMOVE, nullptr};
    RegisterRawInputDevices(&device, 1, sizeof device);
}

}  // namespace

InputView WatchInput(HWND window) {
    InputView view;
    view.mouse = Register(kMouse, window);
    view.keyboard = Register(kKeyboard, window);
    return view;
}

void ForgetInput(HWND window, InputView *view) {
    if (view->mouse) Remove(kMouse, window);
    if (view->keyboard) Remove(kKeyboard, window);
    *view = InputView();
}

bool IsClickOrKey(LPARAM rawInput) {
    RAWINPUT input;
    UINT size = sizeof input;
    if (GetRawInputData(reinterpret_cast<HRAWINPUT>(rawInput), RID_INPUT, &input, &size, sizeof(RAWINPUTHEADER)) ==
        static_cast<UINT>(-1))
        return false;
    if (input.header.dwType == RIM_TYPEKEYBOARD) return true;
    // Moves and wheel turns are no click: the pointer's own crossings are
    // the hook's, at the mouse messages they bring.
    constexpr USHORT kButtons = RI_MOUSE_BUTTON_1_DOWN | RI_MOUSE_BUTTON_1_UP | RI_MOUSE_BUTTON_2_DOWN |
                                RI_MOUSE_BUTTON_2_UP | RI_MOUSE_BUTTON_3_DOWN | RI_MOUSE_BUTTON_3_UP |
                                RI_MOUSE_BUTTON_4_DOWN | RI_MOUSE_BUTTON_4_UP | RI_MOUSE_BUTTON_5_DOWN |
                                RI_MOUSE_BUTTON_5_UP;
    return input.header.dwType == RIM_TYPEMOUSE && (input.data.mouse.usButtonFlags & kButtons);
}

}  // namespace watch_detail
}  // namespace tirvale
