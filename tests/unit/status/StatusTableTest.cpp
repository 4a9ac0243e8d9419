// The public header's status table and the simulators': every code named once, with a
// sentence, by the header's helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "KVPXIeSMu.h"

namespace {

struct ListedCode {
    int32_t value;
    const char* name;
    const char* text;
};

// Expands one row of the header's lists into an initialiser, with #name giving the code's name as
// text. The trailing comma lets the two lists below stand back to back in one array.
#define KV_LISTED_CODE(name, value, text) {value, #name, text},
const ListedCode kListed[] = {KVPXI_STATUS_CODES(KV_LISTED_CODE)
                                  KVPXI_SIMULATOR_STATUS_CODES(KV_LISTED_CODE)};
#undef KV_LISTED_CODE

TEST(StatusTable, EveryListedCodeHasItsNameAndASentence) {
    std::set<int32_t> seen;
    for (const ListedCode& code : kListed) {
        // The set spans both lists, so a simulator code that reuses a public code's number fails
        // here too.
        EXPECT_TRUE(seen.insert(code.value).second) << code.name << " listed twice";
        ASSERT_NE(KVPXI_StatusName(code.value), nullptr) << code.value;
        EXPECT_STREQ(KVPXI_StatusName(code.value), code.name);
        EXPECT_STREQ(KVPXI_StatusText(code.value), code.text);
        EXPECT_GT(std::strlen(code.text), 0u) << code.name;
    }
}

TEST(StatusTable, UnlistedCodeHasNoNameAndSaysSo) {
    // The two helpers differ for an unlisted code: the name is null, so a caller must check it
    // before printing, while the text is still a usable sentence.
    EXPECT_EQ(KVPXI_StatusName(-12345), nullptr);
    EXPECT_STREQ(KVPXI_StatusText(-12345), "unknown status code");
}

}  // namespace
