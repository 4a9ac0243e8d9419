// Built into every shared library that links the C++ runtime statically (the DLLs; the
// Linux libraries outside the sanitizer builds). Such a runtime allocates its emergency
// pool for exception objects when the library loads and never frees it, so every load
// and unload of the library would leave about 71 KiB behind.
namespace __gnu_cxx {
void __freeres() noexcept;  // the runtime's own release of that pool
}

namespace {

// Priority 101: after every other unload routine of the library, the detach included.
__attribute__((destructor(101))) void ReleaseStaticRuntime() { __gnu_cxx::__freeres(); }

}  // namespace
