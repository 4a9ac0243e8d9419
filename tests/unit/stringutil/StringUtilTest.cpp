// Text conversion between UTF-8 and UTF-16, on the platform's converter: round trips,
// the growing room of the UTF-8 side, ill-formed input and the codes set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pxidrivertools/StringUtil.h"
#include "quarks/memory/memory.h"

using namespace nKvPxieSM_4_0_1;
using namespace nKvPxiDriverTools_1_0;

namespace {

// Puts the hook back when the test ends, so a failure armed here does not hit a later test.
struct HookReset {
    ~HookReset() { KvFailAllocationAt(0); }
};

// Converts with a fresh status and hands its code back through `code`. The result is built from
// Length(), not up to the first terminator, so a wrong length shows up in the comparison.
std::u16string Wide(const char* text, int32_t& code) {
    tWideString out;
    tStatus status;
    ToWideString(text, out, status);
    code = status.code;
    return std::u16string(out.CStr(), out.Length());
}

// The counterpart of Wide for the other direction, again with a fresh status and the text's own
// length.
std::string Narrow(const char16_t* text, int32_t& code) {
    tString out;
    tStatus status;
    ToNarrowString(text, out, status);
    code = status.code;
    return std::string(out.CStr(), out.Length());
}

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::u16string Repeat(const std::u16string& piece, size_t times) {
    std::u16string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(StringConversion, RoundTrips) {
    struct Row {
        std::string utf8;
        std::u16string utf16;
    };
    // The rows include both sides of each change in UTF-8 length: U+007F/U+0080, U+07FF/U+0800 and
    // U+FFFF/U+10000. Of the long rows, 1000 euro signs need 3001 bytes and outgrow the first room
    // of 2 * 1001 = 2002, while 1000 surrogate pairs need 4001 and fit in 2 * 2001 = 4002.
    const std::vector<Row> rows = {
        {"", u""},
        {"plain ASCII", u"plain ASCII"},
        {u8"Gr\u00fc\u00dfe", u"Gr\u00fc\u00dfe"},
        {u8"\u20ac", u"\u20ac"},
        {u8"\u20ac\u20ac", u"\u20ac\u20ac"},
        {u8"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", u"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8"},
        {u8"\U0001D11E clef \U0010FFFF", u"\U0001D11E clef \U0010FFFF"},
        {u8"\u007f\u0080\u07ff\u0800\uffff\U00010000", u"\u007f\u0080\u07ff\u0800\uffff\U00010000"},
        {Repeat(u8"\u20ac", 1000), Repeat(u"\u20ac", 1000)},
        {Repeat(u8"\U0001F50C", 1000), Repeat(u"\U0001F50C", 1000)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.utf8.substr(0, 40));
        // Starts as non-zero, so the check for 0 passes only if the helper has stored the
        // conversion's code.
        int32_t code = 1;
        EXPECT_EQ(Wide(row.utf8.c_str(), code), row.utf16);
        EXPECT_EQ(code, 0);
        // Converts the expected UTF-16, not the result of Wide, so a fault in one direction does
        // not show up as one in the other.
        EXPECT_EQ(Narrow(row.utf16.c_str(), code), row.utf8);
        EXPECT_EQ(code, 0);
    }
}

// The UTF-8 room starts at 2 bytes per UTF-16 unit (terminator included) and doubles
// when too small; each attempt is one allocation.
TEST(StringConversion, ThreeByteCharactersForceTheSecondAttempt) {
    struct Row {
        std::u16string text;
        uint64_t attempts;
    };
    // Three euro signs need 9 + 1 = 10 bytes: the room starts at 2 * 4 = 8 and doubles to 16. Two
    // lone surrogates need 7, as two euro signs do, so they also miss the first room of 6.
    const std::vector<Row> rows = {
        {u"", 1},
        {u"\u20ac", 1},           // 3 + 1 bytes in a room of 4
        {u"a\u20ac", 1},          // 5 in 6
        {u"\U0001D11E", 1},       // 5 in 6
        {u"\u20ac\u20ac", 2},     // 7 in 6, then in 12
        {u"\u20ac\u20ac\u20ac", 2},
        {u"\xD800\xD800", 2},     // each lone surrogate gives 3 bytes
    };
    HookReset reset;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.size());
        tString out;  // short enough for the string's own buffer: no allocation of its own
        tStatus status;
        // Clears the failure armed by the row before and restarts the count, so `attempts` is
        // compared with this conversion alone.
        KvFailAllocationAt(0);
        ToNarrowString(row.text.c_str(), out, status);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(KvAllocationsSinceArm(), row.attempts);
        if (row.attempts == 2) {
            tStatus failing;
            // Refuses the doubled room after the first attempt has succeeded, so a failure on the
            // retry must be reported too. Rows with one attempt have no second allocation to
            // refuse.
            KvFailAllocationAt(2);
            ToNarrowString(row.text.c_str(), out, failing);
            EXPECT_EQ(failing.code, kStatusOutOfMemory);
        }
    }
}

TEST(StringConversion, IllFormedUtf8BecomesReplacementCharacters) {
    struct Row {
        const char* utf8;
        std::u16string utf16;
    };
    // A cut-off but valid beginning such as E2 82 gives one replacement for the whole part. C0 and
    // F8 can begin no valid sequence, so they and each byte after them are replaced one by one.
    // Some literals are split because a hex escape would otherwise swallow a following "a" or "b"
    // as another digit.
    const std::vector<Row> rows = {
        {"\xC3", u"\uFFFD"},
        {"a\xFF" "b", u"a\uFFFD" "b"},
        {"\x80\x80", u"\uFFFD\uFFFD"},
        {"\xE2\x82", u"\uFFFD"},
        {"\xE2\x82" "a", u"\uFFFD" "a"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong
        {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"x\xC3\xA9\xA9y", u"x\u00e9\uFFFDy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.utf8);
        int32_t code = 1;
        EXPECT_EQ(Wide(row.utf8, code), row.utf16);
        // Ill-formed input is not an error: the text is repaired and the status stays clean.
        EXPECT_EQ(code, 0);
    }
}

TEST(StringConversion, LoneSurrogatesBecomeReplacementCharacters) {
    struct Row {
        std::u16string utf16;
        std::string utf8;
    };
    // Only a high surrogate directly followed by a low one makes a pair. In D800 D800 DC00 the
    // first unit is alone and becomes EF BF BD, while the other two join to U+10000, F0 90 80 80.
    // In the reverse order, DC00 D800, both are alone.
    const std::vector<Row> rows = {
        {u"\xD800", "\xEF\xBF\xBD"},
        {u"\xDC00", "\xEF\xBF\xBD"},
        {u"a\xDC00" u"b", "a\xEF\xBF\xBD" "b"},
        {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.utf8);
        int32_t code = 1;
        EXPECT_EQ(Narrow(row.utf16.c_str(), code), row.utf8);
        EXPECT_EQ(code, 0);
    }
}

TEST(StringConversion, ReplacesTheOutputText) {
    tWideString wide;
    // Both outputs start with text, so a conversion that appended, or that skipped the write for
    // an empty input, would leave some of it behind.
    wide.Assign(u"old text", 8);
    tString narrow;
    narrow.Assign("old text");
    tStatus status;
    ToWideString("new", wide, status);
    ToNarrowString(u"", narrow, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(std::u16string(wide.CStr()), u"new");
    EXPECT_TRUE(narrow.Empty());
}

TEST(StringConversion, FailuresAndTheGuard) {
    HookReset reset;
    tWideString wide;
    tString narrow;
    {
        tStatus status;
        // A null text is an error, unlike an empty one, which converts to an empty result with
        // code 0.
        ToWideString(nullptr, wide, status);
        EXPECT_EQ(status.code, kStatusInvalidText);
        EXPECT_STREQ(status.file, "StringUtil");
    }
    {
        tStatus status;
        ToNarrowString(nullptr, narrow, status);
        EXPECT_EQ(status.code, kStatusInvalidText);
    }
    {
        tStatus status;
        // Even this short text takes an allocation during the conversion, so refusing the first
        // one is enough to make it fail.
        KvFailAllocationAt(1);
        ToWideString("text", wide, status);
        EXPECT_EQ(status.code, kStatusOutOfMemory);
        EXPECT_TRUE(wide.Empty());
    }
    {
        tStatus status;
        // With an error already recorded, both conversions must return at once: the first code
        // stays, nothing is allocated and the outputs are not filled.
        status.Record(-9, "other", "elsewhere", 1);
        KvFailAllocationAt(0);
        ToWideString("text", wide, status);
        ToNarrowString(u"text", narrow, status);
        EXPECT_EQ(status.code, -9);
        EXPECT_EQ(KvAllocationsSinceArm(), 0u);
        EXPECT_TRUE(wide.Empty());
        EXPECT_TRUE(narrow.Empty());
    }
}

}  // namespace
