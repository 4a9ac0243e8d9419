// Line numbers of sections and keys in the text of an INI file, for messages that point
// at a line. The library's reader keeps no line numbers; this locator splits lines and
// names as the reader does, with exact-case names as descriptions are read.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kvclient {

class IniLineLocator {
public:
    explicit IniLineLocator(const std::string& text);
    // The file's text read whole; a file that is unreadable or not a regular file
    // locates nothing.
    static IniLineLocator OfFile(const std::string& path);

    // Line of the section's first header (1-based), or 0 when the text has none.
    size_t SectionLine(const std::string& section) const;
    // Line whose value the reader returns: the last line that sets the key in the
    // section, or the first "KEY Line<n>" of a value continued over several keys; 0 when
    // no line sets it.
    size_t KeyLine(const std::string& section, const std::string& key) const;
    // A key of the section whose name is `key` misspelt (another letter case, or up to two
    // letters added, dropped or changed, numbers aside), with its line; an empty name when
    // there is none.
    std::pair<std::string, size_t> LookalikeKey(const std::string& section,
                                                const std::string& key) const;

private:
    struct Located {
        std::string section;
        std::string key;  // empty for a section header
        size_t line;
    };
    std::vector<Located> lines_;
};

}  // namespace kvclient
