// Folder search, directory part of a path, last-write times and whole-file reads, over
// real temporary folders: natively, and in the Windows build on the real Win32 calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FolderTime.h"
#include "pxidrivertools/winlap/Filesystem.h"
#include "quarks/files/fileFaults.h"
#include "support/TestSupport.h"

using namespace nKvPxieSM_4_0_1;
using namespace nKvPxiDriverTools_1_0;

namespace {

// The library writes paths the Windows way; on POSIX a backslash separates as well.
std::string WindowsStyle(const std::filesystem::path& path) {
    // Turns "/tmp/kv/a.ini" into "\tmp\kv\a.ini", the form in which the library returns paths, so
    // that results can be compared as text.
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::vector<std::string> Find(const std::string& pattern, tStatus& status) {
    tVector<tString> list;
    // The list is new for each call, so the result holds this search alone. The caller's status is
    // passed straight through, with any warning or error it already has.
    FindFiles(pattern.c_str(), list, status);
    std::vector<std::string> paths;
    for (const tString& path : list) paths.emplace_back(path.CStr());
    return paths;
}

std::set<std::string> Names(const std::vector<std::string>& paths, const std::string& folder) {
    // A set, because the order in which a folder is listed is not something the tests may rely on.
    std::set<std::string> names;
    for (const std::string& path : paths) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The folder must end in a separator for the rest to be the bare name.
        EXPECT_EQ(path.rfind(folder, 0), 0u) << path << " is not under " << folder;
        names.insert(path.substr(folder.size()));
    }
    return names;
}

uint64_t LastWriteTime(const std::filesystem::path& path) {
    tStatus status;
    // Stays 0 if the call fails, and the failed expectation below names the path.
    uint64_t time = 0;
    GetLastWriteTime(WindowsStyle(path).c_str(), &time, status);
    EXPECT_EQ(status.code, 0) << path;
    return time;
}

TEST(GetDirectoryOf, CutsAtTheLastSeparatorAfterTrailingOnesAndEndsInOne) {
    // Trailing separators are dropped first, then the text is cut after the last one left:
    // "C:\a\b\\\" becomes "C:\a\b" and then "C:\a\". Separators doubled inside the path are kept,
    // as in "C:\a\\". Without any separator the whole text is kept and a backslash added, so an
    // empty path gives "\".
    const struct {
        const char* path;
        const char* directory;
    } cases[] = {
        {"C:\\a\\b\\*.ini", "C:\\a\\b\\"},
        {"C:\\a\\b\\", "C:\\a\\"},
        {"C:\\a\\b\\\\\\", "C:\\a\\"},
        {"C:\\a\\\\b", "C:\\a\\\\"},
        {"\\x", "\\"},
        {"name.ini", "name.ini\\"},
        {"", "\\"},
    };
    for (const auto& c : cases) {
        tString path;
        path.Assign(c.path);
        EXPECT_STREQ(GetDirectoryOf(path).CStr(), c.directory) << c.path;
    }
}

#if !defined(_WIN32)
TEST(GetDirectoryOf, TakesSlashesAsSeparatorsOnPosix) {
    tString path;
    path.Assign("/etc/kv/x/*.ini");
    // The slash at the cut is replaced by a backslash while earlier slashes stay. In the second
    // path the two trailing slashes go first, and the cut then falls at the backslash before x.
    EXPECT_STREQ(GetDirectoryOf(path).CStr(), "/etc/kv/x\\");
    path.Assign("/etc/kv\\x//");
    EXPECT_STREQ(GetDirectoryOf(path).CStr(), "/etc/kv\\");
}
#endif

class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names probe the matcher: one in upper case, one with ".ini" in the middle, and one
        // that is just "ini" with no dot.
        for (const char* name : {"alpha.ini", "BETA.INI", "gamma.txt", "delta.ini.bak", "abc.ini",
                                 "ini"}) {
            dir_.Write(name, "[S]\nK=1\n");
        }
        // A folder whose name fits *.ini, to show that the search does not sort out folders.
        std::filesystem::create_directory(dir_.Path() / "folder.ini");
        // Ends in a backslash, so tests can append a pattern directly and Names can strip it as a
        // prefix.
        folder_ = WindowsStyle(dir_.Path()) + "\\";
    }

    kvtest::TempDir dir_;
    std::string folder_;
};

TEST_F(FindFilesTest, ListsFullPathsOfMatchesIncludingAMatchingSubFolder) {
    tStatus status;
    const auto paths = Find(folder_ + "*.ini", status);
    EXPECT_EQ(status.code, 0);
    // folder.ini is among the results, so a caller that wants files only has to tell them apart
    // itself.
    EXPECT_EQ(Names(paths, folder_),
              (std::set<std::string>{"alpha.ini", "BETA.INI", "abc.ini", "folder.ini"}));
}

TEST_F(FindFilesTest, MatchesTheLastComponentAsWindowsDoes) {
    // "?" stands for exactly one character, so "?.ini" finds nothing here. "*a*.in?" takes
    // BETA.INI, as case is ignored, but neither folder.ini, which has no "a", nor delta.ini.bak,
    // where the pattern must reach the end of the name. A bare "*" also yields the "." and ".."
    // entries.
    const struct {
        const char* pattern;
        std::set<std::string> names;
    } cases[] = {
        {"*.INI", {"alpha.ini", "BETA.INI", "abc.ini", "folder.ini"}},
        {"a?c.ini", {"abc.ini"}},
        {"?.ini", {}},
        {"*a*.in?", {"alpha.ini", "BETA.INI", "abc.ini"}},
        {"*.bak", {"delta.ini.bak"}},
        {"ini", {"ini"}},
        {"Gamma.TXT", {"gamma.txt"}},
        {"*", {".", "..", "alpha.ini", "BETA.INI", "gamma.txt", "delta.ini.bak", "abc.ini", "ini",
               "folder.ini"}},
    };
    for (const auto& c : cases) {
        tStatus status;
        const auto names = Names(Find(folder_ + c.pattern, status), folder_);
        EXPECT_EQ(names, c.names) << c.pattern;
        // A search without a match gives an empty list together with its own code, so callers can
        // tell it from a failed search.
        EXPECT_EQ(status.code, c.names.empty() ? kStatusNoFileMatched : 0) << c.pattern;
    }
}

// Editor backups have 8.3 short names that end in ".INI" ("AINI~1.INI"); the system
// matches those too, but only the long name may decide.
TEST_F(FindFilesTest, OnlyTheLongNameMatches) {
    for (const char* name : {"a.ini~", "x.inibak", "KVR-1200.ini~", "long description.ini.orig"}) {
        dir_.Write(name, "[S]\nK=1\n");
    }
    tStatus status;
    EXPECT_EQ(Names(Find(folder_ + "*.ini", status), folder_),
              (std::set<std::string>{"alpha.ini", "BETA.INI", "abc.ini", "folder.ini"}));
    EXPECT_EQ(status.code, 0);
    // Nothing but backups: no match, as a folder without descriptions.
    kvtest::TempDir backups;
    // A separate folder is needed, since the fixture's own folder always has real matches for
    // *.ini.
    backups.Write("only.ini~", "[S]\n");
    status.Init();
    EXPECT_TRUE(Find(WindowsStyle(backups.Path()) + "\\*.ini", status).empty());
    EXPECT_EQ(status.code, kStatusNoFileMatched);
}

TEST_F(FindFilesTest, AppendsToTheListAndKeepsWhatItHeld) {
    tVector<tString> list;
    tString earlier;
    earlier.Assign("earlier");
    list.PushBack(earlier);
    tStatus status;
    FindFiles((folder_ + "alpha.ini").c_str(), list, status);
    // The second search uses the same list and status, so its result must come after both the
    // earlier entry and the first match.
    FindFiles((folder_ + "abc.ini").c_str(), list, status);
    ASSERT_EQ(list.Size(), 3u);
    EXPECT_STREQ(list[0].CStr(), "earlier");
    EXPECT_EQ(std::string(list[1].CStr()), folder_ + "alpha.ini");
    EXPECT_EQ(std::string(list[2].CStr()), folder_ + "abc.ini");
}

TEST_F(FindFilesTest, NoMatchWarnsOnlyOverACleanStatus) {
    tStatus status;
    EXPECT_TRUE(Find(folder_ + "*.cfg", status).empty());
    EXPECT_EQ(status.code, kStatusNoFileMatched);
    EXPECT_STREQ(status.file, "Filesystem");
    // Searching again over the status left by the first miss keeps the same code.
    Find(folder_ + "*.cfg", status);
    EXPECT_EQ(status.code, kStatusNoFileMatched);

    tStatus warned;
    // A positive code is a warning. Finding no match is only a warning too, so it must not replace
    // the one already there.
    warned.Record(7, "other", "other", 1);
    Find(folder_ + "*.cfg", warned);
    EXPECT_EQ(warned.code, 7);
    EXPECT_STREQ(warned.file, "other");
}

TEST_F(FindFilesTest, AWarningDoesNotStopTheSearch) {
    tStatus status;
    status.Record(7, "other", "other", 1);
    // The match is still found and the earlier warning is kept, unlike an error, which stops the
    // search before it starts.
    EXPECT_EQ(Find(folder_ + "alpha.ini", status).size(), 1u);
    EXPECT_EQ(status.code, 7);
}

TEST_F(FindFilesTest, MissingFolderFails) {
    tStatus status;
    EXPECT_TRUE(Find(folder_ + "missing\\*.ini", status).empty());
    EXPECT_EQ(status.code, kStatusSearchFailed);
    EXPECT_STREQ(status.component, "KVPXIeSMu");
    EXPECT_STREQ(status.file, "Filesystem");

    tStatus overWarning;
    overWarning.Record(7, "other", "other", 1);
    Find(folder_ + "missing\\*.ini", overWarning);
    // A missing folder is an error, so it does replace a warning, whereas a search without a match
    // leaves the warning in place.
    EXPECT_EQ(overWarning.code, kStatusSearchFailed);
}

TEST_F(FindFilesTest, BadPatternsAndAnEarlierErrorDoNothingButReport) {
    tVector<tString> list;
    tStatus empty;
    // An empty and a null pattern share one code, distinct from that of a folder that cannot be
    // searched.
    FindFiles("", list, empty);
    EXPECT_EQ(empty.code, kStatusSearchPattern);
    tStatus null;
    FindFiles(nullptr, list, null);
    EXPECT_EQ(null.code, kStatusSearchPattern);

    tStatus failed;
    failed.Record(-9, "other", "other", 1);
    // This pattern has matches in the folder, so the empty list shows that no search was made
    // under the error.
    FindFiles((folder_ + "*.ini").c_str(), list, failed);
    EXPECT_EQ(failed.code, -9);
    EXPECT_TRUE(list.Empty());
}

TEST_F(FindFilesTest, AllocationFailuresReportOutOfMemoryAndLeaveOnlyWholePaths) {
    // Every allocation of a search in turn: the sweep ends when a run needs no more.
    for (uint64_t nth = 1;; ++nth) {
        tVector<tString> list;
        tStatus status;
        KvFailAllocationAt(nth);
        FindFiles((folder_ + "*.ini").c_str(), list, status);
        const bool reached = KvAllocationsSinceArm() >= nth;
        KvFailAllocationAt(0);
        if (!reached) {
            EXPECT_EQ(status.code, 0);
            // The four matches of *.ini, folder included. The first run that needs no failing
            // allocation must give the full result.
            EXPECT_EQ(list.Size(), 4u);
            break;
        }
        EXPECT_EQ(status.code, kStatusOutOfMemory) << "allocation " << nth;
        // A failed search may leave entries behind, but each must be complete. Being longer than
        // the folder part rules out a path to which the name was never added.
        for (const tString& path : list) {
            EXPECT_EQ(std::string(path.CStr()).rfind(folder_, 0), 0u) << path.CStr();
            EXPECT_GT(path.Length(), folder_.size());
        }
    }
}

#if !defined(_WIN32)
// A listing that breaks off is a failed search, not a shorter list, whichever directory
// read fails; the list keeps what came before, as after any failure.
TEST_F(FindFilesTest, AListingThatBreaksOffFails) {
    uint64_t reads = 0;
    // Fails one file operation per run, going one further each time, until a run finishes without
    // reaching its failure.
    for (uint64_t nth = 1;; ++nth) {
        tStatus status;
        KvFailFileOperationAt(nth);
        Find(folder_ + "*", status);
        const bool reached = KvFileOperationsSinceArm() >= nth;
        KvFailFileOperationAt(0);
        if (!reached) {
            EXPECT_EQ(status.code, 0);
            break;
        }
        ++reads;
        EXPECT_EQ(status.code, kStatusSearchFailed) << "directory read " << nth;
    }
    // Six files and one folder make seven entries, so at least eight operations must have failed
    // in turn. A lower number would mean that some directory read gets past the fault unnoticed.
    EXPECT_GT(reads, 7u) << "the search and each of the seven entries";
}

TEST_F(FindFilesTest, SlashesAndBackslashesBothSeparateOnPosix) {
    std::string mixed = dir_.Path().string() + "/";
    tStatus status;
    const auto paths = Find(mixed + "a?c.ini", status);
    ASSERT_EQ(paths.size(), 1u);
    // The folder part comes back as it was given, slashes and all, but is joined to the name with
    // a backslash.
    EXPECT_EQ(paths[0], dir_.Path().string() + "\\abc.ini");
}
#endif

TEST(GetLastWriteTime, GivesTheTimeOfAFileOrFolderAsAWindowsFileTime) {
    kvtest::TempDir dir;
    const auto file = dir.Write("a.ini", "x");
    // 100 ns units: a value with a sub-second part shows the conversion keeps it.
    const uint64_t fileTime = kvtest::kOldFileTime + 1234567;
    ASSERT_TRUE(kvtest::SetLastWriteTime(file, fileTime));
    // Has to come after the file is written, because adding an entry moves the folder's own time.
    ASSERT_TRUE(kvtest::SetLastWriteTime(dir.Path(), kvtest::kOldFileTime));
    EXPECT_EQ(LastWriteTime(file), fileTime);
    EXPECT_EQ(LastWriteTime(dir.Path()), kvtest::kOldFileTime);
}

TEST(GetLastWriteTime, BadArgumentsAndMissingPathsFail) {
    kvtest::TempDir dir;
    const std::string missing = WindowsStyle(dir.Path() / "missing");
    // A marker value shared by the rows below; it must still be 42 at the end, as a failed call
    // may not write the time.
    uint64_t time = 42;
    // The third row has both a null time and a missing path and gives kStatusInvalidText, so the
    // arguments are judged before the path is looked at.
    const struct {
        const char* path;
        uint64_t* time;
        int32_t code;
    } cases[] = {
        {nullptr, &time, kStatusInvalidText},
        {"", &time, kStatusInvalidText},
        {missing.c_str(), nullptr, kStatusInvalidText},
        {missing.c_str(), &time, kStatusFileUnreadable},
    };
    for (const auto& c : cases) {
        tStatus status;
        GetLastWriteTime(c.path, c.time, status);
        EXPECT_EQ(status.code, c.code) << (c.path == nullptr ? "null" : c.path);
        EXPECT_STREQ(status.file, "Filesystem");
    }
    EXPECT_EQ(time, 42u);

    tStatus failed;
    failed.Record(-9, "other", "other", 1);
    // Path and pointer are both good here, so only the earlier error can keep the time from being
    // written.
    GetLastWriteTime(WindowsStyle(dir.Path()).c_str(), &time, failed);
    EXPECT_EQ(failed.code, -9);
    EXPECT_EQ(time, 42u);
}

// The description folder is watched through its time: adding, removing and renaming a
// file must move it, rewriting a file in place must not.
TEST(GetLastWriteTime, FolderTimeFollowsItsEntriesNotTheirContent) {
    kvtest::TempDir dir;
    const auto file = dir.Write("a.ini", "first");
    // The rows depend on their order: "add" creates b.ini, "rename" turns it into c.ini, and
    // "remove" deletes c.ini.
    const struct {
        const char* what;
        void (*change)(const kvtest::TempDir&);
        bool moves;
    } cases[] = {
        {"rewrite in place",
         [](const kvtest::TempDir& d) { kvtest::WriteFile(d.Path() / "a.ini", "second, longer"); },
         false},
        {"add", [](const kvtest::TempDir& d) { d.Write("b.ini", "new"); }, true},
        {"rename",
         [](const kvtest::TempDir& d) {
             std::filesystem::rename(d.Path() / "b.ini", d.Path() / "c.ini");
         },
         true},
        {"remove", [](const kvtest::TempDir& d) { std::filesystem::remove(d.Path() / "c.ini"); },
         true},
    };
    for (const auto& c : cases) {
        // Set back before each change, so that each row is judged alone and cannot pass on a move
        // caused by the row before.
        ASSERT_TRUE(kvtest::SetLastWriteTime(dir.Path(), kvtest::kOldFileTime));
        c.change(dir);
        if (c.moves) {
            EXPECT_NE(LastWriteTime(dir.Path()), kvtest::kOldFileTime) << c.what;
        } else {
            EXPECT_EQ(LastWriteTime(dir.Path()), kvtest::kOldFileTime) << c.what;
        }
    }
    // Confirms that the rewrite really took place; otherwise the row expecting an unmoved time
    // would pass without testing anything.
    EXPECT_EQ(kvtest::ReadFile(file), "second, longer");
}

// ---- whole-file reads ----

int32_t ReadCode(const std::filesystem::path& path, size_t largest, std::string* text = nullptr) {
    tFileBytes bytes;
    tStatus status;
    ReadWholeFile(path.u16string().c_str(), largest, bytes, status);
    // Data may be null when nothing was read, and a std::string must not be assigned from a null
    // pointer even with size 0.
    if (text != nullptr) text->assign(bytes.Data() == nullptr ? "" : bytes.Data(), bytes.Size());
    return status.code;
}

TEST(ReadWholeFile, ReadsARegularFileWithTheStampItHad) {
    kvtest::TempDir dir;
    // The zero byte in the middle shows that content is measured by its size and not cut at a
    // terminator; the explicit 3 keeps std::string from stopping there as well.
    const auto path = dir.Write("f.ini", std::string("a\0b", 3));
    tFileBytes bytes;
    tStatus status;
    ReadWholeFile(path.u16string().c_str(), 16, bytes, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(std::string(bytes.Data(), bytes.Size()), std::string("a\0b", 3));
    tFileStamp stamp;
    GetFileStamp(path.string().c_str(), stamp, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(stamp.size, 3u);
    // The stamp kept with the bytes must equal one taken separately by path, so a caller can
    // compare the two to see whether the file has changed.
    EXPECT_TRUE(stamp == bytes.Stamp());

    const auto empty = dir.Write("empty.ini", "");
    // Starts as "x" so that the empty result is visibly assigned. An empty file is a successful
    // read of no bytes, not an unreadable one.
    std::string text = "x";
    EXPECT_EQ(ReadCode(empty, 16, &text), 0);
    EXPECT_EQ(text, "");
}

TEST(ReadWholeFile, AFileBeyondTheLargestSizeIsUnreadable) {
    kvtest::TempDir dir;
    const auto path = dir.Write("f.ini", std::string(100, 'x'));
    // The limit is inclusive: 100 bytes pass a limit of 100 and are refused at 99, with no
    // shortened text reported as success.
    EXPECT_EQ(ReadCode(path, 100), 0);
    EXPECT_EQ(ReadCode(path, 99), kStatusFileUnreadable);
}

// Only a regular (disk) file is read: a folder, a device and a missing file are
// unreadable, and none of them can hold the caller.
TEST(ReadWholeFile, OnlyRegularFilesAreRead) {
    kvtest::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "folder.ini");
#if defined(_WIN32)
    const std::filesystem::path device = u"\\\\.\\NUL";
#else
    const std::filesystem::path device = "/dev/null";
#endif
    for (const auto& path : {dir.Path() / "folder.ini", device, dir.Path() / "missing.ini"}) {
        EXPECT_EQ(ReadCode(path, 1024), kStatusFileUnreadable) << path.string();
    }
}

// The open, the stat and the read each fail through the fault seam in turn.
TEST(ReadWholeFile, EachFailedOperationMakesTheFileUnreadable) {
    kvtest::TempDir dir;
    const auto path = dir.Write("f.ini", "[S]\nk=v\n");
    // Each run fails a different operation of the same read, and each must end in the same code.
    for (uint64_t nth = 1; nth <= kvtest::kOperationsPerFileRead; ++nth) {
        KvFailFileOperationAt(nth);
        EXPECT_EQ(ReadCode(path, 1024), kStatusFileUnreadable) << "operation " << nth;
        KvFailFileOperationAt(0);
    }
    // Starts the count again without a failure, so the last check counts only the successful read.
    // Its equality with the constant shows that the loop covered every operation; if ReadWholeFile
    // gains or loses one, the constant has to follow.
    KvFailFileOperationAt(0);
    EXPECT_EQ(ReadCode(path, 1024), 0);
    EXPECT_EQ(KvFileOperationsSinceArm(), kvtest::kOperationsPerFileRead);
}

}  // namespace
