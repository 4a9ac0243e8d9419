// The INI file class over real files in a temporary folder: both loads, the typed reads
// and every code they set.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pxidrivertools/inifile/cIniFile.h"
#include "quarks/memory/memory.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using namespace nKvPxieSM_4_0_1;
using namespace nKvPxiDriverTools_1_0;
namespace fs = std::filesystem;

namespace {

// Most tests below write this text to a temporary file, load it through cIniFile and compare the
// typed reads and the status codes with tables of rows. Its values are picked to split the reads:
// Count is a number, Negative and Word are text but no unsigned number, Empty is present yet
// blank, and List has an inner and a trailing empty place. On disk Path holds two backslashes
// before dir and a backslash with t before next, so it reads as one backslash and a tab. A status
// that holds an error blocks later calls, which is why the tests call Init between reads.
const std::string kDescription =
    "[Module]\n"
    "Model = KV-8880\n"
    "Count = 42\n"
    "Negative = -1\n"
    "Word = abc\n"
    "Empty = \"\"\n"
    "List = a, b,,c,\n"
    "Single = abc\n"
    "Comma = ,\n"
    "Path = C:\\\\dir\\tnext\n";

// Copies the list into standard types so that gtest can compare and print it. Pointer and length
// are both passed, so a piece holding a zero byte would not be cut short.
std::vector<std::string> Strings(const tVector<tString>& list) {
    std::vector<std::string> out;
    for (const tString& item : list) out.emplace_back(item.CStr(), item.Length());
    return out;
}

// Gtest builds a new fixture for every test, so each test has its own dir_ and the files written
// by one are not found by another.
class IniFileTest : public ::testing::Test {
protected:
    // Writes `content` under the UTF-8 `name` and returns the file's UTF-8 path.
    std::string Write(const std::string& name, const std::string& content) {
        const fs::path path = dir_.Path() / fs::u8path(name);
        // Names may contain a folder, as "sub dir/..." does, and opening a file for writing does
        // not create its parents.
        fs::create_directories(path.parent_path());
        kvtest::WriteFile(path, content);
        return path.u8string();
    }
    // Gives the path without creating anything, which is how a test names a file that does not
    // exist.
    std::string PathOf(const std::string& name) { return (dir_.Path() / fs::u8path(name)).u8string(); }

    kvtest::TempDir dir_;
};

TEST_F(IniFileTest, LoadsByUtf8AndUtf16Paths) {
    // Plain ASCII, then characters of two and three UTF-8 bytes, then one beyond U+FFFF inside a
    // folder with a space. The last needs a surrogate pair in the UTF-16 path.
    for (const std::string name : {"plain.ini", u8"Ger\u00e4t \u00b5 \u65e5\u672c.ini", u8"sub dir/\U0001F50C.ini"}) {
        SCOPED_TRACE(name);
        const std::string path = Write(name, kDescription);
        const std::u16string widePath = (dir_.Path() / fs::u8path(name)).u16string();
        for (bool wide : {false, true}) {
            // A new object for either form, so that the second load cannot pass on the document of
            // the first.
            cIniFile file;
            tStatus status;
            if (wide) {
                file.Load(widePath.c_str(), 0, status);
            } else {
                file.Load(path.c_str(), 0, status);
            }
            ASSERT_EQ(status.code, 0) << (wide ? "UTF-16" : "UTF-8");
            // The UTF-8 path is reported after a UTF-16 load as well, so the wide form has to be
            // converted without loss.
            EXPECT_EQ(std::string(file.Path().CStr()), path);
            tString model;
            file.GetString("Module", "Model", model, status);
            EXPECT_EQ(status.code, 0);
            EXPECT_STREQ(model.CStr(), "KV-8880");
        }
    }
}

TEST_F(IniFileTest, ReadsSetTheirCodes) {
    const std::string path = Write("d.ini", kDescription);
    cIniFile file;
    tStatus loaded;
    file.Load(path.c_str(), 0, loaded);
    ASSERT_EQ(loaded.code, 0);

    struct Row {
        const char* section;
        const char* key;
        int32_t stringCode;
        const char* text;  // what GetString leaves in a string holding "old"
        int32_t numberCode;
        uint32_t number;   // what GetUInt leaves in a value holding 7
    };
    // Empty is where the two reads part: as a string it is found with no characters, as a number
    // it counts as missing, because IniGetUInt32 answers 0 for a blank value just as for an absent
    // key. Text that is there but is no unsigned number gives kStatusValueInvalid.
    const std::vector<Row> rows = {
        {"Module", "Count", 0, "42", 0, 42},
        {"module", " count ", 0, "42", 0, 42},
        {"Module", "Negative", 0, "-1", kStatusValueInvalid, 7},
        {"Module", "Word", 0, "abc", kStatusValueInvalid, 7},
        {"Module", "Empty", 0, "", kStatusKeyMissing, 7},
        {"Module", "Path", 0, "C:\\dir\tnext", kStatusValueInvalid, 7},
        {"Module", "Absent", kStatusKeyMissing, "old", kStatusKeyMissing, 7},
        {"Absent", "Count", kStatusKeyMissing, "old", kStatusKeyMissing, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.section) + "/" + row.key);
        tStatus status;
        tString text;
        // "old" here and 7 below stand in the outputs beforehand, so a read that fails but still
        // writes is caught.
        text.Assign("old");
        file.GetString(row.section, row.key, text, status);
        EXPECT_EQ(status.code, row.stringCode);
        EXPECT_STREQ(text.CStr(), row.text);
        // The string read may have left an error, and GetUInt would then do nothing and keep that
        // code.
        status.Init();
        uint32_t number = 7;
        file.GetUInt(row.section, row.key, number, status);
        EXPECT_EQ(status.code, row.numberCode);
        EXPECT_EQ(number, row.number);
    }
}

TEST_F(IniFileTest, StringListsAppendUntrimmedPieces) {
    const std::string path = Write("d.ini", kDescription);
    cIniFile file;
    tStatus status;
    file.Load(path.c_str(), 0, status);
    struct Row {
        const char* key;
        int32_t code;
        std::vector<std::string> list;  // after appending to ["x"]
    };
    // The text is cut at the commas and blanks are kept: "a, b,,c," gives "a", " b", "" and "c".
    // The last comma ends "c" and starts no further piece, so a lone "," gives one empty piece and
    // an empty value gives none.
    const std::vector<Row> rows = {
        {"List", 0, {"x", "a", " b", "", "c"}},
        {"Single", 0, {"x", "abc"}},
        {"Comma", 0, {"x", ""}},
        {"Empty", 0, {"x"}},
        {"Absent", kStatusKeyMissing, {"x"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        tVector<tString> list;
        tString first;
        first.Assign("x");
        // The list starts with one element to show that the read appends and does not replace what
        // the caller already has.
        list.PushBack(first);
        status.Init();
        file.GetStringList("Module", row.key, list, status);
        EXPECT_EQ(status.code, row.code);
        EXPECT_EQ(Strings(list), row.list);
    }
}

TEST_F(IniFileTest, ReadsBeforeAnyLoadReportNotLoaded) {
    cIniFile file;
    tStatus status;
    tString text;
    file.GetString("Module", "Model", text, status);
    // This code differs from kStatusKeyMissing, so a caller can tell an object that was not loaded
    // from a file without the key.
    EXPECT_EQ(status.code, kStatusIniNotLoaded);
    EXPECT_STREQ(status.component, "KVPXIeSMu");
    EXPECT_STREQ(status.file, "cIniFile");
    status.Init();
    uint32_t number = 0;
    file.GetUInt("Module", "Count", number, status);
    EXPECT_EQ(status.code, kStatusIniNotLoaded);
    status.Init();
    tVector<tString> list;
    file.GetStringList("Module", "List", list, status);
    EXPECT_EQ(status.code, kStatusIniNotLoaded);
}

TEST_F(IniFileTest, AMissingOrEmptyPathKeepsTheEarlierFile) {
    cIniFile file;
    tStatus status;
    file.Load(Write("d.ini", kDescription).c_str(), 0, status);
    ASSERT_EQ(status.code, 0);
    // Taken after the good load, so that the comparison at the end covers the four refused ones
    // alone.
    const uint64_t loads = KvIniFileLoadCount();
    const char16_t emptyWide[] = u"";
    for (int form = 0; form < 4; ++form) {
        SCOPED_TRACE(form);
        status.Init();
        // The casts choose the overload, since a bare nullptr would fit the char and the char16_t
        // form equally well.
        switch (form) {
            case 0: file.Load(static_cast<const char*>(nullptr), 0, status); break;
            case 1: file.Load("", 0, status); break;
            case 2: file.Load(static_cast<const char16_t*>(nullptr), 0, status); break;
            case 3: file.Load(emptyWide, 0, status); break;
        }
        EXPECT_EQ(status.code, kStatusIniFileName);
        status.Init();
        uint32_t count = 0;
        // 42 can come only from the file loaded first, so a refused path must be turned away
        // before the old document is released.
        file.GetUInt("Module", "Count", count, status);
        EXPECT_EQ(count, 42u);
    }
    // A load refused for its path is not counted, unlike one whose file cannot be opened or
    // parsed.
    EXPECT_EQ(KvIniFileLoadCount(), loads);
}

// A file that cannot be opened, read or parsed: -313316, and the document stays attached,
// so reads then report missing keys rather than no load.
TEST_F(IniFileTest, UnreadableFilesLeaveADocument) {
    struct Row {
        const char* name;
        std::string path;
    };
    // The UTF-32 row starts with FF FE, which is also the UTF-16 little-endian mark; the two zero
    // bytes after it make the difference. The s suffix keeps the zero bytes that a plain literal
    // would end at.
    const std::vector<Row> rows = {
        {"missing file", PathOf("missing.ini")},
        {"missing folder", PathOf("nowhere/d.ini")},
        {"a folder", dir_.Path().u8string()},
        {"UTF-32 text", Write("wide.ini", "\xFF\xFE\0\0[\0\0\0M\0\0\0]\0\0\0"s)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cIniFile file;
        tStatus status;
        const uint64_t loads = KvIniFileLoadCount();
        file.Load(row.path.c_str(), 0, status);
        EXPECT_EQ(status.code, kStatusFileUnreadable);
        EXPECT_STREQ(status.file, "cIniFile");
        // The count goes up although the load fails, so it counts attempts that got past the path
        // check.
        EXPECT_EQ(KvIniFileLoadCount(), loads + 1);
        status.Init();
        tString text;
        file.GetString("M", "k", text, status);
        EXPECT_EQ(status.code, kStatusKeyMissing);
    }
}

TEST_F(IniFileTest, OddBytesNeverBreakTheReads) {
    struct Row {
        const char* name;
        std::string content;
        const char* key;
        const char* value;
    };
    // A zero byte acts as a line end: k=ab, zero, j=2 gives two keys, and in the second row cd is
    // no part of the value. An escape cut off by the end of the file loses its backslash and keeps
    // the rest, so ab\x4 reads as abx4.
    const std::vector<Row> rows = {
        {"NUL bytes split lines", "[M]\nk=ab\0j=2\0\0\0"s, "j", "2"},
        {"NUL byte ends a value", "[M]\nk=ab\0cd"s, "k", "ab"},
        {"ends inside an escape", "[M]\nk=ab\\", "k", "ab"},
        {"ends inside a hex escape", "[M]\nk=ab\\x4", "k", "abx4"},
        {"ends after a hex escape", "[M]\nk=ab\\x41", "k", "abA"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cIniFile file;
        tStatus status;
        file.Load(Write("odd.ini", row.content).c_str(), 0, status);
        // None of these bytes make the load fail; the odd parts are settled while parsing or
        // reading.
        ASSERT_EQ(status.code, 0);
        tString text;
        file.GetString("M", row.key, text, status);
        EXPECT_EQ(status.code, 0);
        EXPECT_STREQ(text.CStr(), row.value);
    }
}

// `text` as UTF-16 bytes behind the byte-order mark of the chosen order.
std::string Utf16Bytes(const std::u16string& text, bool bigEndian) {
    // The mark is U+FEFF written in the chosen order, and it is what tells the reader how to pair
    // the bytes that follow.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        // Shifts and masks make the result independent of the machine's own byte order. U+00E4
        // becomes 00 E4 in big-endian and E4 00 in little-endian. The braces build a string of
        // exactly two characters, so a zero byte is kept.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

TEST_F(IniFileTest, Utf16TextWithItsMarkReadsAsItsUtf8Text) {
    struct Row {
        const char* name;
        std::string content;
        const char* value;  // of [M] k; null: `code` instead
        int32_t code = 0;
    };
    // A surrogate without its partner and a single byte left at the end each become U+FFFD, and
    // the text around them is kept. The literal with the lone high surrogate is written in two
    // parts because b is a hexadecimal digit and would otherwise be read into the escape.
    const std::vector<Row> rows = {
        {"little-endian, as an editor saves Unicode", Utf16Bytes(u"[M]\r\nk = Ger\u00e4t\r\n", false),
         u8"Ger\u00e4t"},
        {"big-endian", Utf16Bytes(u"[M]\nk = \u65e5\u672c\n", true), u8"\u65e5\u672c"},
        {"a surrogate pair", Utf16Bytes(u"[M]\nk=\U0001F50C", false), u8"\U0001F50C"},
        {"a high surrogate alone", Utf16Bytes(u"[M]\nk=a\xD83D" u"b", false), u8"a\uFFFDb"},
        {"a low surrogate alone", Utf16Bytes(u"[M]\nk=\xDC0C", true), u8"\uFFFD"},
        {"an odd last byte", Utf16Bytes(u"[M]\nk=ab", false) + "x", u8"ab\uFFFD"},
        {"a mark and nothing else", "\xFF\xFE", nullptr, kStatusKeyMissing},
        {"UTF-8 signature still skipped", "\xEF\xBB\xBF[M]\nk=v", "v"},
        {"UTF-32 little-endian still refused", "\xFF\xFE\0\0[\0\0\0"s, nullptr, kStatusFileUnreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = Write("utf16.ini", row.content);
        // The same bytes go in through the file and through LoadText, and both ways must give the
        // same answer.
        for (bool fromBytes : {false, true}) {
            cIniFile file;
            tStatus status;
            if (fromBytes) {
                file.LoadText(path.c_str(), row.content.data(), row.content.size(), 0, status);
            } else {
                file.Load(path.c_str(), 0, status);
            }
            tString text;
            // The load's status is passed on unchecked. For the refused UTF-32 row the read does
            // nothing under that error, so the load's code is the one compared below; for the bare
            // mark the load succeeds and the read itself reports the missing key.
            file.GetString("M", "k", text, status);
            if (row.value == nullptr) {
                EXPECT_EQ(status.code, row.code);
                continue;
            }
            EXPECT_EQ(status.code, 0) << (fromBytes ? "from bytes" : "from the file");
            EXPECT_EQ(std::string(text.CStr()), row.value);
        }
    }
}

TEST_F(IniFileTest, ExactNamesOption) {
    const std::string path = Write("d.ini", kDescription);
    struct Row {
        uint32_t options;
        const char* section;
        const char* key;
        int32_t code;
    };
    // kIniLoadOption1 leaves name matching as it is, alone or together with the exact rule.
    // 0xFFFFFFFC sets all bits but the lowest two, and names still match in any case. Under the
    // exact rule a wrong case in either the section or the key is enough to miss.
    const std::vector<Row> rows = {
        {0, "Module", "model", 0},
        {kIniLoadOption1, "module", "MODEL", 0},
        {kIniLoadExactCaseNames, "Module", "Model", 0},
        {kIniLoadExactCaseNames, "Module", "model", kStatusKeyMissing},
        {kIniLoadExactCaseNames | kIniLoadOption1, "module", "Model", kStatusKeyMissing},
        {0xFFFFFFFCu, "module", "model", 0},  // other bits mean nothing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.options) + " " + row.section + "/" + row.key);
        cIniFile file;
        tStatus status;
        file.Load(path.c_str(), row.options, status);
        ASSERT_EQ(status.code, 0);
        tString text;
        file.GetString(row.section, row.key, text, status);
        EXPECT_EQ(status.code, row.code);
    }
}

TEST_F(IniFileTest, EachLoadReplacesTheDocument) {
    cIniFile file;
    tStatus status;
    file.Load(Write("a.ini", "[A]\nk=1\n").c_str(), 0, status);
    file.Load(Write("b.ini", "[B]\nk=2\n").c_str(), 0, status);
    ASSERT_EQ(status.code, 0);
    uint32_t value = 0;
    file.GetUInt("B", "k", value, status);
    EXPECT_EQ(value, 2u);
    // Section A came from the first file. Finding it here would mean that the second load had
    // merged into the old document.
    file.GetUInt("A", "k", value, status);
    EXPECT_EQ(status.code, kStatusKeyMissing);
}

TEST_F(IniFileTest, NothingHappensUnderAnError) {
    cIniFile file;
    tStatus status;
    file.Load(Write("a.ini", "[A]\nk=1\nl=x,y\n").c_str(), 0, status);
    // A negative code is an error. From here on the load and the three reads must leave the
    // status, their outputs and the loaded document untouched.
    status.Record(-7, "other", "elsewhere", 3);
    file.Load(Write("b.ini", "[B]\nk=2\n").c_str(), 0, status);
    tString text;
    text.Assign("old");
    file.GetString("A", "k", text, status);
    uint32_t value = 9;
    file.GetUInt("A", "k", value, status);
    tVector<tString> list;
    file.GetStringList("A", "l", list, status);
    EXPECT_EQ(status.code, -7);
    EXPECT_STREQ(status.file, "elsewhere");
    EXPECT_STREQ(text.CStr(), "old");
    EXPECT_EQ(value, 9u);
    EXPECT_TRUE(list.Empty());
    // A clean status lets the read run again: k is still 1 from a.ini, which shows that the load
    // of b.ini was skipped as a whole.
    tStatus fresh;
    file.GetUInt("A", "k", value, fresh);
    EXPECT_EQ(value, 1u) << "the earlier document is still loaded";
}

TEST_F(IniFileTest, AnErrorReplacesAWarning) {
    cIniFile file;
    tStatus status;
    // A positive code is a warning. It lasts through the load and the successful read, since
    // success writes no code of its own, and gives way to the error of the absent key.
    status.Record(5, "other", "elsewhere", 3);
    file.Load(Write("a.ini", "[A]\nk=1\n").c_str(), 0, status);
    EXPECT_EQ(status.code, 5) << "a warning does not stop the load";
    uint32_t value = 0;
    file.GetUInt("A", "k", value, status);
    EXPECT_EQ(value, 1u);
    file.GetUInt("A", "absent", value, status);
    EXPECT_EQ(status.code, kStatusKeyMissing);
}

// The UTF-16 load reaches a derived class's UTF-8 load.
TEST_F(IniFileTest, Utf16LoadGoesThroughTheVirtualUtf8Load) {
    // Records what reaches the UTF-8 load before passing it on. The using declaration is needed
    // because declaring one Load here hides all base overloads, the UTF-16 one called below among
    // them.
    struct Derived : cIniFile {
        using cIniFile::Load;
        void Load(const char* path, uint32_t options, tStatus& status) override {
            seenPath = path;
            seenOptions = options;
            // The qualified name calls the base version directly; an unqualified call would be
            // virtual and come back here without end.
            cIniFile::Load(path, options, status);
        }
        std::string seenPath;
        uint32_t seenOptions = 0;
    };
    const std::string name = u8"d\u00e9j\u00e0.ini";
    const std::string path = Write(name, kDescription);
    Derived file;
    tStatus status;
    // The options value 3 is passed to check that the UTF-16 form hands it on unchanged along with
    // the converted path.
    file.Load((dir_.Path() / fs::u8path(name)).u16string().c_str(), 3, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(file.seenPath, path);
    EXPECT_EQ(file.seenOptions, 3u);
}

// Every allocation of a load and its reads, in turn, refused: each ends in a code of
// the table and frees everything (the sanitizer build finds any leak).
TEST_F(IniFileTest, EveryAllocationFailureEndsInACode) {
    const std::string name = u8"long enough to leave the small-string buffer \u00e9.ini";
    const std::string path = Write(name, kDescription + "Long = " + std::string(300, 'x') + "\n");
    const std::u16string widePath = (dir_.Path() / fs::u8path(name)).u16string();
    bool reachedTheEnd = false;
    // Each round refuses one allocation later than the round before. If a full run makes 20,
    // rounds 1 to 20 each lose one, and round 21 sees 20 < 21, meets no refusal and ends the loop
    // with the success checks.
    for (uint64_t failAt = 1; !reachedTheEnd; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        tStatus status;
        tString text;
        tVector<tString> list;
        {
            // The inner block destroys the file before the results are checked, so its cleanup
            // after a failure is part of each round.
            cIniFile file;
            // Armed after the object is constructed, so the count starts with the load.
            KvFailAllocationAt(failAt);
            // The status is not reset between the three calls, so the first error stops the later
            // ones and is the code checked below.
            file.Load(widePath.c_str(), 0, status);
            file.GetString("Module", "Long", text, status);
            file.GetStringList("Module", "List", list, status);
            reachedTheEnd = KvAllocationsSinceArm() < failAt;
            KvFailAllocationAt(0);
        }
        if (reachedTheEnd) {
            EXPECT_EQ(status.code, 0);
            EXPECT_EQ(std::string(text.CStr()), std::string(300, 'x'));
            EXPECT_EQ(list.Size(), 4u);
        } else {
            // Which code appears depends on the step that lost its allocation; success is not
            // accepted, so a refusal cannot pass unnoticed.
            EXPECT_TRUE(status.code == kStatusOutOfMemory || status.code == kStatusIniDocument ||
                        status.code == kStatusFileUnreadable || status.code == kStatusValueInvalid)
                << status.code;
        }
        // Ends the test if the allocation count never falls below failAt, where the loop would
        // otherwise run on.
        ASSERT_LT(failAt, 1000u);
    }
}

}  // namespace
