// Line numbers of sections and keys in the text of an INI file, for messages that point
// at a line. The library's reader keeps no line numbers; this locator splits lines and
// names as the reader does, with exact-case names as descriptions are read, and keeps
// the lines the reader passes over without a word.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kvclient {

class IniLineLocator {
public:
    // What one line of the text is to the reader; comments and blank lines are not kept.
    struct Line {
        enum class tKind {
            kSection,        // a header: `section`
            kKey,            // a key line that sets `key` to `value` (trimmed, as written)
            kEmptyValue,     // `key =` with nothing after it: the reader makes no key
            kNoEquals,       // a line that is neither a header nor a key line: `value`
            kBeforeSection,  // a key line before the first header: `key`, `value`
        };
        tKind kind;
        std::string section;  // the section it lies in ("" before the first header)
        std::string key;
        std::string value;
        size_t line;  // 1-based
    };

    explicit IniLineLocator(const std::string& text);

    const std::vector<Line>& Lines() const { return lines_; }
    // Line of the section's first header (1-based), or 0 when the text has none.
    size_t SectionLine(const std::string& section) const;
    // Line whose value the reader returns: the last line that sets the key in the
    // section, or the first "KEY Line<n>" of a value continued over several keys; 0 when
    // no line sets it.
    size_t KeyLine(const std::string& section, const std::string& key) const;
    // The line `KEY =` with nothing after it in the section, the last one; 0 when none.
    size_t EmptyValueLine(const std::string& section, const std::string& key) const;
    // A key of the section whose name is `key` misspelt (another letter case, or up to two
    // letters added, dropped or changed, numbers aside), with its line; an empty name when
    // there is none.
    std::pair<std::string, size_t> LookalikeKey(const std::string& section,
                                                const std::string& key) const;
    // A section header whose name is `section` misspelt, by the same rule, with its line.
    std::pair<std::string, size_t> LookalikeSection(const std::string& section) const;

private:
    std::vector<Line> lines_;
};

// Letters added, dropped or changed to turn `a` into `b`, letter case aside.
size_t EditDistance(const std::string& a, const std::string& b);
// The name among `known` that `given` most likely means: the same in another letter case,
// or one or two letters off; "" when none is that close.
std::string ClosestName(const std::string& given, const std::vector<std::string>& known);

// Whether `given` is `wanted` misspelt: another letter case, or up to two letters added,
// dropped or changed; names that differ in their numbers only (Link1, Link2) are apart.
bool IsLookalike(const std::string& given, const std::string& wanted);

}  // namespace kvclient
