// tirvale-watch: prints one line for every change of the cursor shape on
// this desktop, and can keep each new shape as a record and a .cur file.
//
// It follows the calling protocol to the letter, so it doubles as the
// reference for embedding the DLL: a message-only window, Initialize,
// Install; on each notification copy the first cbRecord bytes, then Enable;
// Uninstall at the end, Ctrl-C included.
#include <tirvale/tirvale.h>

#include "cur_file.h"
#include "record_decode.h"
#include "record_validate.h"
#include "watch_json.h"
#include "watch_options.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>


namespace {

constexpr UINT kNotifyMsg = WM_APP + 0x51;  // what the DLL posts on a change
constexpr UINT kStopMsg = WM_APP + 0x52;    // Ctrl-C, from the console's thread

enum ExitCode { kExitOk = 0, kExitUsage = 2, kExitNoDll = 3, kExitNoHook = 4, kExitOutput = 5 };

struct Dll {
    HMODULE module = nullptr;
    void(TIRVALE_CALL *Initialize)(HWND, UINT) = nullptr;
    void(TIRVALE_CALL *Enable)(void) = nullptr;
    CursorRecord *(TIRVALE_CALL *CursorCapture)(void) = nullptr;
    BOOL(TIRVALE_CALL *Install)(void) = nullptr;
    BOOL(TIRVALE_CALL *Uninstall)(void) = nullptr;
};

struct Watch {
    WatchOptions options;
    Dll dll;
    HWND hwnd = nullptr;
    ULONGLONG startMs = 0;
    unsigned long changes = 0;
    unsigned long shapesWritten = 0;
    std::map<std::string, std::wstring> seen;  // records already written, byte for byte, and their .tcr
    bool outputFailed = false;
};

Watch g_watch;

template <typename Fn>
bool Resolve(HMODULE module, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    if (*fn) return true;
    std::fprintf(stderr, "tirvale-watch: the DLL has no export %s: not a tirvale.dll of this version\n", name);
    return false;
}

std::wstring DefaultDllPath() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n < MAX_PATH ? n : 0);
    const size_t slash = dir.find_last_of(L"\\/");
    dir = slash == std::wstring::npos ? L"" : dir.substr(0, slash + 1);
    return dir + L"tirvale.dll";
}

bool LoadDll(const std::wstring &path, Dll *dll) {
    dll->module = LoadLibraryW(path.c_str());
    if (!dll->module) {
        std::fprintf(stderr, "tirvale-watch: cannot load %ls (Windows error %lu)\n", path.c_str(), GetLastError());
        return false;
    }
    return Resolve(dll->module, "TIRVALE_Initialize", &dll->Initialize) &&
           Resolve(dll->module, "TIRVALE_Enable", &dll->Enable) &&
           Resolve(dll->module, "TIRVALE_CursorCapture", &dll->CursorCapture) &&
           Resolve(dll->module, "TIRVALE_Install", &dll->Install) &&
           Resolve(dll->module, "TIRVALE_Uninstall", &dll->Uninstall);
}

bool WriteFileBytes(const std::wstring &path, const void *data, size_t size) {
    FILE *f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Writes NNN.tcr, and NNN.cur when the record decodes to a picture (a
// hidden pointer has none). Returns the .tcr that holds this shape, written
// now or before; empty when it could not be written.
std::wstring KeepShape(const uint8_t *record, size_t size) {
    const auto known = g_watch.seen.find(std::string(reinterpret_cast<const char *>(record), size));
    if (known != g_watch.seen.end()) return known->second;
    wchar_t stem[32];
    std::swprintf(stem, 32, L"\\%03lu", g_watch.shapesWritten);
    const std::wstring base = g_watch.options.outDir + stem;
    ++g_watch.shapesWritten;
    if (!WriteFileBytes(base + L".tcr", record, size)) {
        std::fprintf(stderr, "tirvale-watch: cannot write %ls.tcr\n", base.c_str());
        g_watch.outputFailed = true;
        return std::wstring();
    }
    g_watch.seen.emplace(std::string(reinterpret_cast<const char *>(record), size), base + L".tcr");
    tirvale::CursorMasks masks;
    tirvale::RecordCheck check;
    if (!tirvale::DecodeRecordMasks(record, size, &masks, &check) || masks.empty()) return base + L".tcr";
    const std::vector<uint8_t> cur = tirvale::EncodeCur(masks);
    if (cur.empty() || !WriteFileBytes(base + L".cur", cur.data(), cur.size())) {
        std::fprintf(stderr, "tirvale-watch: cannot write %ls.cur\n", base.c_str());
        g_watch.outputFailed = true;
    }
    return base + L".tcr";
}

void PrintHeader() {
    std::printf("%8s  %-5s  %-11s  %-9s  %-12s  %8s  %s\n", "ms", "flags", "hotspot", "mask", "colour", "cbRecord",
                "checksum");
    std::fflush(stdout);
}

void PrintChange(ULONGLONG ms, const tirvale::RecordHeader &h, uint16_t checksum) {
    const bool mask = (h.wFlags & CRF_MASK) != 0, colour = (h.wFlags & CRF_COLOR) != 0;
    char flags[8], hotspot[16], maskSize[16], colourSize[24];
    std::snprintf(flags, sizeof flags, "%s", mask && colour ? "M+C" : mask ? "M" : colour ? "C" : "-");
    std::snprintf(hotspot, sizeof hotspot, "%u,%u", h.xHotspot, h.yHotspot);
    if (mask)
        std::snprintf(maskSize, sizeof maskSize, "%ux%u", h.cxMask, h.cyMask);
    else
        std::snprintf(maskSize, sizeof maskSize, "-");
    if (colour)
        std::snprintf(colourSize, sizeof colourSize, "%ux%ux%u", h.cxColor, h.cyColor, h.cBitsColor);
    else
        std::snprintf(colourSize, sizeof colourSize, "-");
    std::printf("%8llu  %-5s  %-11s  %-9s  %-12s  %8u  0x%04X\n", ms, flags, hotspot, maskSize, colourSize, h.cbRecord,
                checksum);
    std::fflush(stdout);
}

void OnChange() {
    // Copy first, then re-arm: until Enable no process rewrites the record,
    // and from Enable on the next change may. Every process on the desktop
    // can write the shared record, so the copy is bounded by the record's
    // size and its header is read as untrusted bytes.
    const uint8_t *shared = reinterpret_cast<const uint8_t *>(g_watch.dll.CursorCapture());
    uint16_t cbRecord;
    std::memcpy(&cbRecord, shared, sizeof cbRecord);
    const size_t size = cbRecord < CURSOR_HEADER_BYTES    ? CURSOR_HEADER_BYTES
                        : cbRecord > CURSOR_RECORD_BYTES ? CURSOR_RECORD_BYTES
                                                          : cbRecord;
    static uint8_t copy[CURSOR_RECORD_BYTES];
    std::memcpy(copy, shared, size);
    g_watch.dll.Enable();

    const ULONGLONG ms = GetTickCount64() - g_watch.startMs;
    tirvale::RecordHeader header;
    tirvale::ReadRecordHeader(copy, size, &header);
    const size_t maskBytes = header.cbMask < size - CURSOR_HEADER_BYTES ? header.cbMask : size - CURSOR_HEADER_BYTES;
    const uint16_t checksum = ShapeChecksum(copy + CURSOR_HEADER_BYTES, (header.wFlags & CRF_MASK) ? maskBytes : 0);
    ++g_watch.changes;
    const std::wstring tcr = g_watch.options.outDir.empty() ? std::wstring() : KeepShape(copy, size);
    if (g_watch.options.json) {
        std::printf("%s\n", ChangeJson(ms, header, checksum, tcr).c_str());
        std::fflush(stdout);
    } else if (!g_watch.options.quiet) {
        PrintChange(ms, header, checksum);
    }
    if (g_watch.options.maxChanges && g_watch.changes >= g_watch.options.maxChanges) PostQuitMessage(0);
}

LRESULT CALLBACK WatchWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case kNotifyMsg:
            OnChange();
            return 0;
        case WM_TIMER:
        case kStopMsg:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

BOOL WINAPI OnConsoleControl(DWORD) {
    // Runs on a thread of its own: hand the stop to the message loop, which
    // uninstalls on the way out.
    PostMessageW(g_watch.hwnd, kStopMsg, 0, 0);
    return TRUE;
}

HWND CreateMessageWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WatchWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tirvale-watch";
    if (!RegisterClassW(&wc)) return nullptr;
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    std::wstring error;
    if (!ParseWatchOptions(argc, argv, &g_watch.options, &error)) {
        std::fprintf(stderr, "tirvale-watch: %ls\n%s", error.c_str(), kWatchUsage);
        return kExitUsage;
    }
    if (g_watch.options.help) {
        std::fputs(kWatchUsage, stdout);
        return kExitOk;
    }
    const WatchOptions &options = g_watch.options;
    if (!options.outDir.empty() && !CreateDirectoryW(options.outDir.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "tirvale-watch: cannot create the folder %ls (Windows error %lu)\n",
                     options.outDir.c_str(), GetLastError());
        return kExitOutput;
    }
    if (!LoadDll(options.dll.empty() ? DefaultDllPath() : options.dll, &g_watch.dll)) return kExitNoDll;

    g_watch.hwnd = CreateMessageWindow();
    if (!g_watch.hwnd) {
        std::fprintf(stderr, "tirvale-watch: cannot create a window (Windows error %lu)\n", GetLastError());
        return kExitNoHook;
    }
    g_watch.dll.Initialize(g_watch.hwnd, kNotifyMsg);
    if (!g_watch.dll.Install()) {
        std::fprintf(stderr, "tirvale-watch: cannot install the mouse hook (Windows error %lu)\n", GetLastError());
        return kExitNoHook;
    }
    // An earlier controller may have left the block disarmed.
    g_watch.dll.Enable();
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    if (options.maxSeconds) SetTimer(g_watch.hwnd, 1, options.maxSeconds * 1000u, nullptr);
    g_watch.startMs = GetTickCount64();
    if (!options.quiet && !options.json) PrintHeader();

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);

    g_watch.dll.Uninstall();
    // With --json, stdout holds only the objects.
    FILE *summary = options.json ? stderr : stdout;
    std::fprintf(summary, "tirvale-watch: %lu change%s", g_watch.changes, g_watch.changes == 1 ? "" : "s");
    if (!options.outDir.empty()) std::fprintf(summary, ", %lu shape%s written to %ls", g_watch.shapesWritten,
                                              g_watch.shapesWritten == 1 ? "" : "s", options.outDir.c_str());
    std::fprintf(summary, "\n");
    DestroyWindow(g_watch.hwnd);
    FreeLibrary(g_watch.dll.module);
    return g_watch.outputFailed ? kExitOutput : kExitOk;
}
