// The reader over real files and streams: opening by UTF-16 path, unreadable paths,
// repositioning, read and seek failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "IniTestSupport.h"
#include "support/TestSupport.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace std::string_literals;
using namespace initest;
namespace fs = std::filesystem;

namespace {

// Must stay longer than six bytes, because the stream test reads six bytes of it before parsing.
const std::string kText = "[S]\nk=value\n";

// Turns any result but 1 into "<missing>", so an error code reads like an absent key and the null
// `text` never reaches the std::string.
std::string ValueOf(tIniDocument* document, const char* section, const char* key) {
    const char* text = nullptr;
    return IniGetString(document, section, key, &text) == 1 ? text : "<missing>";
}

TEST(IniLoadFile, OpensByUtf16Path) {
    kvtest::TempDir dir;
    for (const char* name : {"plain.ini", u8"Ger\u00e4t \u00b5 \u65e5\u672c \U0001F50C.ini", u8"sub dir/n\u00e4me.INI"}) {
        SCOPED_TRACE(name);
        // u8path reads the name as UTF-8 whatever the locale. The last character of the first
        // non-ASCII name lies above U+FFFF, so it reaches the reader as a surrogate pair.
        const fs::path path = dir.Path() / fs::u8path(name);
        fs::create_directories(path.parent_path());
        kvtest::WriteFile(path, kText);
        Document document = NewDocument();
        ASSERT_EQ(IniLoadFile(document.get(), path.u16string().c_str()), kIniResultOk);
        EXPECT_EQ(ValueOf(document.get(), "S", "k"), "value");
    }
}

TEST(IniLoadFile, TakesBackslashesAsSeparators) {
    kvtest::TempDir dir;
    fs::create_directories(dir.Path() / "sub");
    kvtest::WriteFile(dir.Path() / "sub" / "f.ini", kText);
    // Joined as a plain string rather than with the path operator, so the backslashes reach the
    // reader unchanged. On POSIX a backslash is an ordinary file name character, so the file is
    // found only if the reader converts it.
    const std::u16string path = dir.Path().u16string() + u"\\sub\\f.ini";
    Document document = NewDocument();
    ASSERT_EQ(IniLoadFile(document.get(), path.c_str()), kIniResultOk);
    EXPECT_EQ(ValueOf(document.get(), "S", "k"), "value");
}

TEST(IniLoadFile, UnreadablePathsFail) {
    kvtest::TempDir dir;
    Document document = NewDocument();
    EXPECT_EQ(IniLoadFile(document.get(), (dir.Path() / "missing.ini").u16string().c_str()), kIniResultCannotOpen);
    // A folder cannot be opened on Windows; on POSIX it opens and then cannot be read.
    const int folder = IniLoadFile(document.get(), dir.Path().u16string().c_str());
    EXPECT_TRUE(folder == kIniResultCannotOpen || folder == kIniResultReadError) << folder;
    EXPECT_EQ(Dump(*document), "");
}

TEST(IniLoadFile, RefusesUtf16Text) {
    kvtest::TempDir dir;
    // The s suffix keeps the embedded NULs; a plain literal would end at the first one. "\0001" is
    // a NUL followed by the digit 1, as an octal escape takes at most three digits.
    const auto path = dir.Write("wide.ini", "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0001\0"s);
    Document document = NewDocument();
    EXPECT_EQ(IniLoadFile(document.get(), path.u16string().c_str()), kIniResultUnicodeSignature);
    EXPECT_EQ(Dump(*document), "");
}

TEST(IniParseStream, StartsAtTheBeginningOrAfterTheSignature) {
    kvtest::TempDir dir;
    for (const std::string& text : {kText, "\xEF\xBB\xBF" + kText}) {
        const auto path = dir.Write("f.ini", text);
        FILE* stream = std::fopen(path.string().c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        char skipped[6];
        // Moves the stream into the text first. Without a signature six bytes end after "k=", so a
        // parser that did not go back would see only "value" and find no section.
        ASSERT_EQ(std::fread(skipped, 1, sizeof skipped, stream), sizeof skipped);
        Document document = NewDocument();
        EXPECT_EQ(IniParseStream(document.get(), stream), kIniResultOk);
        std::fclose(stream);
        EXPECT_EQ(Dump(*document), "[S]{k=value}");
    }
}

TEST(IniParseStream, ReportsAReadError) {
#if defined(_WIN32)
    GTEST_SKIP() << "Wine's C runtime reports the end of the data, not an error, when a "
                    "write-only stream is read";
#endif
    kvtest::TempDir dir;
    const auto path = dir.Write("f.ini", kText);
    // Append mode leaves the file's text in place but allows no reading, so the failure comes from
    // the read and not from the open or an empty file.
    FILE* writeOnly = std::fopen(path.string().c_str(), "ab");
    ASSERT_NE(writeOnly, nullptr);
    Document document = NewDocument();
    EXPECT_EQ(IniParseStream(document.get(), writeOnly), kIniResultReadError);
    std::fclose(writeOnly);
}

TEST(IniParseStream, ReportsAFailedSeek) {
    int ends[2];
#if defined(_WIN32)
    ASSERT_EQ(_pipe(ends, 4096, _O_BINARY), 0);
    ASSERT_EQ(_write(ends[1], kText.data(), static_cast<unsigned>(kText.size())), static_cast<int>(kText.size()));
    _close(ends[1]);
    FILE* pipe = _fdopen(ends[0], "rb");
#else
    ASSERT_EQ(::pipe(ends), 0);
    // The text is small enough to wait in the pipe without a reader. With the write end closed
    // afterwards, a parser that did read would meet the end of the data instead of blocking the
    // test.
    ASSERT_EQ(::write(ends[1], kText.data(), kText.size()), static_cast<ssize_t>(kText.size()));
    ::close(ends[1]);
    FILE* pipe = ::fdopen(ends[0], "rb");
#endif
    ASSERT_NE(pipe, nullptr);
    Document document = NewDocument();
    const int result = IniParseStream(document.get(), pipe);
    // Closing the stream also closes ends[0], which it took over.
    std::fclose(pipe);
    // A pipe cannot be repositioned; the seek's own negative result comes back.
    EXPECT_LT(result, 0);
    EXPECT_NE(result, kIniResultReadError);
    EXPECT_EQ(Dump(*document), "");
}

}  // namespace
