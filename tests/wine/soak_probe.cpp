// soak_probe: one sample of what a long run under Wine must keep flat, read
// from inside Windows for scripts/soak.sh:
//
//   soak_probe sample
//
// prints, for every process of the desktop, a line
//   PROC name=EXE pid=N gdi=G user=U from=HOW
// with its GDI and USER object counts (GetGuiResources, or the GDI handle
// table where that is not implemented: HOW says which; -1 where the count
// could not be had), and one line
//   LOOKS waiting=N oldest_ms=M
// with the looks the hooks posted that no thread has retrieved yet, from the
// block's table of looks in flight (a thread frees its slot when it takes
// the look out of its queue), and the age of the oldest of them. Without a
// block (no controller ran yet) it prints LOOKS waiting=-1.
#include "test_util.h"

#include <tlhelp32.h>

#include "shared_block.h"

namespace {

// Where GetGuiResources is not implemented (Wine's gives 0 and
// ERROR_CALL_NOT_IMPLEMENTED), the GDI objects of a 64-bit process are
// counted in its GDI handle table, which the process environment block
// names at 0xF8: 0x10000 cells of 24 bytes, the object's type in the byte
// at offset 14 (0: a free cell). Windows keeps one table for the session
// and tells each cell's process at offset 8; Wine keeps one per process.
// -1 where it cannot be read (a 32-bit process, whose block is laid out
// otherwise).
long GdiFromTable(HANDLE process, DWORD pid) {
#ifdef _WIN64
    struct BasicInformation {
        LONG_PTR exitStatus;
        ULONG_PTR pebBase;
        ULONG_PTR affinity, priority, pid, parent;
    } info{};
    using Query = LONG(WINAPI *)(HANDLE, int, void *, ULONG, ULONG *);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    BOOL wow = FALSE;
    if (!query || (IsWow64Process(process, &wow) && wow)) return -1;
    if (query(process, 0, &info, sizeof info, nullptr) != 0 || !info.pebBase) return -1;
    ULONG_PTR table = 0;
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<void *>(info.pebBase + 0xF8), &table, sizeof table, &got) ||
        !table)
        return -1;
    constexpr size_t kCells = 0x10000, kCell = 24;
    std::vector<unsigned char> cells(kCells * kCell);
    if (!ReadProcessMemory(process, reinterpret_cast<void *>(table), cells.data(), cells.size(), &got)) return -1;
    long count = 0;
    for (size_t i = 0; i < got / kCell; ++i) {
        const unsigned char *cell = &cells[i * kCell];
        const unsigned owner = cell[8] | (cell[9] << 8);
        if (cell[14] != 0 && (owner == 0 || owner == (pid & 0xFFFF))) ++count;
    }
    return count;
#else
    (void)process;
    (void)pid;
    return -1;
#endif
}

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
        bool table = false;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
        if (!process) process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process) {
            SetLastError(0);
            gdi = static_cast<long>(GetGuiResources(process, GR_GDIOBJECTS));
            if (gdi == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
                gdi = GdiFromTable(process, entry.th32ProcessID);
                table = gdi >= 0;
            }
            SetLastError(0);
            user = static_cast<long>(GetGuiResources(process, GR_USEROBJECTS));
            if (user == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) user = -1;
            CloseHandle(process);
        }
        char name[MAX_PATH * 3];
        if (!WideCharToMultiByte(CP_UTF8, 0, entry.szExeFile, -1, name, sizeof name, nullptr, nullptr)) name[0] = 0;
        for (char *c = name; *c; ++c)
            if (*c == ' ') *c = '_';
        Line("PROC name=%s pid=%lu gdi=%ld user=%ld from=%s", name, entry.th32ProcessID, gdi, user,
             table ? "table" : "GetGuiResources");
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
