// The README's controller, as a user writes it against tirvale::watch: the
// component and its 32-bit helper's starter, by their installed names. It is
// built, not run (it watches until Ctrl-C); the package test checks what it
// imports.
#include <tirvale/watch/arch_bridge.h>
#include <tirvale/watch/cursor_watch.h>

#include <cstdio>
#include <cwchar>

static void OnChange(void *, const uint8_t *record, size_t bytes) {
    std::printf("change: %zu bytes, wFlags %u\n", bytes, bytes >= 4 ? record[2] | record[3] << 8 : 0u);
}

int wmain() {
    tirvale::CursorWatch watch;
    tirvale::CursorWatchConfig config;
    config.onChange = OnChange;
    config.lookPeriodMs = 100; /* 0: no looks */
    if (!watch.Start(config)) {
        std::fwprintf(stderr, L"%ls\n", watch.Error());
        return 1;
    }
    tirvale::StopOnConsoleInterrupt(&watch); /* Ctrl-C: hook removed, loop ends */
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    watch.Stop();
    return 0;
}
