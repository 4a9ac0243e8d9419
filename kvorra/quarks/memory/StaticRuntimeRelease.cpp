// Built into every shared library that links the C++ runtime statically (the DLLs; the
// Linux libraries outside the sanitizer builds). Such a runtime allocates its emergency
// pool for exception objects when the library loads and never frees it, so every load
// and unload of the library would leave about 71 KiB behind.
namespace __gnu_cxx {
void __freeres() noexcept;  // the runtime's own release of that pool
}

namespace nKvPxieSM_4_0_1 {
// Defined by each library that carries this runtime: whether its unload left its objects
// to calls still inside (a process exiting under them), which may still need the runtime.
bool KvLibraryLeftInUse();
}  // namespace nKvPxieSM_4_0_1

namespace {

// Priority 101: after every other unload routine of the library, the detach included.
__attribute__((destructor(101))) void ReleaseStaticRuntime() {
    if (!nKvPxieSM_4_0_1::KvLibraryLeftInUse()) __gnu_cxx::__freeres();
}

}  // namespace
