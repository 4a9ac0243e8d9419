// Hands texts to callers of the extras. A cut never splits a UTF-8 sequence: kernel
// names and paths may hold any bytes, and a reader must see whole characters.
#include "TextOut.h"

#include <algorithm>
#include <cstring>

#include "KVPXIeSMu.h"

namespace kvhw {

int32_t CopyTextOut(const std::string& text, char* buffer, uint32_t size, uint32_t* needed) {
    if (needed == nullptr || (buffer == nullptr && size > 0)) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    *needed = static_cast<uint32_t>(text.size() + 1);
    if (size == 0) return KVPXI_SUCCESS;
    size_t copied = std::min<size_t>(text.size(), size - 1);
    while (copied < text.size() && copied > 0 && (static_cast<unsigned char>(text[copied]) & 0xC0) == 0x80) {
        --copied;
    }
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
    return KVPXI_SUCCESS;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace kvhw
