// tirvale-watch: prints one line for every change of the cursor shape on
// this desktop, and can keep each new shape as a record and a .cur file.
//
// The protocol (the DLL, its window, the bounded copy, Enable, the look
// timer, Uninstall on Ctrl-C) is the controller component's,
// tirvale::CursorWatch; this program only prints and keeps what it hands
// over.
#include <tirvale/watch/cursor_watch.h>

#include <tirvale/record/cur_file.h>
#include <tirvale/record/record_decode.h>
#include <tirvale/record/shape_cache.h>

#include "record_json.h"
#include "system_message.h"
#include "watch_json.h"
#include "watch_options.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>


namespace {

enum ExitCode { kExitOk = 0, kExitUsage = 2, kExitNoDll = 3, kExitNoHook = 4, kExitOutput = 5 };

struct Watch {
    WatchOptions options;
    tirvale::CursorWatch component;
    ULONGLONG startMs = 0;
    unsigned long changes = 0;
    unsigned long shapesWritten = 0;
    unsigned long nextNumber = 0;  // of the next NNN.tcr to try
    // The shapes already written, by content; the .tcr of each, by its
    // cache index (empty where the write failed, so that it is tried again).
    // The cache's bound keeps the memory bounded on a desktop that makes new
    // shapes without end; a shape it forgot is written again.
    tirvale::ShapeCache written{0xFFFF};
    std::vector<std::wstring> tcrOf;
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

// Writes NNN.tcr, and NNN.cur when the record decodes to a picture (a
// hidden pointer has none), at the next number whose names are both free.
// Returns the .tcr that holds this shape, written now or before; empty
// when it could not be written.
std::wstring KeepShape(const uint8_t *record, size_t size) {
    const tirvale::ShapeCacheSlot slot = g_watch.written.Use(record, size);
    if (g_watch.tcrOf.size() <= slot.index) g_watch.tcrOf.resize(slot.index + 1u);
    std::wstring &tcr = g_watch.tcrOf[slot.index];
    if (slot.known && !tcr.empty()) return tcr;
    tcr.clear();
    std::wstring base;
    for (;;) {
        wchar_t stem[32];
        std::swprintf(stem, 32, L"\\%03lu", g_watch.nextNumber++);
        base = g_watch.options.outDir + stem;
        if (GetFileAttributesW((base + L".cur").c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        const NewFile made = WriteNewFile(base + L".tcr", record, size);
        if (made == NewFile::kTaken) continue;
        if (made == NewFile::kWritten) break;
        std::fprintf(stderr, "tirvale-watch: cannot write %ls.tcr\n", base.c_str());
        g_watch.outputFailed = true;
        return std::wstring();
    }
    ++g_watch.shapesWritten;
    tcr = base + L".tcr";
    tirvale::CursorMasks masks;
    tirvale::RecordCheck check;
    if (!tirvale::DecodeRecordMasks(record, size, &masks, &check) || masks.empty()) return tcr;
    const std::vector<uint8_t> cur = tirvale::EncodeCur(masks);
    if (cur.empty() || WriteNewFile(base + L".cur", cur.data(), cur.size()) != NewFile::kWritten) {
        std::fprintf(stderr, "tirvale-watch: cannot write %ls.cur\n", base.c_str());
        g_watch.outputFailed = true;
    }
    return tcr;
}

void PrintHeader() {
    std::printf("%8s  %-5s  %-11s  %-9s  %-12s  %8s  %s\n", "ms", "flags", "hotspot", "mask", "colour", "cbRecord",
                "checksum");
    std::fflush(stdout);
}

void PrintChange(ULONGLONG ms, const uint8_t *record, size_t size) {
    TirvaleRecordLayout h;
    TIRVALE_LocateRecord(record, size, &h);
    const bool mask = (h.wFlags & CRF_MASK) != 0, colour = (h.wFlags & CRF_COLOR) != 0;
    char hotspot[16], maskSize[16], colourSize[24];
    std::snprintf(hotspot, sizeof hotspot, "%u,%u", h.xHotspot, h.yHotspot);
    if (mask)
        std::snprintf(maskSize, sizeof maskSize, "%ux%u", h.cxMask, h.cyMask);
    else
        std::snprintf(maskSize, sizeof maskSize, "-");
    if (colour)
        std::snprintf(colourSize, sizeof colourSize, "%ux%ux%u", h.cxColor, h.cyColor, h.cBitsColor);
    else
        std::snprintf(colourSize, sizeof colourSize, "-");
    std::printf("%8llu  %-5s  %-11s  %-9s  %-12s  %8u  0x%04X\n", ms, tool_common::FlagLetters(h.wFlags), hotspot,
                maskSize, colourSize, h.cbRecord, tool_common::MaskChecksum(record, h));
    std::fflush(stdout);
}

void OnChange(void *, const uint8_t *copy, size_t size) {
    const ULONGLONG ms = GetTickCount64() - g_watch.startMs;
    ++g_watch.changes;
    const std::wstring tcr = g_watch.options.outDir.empty() ? std::wstring() : KeepShape(copy, size);
    if (g_watch.options.json) {
        std::printf("%s\n", ChangeJson(ms, copy, size, tcr).c_str());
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
    config.onChange = OnChange;
    config.lookPeriodMs = options.lookMs;
    config.startBridge = options.bridge;
    g_watch.startMs = GetTickCount64();
    if (!g_watch.component.Start(config)) {
        // The component says which step failed and its code; the system
        // says what the code means.
        const DWORD code = g_watch.component.WindowsError();
        const std::wstring meaning = code ? SystemMessage(code) : std::wstring();
        std::fprintf(stderr, "tirvale-watch: %ls%ls%ls\n", g_watch.component.Error(), meaning.empty() ? L"" : L": ",
                     meaning.c_str());
        return g_watch.component.Fault() == tirvale::CursorWatchFault::kDll ? kExitNoDll : kExitNoHook;
    }
    // Without its helper a 64-bit watch still watches the 64-bit side.
    if (*g_watch.component.BridgeMessage())
        std::fprintf(stderr, "tirvale-watch: %ls; watching this architecture's processes only\n",
                     g_watch.component.BridgeMessage());
    // The first change waits in the queue until the loop below runs.
    if (!options.quiet && !options.json) PrintHeader();
    tirvale::StopOnConsoleInterrupt(&g_watch.component);
    // A thread timer: --seconds ends the loop below.
    if (options.maxSeconds) SetTimer(nullptr, 0, options.maxSeconds * 1000u, nullptr);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && !msg.hwnd) break;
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
