// One trace line per call: "<library> <ordinal> <arguments> -> <status>", appended to
// the file KVSIM_TRACE names at the time of the call; built only when it names one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvsim {

class TraceLine {
public:
    TraceLine(const char* library, uint32_t ordinal);

    // The call's input arguments, in order.
    TraceLine& Number(int64_t value);
    // A text in double quotes; a null pointer as null.
    TraceLine& Text(const char* text);
    // Bytes as [1 2 3]; a null pointer as null.
    TraceLine& Bytes(const uint8_t* data, size_t count);

    const std::string& Arguments() const { return text_; }
    void Write(const char* path, int32_t status) const;

private:
    std::string text_;
};

}  // namespace kvsim
