// cursor_window: a frameless window whose whole area shows a chosen cursor.
//
//   cursor_window --cursor NAME [--pos X,Y] [--size W,H] [--hotspot X,Y]
//                 [--dump FILE] [--quit-file FILE] [--seconds N] [--title T]
//                 [--other NAME] [--other-dump FILE] [--swap-ms N]
//                 [--swaps N] [--key-swap] [--key-hide] [--foreground]
//                 [--capture] [--capture-after MS]
//
// NAME is a standard cursor (arrow, ibeam, hand, wait, cross, sizeall, no,
// uparrow, help, appstarting), one made here (mono32: 32x32 monochrome
// AND/XOR; color32: 32x32 32-bpp with alpha; color96: 96x96 32-bpp with
// alpha; and the others of faithful_cursors.h), or hidden (no pointer at all
// over the window).
//
// --dump writes what this process itself sees of its cursor, in the record
// layout but with every byte of both bitmaps (GetIconInfo, GetObject and
// GetBitmapBits, nothing cut): a reference for a captured record. On stdout
// one line says READY once the window is on screen; the program ends when
// the quit file appears, after N seconds, or when the window is closed.
//
// Changes without mouse input, as applications make them: with --other the
// window has a second cursor (dumped to --other-dump) and swaps to it and
// back from a WM_TIMER every --swap-ms (--swaps times at most), from the
// first mouse message in the window on, and with
// --key-swap at each WM_KEYDOWN; each swap calls SetCursor at once when the
// pointer is over the window, and prints a SWAP line. --key-hide makes each
// WM_KEYDOWN toggle ShowCursor(FALSE)/(TRUE) instead, and prints what this
// thread then sees of its display count through GetCursorInfo (a SHOWN
// line). --foreground asks for the foreground, where keys arrive.
// --capture holds the mouse capture from a left button press in the window
// to its release (a drag), and prints a CAPTURE line at each;
// --capture-after takes it MS after the press instead (from a timer), as a
// drag that begins once the pointer has moved far enough or held long enough.
#include "faithful_cursors.h"
#include "test_util.h"

#include <cmath>

namespace {

constexpr size_t kHeaderBytes = 22;  // the record header, before the bits

HCURSOR g_cursor = nullptr;
HCURSOR g_cursors[2] = {};  // --cursor, --other
std::string g_names[2];
int g_current = 0;
long g_swapsLeft = 0;
UINT g_swapMs = 0;
bool g_capture = false;
UINT g_captureAfterMs = 0;
bool g_swapping = false, g_hasOther = false, g_keySwap = false, g_keyHide = false, g_hidden = false;
unsigned g_swapCount = 0;
std::string g_quitFile;

constexpr UINT_PTR kSwapTimer = 3;
constexpr UINT_PTR kCaptureTimer = 4;

void TakeCapture(HWND hwnd) {
    SetCapture(hwnd);
    Line("CAPTURE held=%d tick=%lu", GetCapture() == hwnd ? 1 : 0, GetTickCount());
}

bool PointerOver(HWND hwnd) {
    POINT p;
    return GetCursorPos(&p) && WindowFromPoint(p) == hwnd;
}

void Swap(HWND hwnd, const char *why) {
    g_current = 1 - g_current;
    g_cursor = g_cursors[g_current];
    const bool over = PointerOver(hwnd);
    if (over) SetCursor(g_cursor);
    Line("SWAP n=%u cursor=%s by=%s over=%d tick=%lu", ++g_swapCount, g_names[g_current].c_str(), why, over ? 1 : 0,
         GetTickCount());
}

// What this thread can learn of its own display count: GetCursorInfo's
// flags, and whether it is the foreground thread (under Wine GetCursorInfo
// answers for the foreground thread's input).
void ToggleShown(HWND hwnd) {
    g_hidden = !g_hidden;
    const int count = ShowCursor(g_hidden ? FALSE : TRUE);
    CURSORINFO ci;
    std::memset(&ci, 0, sizeof ci);
    ci.cbSize = sizeof ci;
    const BOOL got = GetCursorInfo(&ci);
    const DWORD fgThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    Line("SHOWN hidden=%d count=%d info=%d showing=%d cursor_same=%d foreground=%d over=%d tick=%lu", g_hidden ? 1 : 0,
         count, got ? 1 : 0, (ci.flags & CURSOR_SHOWING) ? 1 : 0, ci.hCursor == GetCursor() ? 1 : 0,
         fgThread == GetCurrentThreadId() ? 1 : 0, PointerOver(hwnd) ? 1 : 0, GetTickCount());
}

// The window is WS_POPUP: no frame, so every point answers HTCLIENT and gets
// the chosen cursor (null hides the pointer).
LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT) {
                SetCursor(g_cursor);
                return TRUE;
            }
            break;
        case WM_MOUSEMOVE:
            // The swaps start once the pointer is here, to be seen at rest.
            if (g_swapMs && !g_swapping) {
                g_swapping = true;
                SetTimer(hwnd, kSwapTimer, g_swapMs, nullptr);
            }
            return 0;
        case WM_LBUTTONDOWN:
            if (g_capture && g_captureAfterMs) {
                Line("PRESSED tick=%lu", GetTickCount());
                SetTimer(hwnd, kCaptureTimer, g_captureAfterMs, nullptr);
            } else if (g_capture) {
                TakeCapture(hwnd);
            }
            return 0;
        case WM_LBUTTONUP:
            if (g_capture && GetCapture() == hwnd) {
                ReleaseCapture();
                Line("CAPTURE held=0 tick=%lu", GetTickCount());
            }
            return 0;
        case WM_KEYDOWN:
            if (g_keyHide) ToggleShown(hwnd);
            else if (g_keySwap && g_hasOther) Swap(hwnd, "key");
            return 0;
        case WM_TIMER:
            if (wParam == kCaptureTimer) {
                KillTimer(hwnd, kCaptureTimer);
                if (GetKeyState(VK_LBUTTON) < 0) TakeCapture(hwnd);
                return 0;
            }
            if (wParam == kSwapTimer) {
                Swap(hwnd, "timer");
                if (g_swapsLeft > 0 && --g_swapsLeft == 0) KillTimer(hwnd, kSwapTimer);
                return 0;
            }
            if (wParam == 2) DestroyWindow(hwnd);  // --seconds ran out
            else if (!g_quitFile.empty() && GetFileAttributesA(g_quitFile.c_str()) != INVALID_FILE_ATTRIBUTES)
                DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

struct StandardCursor {
    const char *name;
    LPCSTR id;
    COLORREF background;
};

const StandardCursor kStandard[] = {
    {"arrow", IDC_ARROW, RGB(200, 200, 200)},     {"ibeam", IDC_IBEAM, RGB(240, 240, 160)},
    {"hand", IDC_HAND, RGB(160, 240, 160)},       {"wait", IDC_WAIT, RGB(240, 160, 160)},
    {"cross", IDC_CROSS, RGB(160, 160, 240)},     {"sizeall", IDC_SIZEALL, RGB(240, 160, 240)},
    {"no", IDC_NO, RGB(160, 240, 240)},           {"uparrow", IDC_UPARROW, RGB(120, 120, 120)},
    {"help", IDC_HELP, RGB(220, 180, 120)},       {"appstarting", IDC_APPSTARTING, RGB(120, 180, 220)},
};

void SetMaskBit(std::vector<uint8_t> &plane, int rowBytes, int x, int y, bool on) {
    uint8_t &b = plane[static_cast<size_t>(y) * rowBytes + x / 8];
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    b = on ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
}

// A diamond: black rim, white inside, an inverting square in the middle and
// transparent elsewhere, so all four AND/XOR combinations occur.
HCURSOR MakeMonochrome(int hotX, int hotY) {
    const int size = 32, rowBytes = size / 8;
    std::vector<uint8_t> andPlane(rowBytes * size, 0xFF), xorPlane(rowBytes * size, 0x00);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int d = std::abs(x - 15) + std::abs(y - 15);
            if (d > 14) continue;
            SetMaskBit(andPlane, rowBytes, x, y, false);
            SetMaskBit(xorPlane, rowBytes, x, y, d < 12);  // rim black, inside white
            if (std::abs(x - 15) < 4 && std::abs(y - 15) < 4) {
                SetMaskBit(andPlane, rowBytes, x, y, true);  // AND 1, XOR 1: inverts the screen
                SetMaskBit(xorPlane, rowBytes, x, y, true);
            }
        }
    }
    return CreateCursor(GetModuleHandleA(nullptr), hotX, hotY, size, size, andPlane.data(), xorPlane.data());
}

// What this process sees of its own cursor, in the record layout with every
// byte of both bitmaps. Returns false (and writes nothing) when GetIconInfo
// cannot read it; for the hidden pointer a header-only record is written.
bool DumpCursor(HCURSOR cursor, const std::string &path, std::string *summary) {
    std::vector<uint8_t> out(kHeaderBytes, 0);
    if (cursor) {
        ICONINFO info;
        if (!GetIconInfo(cursor, &info)) return false;
        const BitmapBits mask = ReadBitmap(info.hbmMask);
        const BitmapBits color = ReadBitmap(info.hbmColor);
        uint16_t flags = 0;
        if (info.hbmMask) flags |= 1;
        if (info.hbmColor) flags |= 2;
        PutWord16(&out[2], flags);
        PutWord16(&out[4], static_cast<uint16_t>(info.xHotspot));
        PutWord16(&out[6], static_cast<uint16_t>(info.yHotspot));
        PutWord16(&out[8], static_cast<uint16_t>(mask.width));
        PutWord16(&out[10], static_cast<uint16_t>(mask.height));
        PutWord16(&out[12], static_cast<uint16_t>(mask.bitsPixel));
        PutWord16(&out[14], static_cast<uint16_t>(color.width));
        PutWord16(&out[16], static_cast<uint16_t>(color.height));
        PutWord16(&out[18], static_cast<uint16_t>(color.bitsPixel));
        PutWord16(&out[20], static_cast<uint16_t>(mask.bytes.size()));
        out.insert(out.end(), mask.bytes.begin(), mask.bytes.end());
        out.insert(out.end(), color.bytes.begin(), color.bytes.end());
        char text[200];
        std::snprintf(text, sizeof text, "flags=%u hot=%lu,%lu mask=%dx%dx%d/%zu color=%dx%dx%d/%zu", flags,
                      info.xHotspot, info.yHotspot, mask.width, mask.height, mask.bitsPixel, mask.bytes.size(),
                      color.width, color.height, color.bitsPixel, color.bytes.size());
        *summary = text;
        if (info.hbmMask) DeleteObject(info.hbmMask);
        if (info.hbmColor) DeleteObject(info.hbmColor);
    } else {
        *summary = "flags=0 hidden";
    }
    PutWord16(&out[0], static_cast<uint16_t>(std::min<size_t>(out.size(), 0xFFFF)));
    return WriteFileBytes(path, out.data(), out.size());
}

// The cursor called NAME, and the window's background for it; fails the
// program for an unknown name or a cursor that cannot be made.
HCURSOR MakeNamed(const std::string &name, bool hotGiven, int hotX, int hotY, COLORREF *backgroundOut) {
    HCURSOR cursor = nullptr;
    COLORREF background = RGB(255, 255, 255);
    bool known = false;
    for (const StandardCursor &s : kStandard) {
        if (name == s.name) {
            cursor = LoadCursorA(nullptr, s.id);
            background = s.background;
            known = true;
        }
    }
    if (name == "mono32") {
        cursor = MakeMonochrome(hotGiven ? hotX : 15, hotGiven ? hotY : 15);
        background = RGB(90, 140, 200);
        known = true;
    } else if (name == "hidden") {
        cursor = nullptr;
        background = RGB(0, 0, 0);
        known = true;
    }
    if (!known) {
        cursor = MakeFaithfulCursor(name, hotGiven, hotX, hotY, &known);
        background = name == "color32" ? RGB(60, 60, 60) : name == "color96" ? RGB(30, 90, 30) : RGB(90, 90, 110);
    }
    if (!known) Fail("unknown cursor '%s'", name.c_str());
    if (name != "hidden" && !cursor) Fail("could not make cursor '%s'", name.c_str());

    *backgroundOut = background;
    return cursor;
}

}  // namespace

int main(int argc, char **argv) {
    const Options opt(argc, argv);
    if (opt.Flag("--help")) {
        std::fputs("usage: cursor_window --cursor NAME [--pos X,Y] [--size W,H] [--hotspot X,Y] [--dump FILE]\n"
                   "                     [--quit-file FILE] [--seconds N] [--title T]\n"
                   "NAME: arrow ibeam hand wait cross sizeall no uparrow help appstarting mono32 color32 color96 hidden,\n"
                   "      or one of faithful_cursors.h: tint-RRGGBB zero-RRGGBB monoarrow[-flipped] colorN\n"
                   "      ani4 ani70\n",
                   stdout);
        return 0;
    }
    const std::string name = opt.Text("--cursor", "arrow");
    int x = 0, y = 0, width = 160, height = 160;
    opt.Pair("--pos", &x, &y);
    opt.Pair("--size", &width, &height);
    g_quitFile = opt.Text("--quit-file", "");

    int hotX = -1, hotY = -1;
    const bool hotGiven = opt.Pair("--hotspot", &hotX, &hotY);
    COLORREF background = RGB(255, 255, 255);
    g_cursor = MakeNamed(name, hotGiven, hotX, hotY, &background);
    g_cursors[0] = g_cursor;
    g_names[0] = name;
    if (const char *other = opt.Value("--other")) {
        COLORREF unused;
        g_names[1] = other;
        g_hasOther = true;
        g_cursors[1] = MakeNamed(other, false, 0, 0, &unused);
        if (const char *dump = opt.Value("--other-dump")) {
            std::string ignored;
            if (!DumpCursor(g_cursors[1], dump, &ignored)) Fail("could not read cursor '%s' back", other);
        }
    }
    g_keySwap = opt.Flag("--key-swap");
    g_keyHide = opt.Flag("--key-hide");
    g_capture = opt.Flag("--capture");
    g_captureAfterMs = static_cast<UINT>(opt.Number("--capture-after", 0));
    if (g_captureAfterMs) g_capture = true;

    std::string summary = "not dumped";
    if (const char *dump = opt.Value("--dump")) {
        if (!DumpCursor(g_cursor, dump, &summary)) Fail("could not read cursor '%s' back", name.c_str());
    }

    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = CreateSolidBrush(background);
    wc.lpszClassName = "tirvale_cursor_window";
    // No class cursor: WM_SETCURSOR alone decides what the window shows.
    wc.hCursor = nullptr;
    if (!RegisterClassA(&wc)) Fail("RegisterClass failed");
    const std::string title = opt.Text("--title", name.c_str());
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, title.c_str(), WS_POPUP, x, y,
                                width, height, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) Fail("CreateWindowEx failed");
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd);
    SetTimer(hwnd, 1, 50, nullptr);
    if (g_hasOther && opt.Number("--swap-ms", 0) > 0) {
        g_swapsLeft = opt.Number("--swaps", 0);
        g_swapMs = static_cast<UINT>(opt.Number("--swap-ms", 0));
    }
    if (opt.Flag("--foreground")) SetForegroundWindow(hwnd);
    const long seconds = opt.Number("--seconds", 0);
    if (seconds > 0) SetTimer(hwnd, 2, static_cast<UINT>(seconds * 1000), nullptr);

    Line("READY pid=%lu hwnd=%p cursor=%s pos=%d,%d size=%d,%d %s", GetCurrentProcessId(), static_cast<void *>(hwnd),
         name.c_str(), x, y, width, height, summary.c_str());

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    Line("EXIT pid=%lu", GetCurrentProcessId());
    return 0;
}
