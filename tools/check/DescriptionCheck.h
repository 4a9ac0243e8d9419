// The check of one description file: which description class accepts it, and every
// value a query will read from it, each problem with its section, key and line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvclient {

struct DescriptionProblem {
    std::string section;  // "" for the file as a whole
    std::string key;      // "" for a section or a line as a whole
    size_t line = 0;  // of the key, or of its section when the key is missing; 0 unknown
    std::optional<std::string> value;  // as the reader returns it, when there is one
    std::string problem;
    std::string effect;  // what the library does with it; "" when it is plain
    std::string expected;
};

struct DescriptionVerdict {
    int32_t embeddedCode = 0;  // each class's load status: 0 accepted
    int32_t remoteCode = 0;
    std::string vendor;
    std::string model;
    // Characters a controller name may have so that module names fit the callers'
    // buffers; unknown without vendor and model.
    std::optional<long> controllerNameRoom;
    std::vector<DescriptionProblem> problems;
};

DescriptionVerdict CheckDescriptionFile(const std::string& path);

// Whether a description class accepts the file.
bool Accepted(const DescriptionVerdict& verdict);
// "FILE:LINE: [SECTION] KEY = VALUE: problem; what the library does; expected ...".
std::string ProblemLine(const std::string& file, const DescriptionProblem& problem);
// Why neither description class accepts the file, naming the section and key.
std::string RefusalReason(const std::string& file, const DescriptionVerdict& verdict);

}  // namespace kvclient
