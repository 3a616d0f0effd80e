// Stand-ins for the Windows types and operations that the library uses, for
// the native host build of the tests. The operations are implemented by the
// fake desktop in host_user32.cpp, host_gdi32.cpp and host_kernel32.cpp.
// Only what the library calls is here, written from the documented contract
// of each operation; sizes follow 64-bit Windows so that structure-size
// mistakes show up on the host too (BITMAP is 32 bytes).
#pragma once

#include <cstdint>

// Tells tirvale/tirvale.h that the platform's types come from here.
#define TIRVALE_HOST_PLATFORM 1

#define WINAPI
#define CALLBACK
#define APIENTRY

typedef int BOOL;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int16_t SHORT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void *LPVOID;
typedef const void *LPCVOID;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Distinct opaque handle types, so that passing one kind for another does
// not compile (Windows' STRICT mode does the same).
struct HWND__;
struct HCURSOR__;
struct HBITMAP__;
struct HDC__;
struct HHOOK__;
struct HINSTANCE__;
struct HGDIOBJ__;
struct HWINEVENTHOOK__;
typedef HWND__ *HWND;
typedef HCURSOR__ *HCURSOR;
typedef HCURSOR HICON;
typedef HBITMAP__ *HBITMAP;
typedef HDC__ *HDC;
typedef HHOOK__ *HHOOK;
typedef HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;
typedef void *HGDIOBJ;
typedef void *HANDLE;
typedef HWINEVENTHOOK__ *HWINEVENTHOOK;
typedef uintptr_t UINT_PTR;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
} ICONINFO;

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef struct tagCURSORINFO {
    DWORD cbSize;
    DWORD flags;
    HCURSOR hCursor;
    POINT ptScreenPos;
} CURSORINFO;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef struct tagGUITHREADINFO {
    DWORD cbSize;
    DWORD flags;
    HWND hwndActive;
    HWND hwndFocus;
    HWND hwndCapture;
    HWND hwndMenuOwner;
    HWND hwndMoveSize;
    HWND hwndCaret;
    RECT rcCaret;
} GUITHREADINFO;

typedef struct tagMOUSEHOOKSTRUCT {
    POINT pt;
    HWND hwnd;
    UINT wHitTestCode;
    uintptr_t dwExtraInfo;
} MOUSEHOOKSTRUCT;

typedef LRESULT(CALLBACK *HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
typedef BOOL(CALLBACK *WNDENUMPROC)(HWND hwnd, LPARAM lParam);
typedef void(CALLBACK *WINEVENTPROC)(HWINEVENTHOOK hWinEventHook, DWORD event, HWND hwnd, LONG idObject, LONG idChild,
                                     DWORD idEventThread, DWORD dwmsEventTime);
typedef void(CALLBACK *TIMERPROC)(HWND hwnd, UINT msg, UINT_PTR idEvent, DWORD dwTime);

#define WH_MOUSE 7
#define WH_GETMESSAGE 3
#define HC_ACTION 0
#define PM_NOREMOVE 0
#define PM_REMOVE 1
#define HC_NOREMOVE 3
#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define WM_USER 0x0400
#define CURSOR_SHOWING 0x00000001
#define WM_NULL 0x0000
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_TIMER 0x0113
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCXBUTTONDBLCLK 0x00AD
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_MOUSELAST 0x020E
#define WM_APP 0x8000
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_MBUTTON 0x0010
#define MK_XBUTTON1 0x0020
#define MK_XBUTTON2 0x0040
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_XBUTTON1 0x05
#define VK_XBUTTON2 0x06
#define SECURITY_MANDATORY_LOW_RID 0x1000
#define SECURITY_MANDATORY_MEDIUM_RID 0x2000
#define SECURITY_MANDATORY_HIGH_RID 0x3000
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_DATA 13
#define ERROR_INVALID_PARAMETER 87
#define EVENT_OBJECT_CREATE 0x8000
#define EVENT_OBJECT_DESTROY 0x8001
#define EVENT_OBJECT_SHOW 0x8002
#define EVENT_OBJECT_NAMECHANGE 0x800C
#define WINEVENT_OUTOFCONTEXT 0x0000
#define WINEVENT_SKIPOWNTHREAD 0x0001
#define WINEVENT_SKIPOWNPROCESS 0x0002
#define WINEVENT_INCONTEXT 0x0004
#define OBJID_WINDOW 0
#define OBJID_CURSOR (-9)
#define CHILDID_SELF 0
#define SYNCHRONIZE 0x00100000u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define ERROR_INVALID_HANDLE 6
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// User-interface services.
HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
BOOL UnhookWindowsHookEx(HHOOK hhk);
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
HCURSOR GetCursor(void);
BOOL GetIconInfo(HICON hIcon, ICONINFO *piconinfo);
HICON CreateIconIndirect(ICONINFO *piconinfo);
BOOL DestroyCursor(HCURSOR hCursor);
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD *lpdwProcessId);
BOOL IsWindow(HWND hWnd);
HWND GetForegroundWindow(void);
HWND GetDesktopWindow(void);
BOOL IsHungAppWindow(HWND hwnd);
BOOL GetCursorInfo(CURSORINFO *pci);
BOOL GetGUIThreadInfo(DWORD idThread, GUITHREADINFO *pgui);
DWORD GetCurrentThreadId(void);
BOOL GetCursorPos(POINT *lpPoint);
HWND WindowFromPoint(POINT Point);
SHORT GetAsyncKeyState(int vKey);
UINT RegisterWindowMessageA(const char *lpString);
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
HWINEVENTHOOK SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE hmodWinEventProc, WINEVENTPROC pfnWinEventProc,
                              DWORD idProcess, DWORD idThread, DWORD dwFlags);
BOOL UnhookWinEvent(HWINEVENTHOOK hWinEventHook);
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Graphics services.
int GetObjectA(HGDIOBJ h, int c, LPVOID pv);
LONG GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);
HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits);
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits, const BITMAPINFO *lpbmi,
              UINT ColorUse);
BOOL DeleteObject(HGDIOBJ ho);
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO *lpbmi, UINT usage);
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits, HANDLE hSection, DWORD offset);

// System services.
DWORD GetCurrentProcessId(void);
// The calling thread's last error, as the real operations leave it.
DWORD GetLastError(void);
void SetLastError(DWORD dwErrCode);
DWORD GetTickCount(void);
LONG InterlockedCompareExchange(volatile LONG *Destination, LONG Exchange, LONG Comperand);
LONG InterlockedExchange(volatile LONG *Target, LONG Value);
BOOL ProcessIdToSessionId(DWORD dwProcessId, DWORD *pSessionId);
HANDLE GetCurrentProcess(void);
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
HANDLE OpenThread(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwThreadId);
BOOL CloseHandle(HANDLE hObject);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL IsWow64Process(HANDLE hProcess, BOOL *Wow64Process);
