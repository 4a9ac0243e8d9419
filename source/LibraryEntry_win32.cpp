// Windows loader entry: process attach and detach create and destroy the library's
// process-wide objects; a failed attach makes the DLL refuse to load.
#include <windows.h>

#include "source/LibraryLifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return nKvPxieSM_4_0_1::KvLibraryAttach() ? TRUE : FALSE;
        case DLL_PROCESS_DETACH:
            // At process termination (reserved non-null) other threads are gone, perhaps
            // inside the lock, and other DLLs may be finalised already: free nothing, the
            // system reclaims the process.
            if (reserved == nullptr) nKvPxieSM_4_0_1::KvLibraryDetach();
            return TRUE;
        default:
            return TRUE;
    }
}
