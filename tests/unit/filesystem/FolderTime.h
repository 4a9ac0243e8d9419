// Test helper: sets the last-write time of a file or folder to a chosen Windows file
// time, so that a test sees a change without waiting for the clock to move.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

namespace kvtest {

// 2001-09-09 01:46:40 UTC as a Windows file time: old enough that any change now differs.
constexpr uint64_t kOldFileTime = 126444736000000000ull;

// False when the platform refused.
bool SetLastWriteTime(const std::filesystem::path& path, uint64_t fileTime);

// Waits until the files written so far are read with a stamp that tells every later
// write: past the clock tick they were written in (two ticks on Windows).
inline void LetFileTimesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }

// What reading one unchanging regular file costs in checked file operations: on POSIX a
// look at its kind before the open, the open, a look at the open file, one read; on
// Windows the open, a look at the open file, one read.
extern const uint64_t kOperationsPerFileRead;

}  // namespace kvtest
