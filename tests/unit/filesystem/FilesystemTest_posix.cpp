// A folder that is there but cannot be listed is reported for what stops the listing,
// not as a missing folder; a file swapped for a link to a FIFO as it is read is never
// opened.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pxidrivertools/winlap/Filesystem.h"
#include "support/PathSwap_posix.h"
#include "support/TestSupport.h"

using namespace nKvPxieSM_4_0_1;
using nKvPxiDriverTools_1_0::FindFiles;

namespace {

int32_t FindCode(const std::string& pattern) {
    tVector<tString> list;
    tStatus status;
    FindFiles(pattern.c_str(), list, status);
    return status.code;
}

// Runs FindFiles with every free descriptor taken.
int32_t FindCodeWithoutDescriptors(const std::string& pattern) {
    std::vector<int> taken;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    const int32_t code = FindCode(pattern);
    for (const int fd : taken) close(fd);
    return code;
}

// Runs FindFiles as a user the folder (mode 0700, not theirs) is closed to: an
// unprivileged user in a child when the test runs as root.
int32_t FindCodeOfAnotherUser(const std::string& pattern) {
    if (geteuid() != 0) return FindCode(pattern);
    const pid_t child = fork();
    if (child == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(1);
        _exit(FindCode(pattern) == kStatusFolderDenied ? 0 : 2);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 ? kStatusFolderDenied : -1;
}

TEST(FindFilesFailure, SaysWhyAFolderThatIsThereCannotBeListed) {
    kvtest::TempDir dir;
    dir.Write("open/a.ini", "");
    dir.Write("closed/a.ini", "");
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir.Path() / "closed").c_str(), 0700), 0);
    const std::string open = (dir.Path() / "open").string() + "/*.ini";
    const std::string closed = (dir.Path() / "closed").string() + "/*.ini";
    if (geteuid() != 0) ASSERT_EQ(chmod((dir.Path() / "closed").c_str(), 0), 0);

    EXPECT_EQ(FindCode(open), 0);
    EXPECT_EQ(FindCodeWithoutDescriptors(open), kStatusFolderNoDescriptors);
    EXPECT_EQ(FindCodeOfAnotherUser(closed), kStatusFolderDenied);
    EXPECT_EQ(FindCode((dir.Path() / "missing").string() + "/*.ini"), kStatusSearchFailed);
    EXPECT_EQ(FindCode(open), 0) << "descriptors free again";
    chmod((dir.Path() / "closed").c_str(), 0700);
}

// What was looked at is what is opened: with the path swapped between a regular file and
// a link to a FIFO all the while, the FIFO is never opened, and every read that succeeds
// gives the regular file's bytes.
TEST(ReadWholeFileRace, AFileSwappedForALinkToAFifoIsNeverOpened) {
    kvtest::TempDir dir;
    const auto path = dir.Write("swapped.ini", "[S]\nk=v\n");
    kvtest::PathSwap swap(path, "[S]\nk=v\n");
    unsigned read = 0;
    unsigned refused = 0;
    while ((read < 100 || refused < 100 || swap.Swaps() < 5000) && read + refused < 50000) {
        nKvPxiDriverTools_1_0::tFileBytes bytes;
        tStatus status;
        nKvPxiDriverTools_1_0::ReadWholeFile(path.u16string().c_str(), 1024, bytes, status);
        if (status.code == 0) {
            ++read;
            ASSERT_EQ(std::string(bytes.Data(), bytes.Size()), "[S]\nk=v\n");
        } else {
            ++refused;
            ASSERT_EQ(status.code, kStatusFileUnreadable);
        }
    }
    EXPECT_FALSE(swap.FifoOpened()) << "the FIFO was opened; " << read << " reads, " << refused
                                    << " refused";
    EXPECT_GE(read, 100u);
    EXPECT_GE(refused, 100u);
}

// Where /proc is not mounted the file is opened again by name and checked after the
// open: a regular file is still read, and a link to a FIFO still refused. Run in a child
// with a mount namespace of its own, where an empty folder hides /proc; skipped where
// the process may not make one.
TEST(ReadWholeFileWithoutProc, ReadsRegularFilesAndRefusesTheRest) {
    kvtest::TempDir dir;
    const auto file = dir.Write("plain.ini", "[S]\nk=v\n");
    const auto fifo = dir.Path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto link = dir.Path() / "fifo.ini";
    std::filesystem::create_symlink(fifo, link);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
            _exit(77);
        }
        const auto code = [](const std::filesystem::path& path) {
            nKvPxiDriverTools_1_0::tFileBytes bytes;
            tStatus status;
            nKvPxiDriverTools_1_0::ReadWholeFile(path.u16string().c_str(), 1024, bytes, status);
            return status.code == 0 && std::string(bytes.Data(), bytes.Size()) != "[S]\nk=v\n"
                       ? 1
                       : status.code;
        };
        _exit(code(file) == 0 && code(link) == kStatusFileUnreadable ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    if (WEXITSTATUS(wstatus) == 77) GTEST_SKIP() << "no mount namespace of its own";
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
}

}  // namespace
