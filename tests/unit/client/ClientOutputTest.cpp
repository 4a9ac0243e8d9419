// What the client prints: bytes that are not UTF-8 shown as \xNN, and tables aligned by
// the columns a terminal gives each character.
#include <gtest/gtest.h>

#include <string>

#include "ClientOutput.h"

namespace {

using kvclient::DisplayWidth;
using kvclient::ShownText;

TEST(ShownText, KeepsUtf8AndEscapesEveryOtherByte) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Kalvern KVE-4410", "Kalvern KVE-4410"},
        {"Gr\xC3\xB6\xC3\x9F" "e \xE8\xA9\xA6", "Gr\xC3\xB6\xC3\x9F" "e \xE8\xA9\xA6"},
        {"Gr\xF6\xDF" "e", "Gr\\xF6\\xDFe"},              // Latin-1
        {"ls\xFF", "ls\\xFF"},
        {"\xE8\xA9", "\\xE8\\xA9"},                        // a sequence cut short
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},               // a surrogate
        {"\xC0\xAF", "\\xC0\\xAF"},                        // an overlong form
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},      // above U+10FFFF
        {std::string("a\0b\xFF", 4), "a\\x00b\\xFF"},      // NUL ends no text
    };
    for (const auto& c : cases) EXPECT_EQ(ShownText(c.text), c.shown) << c.shown;
}

TEST(DisplayWidth, CountsTerminalColumns) {
    EXPECT_EQ(DisplayWidth("SMBus 0"), 7u);
    EXPECT_EQ(DisplayWidth("Gr\xC3\xB6\xC3\x9F" "e"), 5u);                 // two bytes, one column
    EXPECT_EQ(DisplayWidth("\xE8\xA9\xA6\xE9\xA8\x93"), 4u);               // wide: two columns
    EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);                             // combining accent
}

TEST(Table, AlignsColumnsByDisplayWidth) {
    kvclient::Table table({"MODEL", "STYLE"});
    table.Add({"\xE8\xA9\xA6\xE9\xA8\x93", "Remote"});  // four columns wide
    table.Add({"Gr\xC3\xB6\xC3\x9F" "e", "Embedded"});
    table.Add({"Gr\xF6\xDF" "e", "-"});                 // escaped, then measured
    EXPECT_EQ(table.Render(),
              "MODEL        STYLE\n"
              "\xE8\xA9\xA6\xE9\xA8\x93         Remote\n"
              "Gr\xC3\xB6\xC3\x9F" "e        Embedded\n"
              "Gr\\xF6\\xDFe  -\n");
}

}  // namespace
