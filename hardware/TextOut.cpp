// Hands texts to callers of the extras. A cut never splits a UTF-8 sequence: kernel
// names and paths may hold any bytes, and a reader must see whole characters.
#include "TextOut.h"

#include <algorithm>
#include <cstring>

#include "KVPXIeSMu.h"

namespace kvhw {

size_t CharacterBoundary(const std::string& text, size_t length) {
    length = std::min(length, text.size());
    while (length < text.size() && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return length;
}

int32_t CopyTextOut(const std::string& text, char* buffer, uint32_t size, uint32_t* needed) {
    if (needed == nullptr || (buffer == nullptr && size > 0)) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    *needed = static_cast<uint32_t>(text.size() + 1);
    if (size == 0) return KVPXI_SUCCESS;
    const size_t copied = CharacterBoundary(text, size - 1);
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
