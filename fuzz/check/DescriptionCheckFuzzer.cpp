// Checks arbitrary text as a description file, as kvpxi check does: no crash, no leak,
// and every line a problem names lies in the text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "check/DescriptionCheck.h"

namespace {

// One file per fuzzing process, rewritten for every input; the check reads by path.
const std::string& InputPath() {
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() /
                          ("kvpxi-check-fuzz-" + std::to_string(getpid()) + ".ini");
        std::atexit([] { std::remove(InputPath().c_str()); });
        return file.string();
    }();
    return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(InputPath().c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// Every line end byte may end a line, so no line number can exceed their count plus one.
size_t MostLines(const uint8_t* data, size_t size) {
    return 1 + static_cast<size_t>(std::count_if(data, data + size, [](uint8_t byte) {
               return byte == '\n' || byte == '\r' || byte == '\0';
           }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteInput(data, size)) return 0;
    const kvclient::DescriptionVerdict verdict = kvclient::CheckDescriptionFile(InputPath());
    if (verdict.embeddedCode >= 0 && verdict.remoteCode >= 0) std::abort();
    for (const kvclient::DescriptionProblem& problem : verdict.problems) {
        if (problem.line > MostLines(data, size)) std::abort();
    }
    return 0;
}
