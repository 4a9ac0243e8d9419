// Finds the lines of INI sections and keys by the reader's line rules: a line ends at
// LF, CR or NUL, and CR LF or LF CR end one line; leading whitespace is skipped, ";"
// starts a comment, "[" a header, and a key line is split at its first "=".
#include "check/IniLineLocator.h"

#include <algorithm>
#include <cctype>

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
    // The signature has to go first, or the opening line would not begin with "[" and its header
    // would be read as something else.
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
    // A name no longer than the prefix is refused here, because "Key Line" without digits would
    // pass the digit search below, which finds nothing wrong in an empty rest.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

std::string WithoutDigits(std::string name) {
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](unsigned char c) { return std::isdigit(c) != 0; }),
               name.end());
    return name;
}

}  // namespace

// Works through the edit table with one row: after pass i, row[j] is the distance from the first i
// letters of `a` to the first j of `b`. Two swapped letters cost two edits, so "Lnik" is 2 from
// "Link".
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value at j - 1, which the assignment to row[j] would otherwise
        // have overwritten before the next column needs it.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            // row[j] is still from the previous row (a letter dropped), row[j - 1] is already from
            // this one (a letter added), and the diagonal stands for a letter kept or changed.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string ClosestName(const std::string& given, const std::vector<std::string>& known) {
    constexpr size_t kMostEdits = 2;
    std::string closest;
    // Starting one above the limit lets the strict comparison below do both jobs: a distance of 3
    // is refused, and of equally close names the first in `known` wins.
    size_t best = kMostEdits + 1;
    for (const std::string& name : known) {
        const size_t distance = EditDistance(given, name);
        if (name != given && distance < best) {
            closest = name;
            best = distance;
        }
    }
    return closest;
}

bool IsLookalike(const std::string& given, const std::string& wanted) {
    constexpr size_t kMostEdits = 2;
    // "Link1" and "Link2" both reduce to "Link" and stop here, although they are one edit apart.
    // "Lnk1" against "Link1" goes on and counts as misspelt, with distance 1.
    if (given == wanted || WithoutDigits(given) == WithoutDigits(wanted)) return false;
    return EditDistance(given, wanted) <= kMostEdits;
}

IniLineLocator::IniLineLocator(const std::string& text) {
    using tKind = Line::tKind;
    std::string section;
    size_t number = 0;
    for (const std::string& raw : SplitLines(text)) {
        // Counted before any line is skipped, so that comments and blank lines still move the
        // numbers on.
        ++number;
        size_t start = 0;
        while (start < raw.size() && IsSpace(raw[start])) ++start;
        const std::string line = TrimEnd(raw.substr(start));
        // "#" is no comment to the reader, but a line of it has no "=" and is passed over
        // as the writer meant.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            size_t first = 1;
            while (close != std::string::npos && first < close && IsSpace(line[first])) ++first;
            const std::string name =
                close == std::string::npos ? "" : TrimEnd(line.substr(first, close - first));
            // A header without "]" or without a name leaves `section` as it was, so the keys below
            // it still belong to the section before. Text after "]" is dropped: "[ Link1 ] x"
            // opens "Link1".
            if (name.empty()) {
                lines_.push_back({tKind::kNoEquals, section, "", line, number});
                continue;
            }
            section = name;
            lines_.push_back({tKind::kSection, section, "", "", number});
            continue;
        }
        const size_t equals = line.find('=');
        const std::string key = equals == std::string::npos ? "" : TrimEnd(line.substr(0, equals));
        if (key.empty()) {
            lines_.push_back({tKind::kNoEquals, section, "", line, number});
            continue;
        }
        // `equals` is a real position here, since a line without "=" has an empty key and was
        // dealt with above.
        size_t value = equals + 1;
        while (value < line.size() && IsSpace(line[value])) ++value;
        // The missing section is tested first, so "Key =" above the first header is
        // kBeforeSection, not kEmptyValue. The line's end is already trimmed, so reaching its size
        // means that nothing follows "=".
        const tKind kind = section.empty()          ? tKind::kBeforeSection
                           : value == line.size() ? tKind::kEmptyValue
                                                  : tKind::kKey;
        lines_.push_back({kind, section, key, line.substr(value), number});
    }
}

size_t IniLineLocator::SectionLine(const std::string& section) const {
    for (const Line& located : lines_) {
        if (located.kind == Line::tKind::kSection && located.section == section) return located.line;
    }
    return 0;
}

size_t IniLineLocator::KeyLine(const std::string& section, const std::string& key) const {
    size_t last = 0;
    size_t continued = 0;
    for (const Line& located : lines_) {
        if (located.kind != Line::tKind::kKey || located.section != section) continue;
        if (located.key == key) last = located.line;
        if (continued == 0 && ContinuesKey(located.key, key)) continued = located.line;
    }
    return last != 0 ? last : continued;
}

// Does not tell whether another line gives the key a value; KeyLine answers that.
size_t IniLineLocator::EmptyValueLine(const std::string& section, const std::string& key) const {
    size_t last = 0;
    for (const Line& located : lines_) {
        if (located.kind == Line::tKind::kEmptyValue && located.section == section &&
            located.key == key) {
            last = located.line;
        }
    }
    return last;
}

// Returns the first match in file order, not the closest. Sections are compared by name, so keys
// under a repeated header are searched too.
std::pair<std::string, size_t> IniLineLocator::LookalikeKey(const std::string& section,
                                                            const std::string& key) const {
    for (const Line& located : lines_) {
        if (located.kind != Line::tKind::kKey || located.section != section) continue;
        if (IsLookalike(located.key, key)) return {located.key, located.line};
    }
    return {"", 0};
}

std::pair<std::string, size_t> IniLineLocator::LookalikeSection(const std::string& section) const {
    for (const Line& located : lines_) {
        if (located.kind == Line::tKind::kSection && IsLookalike(located.section, section)) {
            return {located.section, located.line};
        }
    }
    return {"", 0};
}

}  // namespace kvclient
