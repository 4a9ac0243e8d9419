// The INI text format as tables of cases: each text, the document it must give and the
// lookups it must answer, read from memory and from a file stream alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "IniTestSupport.h"
#include "quarks/memory/memory.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using namespace initest;
using namespace nKvPxieSM_4_0_1;

namespace {

// Says which results of the two lookups CheckLookups compares. kNumber and kNotANumber look only
// at the numeric lookup and kString only at the text; kMissing and kBlankNumber check both.
enum class Expect { kString, kMissing, kNumber, kNotANumber, kBlankNumber };

struct Lookup {
    std::string section;
    std::string key;
    Expect expect;
    std::string text;     // kString, kBlankNumber: what IniGetString gives
    uint32_t number = 0;  // kNumber
};

Lookup Str(std::string s, std::string k, std::string v) { return {s, k, Expect::kString, v}; }
Lookup Missing(std::string s, std::string k) { return {s, k, Expect::kMissing, ""}; }
Lookup Num(std::string s, std::string k, uint32_t n) { return {s, k, Expect::kNumber, "", n}; }
Lookup NotNum(std::string s, std::string k) { return {s, k, Expect::kNotANumber, ""}; }
// A key that is present with nothing but whitespace, or nothing at all, as its value: the text
// lookup finds it, while the numeric one returns 0 as for a missing key.
Lookup Blank(std::string s, std::string k, std::string v = "") { return {s, k, Expect::kBlankNumber, v}; }

// The last two members have defaults, so most rows leave them out. A row with a failing result
// still states its dump, which is what the document must hold after the failure.
struct FormatCase {
    const char* name;
    std::string text;
    std::string dump;  // the whole document, see Dump
    std::vector<Lookup> lookups;
    int result = kIniResultOk;
    bool exactNames = false;
};

// Runs both the text and the numeric lookup for each entry, whatever it expects. The start values
// "untouched" and 12345 show whether a lookup that finds nothing leaves its output alone, so no
// row should expect 12345 as a real number.
void CheckLookups(tIniDocument* document, const std::vector<Lookup>& lookups) {
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE("[" + lookup.section + "] " + lookup.key);
        const char* text = "untouched";
        uint32_t number = 12345;
        const int found = IniGetString(document, lookup.section.c_str(), lookup.key.c_str(), &text);
        const int numeric = IniGetUInt32(document, lookup.section.c_str(), lookup.key.c_str(), &number);
        switch (lookup.expect) {
            case Expect::kString:
                // Stops this function on failure, since comparing a text that was never delivered
                // would only add noise. It does not stop the caller, which goes on with its next
                // step.
                ASSERT_EQ(found, 1);
                EXPECT_EQ(std::string(text), lookup.text);
                break;
            case Expect::kMissing:
                EXPECT_EQ(found, 0);
                EXPECT_STREQ(text, "untouched");
                EXPECT_EQ(numeric, 0);
                EXPECT_EQ(number, 12345u);
                break;
            case Expect::kNumber:
                EXPECT_EQ(numeric, 1);
                EXPECT_EQ(number, lookup.number);
                break;
            case Expect::kNotANumber:
                // Unlike a missing or blank value, text that is no number gives its own result
                // code, but the output still stays as it was.
                EXPECT_EQ(numeric, kIniResultNotANumber);
                EXPECT_EQ(number, 12345u);
                break;
            case Expect::kBlankNumber:
                ASSERT_EQ(found, 1);
                EXPECT_EQ(std::string(text), lookup.text);
                EXPECT_EQ(numeric, 0);
                EXPECT_EQ(number, 12345u);
                break;
        }
    }
}

// Parses `text` from memory and from a file, and checks both against the case.
void CheckCase(const FormatCase& row) {
    SCOPED_TRACE(row.name);
    {
        SCOPED_TRACE("from memory");
        Document document = NewDocument(row.exactNames);
        ASSERT_TRUE(document);
        // The length is passed along, so NUL bytes inside a case belong to the text instead of
        // ending it.
        EXPECT_EQ(IniParseMemory(document.get(), row.text.data(), row.text.size()), row.result);
        EXPECT_EQ(Dump(*document), row.dump);
        CheckLookups(document.get(), row.lookups);
    }
    {
        SCOPED_TRACE("from a file stream");
        kvtest::TempDir dir;
        const auto path = dir.Write("case.ini", row.text);
        // Binary mode keeps the C library from translating line ends, which the cases depend on
        // byte for byte.
        FILE* stream = std::fopen(path.string().c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        Document document = NewDocument(row.exactNames);
        EXPECT_EQ(IniParseStream(document.get(), stream), row.result);
        // Closed before the document is examined, so the checks below also show that lookups do
        // not need the stream any more.
        std::fclose(stream);
        EXPECT_EQ(Dump(*document), row.dump);
        CheckLookups(document.get(), row.lookups);
    }
}

// Only a complete signature counts. With two bytes of three, the first line begins with EF BB
// rather than a bracket, so it is no header, and k=1 then stands before any section and is
// dropped. The UTF-32 LE signature starts with the same FF FE as the UTF-16 one and gives the same
// result. Texts holding NULs need the s suffix to keep their full length.
TEST(IniFormat, Signatures) {
    const std::vector<FormatCase> rows = {
        {"UTF-8 signature skipped", "\xEF\xBB\xBF[A]\nk=1", "[A]{k=1}", {Num("A", "k", 1)}},
        {"UTF-8 signature only", "\xEF\xBB\xBF", "", {}},
        {"empty text", "", "", {}},
        {"UTF-16 LE signature", "\xFF\xFE[\0A\0]\0"s, "", {}, kIniResultUnicodeSignature},
        {"UTF-16 BE signature", "\xFE\xFF\0[\0A\0]"s, "", {}, kIniResultUnicodeSignature},
        {"UTF-16 signature alone", "\xFF\xFE", "", {}, kIniResultUnicodeSignature},
        {"UTF-32 LE signature", "\xFF\xFE\0\0[\0\0\0"s, "", {}, kIniResultUnicodeSignature},
        {"UTF-32 BE signature", "\0\0\xFE\xFF"s, "", {}, kIniResultUnicodeSignature},
        {"two signature bytes of three", "\xEF\xBB[A]\nk=1", "", {}},
        {"UTF-8 signature later is text", "[A]\n\xEF\xBB\xBFk=1", "[A]{\xEF\xBB\xBFk=1}", {}},
        {"one high byte", "\xFF", "", {}},
    };
    for (const FormatCase& row : rows) CheckCase(row);
}

// A name runs from the opening bracket to the first closing one and loses its outer whitespace, so
// "[[A]]" names the section "[A". A header without a closing bracket, or with a blank name, opens
// no section, so in these rows the keys below it have nowhere to go and are dropped. A valid
// header makes a section even if no key follows.
TEST(IniFormat, SectionHeaders) {
    const std::vector<FormatCase> rows = {
        {"spaces inside brackets", "[ Power ]\nk=1", "[Power]{k=1}", {Num("Power", "k", 1)}},
        {"empty name", "[]\nk=1\n[ \t]\nj=2", "", {Missing("", "k")}},
        {"no closing bracket", "[Power\nk=1", "", {Missing("Power", "k"), Missing("[Power", "k")}},
        {"text after the bracket", "[Power] extra ; x\nk=1", "[Power]{k=1}", {Num("Power", "k", 1)}},
        {"first closing bracket ends the name", "[[A]]\nk=1", "[[A]{k=1}", {Num("[A", "k", 1)}},
        {"indented header, inner space kept", " \t[A  B]\nk=1", "[A  B]{k=1}",
         {Num("A  B", "k", 1), Missing("A B", "k")}},
        {"semicolon inside a name", "[A;B]\nk=1", "[A;B]{k=1}", {Num("A;B", "k", 1)}},
        {"header without keys", "[A]\n[B]\nk=1", "[A]{}[B]{k=1}", {Missing("A", "k"), Num("B", "k", 1)}},
    };
    for (const FormatCase& row : rows) CheckCase(row);
}

// A semicolon starts a comment only as the first character after leading whitespace; later it is
// part of the value. A hash has no such meaning: "# note" vanishes merely for want of an equals
// sign, while "#Key=1" is a key. Lines with an empty key or an unquoted empty value are not
// stored. Space, tab, vertical tab and form feed are trimmed, but bytes such as 0x1F and 0xA0 are
// kept.
TEST(IniFormat, KeyLinesAndComments) {
    const std::vector<FormatCase> rows = {
        {"comments and a hash key", "[A]\n;k=1\n  \t; j=2\n# note\n#Key=1\n", "[A]{#Key=1}",
         {Missing("A", "k"), Missing("A", "j"), Num("A", "#Key", 1)}},
        {"no comment at the end of a line", "[A]\nKey = 5 ; note", "[A]{Key=5 ; note}",
         {Str("A", "Key", "5 ; note"), NotNum("A", "Key")}},
        {"ignored key lines", "[A]\nKey=\nK2 = \t \n=v\n  = v\nnoequals\n", "[A]{}",
         {Missing("A", "Key"), Missing("A", "K2"), Missing("A", "")}},
        {"split at the first equals sign", "[A]\nk = a=b\nurl:x=y", "[A]{k=a=b|url:x=y}",
         {Str("A", "k", "a=b"), Str("A", "url:x", "y")}},
        {"key before the first section", "k=1\n[A]\nj=2", "[A]{j=2}", {Missing("A", "k"), Num("A", "j", 2)}},
        {"whitespace set", "[A]\n\t\v\f k \t\v\f= \t\v\f v w \t\v\f\n", "[A]{k=v w}", {Str("A", "k", "v w")}},
        {"control and high bytes are not whitespace", "[A]\nk=\x01v\x1F\nj=\xA0v\x85", "[A]{k=\x01v\x1F|j=\xA0v\x85}",
         {Str("A", "k", "\x01v\x1F"), Str("A", "j", "\xA0v\x85")}},
    };
    for (const FormatCase& row : rows) CheckCase(row);
}

// Outer whitespace goes first, then one pair of double quotes if the value both starts and ends
// with one: "a"b" in quotes becomes a"b. A single quote character cannot serve as both ends and
// stays. Whitespace inside the pair is kept for text lookups, yet the numeric lookup still reads "
// +7 " as 7. Quotes are also the way to store an empty value, which a bare "k=" does not do.
TEST(IniFormat, Quotes) {
    const std::vector<FormatCase> rows = {
        {"two double quotes give an empty value", "[A]\nk=\"\"", "[A]{k=}", {Blank("A", "k")}},
        {"inner spaces kept", "[A]\nk = \"  a  \" ", "[A]{k=  a  }", {Str("A", "k", "  a  ")}},
        {"blank in quotes is a blank number", "[A]\nk=\" \t \"", "[A]{k= \t }", {Blank("A", "k", " \t ")}},
        {"single quotes have no meaning", "[A]\nk='a'", "[A]{k='a'}", {Str("A", "k", "'a'")}},
        {"inner double quotes kept", "[A]\nk=\"a\"b\"", "[A]{k=a\"b}", {Str("A", "k", "a\"b")}},
        {"one double quote is a value", "[A]\nk=\"", "[A]{k=\"}", {Str("A", "k", "\"")}},
        {"opening quote only", "[A]\nk=\"a", "[A]{k=\"a}", {Str("A", "k", "\"a")}},
        {"quoted number", "[A]\nk=\" +7 \"", "[A]{k= +7 }", {Num("A", "k", 7)}},
    };
    for (const FormatCase& row : rows) CheckCase(row);
}

// The first occurrence fixes place and spelling, the last one the value: [Power] Key=1 followed by
// [ power ] KEY=2 gives [Power]{Key=2}. With exactNames, names that differ in case are separate
// entries. An empty repeat is ignored like any empty key line, so it does not clear the earlier
// value.
TEST(IniFormat, Repeats) {
    const std::vector<FormatCase> rows = {
        {"repeated section merges at its first place", "[A]\na=1\n[B]\nb=1\n[A]\nc=1\na=2",
         "[A]{a=2|c=1}[B]{b=1}", {Num("A", "a", 2), Num("A", "c", 1), Num("B", "b", 1)}},
        {"repeat names compare without case", "[Power]\nKey=1\n[ power ]\nKEY=2", "[Power]{Key=2}",
         {Num("POWER", "key", 2)}},
        {"with exact names repeats must match byte for byte", "[Power]\nKey=1\n[power]\nKEY=2\n[Power]\nKey=3",
         "[Power]{Key=3}[power]{KEY=2}",
         {Num("Power", "Key", 3), Missing("Power", "KEY"), Num("power", "KEY", 2)}, kIniResultOk, true},
        {"an empty repeat changes nothing", "[A]\nk=1\nk=\nk=  ", "[A]{k=1}", {Num("A", "k", 1)}},
        {"a repeat takes the new quotes", "[A]\nk=\" a \"\nk=b", "[A]{k=b}", {Str("A", "k", "b")}},
    };
    for (const FormatCase& row : rows) CheckCase(row);
}

// A key ending in " Line1" opens a run, and directly following keys with another line number are
// appended in file order, whatever their base name or number: A Line1=x, B Line3=z, C Line2=y
// gives A=xzy. The joined entry takes the first part's base name. Repeats are settled on the full
// key before joining, so A Line1 given twice keeps only the later value, whereas a plain A beside
// A Line1 ends as two entries named A.
TEST(IniFormat, ContinuationKeys) {
    // Longer than 256 bytes, so a join that worked in a fixed buffer of that size would show up as
    // a shortened name.
    const std::string base300(300, 'B');
    const std::vector<FormatCase> rows = {
        {"three parts", "[S]\nA Line1=x\nA Line2=y\nA Line3=z", "[S]{A=xyz}", {Str("S", "A", "xyz")}},
        {"no first part", "[S]\nA Line2=y", "[S]{A Line2=y}", {Str("S", "A Line2", "y"), Missing("S", "A")}},
        {"small l", "[S]\nA line1=x", "[S]{A line1=x}", {Missing("S", "A")}},
        {"key and run of one give two keys, the earlier found", "[S]\nA=first\nA Line1=x",
         "[S]{A=first|A=x}", {Str("S", "A", "first")}},
        {"names and order of later parts are not compared", "[S]\nA Line1=x\nB Line3=z\nC Line2=y",
         "[S]{A=xzy}", {Str("S", "A", "xzy")}},
        {"number 1 starts the next run", "[S]\nA Line1=a\nB Line1=b\nB Line2=c", "[S]{A=a|B=bc}",
         {Str("S", "A", "a"), Str("S", "B", "bc")}},
        {"another key ends the run", "[S]\nA Line1=a\nk=1\nA Line2=b", "[S]{A=a|k=1|A Line2=b}", {}},
        {"leading zeros, and zero is a later part", "[S]\nA Line01=x\nA Line000=y\nA Line002=z",
         "[S]{A=xyz}", {}},
        {"number beyond 32 bits ends the run", "[S]\nA Line1=x\nA Line2147483647=y\nA Line2147483648=z",
         "[S]{A=xy|A Line2147483648=z}", {}},
        {"not only digits after the marker", "[S]\nA Line1x=1\nA Line=2\nA Line1 Line2=3",
         "[S]{A Line1x=1|A Line=2|A Line1 Line2=3}", {}},
        {"first marker counts", "[S]\nA Line2 Line1=x", "[S]{A Line2 Line1=x}", {}},
        {"base keeps a space before the marker", "[S]\nA  Line1=x", "[S]{A =x}", {Str("S", "A", "x")}},
        {"quoted parts keep their spaces", "[S]\nD Line1=\"a \"\nD Line2=\"\"\nD Line3=\" b\"",
         "[S]{D=a  b}", {Str("S", "D", "a  b")}},
        {"a repeated first part is one key", "[S]\nA Line1=x\nA Line1=y", "[S]{A=y}", {}},
        {"runs in every section", "[S]\nA Line1=a\nA Line2=b\n[T]\nA Line1=c\nA Line2=d",
         "[S]{A=ab}[T]{A=cd}", {Str("S", "A", "ab"), Str("T", "A", "cd")}},
        {"runs between plain keys each join in place",
         "[S]\nA Line1=a\nA Line2=b\nk=1\nB Line1=c\nm=2\nC Line1=d\nC Line2=e\nC Line3=f\nn=3",
         "[S]{A=ab|k=1|B=c|m=2|C=def|n=3}", {Str("S", "C", "def"), Num("S", "n", 3)}},
        {"long base name kept whole", "[S]\n" + base300 + " Line1=x\n" + base300 + " Line2=y",
         "[S]{" + base300 + "=xy}", {Str("S", base300, "xy")}},
    };
    for (const FormatCase& row : rows) CheckCase(row);
}

// LF, CR and NUL each end a line, and blank lines are ignored, so pairs in either order and
// doubled ends all give the same document. The s suffix matters for the NUL rows.
TEST(IniFormat, LineEnds) {
    const std::string document = "[A]{k=1|j=2}";
    const std::vector<Lookup> lookups = {Num("A", "k", 1), Num("A", "j", 2)};
    const std::vector<FormatCase> rows = {
        {"LF", "[A]\nk=1\nj=2\n", document, lookups},
        {"CR LF", "[A]\r\nk=1\r\nj=2\r\n", document, lookups},
        {"CR", "[A]\rk=1\rj=2\r", document, lookups},
        {"LF CR", "[A]\n\rk=1\n\rj=2", document, lookups},
        {"NUL", "[A]\0k=1\0j=2\0"s, document, lookups},
        {"mixed", "[A]\r\nk=1\nj=2\r", document, lookups},
        {"doubled line ends and pairs", "[A]\r\r\n\n\rk=1\n\n\r\rj=2\r\n\r\n", document, lookups},
        {"no line end at the end", "[A]\nk=1\r\nj=2", document, lookups},
        {"NUL splits a line", "[A]\nk=ab\0j=2\0\0"s, "[A]{k=ab|j=2}", {Str("A", "k", "ab"), Num("A", "j", 2)}},
        {"CR inside a value ends it", "[A]\nk=1\rj=2 3", "[A]{k=1|j=2 3}", {Num("A", "k", 1)}},
    };
    for (const FormatCase& row : rows) CheckCase(row);
}

// Lines one byte either side of where the first buffer fills and doubles, and far
// beyond; the last line has no line end.
TEST(IniFormat, LongLinesAreReadWhole) {
    for (size_t length : {254u, 255u, 256u, 257u, 511u, 512u, 513u, 2083u, 2084u, 2085u, 5000u, 1u << 20}) {
        for (const std::string lineEnd : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(std::to_string(length) + " bytes, line end of " + std::to_string(lineEnd.size()));
            // The two characters "k=" or the two brackets make up the rest, so that each line is
            // exactly `length` bytes without its line end: for 256, name and value have 254.
            const std::string value(length - 2, 'v');
            const std::string name(length - 2, 'S');
            const std::string text = "[" + name + "]" + lineEnd + "k=" + value + lineEnd + "j=" + value;
            Document document = NewDocument();
            ASSERT_EQ(IniParseMemory(document.get(), text.data(), text.size()), kIniResultOk);
            // Two keys are read because they end differently: k's line has a line end, while j's
            // line is finished only by the end of the text.
            for (const char* key : {"k", "j"}) {
                const char* read = nullptr;
                ASSERT_EQ(IniGetString(document.get(), name.c_str(), key, &read), 1) << key;
                EXPECT_EQ(std::string(read), value) << key;
            }
        }
    }
}

// Many lines of many lengths and line ends, so that line ends fall on every place of the
// 2084-byte chunks, read from memory and from a file.
TEST(IniFormat, LinesAcrossChunkBoundaries) {
    const char* lineEnds[] = {"\n", "\r\n", "\r", "\n\r", "\r\r", "\n\n"};
    std::string text = "[S]\n";
    std::string dump = "[S]{";
    for (int i = 0; i < 3000; ++i) {
        const std::string key = "k" + std::to_string(i);
        // Lengths cycle through 0 to 36 while line ends cycle through six kinds; as 37 and 6 share
        // no factor, each length meets each kind within 222 lines. The letter changes too, so text
        // taken from a neighbouring line would be noticed.
        const std::string value(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26));
        text += key + "=" + value + lineEnds[i % 6];
        // Every 37th value, beginning with k0, is empty and therefore not stored. The dump starts
        // with four characters, "[S]{", so a longer one already has an entry and needs the
        // separator.
        if (!value.empty()) dump += (dump.size() > 4 ? "|" : "") + key + "=" + value;
    }
    dump += "}";
    CheckCase({"chunk boundaries", text, dump, {}});
}

TEST(IniFormat, ListsDoubleTheirCapacity) {
    // Header words and block sizes as the lists grow from none to past their first block.
    struct Case {
        int sections;
        uint32_t capacity;
    };
    // Capacity goes from none to 4 and then doubles when full: four sections still fit 4, the
    // fifth makes it 8, and 33 sections pass through 8, 16 and 32 to 64.
    for (const Case& c : {Case{0, 0}, Case{1, 4}, Case{4, 4}, Case{5, 8}, Case{9, 16}, Case{33, 64}}) {
        std::string text;
        for (int i = 0; i < c.sections; ++i) text += "[S" + std::to_string(i) + "]\n";
        Document document = NewDocument();
        ASSERT_EQ(IniParseMemory(document.get(), text.data(), text.size()), kIniResultOk);
        // Read even for the case without sections: an empty list already has its header block,
        // with capacity 0.
        const uint32_t* header = document->sections.block;
        EXPECT_EQ(header[kIniListTagWord], 0x4C495354u);
        EXPECT_EQ(header[kIniListReserved1Word], 10u);
        EXPECT_EQ(header[kIniListReserved2Word], 4u);
        EXPECT_EQ(header[kIniListElementSizeWord], 8u);
        EXPECT_EQ(header[kIniListCapacityWord], c.capacity) << c.sections;
        EXPECT_EQ(header[kIniListCountWord], uint32_t(c.sections));
        // Six header words of 4 bytes, then 8 bytes for each place of the capacity, used or not:
        // five sections give 24 + 8 * 8 = 88.
        EXPECT_EQ(document->sections.byteSize, 24u + c.capacity * 8) << c.sections;
    }
    // The join removed two entries: the count falls, the block stays.
    const std::string text = "[A]\nX Line1=a\nX Line2=b\nX Line3=c\n";
    Document document = NewDocument();
    ASSERT_EQ(IniParseMemory(document.get(), text.data(), text.size()), kIniResultOk);
    const uint32_t* entries = Items<tIniSection>(document->sections)[0]->entries.block;
    EXPECT_EQ(entries[kIniListCapacityWord], 4u);
    EXPECT_EQ(entries[kIniListCountWord], 1u);
}

// A document lives in a few large blocks: however many lines a text has, a parse makes
// a number of allocations that grows with the logarithm of the lines, not with them.
TEST(IniFormat, AParseMakesFewAllocationsWhateverTheLines) {
    // Each text stresses a different kind of growth: the section list, one entry list, joining in
    // 20000 separate sections, and replacing one value 20000 times.
    std::string manySections, oneSection, joined, repeated;
    for (int i = 0; i < 20000; ++i) {
        manySections += "[S" + std::to_string(i) + "]\na=1\nb=2\n";
        oneSection += "k" + std::to_string(i) + " = \"v" + std::to_string(i) + "\"\n";
        joined += "[J" + std::to_string(i) + "]\nA Line1=x\nA Line2=y\n";
        repeated += "Same=" + std::to_string(i) + "\n";
    }
    const struct {
        const char* shape;
        std::string text;
    } cases[] = {
        {"many sections", manySections},
        {"one section", "[Only]\n" + oneSection},
        {"continuation keys", joined},
        {"one key again and again", "[R]\n" + repeated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        Document document = NewDocument();
        // Zero refuses nothing but restarts the count. It comes after NewDocument so that only the
        // parse is counted.
        KvFailAllocationAt(0);
        ASSERT_EQ(IniParseMemory(document.get(), c.text.data(), c.text.size()), kIniResultOk);
        // A list that doubles from 4 passes 20000 elements at its 14th block, so the limit leaves
        // room for several growing lists but not for one allocation per line or section.
        EXPECT_LT(KvAllocationsSinceArm(), 64u);
    }
}

TEST(IniFormat, ParsingAgainReplacesEverything) {
    Document document = NewDocument();
    const std::string first = "[A]\nk=1\n[B]\nj=2";
    ASSERT_EQ(IniParseMemory(document.get(), first.data(), first.size()), kIniResultOk);
    const char* text = nullptr;
    // This lookup is what makes the later search for A meaningful: a remembered section that
    // outlived the second parse would be found again, although its contents are gone.
    ASSERT_EQ(IniGetString(document.get(), "A", "k", &text), 1);  // A is now the last found
    const std::string second = "[C]\nk=3";
    ASSERT_EQ(IniParseMemory(document.get(), second.data(), second.size()), kIniResultOk);
    EXPECT_EQ(Dump(*document), "[C]{k=3}");
    EXPECT_EQ(IniFindSection(document.get(), "A"), nullptr);
    // A text that fails at its signature leaves nothing of the earlier one either.
    EXPECT_EQ(IniParseMemory(document.get(), "\xFF\xFE", 2), kIniResultUnicodeSignature);
    EXPECT_EQ(Dump(*document), "");
    EXPECT_EQ(IniFindSection(document.get(), "C"), nullptr);
}

// Every allocation of a parse, in turn, refused: the parse stops with -12, keeps what it
// had read, and frees everything (the sanitizer build finds any leak).
TEST(IniFormat, EveryAllocationFailureIsReported) {
    // The text takes the parser through its different paths: a joined run, a quoted value, a
    // replaced value, a line well beyond 512 bytes, and a section repeated in other case, whose
    // n=7 must end up in [Power].
    const std::string text =
        "[Power]\nA Line1=x\nA Line2=y\nKey=\"quoted\"\nKey=again\n[Other]\nv=" + std::string(600, 'v') +
        "\n[power]\nn=7\n";
    const std::string complete = "[Power]{A=xy|Key=again|n=7}[Other]{v=" + std::string(600, 'v') + "}";
    bool reachedTheEnd = false;
    // Pass 1 refuses the first allocation, pass 2 the second, and so on, each with a new document,
    // until a pass finishes before its refusal is due.
    for (uint64_t failAt = 1; !reachedTheEnd; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        KvFailAllocationAt(failAt);
        tIniDocument* document = IniCreateDocument();
        // The refusal may hit the creation itself. Null is then the expected answer, and the loop
        // simply moves on to the next allocation.
        if (document != nullptr) {
            const int result = IniParseMemory(document, text.data(), text.size());
            const char* value = nullptr;
            // The lookup runs while the refusal is still armed, so an allocation it makes is
            // tested as well, and its failure may be the one reported.
            const int read = IniGetString(document, "Other", "v", &value);
            // Taken before Dump, so that only creation, parse and lookup count. If these make 20
            // allocations, pass 20 still has one refused, and pass 21 is the first with 20 < 21.
            reachedTheEnd = KvAllocationsSinceArm() < failAt;
            if (reachedTheEnd) {
                EXPECT_EQ(result, kIniResultOk);
                EXPECT_EQ(Dump(*document), complete);
                EXPECT_EQ(read, 1);
            } else {
                EXPECT_TRUE(result == kIniResultOutOfMemory || read == kIniResultOutOfMemory);
            }
            IniFreeDocument(document);
        }
        // Lifts the refusal before the assertion below, which may leave the test, so that it
        // cannot strike in later code.
        KvFailAllocationAt(0);
        // Ends the test if no pass ever completes, for instance because the number of allocations
        // grows along with failAt.
        ASSERT_LT(failAt, 1000u);
    }
}

}  // namespace
