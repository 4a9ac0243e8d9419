// Reads from a parsed document: the string read with its escapes, the unsigned read
// with its grammar, name matching with and without exact names, the last-found section
// and the result buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IniTestSupport.h"

using namespace std::string_literals;
using namespace initest;

namespace {

// Builds a new document for one test, with its name rule set before the bytes are parsed, because
// the rule also decides which repeated headers and keys are merged. The check is an EXPECT since
// gtest's ASSERT macros work only in functions returning void; after a failed parse the document
// is still returned and the caller's own checks run on it.
Document Parse(const std::string& text, bool exactNames = false) {
    Document document = NewDocument(exactNames);
    EXPECT_EQ(IniParseMemory(document.get(), text.data(), text.size()), kIniResultOk);
    return document;
}

TEST(IniGetString, TranslatesEscapes) {
    struct Row {
        const char* stored;
        std::string read;
    };
    // A backslash before a character that starts no escape is dropped and the character stays, so
    // D:\dir reads as D:dir. In \x\x41 the first \x is followed by a backslash instead of two
    // digits and leaves a plain x, then \x41 gives A: together xA.
    const std::vector<Row> rows = {
        {R"(a\tb)", "a\tb"},
        {R"(a\nb)", "a\nb"},
        {R"(\x41)", "A"},
        {R"(\x7e\x7E\x4a)", "~~J"},
        {R"(\xFFz)", "\xFFz"},
        {R"(50\%)", "50%"},
        {R"(D:\dir)", "D:dir"},
        {R"(D:\\dir)", "D:\\dir"},
        {R"(\\n)", "\\n"},
        {R"(say \"hi\")", "say \"hi\""},
        {R"(n t x)", "n t x"},
        {R"(end\)", "end"},
        // "\x" without two hexadecimal digits: the backslash goes, the rest stays.
        {R"(\x4)", "x4"},
        {R"(\x)", "x"},
        {R"(\xZZ)", "xZZ"},
        {R"(\x4g)", "x4g"},
        {R"(\x\x41)", "xA"},
        // A zero byte ends the text read.
        {R"(ab\x00cd)", "ab"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        // The value is the last thing in the text, with no line end after it, so the row ending in
        // a backslash has that backslash as its final byte.
        Document document = Parse("[S]\nk=" + std::string(row.stored));
        const char* text = nullptr;
        // A fatal check, because a failed read leaves text null and building a std::string from it
        // would be undefined.
        ASSERT_EQ(IniGetString(document.get(), "S", "k", &text), 1);
        EXPECT_EQ(std::string(text), row.read);
    }
}

TEST(IniGetUInt32, AcceptsOnlyItsGrammar) {
    struct Row {
        const char* written;
        int result;
        uint32_t value;
    };
    // Three outcomes are told apart: 1 for a number, 0 for a value that is empty or blank, and
    // kIniResultNotANumber for the rest. 4294967295 is the largest uint32_t; one more is refused
    // instead of wrapping to 0. Length alone is no limit, as 23 digits with leading zeros still
    // pass.
    const std::vector<Row> rows = {
        {"0", 1, 0},
        {"007", 1, 7},
        {"\"  +7  \"", 1, 7},
        {"\"\t7\v\"", 1, 7},
        {"4294967295", 1, 4294967295u},
        {"00000000000004294967295", 1, 4294967295u},
        {"4294967296", kIniResultNotANumber, 0},
        {"99999999999999999999999", kIniResultNotANumber, 0},
        {"-0", kIniResultNotANumber, 0},
        {"-1", kIniResultNotANumber, 0},
        {"0x10", kIniResultNotANumber, 0},
        {"5 6", kIniResultNotANumber, 0},
        {"- 5", kIniResultNotANumber, 0},
        {"+-5", kIniResultNotANumber, 0},
        {"++5", kIniResultNotANumber, 0},
        {"+", kIniResultNotANumber, 0},
        {"12abc", kIniResultNotANumber, 0},
        {"1.0", kIniResultNotANumber, 0},
        {"\\x31", kIniResultNotANumber, 0},  // no escapes in numbers
        {"\"\"", 0, 0},
        {"\"   \"", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        Document document = Parse("[S]\nk=" + std::string(row.written));
        // 777 is no row's value, so a failing read that wrote 0 or a partly read number would
        // show.
        uint32_t value = 777;
        EXPECT_EQ(IniGetUInt32(document.get(), "S", "k", &value), row.result);
        EXPECT_EQ(value, row.result == 1 ? row.value : 777u) << "left alone unless found";
    }
}

TEST(IniLookup, NamesMatch) {
    struct Row {
        bool exactNames;
        const char* section;
        const char* key;
        bool found;
    };
    // The accented names test bytes above 0x7F. 0x89 and 0xA9, like 0xC1 and 0xE1, differ by 0x20
    // just as 'A' and 'a' do, so a fold that flipped that bit on any byte would wrongly match
    // them.
    const std::string text = "[Power]\nKey=1\nTwo  Words=2\n[\xC3\x89tat]\n\xC1=3\n";
    const std::vector<Row> rows = {
        {false, "Power", "Key", true},
        {false, "power", "KEY", true},
        {false, " \tPower\v ", " key ", true},
        {false, "Powe", "Key", false},
        {false, "Power", "Two  Words", true},
        {false, "Power", "two words", false},   // inner whitespace counts
        {false, "\xC3\xA9tat", "\xC1", false},  // only ASCII letters fold
        {false, "\xC3\x89TAT", "\xE1", false},
        {false, "\xC3\x89TAT", "\xC1", true},
        {true, "Power", "Key", true},
        {true, "power", "Key", false},
        {true, " Power", "Key", false},
        {true, "Power", "key", false},
        {true, "Power", "Key ", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.exactNames ? "exact " : "") + row.section + " / " + row.key);
        Document document = Parse(text, row.exactNames);
        tIniSection* section = IniFindSection(document.get(), row.section);
        // The section is null in the rows whose section name fails to match, and the entry lookup
        // must then find nothing. The name rule is an argument here, while IniFindSection takes it
        // from the document.
        tIniEntry* entry = IniFindEntry(section, row.exactNames, row.key);
        EXPECT_EQ(entry != nullptr, row.found);
        const char* value = nullptr;
        EXPECT_EQ(IniGetString(document.get(), row.section, row.key, &value), row.found ? 1 : 0);
    }
}

TEST(IniLookup, LastFoundSectionNeverAnswersForAnother) {
    // Power is a prefix of Power2, so a remembered section compared over too few characters would
    // answer with the wrong k.
    Document document = Parse("[Power]\nk=1\n[Power2]\nk=2\n[Other]\nk=3\n");
    uint32_t value = 0;
    // The order matters: a repeat of the same name, a longer name in another case, an unrelated
    // one, then a padded return to the first. The values 1, 2 and 3 tell which section answered.
    for (const auto& [section, expected] : std::vector<std::pair<const char*, uint32_t>>{
             {"Power", 1}, {"Power", 1}, {"power2", 2}, {"Other", 3}, {" POWER ", 1}, {"Power2", 2}}) {
        SCOPED_TRACE(section);
        ASSERT_EQ(IniGetUInt32(document.get(), section, "k", &value), 1);
        EXPECT_EQ(value, expected);
    }
    EXPECT_EQ(IniFindSection(document.get(), "Power"), document->lastFound);
    EXPECT_EQ(IniFindSection(document.get(), "Powe"), nullptr);
    EXPECT_STREQ(document->lastFound->name, "Power") << "a failed lookup keeps the last found";
}

TEST(IniLookup, MissingArgumentsFindNothing) {
    Document document = Parse("[S]\nk=1\n");
    const char* text = nullptr;
    uint32_t value = 0;
    EXPECT_EQ(IniFindSection(nullptr, "S"), nullptr);
    EXPECT_EQ(IniFindSection(document.get(), nullptr), nullptr);
    EXPECT_EQ(IniFindEntry(nullptr, false, "k"), nullptr);
    EXPECT_EQ(IniGetString(document.get(), "S", nullptr, &text), 0);
    EXPECT_EQ(IniGetString(document.get(), "S", "k", nullptr), 0);
    EXPECT_EQ(IniGetUInt32(nullptr, "S", "k", &value), 0);
    EXPECT_EQ(IniGetUInt32(document.get(), "S", "k", nullptr), 0);
    // Parsing and loading report a null document, buffer, stream or path as kIniResultCannotOpen,
    // whereas the reads above answer 0 as for a key that is not there.
    EXPECT_EQ(IniParseMemory(nullptr, "[S]", 3), kIniResultCannotOpen);
    EXPECT_EQ(IniParseMemory(document.get(), nullptr, 3), kIniResultCannotOpen);
    EXPECT_EQ(IniParseStream(document.get(), nullptr), kIniResultCannotOpen);
    EXPECT_EQ(IniLoadFile(document.get(), nullptr), kIniResultCannotOpen);
    EXPECT_EQ(IniJoinContinuationLines(nullptr), kIniResultOk);
}

// The buffer is kept while the text fits and it is at most 1024 bytes too large; a new
// one has room for the text and at least 256 bytes, all zero beyond the text.
TEST(IniGetString, ResultBufferIsReusedAndShrinks) {
    struct Step {
        size_t length;
        size_t capacity;
    };
    // A text needs its length plus one byte for the terminator. With 5001 bytes held, length 3976
    // needs 3977, exactly 1024 fewer, and the buffer stays; length 3975 needs 3976, 1025 fewer,
    // and a new one of 3976 is made. Length 10 then needs 11 and gets the minimum of 256.
    const std::vector<Step> steps = {
        {0, 256},    {255, 256},   {256, 257},  {5000, 5001}, {3977, 5001}, {3976, 5001},
        {3975, 3976}, {10, 256},   {1281, 1282}, {257, 1282},  {0, 256},
    };
    std::string text = "[S]\n";
    for (size_t i = 0; i < steps.size(); ++i) {
        text += "k" + std::to_string(i) + "=\"" + std::string(steps[i].length, 'x') + "\"\n";
    }
    // One document serves all steps, since the buffer belongs to it and each expected capacity
    // depends on the reads before.
    Document document = Parse(text);
    EXPECT_EQ(document->resultCapacity, 256u);
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        const char* value = nullptr;
        ASSERT_EQ(IniGetString(document.get(), "S", ("k" + std::to_string(i)).c_str(), &value), 1);
        EXPECT_EQ(std::string(value), std::string(steps[i].length, 'x'));
        // The text handed out is the document's own buffer, so it has to be compared before the
        // next read reuses it.
        EXPECT_EQ(value, document->result);
        EXPECT_EQ(document->resultCapacity, steps[i].capacity);
    }
}

}  // namespace
