// Trace lines of the simulators.
#include "Trace.h"

#include "SimulatorPlatform.h"

namespace kvsim {

// Holds library and ordinal without a trailing space, so each appender puts its own space first.
TraceLine::TraceLine(const char* library, uint32_t ordinal)
    : text_(std::string(library) + " " + std::to_string(ordinal)) {}

TraceLine& TraceLine::Number(int64_t value) {
    text_ += " " + std::to_string(value);
    return *this;
}

TraceLine& TraceLine::Text(const char* text) {
    if (text == nullptr) {
        text_ += " null";
        return *this;
    }
    // Quotes, backslashes and control characters escaped, so a name cannot end the line.
    text_ += " \"";
    for (const char* p = text; *p != '\0'; ++p) {
        // Where plain char is signed, bytes from 0x80 up would be negative, pass the test below
        // 0x20 and index `digits` out of bounds.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            text_ += '\\';
            text_ += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            text_ += "\\x";
            // High half first: a newline, 0x0A, comes out as \x0A.
            text_ += digits[c >> 4];
            text_ += digits[c & 0xF];
        } else {
            text_ += char(c);
        }
    }
    text_ += '"';
    return *this;
}

// A null pointer gives null whatever the count; a non-null one with count 0 gives [].
TraceLine& TraceLine::Bytes(const uint8_t* data, size_t count) {
    if (data == nullptr) {
        text_ += " null";
        return *this;
    }
    text_ += " [";
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text_ += ' ';
        text_ += std::to_string(data[i]);
    }
    text_ += ']';
    return *this;
}

// Status and newline go only into the written line, so `text_` and Arguments() stay without them.
void TraceLine::Write(const char* path, int32_t status) const {
    AppendToFile(path, text_ + " -> " + std::to_string(status) + "\n");
}

}  // namespace kvsim
