// Texts handed out through the hardware libraries' extras: into the caller's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvhw {

// The largest length of at most `length` bytes that ends before a character, never inside
// one: a cut keeps whole UTF-8 sequences, whatever bytes the kernel gave.
size_t CharacterBoundary(const std::string& text, size_t length);

// Copies `text` NUL-ended into `buffer`, cut to `size` bytes at a character's start;
// `needed` gets the full size with its NUL. Returns 0, or the code of a bad argument.
int32_t CopyTextOut(const std::string& text, char* buffer, uint32_t size, uint32_t* needed);

// The lines joined with '\n' between them.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace kvhw
