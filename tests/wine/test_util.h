// Small helpers shared by the Windows test programs: option parsing, line
// output that the harness can read while the program runs, whole-file I/O.
#pragma once

#include "win_api.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// One line per event, flushed at once: the harness polls the output file
// while the program is still running.
inline void Line(const char *format, ...) {
    // Binary: a text-mode stdout would end each line with \r\n, and the
    // harness reads these lines with Unix tools.
    static const bool binary = (_setmode(_fileno(stdout), _O_BINARY), true);
    (void)binary;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] inline void Fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("error: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::exit(2);
}

// "--name value" options and bare flags, in any order.
struct Options {
    std::vector<std::string> args;

    Options(int argc, char **argv) : args(argv + 1, argv + argc) {}

    const char *Value(const char *name) const {
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == name) return args[i + 1].c_str();
        return nullptr;
    }
    std::string Text(const char *name, const char *fallback) const {
        const char *v = Value(name);
        return v ? v : fallback;
    }
    long Number(const char *name, long fallback) const {
        const char *v = Value(name);
        return v ? std::strtol(v, nullptr, 0) : fallback;
    }
    // "X,Y" pairs such as a position or a size.
    bool Pair(const char *name, int *a, int *b) const {
        const char *v = Value(name);
        return v && std::sscanf(v, "%d,%d", a, b) == 2;
    }
    bool Flag(const char *name) const {
        for (const std::string &a : args)
            if (a == name) return true;
        return false;
    }
};

inline bool WriteFileBytes(const std::string &path, const void *data, size_t size) {
    // Written under a temporary name and renamed, so that a reader polling for
    // the file never sees half of it.
    const std::string temp = path + ".part";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) return false;
    return MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

inline bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + got);
    std::fclose(f);
    return true;
}

// Moves the real pointer to a screen pixel with SendInput, as a mouse does.
// Absolute moves are given in 0..65535 over the primary screen; this rounds
// to the pixel asked for. False when SendInput refused the move.
inline bool SendPointerTo(int x, int y) {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    if (w < 2 || h < 2) return false;
    INPUT in;
    std::memset(&in, 0, sizeof in);
    in.type = INPUT_MOUSE;
    in.mi.dx = (x * 65535 + (w - 1) / 2) / (w - 1);
    in.mi.dy = (y * 65535 + (h - 1) / 2) / (h - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return SendInput(1, &in, sizeof in) == 1;
}

// The controlling window of a test program: message-only, so it takes no
// mouse input and the hook never runs for it. Fails the program when it
// cannot be made.
inline HWND MakeMessageWindow(const char *className, WNDPROC proc) {
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className;
    if (!RegisterClassA(&wc)) Fail("RegisterClass failed");
    HWND hwnd = CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!hwnd) Fail("CreateWindowEx failed");
    return hwnd;
}

inline uint16_t Word16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline void PutWord16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The whole bits of a bitmap as GetBitmapBits gives them, with its size.
struct BitmapBits {
    bool ok = false;
    int width = 0, height = 0, bitsPixel = 0, widthBytes = 0;
    std::vector<uint8_t> bytes;
};

inline BitmapBits ReadBitmap(HBITMAP hbm) {
    BitmapBits out;
    if (!hbm) return out;
    BITMAP bm;
    if (!GetObjectA(hbm, sizeof bm, &bm)) return out;
    out.width = bm.bmWidth;
    out.height = bm.bmHeight;
    out.bitsPixel = bm.bmBitsPixel;
    out.widthBytes = bm.bmWidthBytes;
    out.bytes.resize(static_cast<size_t>(bm.bmWidthBytes) * bm.bmHeight);
    const LONG got = GetBitmapBits(hbm, static_cast<LONG>(out.bytes.size()), out.bytes.data());
    if (got < 0) return out;
    out.bytes.resize(static_cast<size_t>(got));
    out.ok = true;
    return out;
}
