// The status record's rules: which code wins, what a short record keeps, what merge copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protons/status/tStatus.h"

using nKvPxieSM_4_0_1::tStatus;

namespace {

// One step of the rule: `before` is recorded on a clean record, then `recorded` on top of it.
// `after` is the code that must remain and `taken` is what the second Record must return.
struct RecordCase {
    const char* name;
    int32_t before;
    int32_t recorded;
    int32_t after;
    bool taken;
};

// Negative codes are errors and positive ones warnings. A code lands only if it outranks what is
// there: 5 then -1 ends as -1, but 5 then 7 stays 5 and -1 then 3 stays -1. Zero is never taken,
// not even on a clean record.
const RecordCase kRecordCases[] = {
    {"first_error_wins", -1, -2, -1, false},
    {"error_replaces_warning", 5, -1, -1, true},
    {"warning_does_not_replace_warning", 5, 7, 5, false},
    {"warning_lands_on_clean_record", 0, 7, 7, true},
    {"zero_never_changes_clean", 0, 0, 0, false},
    {"zero_never_changes_warning", 5, 0, 5, false},
    {"zero_never_changes_error", -1, 0, -1, false},
    {"warning_never_replaces_error", -1, 3, -1, false},
    {"error_lands_on_clean_record", 0, -52000, -52000, true},
};

class RecordRule : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordRule, TakesCodeOnlyByTheRule) {
    const RecordCase& c = GetParam();
    tStatus status;
    status.Record(c.before, "Before", "before.cpp", 11);
    EXPECT_EQ(status.Record(c.recorded, "After", "after.cpp", 22), c.taken);
    EXPECT_EQ(status.code, c.after);
    // With `before` at 0 the first Record was not taken either, so there are no earlier texts to
    // find.
    if (c.before != 0 && !c.taken) {
        EXPECT_STREQ(status.file, "before.cpp");
        EXPECT_EQ(status.line, 11u);
    }
    if (c.taken) {
        EXPECT_STREQ(status.component, "After");
        EXPECT_STREQ(status.file, "after.cpp");
        EXPECT_EQ(status.line, 22u);
    }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RecordRule, testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StatusRecord, InitialisedRecordIsFullAndClean) {
    tStatus status;
    // A new record is already clean, so it is filled with junk first; otherwise the checks would
    // pass even if Init wrote nothing. The junk covers `size` as well, which Init must put back.
    std::memset(&status, 0xAB, sizeof status);
    status.Init();
    EXPECT_EQ(status.size, 208u);
    EXPECT_EQ(status.code, 0);
    EXPECT_STREQ(status.component, "");
    EXPECT_STREQ(status.file, "");
    EXPECT_EQ(status.line, 0u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(status.extension[i], 0) << i;
    EXPECT_EQ(status.extension[8], 0xAB) << "only the first 8 extension bytes are reset";
}

TEST(StatusRecord, ShortRecordTakesCodesButKeepsItsTexts) {
    tStatus status;
    // A size of 8 declares a record that ends before its texts, so Record and Clear may change the
    // code but must not write to the fields behind it.
    status.size = 8;
    std::memcpy(status.file, "keep", 5);
    // On a full record Record would zero this byte, so the 9 that survives shows the extension was
    // left alone.
    status.extension[0] = 9;
    EXPECT_TRUE(status.Record(-5, "X", "other.cpp", 3));
    EXPECT_EQ(status.code, -5);
    EXPECT_STREQ(status.file, "keep");
    EXPECT_EQ(status.line, 0u);
    EXPECT_EQ(status.extension[0], 9);
    status.Clear();
    EXPECT_EQ(status.code, 0);
    EXPECT_STREQ(status.file, "keep");
}

TEST(StatusRecord, LongFileNameKeepsItsFirstHundredCharacters) {
    const std::string longName(150, 'f');
    tStatus status;
    status.Record(-1, "KVPXIeSMu", longName.c_str(), 1);
    // Of the 150 characters the first 100 are kept and terminated; a long name is cut, not
    // refused.
    EXPECT_EQ(std::string(status.file), longName.substr(0, 100));
    EXPECT_STREQ(status.component, "KVPXIeSMu") << "the component name fits exactly";
}

TEST(StatusRecord, OverlongComponentIsCutAndTerminated) {
    tStatus status;
    status.Record(-1, "ComponentTooLong", "f", 1);
    // Nine characters are kept, so the 16 of "ComponentTooLong" shrink to "Component".
    EXPECT_STREQ(status.component, "Component");
}

TEST(StatusRecord, RecordZeroesFirstEightExtensionBytes) {
    tStatus status;
    // Bytes from index 8 on keep their old content through a Record, so a reader cannot take them
    // as belonging to the new code.
    std::memset(status.extension, 0x11, sizeof status.extension);
    status.Record(-1, "C", "f", 1);
    EXPECT_EQ(status.extension[7], 0);
    EXPECT_EQ(status.extension[8], 0x11);
}

TEST(StatusRecord, MergeCopiesExtensionOnlyWhenTaken) {
    tStatus from;
    from.Record(-7, "From", "from.cpp", 70);
    // Filled after Record, which would have zeroed the first eight bytes again.
    std::memset(from.extension, 0x5A, sizeof from.extension);

    tStatus clean;
    EXPECT_TRUE(clean.Merge(from));
    EXPECT_EQ(clean.code, -7);
    EXPECT_STREQ(clean.file, "from.cpp");
    EXPECT_EQ(clean.line, 70u);
    EXPECT_EQ(clean.extension[79], 0x5A);

    tStatus failed;
    failed.Record(-1, "Own", "own.cpp", 1);
    // A marker that differs from the 0x5A in `from`, so a copy made despite the refusal would
    // show.
    failed.extension[79] = 1;
    EXPECT_FALSE(failed.Merge(from));
    EXPECT_EQ(failed.code, -1);
    EXPECT_STREQ(failed.file, "own.cpp");
    EXPECT_EQ(failed.extension[79], 1);
}

TEST(StatusRecord, MergeFromShortRecordBringsNoTexts) {
    tStatus from;
    from.size = 8;
    // The code is set directly and the file text planted by hand, so the source holds a text that
    // its size says is not there. Merge must go by the size and take the code alone.
    from.code = -3;
    std::memcpy(from.file, "ignored", 8);
    tStatus into;
    into.extension[20] = 4;
    EXPECT_TRUE(into.Merge(from));
    EXPECT_EQ(into.code, -3);
    EXPECT_STREQ(into.file, "");
    EXPECT_EQ(into.line, 0u);
    EXPECT_EQ(into.extension[20], 4) << "extension copied only between full records";
}

TEST(StatusRecord, ClearEmptiesEverything) {
    tStatus status;
    status.Record(-1, "C", "f", 5);
    status.Clear();
    EXPECT_EQ(status.code, 0);
    EXPECT_STREQ(status.component, "");
    EXPECT_STREQ(status.file, "");
    EXPECT_EQ(status.line, 0u);
    // The warning 3 would be refused if the error -1 were still in place.
    EXPECT_TRUE(status.Record(3, "C", "f", 1)) << "a cleared record takes a warning again";
}

}  // namespace
