// POSIX only: our own converter takes a lead byte and a continuation byte outside the
// lead's range as two ill-formed parts. (Wine's converter makes one of the two.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pxidrivertools/StringUtil.h"

using namespace nKvPxieSM_4_0_1;
using namespace nKvPxiDriverTools_1_0;

namespace {

TEST(OwnConverter, EachMaximalIllFormedPartBecomesOneReplacement) {
    struct Row {
        const char* utf8;
        std::u16string utf16;
    };
    const std::vector<Row> rows = {
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong
        {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xED\x9F\xBF", u"\uD7FF"},                        // just below the surrogates
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.utf8);
        tWideString out;
        tStatus status;
        ToWideString(row.utf8, out, status);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(std::u16string(out.CStr(), out.Length()), row.utf16);
    }
}

}  // namespace
