/*
 * view_size: how much of the address space the session's block takes in a
 * process that loads tirvale.dll and has captured no large shape: the size
 * of the view holding the record TIRVALE_CursorCapture hands out, and every
 * mapped view of the process beside it. Built and run by hand, for a DLL of
 * any version:
 *
 *   x86_64-w64-mingw32-gcc -O1 -o view_size.exe bench/wine/view_size.c
 *   wine view_size.exe 'Z:\path\to\tirvale.dll'
 */
#include <windows.h>
#include <stdio.h>

typedef void *(__stdcall *CaptureFn)(void);

int main(int argc, char **argv) {
    HMODULE dll;
    CaptureFn capture;
    MEMORY_BASIC_INFORMATION mbi;
    unsigned char *at;
    void *base;
    SIZE_T view = 0, mapped = 0;
    if (argc != 2) {
        fputs("usage: view_size DLL\n", stderr);
        return 2;
    }
    dll = LoadLibraryA(argv[1]);
    capture = dll ? (CaptureFn)(void (*)(void))GetProcAddress(dll, "TIRVALE_CursorCapture") : NULL;
    if (!capture) {
        printf("cannot load %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    at = (unsigned char *)capture();
    if (!VirtualQuery(at, &mbi, sizeof mbi)) return 1;
    base = mbi.AllocationBase;
    for (at = (unsigned char *)base; VirtualQuery(at, &mbi, sizeof mbi) && mbi.AllocationBase == base;
         at += mbi.RegionSize)
        view += mbi.RegionSize;
    for (at = NULL; VirtualQuery(at, &mbi, sizeof mbi); at = (unsigned char *)mbi.BaseAddress + mbi.RegionSize) {
        if (mbi.Type == MEM_MAPPED && mbi.State == MEM_COMMIT) mapped += mbi.RegionSize;
        if ((unsigned char *)mbi.BaseAddress + mbi.RegionSize < at) break;
    }
    printf("block view: %lu bytes (%.2f MiB); all mapped views: %lu bytes\n", (unsigned long)view,
           (double)view / 1048576.0, (unsigned long)mapped);
    return 0;
}
