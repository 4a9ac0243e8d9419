// Prints every status code of the public header and of the simulators' control header,
// one line each: name, value and text from the X-macro lists, then the name and text the
// public header's lookup functions give for the value. The Python package's tables are
// compared with this output.
#include <cstdio>

#include "KVPXIeSMu.h"
#include "kvsim_control.h"

namespace {

void Print(const char* table, const char* name, int32_t value, const char* text) {
    const char* looked_up = KVPXI_StatusName(value);
    std::printf("%s\t%s\t%d\t%s\t%s\t%s\n", table, name, static_cast<int>(value), text,
                looked_up ? looked_up : "(null)", KVPXI_StatusText(value));
}

}  // namespace

int main() {
#define PRINT_PUBLIC(name, value, text) Print("public", #name, value, text);
#define PRINT_SIMULATOR(name, value, text) Print("simulator", #name, value, text);
    KVPXI_STATUS_CODES(PRINT_PUBLIC)
    KVSIM_STATUS_CODES(PRINT_SIMULATOR)
    return 0;
}
