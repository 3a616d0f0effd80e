// tirvale-watch: prints one line for every change of the cursor shape on
// this desktop, and can keep each new shape as a record and a .cur file.
//
// The protocol (the DLL, its window, the bounded copy, Enable, the look
// timer, Uninstall on Ctrl-C) is the controller component's,
// tirvale::CursorWatch; this program only prints and keeps what it hands
// over.
#include <tirvale/watch/cursor_watch.h>

#include <tirvale/record/ani_file.h>
#include <tirvale/record/cur_file.h>
#include <tirvale/record/record_decode.h>
#include <tirvale/record/shape_cache.h>
#include <tirvale/record/shape_decode.h>

#include "record_json.h"
#include "system_message.h"
#include "watch_json.h"
#include "watch_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>


namespace {

enum ExitCode { kExitOk = 0, kExitUsage = 2, kExitNoDll = 3, kExitNoHook = 4, kExitOutput = 5 };

// The files that hold one shape: its record and its whole shape.
struct Kept {
    std::wstring tcr, tcs;
};

struct Watch {
    WatchOptions options;
    tirvale::CursorWatch component;
    ULONGLONG startMs = 0;
    unsigned long changes = 0;
    unsigned long shapesWritten = 0;
    unsigned long nextNumber = 0;  // of the next NNN.tcr to try
    // The shapes already written, by content; the files of each, by its
    // cache index (empty where the write failed, so that it is tried again).
    // The cache's bound keeps the memory bounded on a desktop that makes new
    // shapes without end; a shape it forgot is written again.
    tirvale::ShapeCache written{256};
    std::vector<Kept> kept;
    bool outputFailed = false;
};

Watch g_watch;

// Creates path, which must not exist yet, with the bytes: a folder that
// holds an earlier run's captures keeps them. A file cut short by a failed
// write is removed.
enum class NewFile { kWritten, kTaken, kFailed };
NewFile WriteNewFile(const std::wstring &path, const void *data, size_t size) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS ? NewFile::kTaken
                                                                                              : NewFile::kFailed;
    DWORD written = 0;
    const bool ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    if (!CloseHandle(file) || !ok) {
        DeleteFileW(path.c_str());
        return NewFile::kFailed;
    }
    return NewFile::kWritten;
}

void SayCannotWrite(const std::wstring &path) {
    std::fprintf(stderr, "tirvale-watch: cannot write %ls\n", path.c_str());
    g_watch.outputFailed = true;
}

bool WriteNewOrSay(const std::wstring &path, const std::vector<uint8_t> &bytes) {
    if (!bytes.empty() && WriteNewFile(path, bytes.data(), bytes.size()) == NewFile::kWritten) return true;
    SayCannotWrite(path);
    return false;
}

bool NameTaken(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A new shape's files: NNN.tcr (the record), NNN.tcs (the whole shape,
// where the DLL publishes one), and its picture as a cursor file, NNN.ani
// for an animated cursor and NNN.cur for a still one (none for the hidden
// pointer), made from the whole shape when there is one, else from the
// record. Each goes at the next number whose names are all free, and is
// created only where no file of that name exists, so a folder that holds an
// earlier run's captures keeps them. Returns the .tcr and .tcs that hold
// this shape, written now or before; empty where they could not be written
// or there is no whole shape.
Kept KeepShape(const uint8_t *record, size_t size, const uint8_t *shape, size_t shapeBytes) {
    // One cursor is one shape: the whole shape decides where there is one
    // (its bytes are the cursor's alone), else the record.
    const bool hasShape = shape && shapeBytes >= CURSOR_SHAPE_HEADER_BYTES;
    const tirvale::ShapeCacheSlot slot =
        hasShape ? g_watch.written.Use(shape, shapeBytes) : g_watch.written.Use(record, size);
    if (g_watch.kept.size() <= slot.index) g_watch.kept.resize(slot.index + 1u);
    Kept &kept = g_watch.kept[slot.index];
    if (slot.known && !kept.tcr.empty()) return kept;
    kept = Kept();
    std::wstring base;
    for (;;) {
        wchar_t stem[32];
        std::swprintf(stem, 32, L"\\%03lu", g_watch.nextNumber++);
        base = g_watch.options.outDir + stem;
        if (NameTaken(base + L".cur") || NameTaken(base + L".ani") || NameTaken(base + L".tcs")) continue;
        const NewFile made = WriteNewFile(base + L".tcr", record, size);
        if (made == NewFile::kTaken) continue;
        if (made == NewFile::kWritten) break;
        SayCannotWrite(base + L".tcr");
        return Kept();
    }
    ++g_watch.shapesWritten;
    kept.tcr = base + L".tcr";

    tirvale::DecodedShape whole;
    if (shape && shapeBytes >= CURSOR_SHAPE_HEADER_BYTES) {
        if (WriteNewOrSay(base + L".tcs", std::vector<uint8_t>(shape, shape + shapeBytes))) kept.tcs = base + L".tcs";
        tirvale::DecodeShape(shape, shapeBytes, &whole);
    }
    if (whole.frames.empty()) {
        tirvale::CursorMasks masks;
        if (tirvale::DecodeRecordMasks(record, size, &masks) && !masks.empty()) whole.frames.push_back({masks, 0});
    }
    if (whole.frames.size() > 1)
        WriteNewOrSay(base + L".ani", tirvale::EncodeAni(whole));
    else if (!whole.frames.empty())
        WriteNewOrSay(base + L".cur", tirvale::EncodeCur(whole.frames.front().masks));
    return kept;
}

void PrintHeader() {
    std::printf("%8s  %-5s  %-11s  %-9s  %-12s  %8s  %s\n", "ms", "flags", "hotspot", "mask", "colour", "cbRecord",
                "checksum");
    std::fflush(stdout);
}

void PrintChange(ULONGLONG ms, const uint8_t *record, size_t size) {
    TirvaleRecordLayout h;
    TIRVALE_LocateRecord(record, size, &h);
    const bool mask = (h.wFlags & CRF_MASK) != 0, color = (h.wFlags & CRF_COLOR) != 0;
    char hotspot[16], maskSize[16], colorSize[24];
    std::snprintf(hotspot, sizeof hotspot, "%u,%u", h.xHotspot, h.yHotspot);
    if (mask)
        std::snprintf(maskSize, sizeof maskSize, "%ux%u", h.cxMask, h.cyMask);
    else
        std::snprintf(maskSize, sizeof maskSize, "-");
    if (color)
        std::snprintf(colorSize, sizeof colorSize, "%ux%ux%u", h.cxColor, h.cyColor, h.cBitsColor);
    else
        std::snprintf(colorSize, sizeof colorSize, "-");
    std::printf("%8llu  %-5s  %-11s  %-9s  %-12s  %8u  0x%04X\n", ms, tool_common::FlagLetters(h.wFlags), hotspot,
                maskSize, colorSize, h.cbRecord, tool_common::MaskChecksum(record, h));
    std::fflush(stdout);
}

void OnShape(void *, const tirvale::CursorChange *change) {
    const ULONGLONG ms = GetTickCount64() - g_watch.startMs;
    const uint8_t *copy = change->record;
    const size_t size = change->recordBytes;
    ++g_watch.changes;
    const Kept kept = g_watch.options.outDir.empty() ? Kept()
                                                      : KeepShape(copy, size, change->shape, change->shapeBytes);
    if (g_watch.options.json) {
        std::printf("%s\n", ChangeJson(ms, copy, size, kept.tcr, kept.tcs).c_str());
        std::fflush(stdout);
    } else if (!g_watch.options.quiet) {
        PrintChange(ms, copy, size);
    }
    if (g_watch.options.maxChanges && g_watch.changes >= g_watch.options.maxChanges) PostQuitMessage(0);
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    std::wstring error;
    if (!ParseWatchOptions(argc, argv, &g_watch.options, &error)) {
        std::fprintf(stderr, "tirvale-watch: %ls\ntry 'tirvale-watch --help'\n", error.c_str());
        return kExitUsage;
    }
    if (g_watch.options.help) {
        std::fputs(kWatchUsage, stdout);
        return kExitOk;
    }
    const WatchOptions &options = g_watch.options;
    if (!options.outDir.empty() && !CreateDirectoryW(options.outDir.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD code = GetLastError();
        std::fprintf(stderr, "tirvale-watch: cannot create the folder %ls (Windows error %lu: %ls)\n",
                     options.outDir.c_str(), code, SystemMessage(code).c_str());
        return kExitOutput;
    }
    // CreateDirectoryW says ERROR_ALREADY_EXISTS for a file of that name too.
    if (!options.outDir.empty()) {
        const DWORD attributes = GetFileAttributesW(options.outDir.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            std::fprintf(stderr, "tirvale-watch: cannot write into %ls: it is not a folder\n", options.outDir.c_str());
            return kExitOutput;
        }
    }
    tirvale::CursorWatchConfig config;
    config.dllPath = options.dll.empty() ? nullptr : options.dll.c_str();
    config.onShape = OnShape;
    config.lookPeriodMs = options.lookMs;
    config.startBridge = options.bridge;
    g_watch.startMs = GetTickCount64();
    if (!g_watch.component.Start(config)) {
        // The component's sentence names the file, the system's text for
        // the error and what to do.
        std::fprintf(stderr, "tirvale-watch: %ls\n", g_watch.component.Error());
        return g_watch.component.Fault() == tirvale::CursorWatchFault::kDll ? kExitNoDll : kExitNoHook;
    }
    // Without its helper a 64-bit watch still watches the 64-bit side.
    if (*g_watch.component.BridgeMessage())
        std::fprintf(stderr, "tirvale-watch: %ls; watching this architecture's processes only\n",
                     g_watch.component.BridgeMessage());
    // The first change waits in the queue until the loop below runs.
    if (!options.quiet && !options.json) PrintHeader();
    tirvale::StopOnConsoleInterrupt(&g_watch.component);
    // A thread timer: --seconds ends the loop below. Told apart by its id,
    // as any code on this thread may set thread timers of its own.
    const UINT_PTR stopTimer = options.maxSeconds ? SetTimer(nullptr, 0, options.maxSeconds * 1000u, nullptr) : 0;

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && !msg.hwnd && stopTimer && msg.wParam == stopTimer) break;
        DispatchMessageW(&msg);
    }

    g_watch.component.Stop();
    // With --json, stdout holds only the objects.
    FILE *summary = options.json ? stderr : stdout;
    std::fprintf(summary, "tirvale-watch: %lu change%s", g_watch.changes, g_watch.changes == 1 ? "" : "s");
    if (!options.outDir.empty()) std::fprintf(summary, ", %lu shape%s written to %ls", g_watch.shapesWritten,
                                              g_watch.shapesWritten == 1 ? "" : "s", options.outDir.c_str());
    std::fprintf(summary, "\n");
    return g_watch.outputFailed ? kExitOutput : kExitOk;
}
