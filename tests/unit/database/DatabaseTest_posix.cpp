// The description database over folders holding what is no regular file or has a name
// that is not UTF-8: each such file gets its verdict, none is ever opened, and a query
// over an unchanged folder looks at each of them once and at no other file.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "DatabaseTestSupport.h"
#include "FolderTime.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "pxidrivertools/inifile/cIniFile.h"
#include "quarks/files/fileFaults.h"
#include "support/PathSwap_posix.h"
#include "support/PosixSocket.h"

using namespace nKvPxieSM_4_0_1;
using nKvPxiDriverTools_1_0::KvIniFileLoadCount;

namespace {

namespace fs = std::filesystem;
using tOutcome = tDescriptionFileVerdict::tOutcome;

std::string Embedded(const std::string& model) {
    return "[ModuleParams]\nModuleStyle=Embedded\n[ModuleId]\nVendor=V\nModel=" + model +
           "\nSMBUSVIDPID=1\n";
}

// Watches files for being opened, without tracing the process.
class OpenWatch {
public:
    OpenWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch() { close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool Watch(const fs::path& path) { return inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0; }
    bool SawOpen() const {
        alignas(inotify_event) char events[4096];
        return read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

class OddDescriptionFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDescriptionBaseFolder();
        folder_ = base_.Path() / "PXIe System Modules";
        fs::create_directory(folder_);
        registry_.SetPath(base_.Path().string() + "/");
        for (int i = 0; i < kGoodFiles; ++i) {
            kvtest::WriteFile(folder_ / ("good" + std::to_string(i) + ".ini"),
                              Embedded("M" + std::to_string(i)));
        }
        ASSERT_EQ(mkfifo((folder_ / "fifo.ini").c_str(), 0600), 0);
        // A device node of this test's own (the null device's numbers) where it may make one,
        // so that no other process's opens of /dev/null can look like the library's.
        device_ = base_.Path() / "null-device";
        if (mknod(device_.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) device_ = "/dev/null";
        fs::create_symlink(device_, folder_ / "device.ini");
        fs::create_symlink(folder_ / "good0.ini", folder_ / "link.ini");
        fs::create_symlink(folder_ / "nowhere", folder_ / "dangling.ini");
        kvtest::MakeSocket(folder_ / "socket.ini");
        kvtest::WriteFile(folder_ / "bad\xff\xc3(.ini", Embedded("BadName"));
        ASSERT_TRUE(kvtest::SetLastWriteTime(folder_, kvtest::kOldFileTime));
    }
    void TearDown() override { ResetDescriptionBaseFolder(); }

    static constexpr int kGoodFiles = 5;
    kvtest::TempDir base_;
    fs::path folder_;
    fs::path device_;
    kvtest::TestRegistry registry_;
    cPxiVoDeviceDbManager manager_;
};

TEST_F(OddDescriptionFiles, EachGetsItsVerdictAndNoneIsOpened) {
    OpenWatch opens;
    ASSERT_TRUE(opens.Watch(folder_ / "fifo.ini"));
    // /dev/null itself (no node of our own) is opened by other processes too: watch only ours.
    if (device_ != "/dev/null") ASSERT_TRUE(opens.Watch(device_));
    tVector<tDescriptionFileVerdict> files;
    tStatus status;
    manager_.ListDescriptionFiles(files, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_FALSE(opens.SawOpen()) << "a FIFO or a device was opened";

    const struct {
        const char* name;
        tOutcome outcome;
    } cases[] = {
        {"fifo.ini", tOutcome::kUnreadable},     {"device.ini", tOutcome::kUnreadable},
        {"socket.ini", tOutcome::kUnreadable},   {"dangling.ini", tOutcome::kUnreadable},
        {"bad\\xFF\\xC3(.ini", tOutcome::kBadName}, {"link.ini", tOutcome::kAccepted},
        {"good1.ini", tOutcome::kAccepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tDescriptionFileVerdict* found = nullptr;
        for (const tDescriptionFileVerdict& file : files) {
            const std::string path = file.path.CStr();
            if (path.size() > std::strlen(c.name) &&
                path.compare(path.size() - std::strlen(c.name), std::string::npos, c.name) == 0) {
                found = &file;
            }
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->outcome, c.outcome);
        if (c.outcome != tOutcome::kAccepted) {
            EXPECT_EQ(found->embeddedStatus, kStatusFileUnreadable);
            EXPECT_EQ(found->remoteStatus, kStatusFileUnreadable);
        }
    }
    // The link to good0.ini gives the same pair: the later of the two in listing order
    // is shadowed.
    size_t m0 = 0;
    for (const tDescriptionFileVerdict& file : files) {
        if (file.model.Equals("M0") && file.usedForPair) ++m0;
    }
    EXPECT_EQ(m0, 1u);
}

TEST_F(OddDescriptionFiles, AnUnchangedFolderCostsOneLookAtEachUnreadableFileAndNoRead) {
    kvtest::LetFileTimesSettle();
    tVector<tDescriptionKeyRef> keys;
    tStatus status;
    manager_.ListDescriptionKeys(kSystemModuleKinds, keys, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(keys.Size(), static_cast<size_t>(kGoodFiles));

    const uint64_t loads = KvIniFileLoadCount();
    for (int query = 0; query < 3; ++query) {
        KvFailFileOperationAt(0);
        tVector<tDescriptionKeyRef> again;
        manager_.ListDescriptionKeys(kSystemModuleKinds, again, status);
        // The folder's time, then a look at each of the four files that are no regular
        // file (a descriptor that opens nothing, and its kind for the three that lead
        // somewhere): the bad name is not looked at again, and no description is read.
        EXPECT_EQ(KvFileOperationsSinceArm(), 1u + 4u + 3u) << "query " << query;
        EXPECT_EQ(again.Size(), static_cast<size_t>(kGoodFiles));
    }
    EXPECT_EQ(KvIniFileLoadCount(), loads);
    EXPECT_EQ(status.code, 0);

    // An unreadable file that becomes a description is found by the next query.
    fs::remove(folder_ / "dangling.ini");
    fs::remove(folder_ / "fifo.ini");
    kvtest::WriteFile(folder_ / "nowhere", Embedded("Late"));
    ASSERT_TRUE(kvtest::SetLastWriteTime(folder_, kvtest::kOldFileTime));
    fs::create_symlink(folder_ / "nowhere", folder_ / "fifo.ini");
    ASSERT_TRUE(kvtest::SetLastWriteTime(folder_, kvtest::kOldFileTime));
    iPxiDeviceIni* description = nullptr;
    manager_.FindDescription(kSystemModuleKinds, "V", "Late", &description, status);
    EXPECT_NE(description, nullptr);
    EXPECT_EQ(status.code, 0);
}

// A description changed so that only its change time or its inode tells (same size, the
// old modification time put back), or changed where the folder's notices cannot see it
// (through a link, or through another name of the file), is read again at the next change
// of the folder.
TEST_F(OddDescriptionFiles, AChangeOnlyTheStampTellsIsReadAtTheNextChangeOfTheFolder) {
    const fs::path outside = base_.Path() / "outside";
    fs::create_directory(outside);
    kvtest::WriteFile(outside / "linked", Embedded("L0"));
    fs::create_symlink(outside / "linked", folder_ / "linked.ini");
    kvtest::WriteFile(folder_ / "named.ini", Embedded("N0"));
    fs::create_hard_link(folder_ / "named.ini", outside / "named");
    kvtest::LetFileTimesSettle();
    tVector<tDescriptionKeyRef> keys;
    tStatus status;
    manager_.ListDescriptionKeys(kSystemModuleKinds, keys, status);
    ASSERT_EQ(status.code, 0);

    // Writes `text` to `path` with the modification time `like` has.
    const auto writeWithTimeOf = [](const fs::path& like, const fs::path& path,
                                    const std::string& text) {
        struct stat before;
        ASSERT_EQ(stat(like.c_str(), &before), 0);
        kvtest::WriteFile(path, text);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const struct {
        const char* what;
        std::function<void()> change;
        const char* model;
    } cases[] = {
        {"in place, same size and time",
         [&] { writeWithTimeOf(folder_ / "good1.ini", folder_ / "good1.ini", Embedded("X1")); },
         "X1"},
        {"renamed over, same size and time",
         [&] {
             writeWithTimeOf(folder_ / "good2.ini", outside / "incoming", Embedded("X2"));
             fs::rename(outside / "incoming", folder_ / "good2.ini");
         },
         "X2"},
        {"through a link", [&] { kvtest::WriteFile(outside / "linked", Embedded("L1")); }, "L1"},
        {"through another name", [&] { kvtest::WriteFile(outside / "named", Embedded("N1")); },
         "N1"},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        kvtest::WriteFile(folder_ / ("added" + std::to_string(serial++) + ".ini"), Embedded("A"));
        ASSERT_TRUE(kvtest::SetLastWriteTime(folder_, kvtest::kOldFileTime + serial));
        iPxiDeviceIni* description = nullptr;
        manager_.FindDescription(kSystemModuleKinds, "V", c.model, &description, status);
        EXPECT_NE(description, nullptr);
        EXPECT_EQ(status.code, 0);
        status = tStatus();
    }
}

// A description and the registry file, each swapped between a regular file and a link
// to a FIFO all the while it is read again and again: the FIFO is never opened.
TEST_F(OddDescriptionFiles, AFileSwappedForALinkToAFifoIsNeverOpened) {
    const std::string registryText =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion]\nPath = " +
        base_.Path().string() + "/\n";
    const struct {
        const char* place;
        fs::path path;
        std::string text;
        std::function<bool()> read;  // true when the swapped file was read
    } cases[] = {
        {"description", folder_ / "swapped.ini", Embedded("S"),
         [this] {
             tVector<tDescriptionFileVerdict> files;
             tStatus status;
             manager_.ListDescriptionFiles(files, status);
             for (const tDescriptionFileVerdict& file : files) {
                 if (file.model.Equals("S")) return true;
             }
             return false;
         }},
        {"registry", base_.Path() / "registry.ini", registryText,
         [] {
             tString folder;
             tStatus status;
             ReadDescriptionBaseFolder(folder, status);
             return status.code == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        kvtest::WriteFile(c.path, c.text);
        const char* registry = std::getenv("KVPXI_REGISTRY");
        const std::string kept = registry != nullptr ? registry : "";
        if (c.path.filename() == "registry.ini") kvtest::SetEnv("KVPXI_REGISTRY", c.path.c_str());
        unsigned read = 0;
        unsigned attempts = 0;
        {
            kvtest::PathSwap swap(c.path, c.text);
            for (; attempts < 10000 || swap.Swaps() < 3000; ++attempts) read += c.read() ? 1 : 0;
            EXPECT_FALSE(swap.FifoOpened()) << read << " of " << attempts << " reads";
        }
        kvtest::SetEnv("KVPXI_REGISTRY", registry != nullptr ? kept.c_str() : nullptr);
        EXPECT_GT(read, 0u);
        EXPECT_LT(read, attempts);
        fs::remove(c.path);
        fs::remove(folder_ / "swap-fifo");
    }
}

// The folder's notices decide which known files a listing looks at; none may be lost.
// After a fork the child leaves the queue it shares with its parent, so the parent still
// sees what changed; a queue that overflowed makes the listing look at every file.
class FolderNotices : public OddDescriptionFiles {
protected:
    void SetUp() override {
        OddDescriptionFiles::SetUp();
        kvtest::LetFileTimesSettle();
        Find("M1");
    }
    iPxiDeviceIni* Find(const std::string& model) {
        iPxiDeviceIni* description = nullptr;
        tStatus status;
        manager_.FindDescription(kSystemModuleKinds, "V", model.c_str(), &description, status);
        return description;
    }
    // Rewrites good1.ini in place to describe `model`, then adds a file.
    void RewriteAndChangeTheFolder(const std::string& model) {
        kvtest::WriteFile(folder_ / "good1.ini", Embedded(model));
        kvtest::WriteFile(folder_ / (model + ".ini"), Embedded(model + "-added"));
        ASSERT_TRUE(kvtest::SetLastWriteTime(folder_, kvtest::kOldFileTime + ++moves_));
    }
    uint64_t moves_ = 0;
};

TEST_F(FolderNotices, AChildAfterForkLeavesTheParentsNoticesToIt) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RewriteAndChangeTheFolder("C1");
        _exit(Find("C1") != nullptr ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "the child missed its change";
    EXPECT_NE(Find("C1"), nullptr) << "the parent missed the child's change";
}

TEST_F(FolderNotices, AQueueThatOverflowedMakesTheListingLookAtEveryFile) {
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    unsigned most = 0;
    if (!(limit >> most) || most > 100000) GTEST_SKIP() << "the queue holds too many notices";
    // Each change of mode queues a notice; two files in turn, since a notice like the
    // last one queued is merged with it.
    const std::string scratch[] = {(folder_ / "scratch0.txt").string(),
                                   (folder_ / "scratch1.txt").string()};
    for (const std::string& name : scratch) kvtest::WriteFile(name, "");
    for (unsigned i = 0; i <= most; ++i) {
        ASSERT_EQ(chmod(scratch[i % 2].c_str(), i % 4 < 2 ? 0600 : 0644), 0);
    }
    RewriteAndChangeTheFolder("O1");
    EXPECT_NE(Find("O1"), nullptr);
}

}  // namespace
