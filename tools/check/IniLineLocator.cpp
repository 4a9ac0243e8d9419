// Finds the lines of INI sections and keys by the reader's line rules: a line ends at
// LF, CR or NUL, and CR LF or LF CR end one line; leading whitespace is skipped, ";"
// starts a comment, "[" a header, and a key line is split at its first "=".
#include "check/IniLineLocator.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kvclient {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }

std::string TrimEnd(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && IsSpace(text[end - 1])) --end;
    return text.substr(0, end);
}

// The lines of the text, after a UTF-8 signature.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() && !IsLineEnd(text[end])) ++end;
        lines.push_back(text.substr(i, end - i));
        i = end;
        if (i < text.size()) {
            const char first = text[i++];
            if (i < text.size() && IsLineEnd(text[i]) && text[i] != first) ++i;
        }
    }
    return lines;
}

// "Key Line<digits>": the first key of a value continued over several keys.
bool ContinuesKey(const std::string& name, const std::string& key) {
    const std::string prefix = key + " Line";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

std::string WithoutDigits(std::string name) {
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](unsigned char c) { return std::isdigit(c) != 0; }),
               name.end());
    return name;
}

// Letters added, dropped or changed to turn `a` into `b`, letter case aside.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

IniLineLocator::IniLineLocator(const std::string& text) {
    std::string section;
    bool inSection = false;
    size_t number = 0;
    for (const std::string& raw : SplitLines(text)) {
        ++number;
        size_t start = 0;
        while (start < raw.size() && IsSpace(raw[start])) ++start;
        const std::string line = raw.substr(start);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) continue;
            size_t first = 1;
            while (first < close && IsSpace(line[first])) ++first;
            const std::string name = TrimEnd(line.substr(first, close - first));
            if (name.empty()) continue;
            section = name;
            inSection = true;
            lines_.push_back({section, "", number});
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos) continue;
        const std::string key = TrimEnd(line.substr(0, equals));
        size_t value = equals + 1;
        while (value < line.size() && IsSpace(line[value])) ++value;
        // An empty name or an empty value makes no key.
        if (key.empty() || value == line.size()) continue;
        lines_.push_back({section, key, number});
    }
}

IniLineLocator IniLineLocator::OfFile(const std::string& path) {
    // Only a regular file is opened: a FIFO or a device could block the open or the read.
    const std::filesystem::path filePath = std::filesystem::u8path(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(filePath, error)) return IniLineLocator("");
    std::ifstream file(filePath, std::ios::binary);
    return IniLineLocator(std::string(std::istreambuf_iterator<char>(file), {}));
}

size_t IniLineLocator::SectionLine(const std::string& section) const {
    for (const Located& located : lines_) {
        if (located.key.empty() && located.section == section) return located.line;
    }
    return 0;
}

size_t IniLineLocator::KeyLine(const std::string& section, const std::string& key) const {
    size_t last = 0;
    size_t continued = 0;
    for (const Located& located : lines_) {
        if (located.section != section || located.key.empty()) continue;
        if (located.key == key) last = located.line;
        if (continued == 0 && ContinuesKey(located.key, key)) continued = located.line;
    }
    return last != 0 ? last : continued;
}

std::pair<std::string, size_t> IniLineLocator::LookalikeKey(const std::string& section,
                                                            const std::string& key) const {
    constexpr size_t kMostEdits = 2;
    for (const Located& located : lines_) {
        if (located.section != section || located.key.empty() || located.key == key) continue;
        // Link2 is no misspelt Link1: numbered keys are told apart by their numbers.
        if (WithoutDigits(located.key) == WithoutDigits(key)) continue;
        if (EditDistance(located.key, key) <= kMostEdits) return {located.key, located.line};
    }
    return {"", 0};
}

}  // namespace kvclient
