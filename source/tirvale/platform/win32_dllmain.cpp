// The loader's entry point, in the DLL build only. The run-time's own
// start-up has run before process attach; its shut-down runs after detach.
#include "../shared_block.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstDll, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            // The DLL is mapped into every process that takes mouse input:
            // thread attach and detach calls would only cost them time.
            DisableThreadLibraryCalls(hInstDll);
            ProcessAttach(hInstDll);
            break;
        case DLL_PROCESS_DETACH:
            // reserved is non-null when the process is ending rather than
            // unloading the library.
            ProcessDetach(reserved != nullptr);
            break;
        default:
            break;
    }
    return TRUE;
}
