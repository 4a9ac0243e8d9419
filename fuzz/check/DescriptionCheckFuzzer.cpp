// Checks arbitrary text as a description file, as kvpxi check does: no crash, no leak,
// and every line a problem names lies in the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInputFile.h"
#include "check/DescriptionCheck.h"

namespace {

// Every line end byte may end a line, so no line number can exceed their count plus one.
size_t MostLines(const uint8_t* data, size_t size) {
    return 1 + static_cast<size_t>(std::count_if(data, data + size, [](uint8_t byte) {
               return byte == '\n' || byte == '\r' || byte == '\0';
           }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = kvfuzz::InputPath("check");
    if (!kvfuzz::WriteInput(path, data, size)) return 0;
    const kvclient::DescriptionVerdict verdict = kvclient::CheckDescriptionFile(path);
    if (verdict.embeddedCode >= 0 && verdict.remoteCode >= 0) std::abort();
    for (const kvclient::DescriptionProblem& problem : verdict.problems) {
        if (problem.line > MostLines(data, size)) std::abort();
    }
    return 0;
}
