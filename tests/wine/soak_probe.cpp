// soak_probe: one sample of what a long run under Wine must keep flat, read
// from inside Windows for scripts/soak.sh:
//
//   soak_probe sample
//
// prints, for every process of the desktop, a line
//   PROC name=EXE pid=N gdi=G user=U
// with its GDI and USER object counts (GetGuiResources; -1 where the process
// could not be opened), and one line
//   LOOKS waiting=N oldest_ms=M
// with the looks the hooks posted that no thread has retrieved yet, from the
// block's table of looks in flight (a thread frees its slot when it takes
// the look out of its queue), and the age of the oldest of them. Without a
// block (no controller ran yet) it prints LOOKS waiting=-1.
#include "test_util.h"

#include <tlhelp32.h>

#include "shared_block.h"

namespace {

void Processes() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        Line("PROC error=%lu", GetLastError());
        return;
    }
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        long gdi = -1, user = -1;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process) {
            gdi = static_cast<long>(GetGuiResources(process, GR_GDIOBJECTS));
            user = static_cast<long>(GetGuiResources(process, GR_USEROBJECTS));
            CloseHandle(process);
        }
        char name[MAX_PATH * 3];
        if (!WideCharToMultiByte(CP_UTF8, 0, entry.szExeFile, -1, name, sizeof name, nullptr, nullptr)) name[0] = 0;
        for (char *c = name; *c; ++c)
            if (*c == ' ') *c = '_';
        Line("PROC name=%s pid=%lu gdi=%ld user=%ld", name, entry.th32ProcessID, gdi, user);
    }
    CloseHandle(snapshot);
}

void Looks() {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Local\\" TIRVALE_BLOCK_NAME);
    if (!mapping) {
        Line("LOOKS waiting=-1 oldest_ms=0");
        return;
    }
    const auto *block = static_cast<const SharedBlock *>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(SharedBlock)));
    if (!block) {
        CloseHandle(mapping);
        Line("LOOKS waiting=-1 oldest_ms=0");
        return;
    }
    const DWORD now = GetTickCount();
    long waiting = 0;
    DWORD oldest = 0;
    for (const LookInFlight &slot : block->looksInFlight) {
        const volatile uint32_t *thread = &slot.dwThread;
        const volatile uint32_t *posted = &slot.dwPostedTick;
        if (*thread == 0) continue;
        ++waiting;
        const DWORD age = now - static_cast<DWORD>(*posted);
        if (age > oldest) oldest = age;
    }
    UnmapViewOfFile(block);
    CloseHandle(mapping);
    Line("LOOKS waiting=%ld oldest_ms=%lu", waiting, oldest);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "sample") == 0) {
        Processes();
        Looks();
        return 0;
    }
    std::fputs("usage: soak_probe sample\n", stderr);
    return 2;
}
