// Small readers of sysfs trees and of the environment settings that name them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvhw {

// The value of environment variable `name`, or `fallback` when it is unset or empty.
std::string SettingOrDefault(const char* name, const char* fallback);

// The first line of a small text file without its line end; nothing when unreadable.
std::optional<std::string> ReadFirstLine(const std::string& path);
// The first `length` bytes of a file; false when it is unreadable or shorter.
bool ReadFileStart(const std::string& path, uint8_t* buffer, size_t length);
// A sysfs number such as "0x0c0500"; nothing when unreadable or not a number.
std::optional<uint32_t> ReadHexNumber(const std::string& path);

// Names in a folder, "." and ".." left out; nothing (with errno set) when unreadable.
std::optional<std::vector<std::string>> ListFolder(const std::string& path);
// The canonical path with every link resolved; nothing when it cannot be resolved.
std::optional<std::string> ResolvedPath(const std::string& path);
std::string ParentFolder(const std::string& path);
std::string LastComponent(const std::string& path);

}  // namespace kvhw
