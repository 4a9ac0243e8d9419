// The description database over real folders and the real registry (Windows) or the
// registry file (POSIX): what it finds, what it keeps, when it reads the folder again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "DatabaseTestSupport.h"
#include "FolderTime.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "pxiHardwareDatabase/cPxieEmbeddedControllerIni.h"
#include "pxiHardwareDatabase/cPxieRemoteControllerIni.h"
#include "pxidrivertools/winlap/Filesystem.h"
#include "quarks/files/fileFaults.h"

using namespace nKvPxieSM_4_0_1;
using nKvPxiDriverTools_1_0::KvIniFileLoadCount;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

std::string Embedded(const std::string& vendor, const std::string& model, const std::string& id) {
    return "[ModuleParams]\nModuleStyle=Embedded\n[ModuleId]\nVendor=" + vendor + "\nModel=" +
           model + "\nSMBUSVIDPID=" + id + "\n";
}

std::string Remote(const std::string& vendor, const std::string& model, const std::string& id) {
    return "[ModuleParams]\nModuleStyle=Remote\nPossibleLinkTypes=x4\n[ModuleId]\nVendor=" +
           vendor + "\nModel=" + model + "\nSMBUSVIDPID=" + id + "\n";
}

std::string IdOf(iPxiDeviceIni* description) {
    tString id;
    tStatus status;
    description->GetString("ModuleId", "SMBUSVIDPID", id, status);
    return id.CStr();
}

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDescriptionBaseFolder();
        folder_ = base_.Path() / "PXIe System Modules";
        std::filesystem::create_directory(folder_);
        registry_.SetPath(kvtest::LibraryPath(base_.Path()) + kSeparator);
    }
    void TearDown() override { ResetDescriptionBaseFolder(); }

    void Add(const std::string& name, const std::string& text) const {
        kvtest::WriteFile(folder_ / name, text);
    }
    void AddFixture(const std::string& fixture) const {
        Add(fixture, kvtest::ReadFile(kvtest::DescriptionFixture(fixture)));
    }
    // Gives the folder a time it cannot have after any change, so that the query that
    // records it is followed by a visible change whatever the clock's granularity.
    void Age() const { ASSERT_TRUE(kvtest::SetLastWriteTime(folder_, kvtest::kOldFileTime)); }

    Pairs List(uint32_t mask, tStatus& status) {
        tVector<tDescriptionKeyRef> keys;
        manager_.ListDescriptionKeys(mask, keys, status);
        Pairs pairs;
        for (const auto& key : keys) pairs.emplace_back(key.vendor, key.model);
        return pairs;
    }
    iPxiDeviceIni* Find(uint32_t mask, const char* vendor, const char* model, tStatus& status) {
        iPxiDeviceIni* description = nullptr;
        manager_.FindDescription(mask, vendor, model, &description, status);
        return description;
    }

    kvtest::TempDir base_;
    std::filesystem::path folder_;
    kvtest::TestRegistry registry_;
    cPxiVoDeviceDbManager manager_;
};

TEST_F(DatabaseTest, TheFirstListedFileOfAPairWins) {
    Add("one.ini", Embedded("Kalvern", "KV-1", "00000001"));
    Add("two.ini", Embedded("Kalvern", "KV-1", "00000002"));
    tVector<tString> listed;
    tStatus findStatus;
    nKvPxiDriverTools_1_0::FindFiles(
        (kvtest::LibraryPath(folder_) + kSeparator + "*.ini").c_str(), listed, findStatus);
    ASSERT_EQ(listed.Size(), 2u);
    const bool oneFirst = std::string(listed[0].CStr()).find("one.ini") != std::string::npos;
    const std::string firstId = oneFirst ? "00000001" : "00000002";

    tStatus status;
    iPxiDeviceIni* description = Find(kSystemModuleKinds, "Kalvern", "KV-1", status);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(IdOf(description), firstId);
    EXPECT_EQ(List(kSystemModuleKinds, status), (Pairs{{"Kalvern", "KV-1"}}));
    EXPECT_EQ(status.code, 0);
}

TEST_F(DatabaseTest, FilesRejectedByBothClassesLeaveNoTrace) {
    for (const char* fixture :
         {"embedded_accepted.ini", "embedded_minimal.ini", "remote_accepted.ini",
          "remote_minimal.ini", "style_lower_case.ini", "style_other.ini", "style_missing.ini",
          "model_missing.ini", "section_case.ini", "integrated_lower_case.ini",
          "possible_link_types_missing.ini"}) {
        AddFixture(fixture);
    }
    Add("not-ini.txt", "garbage");
    tStatus status;
    EXPECT_EQ(List(kSystemModuleKinds, status),
              (Pairs{{"Kalvern", "KV-8381 Remote"}, {"Kalvern", "KV-8384 Remote"},
                     {"Kalvern", "KV-8821 Embedded"}, {"Kalvern", "KV-8840 Embedded"}}));
    EXPECT_EQ(status.code, 0);
    EXPECT_STREQ(status.file, "");
    EXPECT_EQ(Find(kSystemModuleKinds, "Kalvern", "KV-Lower", status), nullptr);
    EXPECT_EQ(status.code, kStatusNoDescription);
}

TEST_F(DatabaseTest, APairUnderBothKindsIsListedTwiceAndFoundAsRemote) {
    AddFixture("embedded_accepted.ini");
    AddFixture("embedded_minimal.ini");
    Add("remote-twin.ini", Remote("Kalvern", "KV-8840 Embedded", "00000009"));
    tStatus status;
    EXPECT_EQ(List(kSystemModuleKinds, status),
              (Pairs{{"Kalvern", "KV-8840 Embedded"},
                     {"Kalvern", "KV-8821 Embedded"},
                     {"Kalvern", "KV-8840 Embedded"}}));
    EXPECT_EQ(List(kPxieEmbeddedController, status),
              (Pairs{{"Kalvern", "KV-8821 Embedded"}, {"Kalvern", "KV-8840 Embedded"}}));

    iPxiDeviceIni* both = Find(kSystemModuleKinds, "Kalvern", "KV-8840 Embedded", status);
    EXPECT_NE(dynamic_cast<cPxieRemoteControllerIni*>(both), nullptr);
    iPxiDeviceIni* embedded = Find(kPxieEmbeddedController, "Kalvern", "KV-8840 Embedded", status);
    EXPECT_NE(dynamic_cast<cPxieEmbeddedControllerIni*>(embedded), nullptr);
    EXPECT_EQ(status.code, 0);
}

TEST_F(DatabaseTest, PairsAreOrderedAndMatchedAsExactBytes) {
    const char* vendors[][2] = {{"B", "x"}, {"A", "y"}, {"a", "x"}, {"A\xE9", "x"}, {"A", "x"},
                                {"\xE9", "x"}};
    int n = 0;
    for (const auto& v : vendors) {
        Add("f" + std::to_string(n++) + ".ini", Embedded(v[0], v[1], "1"));
    }
    tStatus status;
    EXPECT_EQ(List(kPxieEmbeddedController, status),
              (Pairs{{"A", "x"}, {"A", "y"}, {"A\xE9", "x"}, {"B", "x"}, {"a", "x"},
                     {"\xE9", "x"}}));
    EXPECT_NE(Find(kSystemModuleKinds, "a", "x", status), nullptr);
    EXPECT_EQ(Find(kSystemModuleKinds, "A", "X", status), nullptr);
    EXPECT_EQ(status.code, kStatusNoDescription);
}

TEST_F(DatabaseTest, AddedAndRewrittenFilesAreFoundWhileTheirEarlierPairsStayAsLoaded) {
    Add("a.ini", Embedded("Kalvern", "KV-A", "0000000A"));
    Age();
    tStatus status;
    iPxiDeviceIni* a = Find(kSystemModuleKinds, "Kalvern", "KV-A", status);
    ASSERT_NE(a, nullptr);

    Add("b.ini", Embedded("Kalvern", "KV-B", "0000000B"));
    EXPECT_NE(Find(kSystemModuleKinds, "Kalvern", "KV-B", status), nullptr) << "added file";

    // Rewritten in place: nothing changes while the folder stays as it was. Once a file
    // is added, the folder is read again: the pair the file names now is added, and the
    // description in memory of the pair it named stays the one first loaded.
    Age();
    Find(kSystemModuleKinds, "Kalvern", "KV-A", status);
    Add("a.ini", Embedded("Kalvern", "KV-A2", "FFFFFFFF"));
    EXPECT_EQ(Find(kSystemModuleKinds, "Kalvern", "KV-A2", status), nullptr);
    status = tStatus();
    Add("c.ini", Embedded("Kalvern", "KV-C", "0000000C"));
    EXPECT_EQ(Find(kSystemModuleKinds, "Kalvern", "KV-A", status), a);
    EXPECT_EQ(IdOf(a), "0000000A");
    iPxiDeviceIni* a2 = Find(kSystemModuleKinds, "Kalvern", "KV-A2", status);
    ASSERT_NE(a2, nullptr) << "the rewritten file was not read again";
    EXPECT_EQ(IdOf(a2), "FFFFFFFF");
    EXPECT_NE(Find(kSystemModuleKinds, "Kalvern", "KV-C", status), nullptr);

    Age();
    Find(kSystemModuleKinds, "Kalvern", "KV-A", status);
    std::filesystem::remove(folder_ / "a.ini");
    EXPECT_EQ(Find(kSystemModuleKinds, "Kalvern", "KV-A", status), a) << "deleted file";
    EXPECT_EQ(status.code, 0);
    tVector<tDescriptionFileVerdict> files;
    manager_.ListDescriptionFiles(files, status);
    for (const tDescriptionFileVerdict& file : files) {
        EXPECT_EQ(std::string(file.path.CStr()).find("a.ini"), std::string::npos)
            << "the deletion was seen";
    }
    EXPECT_EQ(files.Size(), 2u);
}

TEST_F(DatabaseTest, TheFolderIsReadOnlyWhenItsTimeChangesAndTheRegistryOnce) {
    for (const char* name : {"a.ini", "b.ini", "c.ini"}) Add(name, Embedded("V", name, "1"));
    Age();
    kvtest::LetFileTimesSettle();
    const uint64_t loads = KvIniFileLoadCount();
    const uint64_t reads = KvRegistryReadCount();
    tStatus status;
    EXPECT_EQ(List(kSystemModuleKinds, status).size(), 3u);
    // Every file is offered to both kinds.
    EXPECT_EQ(KvIniFileLoadCount() - loads, 6u);
    EXPECT_EQ(KvRegistryReadCount() - reads, 1u);

    for (int i = 0; i < 3; ++i) {
        List(kSystemModuleKinds, status);
        Find(kSystemModuleKinds, "V", "b.ini", status);
    }
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(KvIniFileLoadCount() - loads, 6u) << "unchanged folder read again";

    Add("d.ini", Embedded("V", "d.ini", "1"));
    EXPECT_EQ(List(kSystemModuleKinds, status).size(), 4u);
    EXPECT_EQ(KvIniFileLoadCount() - loads, 6u + 2u) << "only the new file is read";
    EXPECT_EQ(KvRegistryReadCount() - reads, 1u);
}

TEST_F(DatabaseTest, AnEmptyFolderWarnsWhenReadAndDescribesNothing) {
    Age();
    tStatus status;
    EXPECT_TRUE(List(kSystemModuleKinds, status).empty());
    EXPECT_EQ(status.code, kStatusNoFileMatched);
    tStatus again;
    EXPECT_TRUE(List(kSystemModuleKinds, again).empty());
    EXPECT_EQ(again.code, 0) << "the unchanged folder is not read";
    tStatus find;
    EXPECT_EQ(Find(kSystemModuleKinds, "V", "M", find), nullptr);
    EXPECT_EQ(find.code, kStatusNoDescription);
}

TEST_F(DatabaseTest, AMissingFolderFailsBothQueries) {
    std::filesystem::remove(folder_);
    tStatus list;
    List(kSystemModuleKinds, list);
    EXPECT_EQ(list.code, kStatusSearchFailed);
    tStatus find;
    iPxiDeviceIni* description = nullptr;
    manager_.FindDescription(kSystemModuleKinds, "V", "M", &description, find);
    EXPECT_EQ(find.code, kStatusSearchFailed);
    EXPECT_EQ(description, nullptr);
}

TEST_F(DatabaseTest, APathWithoutTrailingSeparatorRunsIntoTheFolderName) {
    AddFixture("embedded_minimal.ini");
    registry_.SetPath(kvtest::LibraryPath(base_.Path()));
    tString folder;
    tStatus status;
    manager_.GetKindFolder(kPxieEmbeddedController, folder, status);
    EXPECT_EQ(std::string(folder.CStr()),
              kvtest::LibraryPath(base_.Path()) + "PXIe System Modules\\");
    EXPECT_EQ(Find(kSystemModuleKinds, "Kalvern", "KV-8821 Embedded", status), nullptr);
    EXPECT_EQ(status.code, kStatusSearchFailed);
}

TEST_F(DatabaseTest, RegistryFailuresAreReportedAndReadAgainUntilOneSucceeds) {
    AddFixture("embedded_minimal.ini");
    struct Case {
        const char* what;
        void (*prepare)(kvtest::TestRegistry&);
        int32_t code;
    };
    std::vector<Case> cases = {
        {"no key", [](kvtest::TestRegistry& r) { r.RemoveKey(); }, kStatusRegistryKey},
        {"no value", [](kvtest::TestRegistry& r) { r.RemovePath(); }, kStatusRegistryValue},
        {"value too long", [](kvtest::TestRegistry& r) { r.SetPath(std::string(261, 'x')); },
         kStatusRegistryValue},
#if defined(_WIN32)
        {"not a string", [](kvtest::TestRegistry& r) { r.SetPathAsNumber(); },
         kStatusRegistryValue},
#endif
    };
    for (const Case& c : cases) {
        c.prepare(registry_);
        const uint64_t reads = KvRegistryReadCount();
        tStatus list;
        List(kSystemModuleKinds, list);
        EXPECT_EQ(list.code, c.code) << c.what;
        EXPECT_STREQ(list.file, "cPxiVoDeviceDbManager") << c.what;
        tStatus find;
        Find(kSystemModuleKinds, "Kalvern", "KV-8821 Embedded", find);
        EXPECT_EQ(find.code, c.code) << c.what;
        EXPECT_EQ(KvRegistryReadCount() - reads, 2u) << c.what;
    }

    registry_.SetPath(kvtest::LibraryPath(base_.Path()) + kSeparator);
    tStatus status;
    EXPECT_NE(Find(kSystemModuleKinds, "Kalvern", "KV-8821 Embedded", status), nullptr);
    // Once known, the base folder stays, whatever the registry says later.
    registry_.RemoveKey();
    const uint64_t reads = KvRegistryReadCount();
    EXPECT_NE(Find(kSystemModuleKinds, "Kalvern", "KV-8821 Embedded", status), nullptr);
    EXPECT_EQ(KvRegistryReadCount(), reads);
    EXPECT_EQ(status.code, 0);
}

#if !defined(_WIN32)
TEST_F(DatabaseTest, NoRegistryFileMeansTheKeyCannotBeOpened) {
    kvtest::SetEnv("KVPXI_REGISTRY", kvtest::LibraryPath(base_.Path() / "missing.ini").c_str());
    tStatus status;
    List(kSystemModuleKinds, status);
    EXPECT_EQ(status.code, kStatusRegistryKey);
}

// A relative Path is taken from the registry file's folder, not from the working folder,
// without the "./" that adds nothing; an absolute one stays as written.
TEST_F(DatabaseTest, ARelativePathIsTakenFromTheRegistryFilesFolder) {
    const std::string registryFolder =
        std::filesystem::path(std::getenv("KVPXI_REGISTRY")).parent_path().string();
    const struct {
        const char* path;
        std::string folder;
    } cases[] = {
        {"./", registryFolder + "/"},
        {"././sub/", registryFolder + "/sub/"},
        {"sub/", registryFolder + "/sub/"},
        {"../up/", registryFolder + "/../up/"},
        {"/opt/kvpxi/", "/opt/kvpxi/"},
    };
    for (const auto& c : cases) {
        registry_.SetPath(c.path);
        tString folder;
        tStatus status;
        ReadDescriptionBaseFolder(folder, status);
        EXPECT_EQ(status.code, 0) << c.path;
        EXPECT_EQ(std::string(folder.CStr()), c.folder) << c.path;
    }
}
#endif

TEST_F(DatabaseTest, TheBaseFolderKeepsAtMost259Characters) {
    // Absolute, so that nothing is put before it.
    const std::string value = "/" + std::string(259, 'p');
    registry_.SetPath(value);
    tString folder;
    tStatus status;
    manager_.GetKindFolder(kPxieRemoteController, folder, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(std::string(folder.CStr()), value.substr(0, 259) + "PXIe System Modules\\");
}

#if defined(_WIN32)
// A string value need not have been stored with its NUL. Stored as 261 bytes it fills the
// whole buffer: Windows may deliver it so, Wine refuses it for want of room for a NUL;
// either way nothing past the buffer is taken. A NUL inside the value ends the text.
TEST_F(DatabaseTest, AStringValueIsReadOnlyWithinTheBytesDelivered) {
    std::string full(261, 'q');
    full[0] = 'Q';
    registry_.SetPathBytes(full);
    tString folder;
    tStatus status;
    manager_.GetKindFolder(kPxieRemoteController, folder, status);
    if (status.code == 0) {
        EXPECT_EQ(std::string(folder.CStr()), full.substr(0, 259) + "PXIe System Modules\\");
    } else {
        EXPECT_EQ(status.code, kStatusRegistryValue);
    }

    ResetDescriptionBaseFolder();
    registry_.SetPathBytes(std::string("base\\\0tail", 10));
    tString inner;
    tStatus innerStatus;
    manager_.GetKindFolder(kPxieRemoteController, inner, innerStatus);
    EXPECT_EQ(innerStatus.code, 0);
    EXPECT_STREQ(inner.CStr(), "base\\PXIe System Modules\\");
}
#endif

TEST_F(DatabaseTest, KindsWithoutAClassHaveNoEntry) {
    tStatus list;
    List(0x400, list);
    EXPECT_EQ(list.code, kStatusKindMissing);
    tStatus find;
    Find(0x1, "V", "M", find);
    EXPECT_EQ(find.code, kStatusKindMissing);
    tStatus none;
    EXPECT_TRUE(List(0, none).empty());
    EXPECT_EQ(none.code, 0);
    Find(0, "V", "M", none);
    EXPECT_EQ(none.code, kStatusNoDescription);
}

TEST_F(DatabaseTest, CreateDescriptionGivesALoadedObjectOfTheKindOrNone) {
    const std::string embedded = kvtest::DescriptionFixture("embedded_accepted.ini");
    const struct {
        int32_t kind;
        std::string path;
        int32_t code;
    } cases[] = {
        {kPxieEmbeddedController, embedded, 0},
        {kPxieRemoteController, embedded, kStatusInvalidText},
        {0x400, embedded, kStatusKindMissing},
        {kPxieEmbeddedController, kvtest::LibraryPath(base_.Path() / "missing.ini"),
         kStatusFileUnreadable},
    };
    for (const auto& c : cases) {
        iPxiDeviceIni* description = reinterpret_cast<iPxiDeviceIni*>(0x1);
        tStatus status;
        manager_.CreateDescription(c.kind, c.path.c_str(), &description, status);
        EXPECT_EQ(status.code, c.code) << c.kind;
        if (c.code == 0) {
            ASSERT_NE(dynamic_cast<cPxieEmbeddedControllerIni*>(description), nullptr);
            KvDelete(description);
        } else {
            EXPECT_EQ(description, nullptr) << c.kind;
        }
    }
}

TEST_F(DatabaseTest, FolderChangesAreSeenByTime) {
    const std::string folder = kvtest::LibraryPath(folder_);
    tStatus status;
    ASSERT_TRUE(kvtest::SetLastWriteTime(folder_, kvtest::kOldFileTime));
    EXPECT_TRUE(manager_.HasFolderChanged(kPxieEmbeddedController, folder.c_str(), status));
    EXPECT_FALSE(manager_.HasFolderChanged(kPxieEmbeddedController, folder.c_str(), status));
    EXPECT_TRUE(manager_.HasFolderChanged(kPxieRemoteController, folder.c_str(), status))
        << "each kind keeps its own time";
    ASSERT_TRUE(kvtest::SetLastWriteTime(folder_, kvtest::kOldFileTime + 1));
    EXPECT_TRUE(manager_.HasFolderChanged(kPxieEmbeddedController, folder.c_str(), status));
    EXPECT_EQ(status.code, 0);

    // An unreadable time replaces whatever the record held with the warning.
    tStatus warned;
    warned.Record(7, "other", "other", 1);
    const std::string missing = kvtest::LibraryPath(base_.Path() / "missing");
    EXPECT_FALSE(manager_.HasFolderChanged(kPxieEmbeddedController, missing.c_str(), warned));
    EXPECT_EQ(warned.code, kStatusNoFileMatched);
    EXPECT_STREQ(warned.file, "cPxiVoDeviceDbManager");
}

TEST(DeviceDbManager, IsGivenOnlyWhenItExists) {
    ASSERT_EQ(gDeviceDbManager, nullptr);
    cPxiVoDeviceDbManager* manager = reinterpret_cast<cPxiVoDeviceDbManager*>(0x1);
    tStatus missing;
    GetDeviceDbManager(&manager, missing);
    EXPECT_EQ(missing.code, kStatusNoDbManager);
    EXPECT_EQ(manager, reinterpret_cast<cPxiVoDeviceDbManager*>(0x1));

    cPxiVoDeviceDbManager instance;
    gDeviceDbManager = &instance;
    tStatus status;
    GetDeviceDbManager(&manager, status);
    gDeviceDbManager = nullptr;
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(manager, &instance);
}

// Every allocation of a first query fails in turn: the query reports it or, where the
// INI reader turns its own shortage into an unreadable file, skips that file. A query
// that reported the shortage leaves nothing half-read behind.
TEST_F(DatabaseTest, EveryAllocationFailureOfAQueryIsReportedOrSkipsAFile) {
    AddFixture("embedded_accepted.ini");
    AddFixture("remote_accepted.ini");
    AddFixture("style_other.ini");
    for (uint64_t nth = 1;; ++nth) {
        ResetDescriptionBaseFolder();
        cPxiVoDeviceDbManager manager;
        iPxiDeviceIni* description = nullptr;
        tStatus status;
        KvFailAllocationAt(nth);
        manager.FindDescription(kSystemModuleKinds, "Kalvern", "KV-8840 Embedded", &description,
                                status);
        const bool reached = KvAllocationsSinceArm() >= nth;
        KvFailAllocationAt(0);
        if (!reached) {
            EXPECT_EQ(status.code, 0);
            EXPECT_NE(description, nullptr);
            break;
        }
        // A document that cannot be created is the INI class's own out-of-memory code.
        const bool outOfMemory =
            status.code == kStatusOutOfMemory || status.code == kStatusIniDocument;
        ASSERT_TRUE(status.code == 0 || outOfMemory || status.code == kStatusNoDescription)
            << "allocation " << nth << " gave " << status.code;
        if (outOfMemory) {
            tStatus retry;
            manager.FindDescription(kSystemModuleKinds, "Kalvern", "KV-8840 Embedded",
                                    &description, retry);
            EXPECT_EQ(retry.code, 0) << "after allocation " << nth;
            tVector<tDescriptionKeyRef> keys;
            manager.ListDescriptionKeys(kSystemModuleKinds, keys, retry);
            EXPECT_EQ(keys.Size(), 2u) << "after allocation " << nth;
        }
    }
}

// A shortage while an already known folder is read again must not leave the folder
// taken as read: the next query reads it again and finds the file added.
TEST_F(DatabaseTest, AShortageWhileRereadingTheFolderLeavesItToBeReadAgain) {
    AddFixture("embedded_minimal.ini");
    int reported = 0;
    for (uint64_t nth = 1;; ++nth) {
        std::filesystem::remove(folder_ / "late.ini");
        Add("edited.ini", Embedded("Kalvern", "KV-Edit1", "1"));
        kvtest::LetFileTimesSettle();
        cPxiVoDeviceDbManager manager;
        Age();
        tVector<tDescriptionKeyRef> keys;
        tStatus first;
        manager.ListDescriptionKeys(kSystemModuleKinds, keys, first);
        ASSERT_EQ(keys.Size(), 2u);
        // A file added and one rewritten in place: both are read by a listing that ends.
        Add("edited.ini", Embedded("Kalvern", "KV-Edit2", "1"));
        Add("late.ini", Embedded("Kalvern", "KV-Late", "1"));

        iPxiDeviceIni* description = nullptr;
        tStatus status;
        KvFailAllocationAt(nth);
        manager.FindDescription(kSystemModuleKinds, "Kalvern", "KV-Late", &description, status);
        const bool reached = KvAllocationsSinceArm() >= nth;
        KvFailAllocationAt(0);
        if (!reached) {
            EXPECT_NE(description, nullptr);
            break;
        }
        if (status.code != kStatusOutOfMemory) continue;
        ++reported;
        tStatus retry;
        manager.FindDescription(kSystemModuleKinds, "Kalvern", "KV-Late", &description, retry);
        manager.FindDescription(kSystemModuleKinds, "Kalvern", "KV-Edit2", &description, retry);
        EXPECT_EQ(retry.code, 0) << "after allocation " << nth;
    }
    EXPECT_GT(reported, 0);
}

// Every open, read, stat and directory read of a first query fails in turn; whatever
// that query answered, the next one (nothing failing, nothing changed on disk) finds
// every description: a file that could not be read leaves the folder to be read again.
TEST_F(DatabaseTest, AFileSystemFaultLosesNoDescription) {
    Add("a.ini", Embedded("V", "A", "1"));
    Add("b.ini", Remote("V", "B", "2"));
    Add("c.ini", "[ModuleParams]\nModuleStyle=Hybrid\n");
    Age();
    const Pairs all = {{"V", "B"}, {"V", "A"}};
    uint64_t swept = 0;
    for (uint64_t nth = 1;; ++nth) {
        ResetDescriptionBaseFolder();
        cPxiVoDeviceDbManager manager;
        tVector<tDescriptionKeyRef> keys;
        tStatus faulty;
        KvFailFileOperationAt(nth);
        manager.ListDescriptionKeys(kSystemModuleKinds, keys, faulty);
        const bool reached = KvFileOperationsSinceArm() >= nth;
        KvFailFileOperationAt(0);
        if (!reached) break;
        ++swept;
        tVector<tDescriptionKeyRef> again;
        tStatus clean;
        manager.ListDescriptionKeys(kSystemModuleKinds, again, clean);
        Pairs pairs;
        for (const auto& key : again) pairs.emplace_back(key.vendor, key.model);
        EXPECT_EQ(pairs, all) << "after operation " << nth << " failed with " << faulty.code;
        EXPECT_EQ(clean.code, 0) << "after operation " << nth;
    }
    EXPECT_GT(swept, 10u);
}

// The folder's time does not move when a file is written in place, as an installer
// does after creating it: a refused file is read again once its size or time moves,
// and never while both stay.
TEST_F(DatabaseTest, ARefusedFileIsReadAgainOnceWrittenInPlace) {
    Add("a.ini", Embedded("V", "A", "1"));
    Add("b.ini", "");
    Age();
    kvtest::LetFileTimesSettle();
    tStatus status;
    EXPECT_EQ(Find(kSystemModuleKinds, "V", "B", status), nullptr);
    EXPECT_EQ(status.code, kStatusNoDescription);
    const uint64_t loads = KvIniFileLoadCount();
    tStatus unchanged;
    EXPECT_EQ(Find(kSystemModuleKinds, "V", "B", unchanged), nullptr);
    EXPECT_EQ(KvIniFileLoadCount(), loads) << "an unchanged refused file is not read again";

    // Half written: still refused, read again by both kinds.
    Add("b.ini", "[ModuleParams]\nModuleStyle=Embedded\n");
    tStatus partial;
    EXPECT_EQ(Find(kSystemModuleKinds, "V", "B", partial), nullptr);
    EXPECT_EQ(KvIniFileLoadCount(), loads + 2);

    // Written out with the same size, told apart by its time alone.
    const std::string whole = Embedded("V", "B", "2");
    std::string sameSize = whole;
    sameSize.replace(sameSize.find("Vendor"), 6, "Vendox");
    Add("b.ini", sameSize);
    ASSERT_TRUE(kvtest::SetLastWriteTime(folder_ / "b.ini", kvtest::kOldFileTime));
    tStatus refused;
    EXPECT_EQ(Find(kSystemModuleKinds, "V", "B", refused), nullptr);
    Add("b.ini", whole);
    tStatus found;
    iPxiDeviceIni* b = Find(kSystemModuleKinds, "V", "B", found);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(found.code, 0);
    EXPECT_EQ(IdOf(b), "2");

    // Accepted now: written in place while the folder stays as it was, it is not read
    // again, like every accepted file.
    const uint64_t accepted = KvIniFileLoadCount();
    Add("b.ini", Embedded("V", "B", "3"));
    Add("a.ini", Embedded("V", "A2", "4"));
    tStatus later;
    EXPECT_EQ(Find(kSystemModuleKinds, "V", "B", later), b);
    EXPECT_EQ(Find(kSystemModuleKinds, "V", "A2", later), nullptr);
    EXPECT_EQ(IdOf(b), "2");
    EXPECT_EQ(KvIniFileLoadCount(), accepted) << "accepted files edited in place are not read";
}

// A complete description of one kind is not watched by the other: in steady state a
// query costs no look at any file.
TEST_F(DatabaseTest, DescriptionsOfTheOtherKindAreNotWatched) {
    Add("a.ini", Embedded("V", "A", "1"));
    Add("b.ini", Remote("V", "B", "2"));
    Age();
    tStatus status;
    List(kSystemModuleKinds, status);
    // What one folder-time read per query costs, and nothing else.
    KvFailFileOperationAt(0);
    uint64_t time = 0;
    nKvPxiDriverTools_1_0::GetLastWriteTime(kvtest::LibraryPath(folder_).c_str(), &time, status);
    const uint64_t folderTimeReads = KvFileOperationsSinceArm();
    KvFailFileOperationAt(0);
    List(kSystemModuleKinds, status);
    EXPECT_EQ(KvFileOperationsSinceArm(), folderTimeReads);
    EXPECT_EQ(status.code, 0);
}

// Each file of the folder costs one read for both kinds together, besides its entry in
// the one folder listing.
TEST_F(DatabaseTest, AFileIsReadOnceForBothKinds) {
    const auto operations = [this](int files) {
        for (int i = 0; i < files; ++i) {
            Add("f" + std::to_string(i) + ".ini", Embedded("V", "M" + std::to_string(i), "1"));
        }
        Age();
        ResetDescriptionBaseFolder();
        cPxiVoDeviceDbManager manager;
        tVector<tDescriptionKeyRef> keys;
        tStatus status;
        KvFailFileOperationAt(0);
        manager.ListDescriptionKeys(kSystemModuleKinds, keys, status);
        EXPECT_EQ(keys.Size(), static_cast<size_t>(files));
        return KvFileOperationsSinceArm();
    };
    const uint64_t two = operations(2);
    const uint64_t six = operations(6);
    EXPECT_EQ(six - two, 4u * (kvtest::kOperationsPerFileRead + 1u));
}

}  // namespace

namespace {

// The verdicts of the latest refresh, by file name.
std::map<std::string, tDescriptionFileVerdict> VerdictsByName(cPxiVoDeviceDbManager& manager,
                                                               tStatus& status) {
    tVector<tDescriptionFileVerdict> files;
    manager.ListDescriptionFiles(files, status);
    std::map<std::string, tDescriptionFileVerdict> byName;
    for (tDescriptionFileVerdict& file : files) {
        const std::string path = file.path.CStr();
        byName.emplace(path.substr(path.find_last_of("\\/") + 1), std::move(file));
    }
    return byName;
}

TEST_F(DatabaseTest, EveryFileOfTheFolderHasTheVerdictOfTheLatestRefresh) {
    using tOutcome = tDescriptionFileVerdict::tOutcome;
    Add("embedded.ini", Embedded("V", "E", "1"));
    Add("remote.ini", Remote("V", "R", "2"));
    Add("nostyle.ini", "[ModuleId]\nVendor=V\nModel=N\n");
    AddFixture("style_other.ini");
    Add("notes.txt", Embedded("V", "T", "3"));
    Age();
    tStatus status;
    auto files = VerdictsByName(manager_, status);
    ASSERT_EQ(status.code, 0);
    ASSERT_EQ(files.size(), 4u) << "only the description pattern is listed";

    const struct {
        const char* name;
        tOutcome outcome;
        int32_t kind;
        const char* model;
    } cases[] = {
        {"embedded.ini", tOutcome::kAccepted, kPxieEmbeddedController, "E"},
        {"remote.ini", tOutcome::kAccepted, kPxieRemoteController, "R"},
        {"nostyle.ini", tOutcome::kRefused, 0, ""},
        {"style_other.ini", tOutcome::kRefused, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tDescriptionFileVerdict& file = files.at(c.name);
        EXPECT_EQ(file.outcome, c.outcome);
        EXPECT_EQ(file.kind, c.kind);
        EXPECT_STREQ(file.model.CStr(), c.model);
        EXPECT_EQ(file.usedForPair, c.outcome == tOutcome::kAccepted);
        if (c.outcome == tOutcome::kRefused) {
            EXPECT_LT(file.embeddedStatus, 0);
            EXPECT_LT(file.remoteStatus, 0);
        }
    }
    EXPECT_EQ(files.at("nostyle.ini").embeddedStatus, kStatusKeyMissing);

    // A second file of a pair is accepted but shadowed; a refused file written in place
    // is read again and its verdict follows it; a description rewritten with its own
    // pair, read again, still gives that pair.
    Add("embedded.ini", Embedded("V", "E", "1") + "; rewritten\n");
    Add("again.ini", Embedded("V", "E", "9"));
    Add("nostyle.ini", Remote("V", "N", "4") + "; now a description\n");
    files = VerdictsByName(manager_, status);
    EXPECT_EQ(files.at("again.ini").outcome, tOutcome::kAccepted);
    EXPECT_FALSE(files.at("again.ini").usedForPair);
    EXPECT_TRUE(files.at("embedded.ini").usedForPair);
    EXPECT_EQ(files.at("nostyle.ini").outcome, tOutcome::kAccepted);
    EXPECT_NE(Find(kSystemModuleKinds, "V", "N", status), nullptr);
    EXPECT_EQ(status.code, 0);
}

}  // namespace

namespace {

// What a refresh that reads the whole folder every time makes of it: each file of the
// listing offered to each kind, the first file of a pair keeping it for good.
class ReferenceDatabase {
public:
    void Refresh(const std::string& folder) {
        tVector<tString> paths;
        tStatus listed;
        nKvPxiDriverTools_1_0::FindFiles((folder + "*.ini").c_str(), paths, listed);
        for (const tString& path : paths) {
            for (const int32_t kind : {kPxieRemoteController, kPxieEmbeddedController}) {
                iPxiDeviceIni* description = nullptr;
                tStatus status;
                reader_.CreateDescription(kind, path.CStr(), &description, status);
                if (description == nullptr) continue;
                tString vendor, model;
                description->GetVendor(vendor, status);
                description->GetModel(model, status);
                pairs_[kind].emplace(std::make_pair(vendor.CStr(), model.CStr()), IdOf(description));
                const std::string text = path.CStr();
                accepted_.insert(text.substr(text.find_last_of("\\/") + 1));
                KvDelete(description);
            }
        }
    }
    // Whether the file `name` gave a description since it was made.
    bool Accepted(const std::string& name) const { return accepted_.count(name) != 0; }
    void Forget(const std::string& name) { accepted_.erase(name); }
    // (kind, vendor, model) -> the id of the description that holds the pair.
    std::map<std::tuple<int32_t, std::string, std::string>, std::string> Answers() const {
        std::map<std::tuple<int32_t, std::string, std::string>, std::string> answers;
        for (const auto& kind : pairs_) {
            for (const auto& pair : kind.second) {
                answers[{kind.first, pair.first.first, pair.first.second}] = pair.second;
            }
        }
        return answers;
    }

private:
    cPxiVoDeviceDbManager reader_;
    std::map<int32_t, std::map<std::pair<std::string, std::string>, std::string>> pairs_;
    std::set<std::string> accepted_;  // file names
};

// Random adds, removals, renames over a file and rewrites in place (of the same size too,
// with a time moved or not); after each, every query of the database answers as the
// reference does. A description rewritten in place is read again at the next change of
// the folder, so such a rewrite is followed by one; a refused file is read again without.
TEST_F(DatabaseTest, RandomFolderChangesAreAnsweredAsAFullRereadWould) {
    std::mt19937 random(20261226);
    const auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    const std::string folder = kvtest::LibraryPath(folder_) + kSeparator;
    const auto content = [&](int serial) {
        const std::string model = "M" + std::to_string(pick(6));
        const std::string id = std::to_string(serial) + std::string(pick(40), ' ');
        switch (pick(5)) {
            case 0: return Embedded("V", model, id);
            case 1: return Remote("V", model, id);
            case 2: return "[ModuleParams]\nModuleStyle=Embedded\n[ModuleId]\nModel=" + model + "\n";
            case 3: return std::string("[ModuleParams]\nModuleStyle=Hybrid\n");
            default: return "; not yet a description " + id + "\n";
        }
    };
    // A text of exactly `size` bytes where the content fits, padded with a blank line.
    const auto ofSize = [](std::string text, size_t size) {
        if (text.size() + 1 < size) text += std::string(size - text.size() - 1, ' ') + "\n";
        return text;
    };
    const auto fileName = [&] { return "f" + std::to_string(pick(10)) + ".ini"; };
    ReferenceDatabase reference;
    int step = 0;
    // An addition, removal or rename gives the folder a time no query has seen, whatever
    // the clock's granularity.
    const auto moveFolderTime = [&] {
        ASSERT_TRUE(kvtest::SetLastWriteTime(
            folder_, kvtest::kOldFileTime + static_cast<uint64_t>(step) * 10000000));
    };
    const auto addOrRemove = [&](const std::string& name) {
        if (std::filesystem::exists(folder_ / name)) {
            std::filesystem::remove(folder_ / name);
            reference.Forget(name);
        } else {
            Add(name, content(step));
        }
        moveFolderTime();
    };
    for (; step < 400; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const std::string name = fileName();
        const std::filesystem::path path = folder_ / name;
        if (!std::filesystem::exists(path) || pick(4) == 0) {
            addOrRemove(name);
        } else if (pick(4) == 0) {
            // Renamed over: from outside the pattern, or another description file.
            const std::string from = pick(2) == 0 ? "incoming.tmp" : fileName();
            if (from == name) continue;
            if (!std::filesystem::exists(folder_ / from)) Add(from, content(step));
            std::filesystem::rename(folder_ / from, path);
            reference.Forget(from);
            reference.Forget(name);
            moveFolderTime();
        } else {
            std::string text = content(step);
            if (pick(2) == 0) text = ofSize(text, std::filesystem::file_size(path));
            const bool described = reference.Accepted(name);
            Add(name, text);
            if (pick(2) == 0) {
                ASSERT_TRUE(kvtest::SetLastWriteTime(
                    path, kvtest::kOldFileTime + static_cast<uint64_t>(step) * 10000000));
            }
            if (described || pick(2) == 0) {
                std::string other = fileName();
                while (other == name) other = fileName();
                addOrRemove(other);
            }
        }
        reference.Refresh(folder);
        const auto answers = reference.Answers();

        tStatus status;
        std::map<std::tuple<int32_t, std::string, std::string>, std::string> database;
        for (const int32_t kind : {kPxieRemoteController, kPxieEmbeddedController}) {
            for (const auto& [vendor, model] : List(static_cast<uint32_t>(kind), status)) {
                database[{kind, vendor, model}] =
                    IdOf(Find(static_cast<uint32_t>(kind), vendor.c_str(), model.c_str(), status));
            }
        }
        EXPECT_EQ(status.code == 0 || status.code == kStatusNoFileMatched, true) << status.code;
        ASSERT_EQ(database, answers);
    }
}

}  // namespace

namespace {

// A batch of queries under one hold looks at the folder once, however many pairs it
// looks up; after the hold, each query looks again and sees a change.
TEST_F(DatabaseTest, QueriesUnderOneHoldShareOneRefresh) {
    for (int i = 0; i < 8; ++i) Add("f" + std::to_string(i) + ".ini", Embedded("V", std::to_string(i), "1"));
    Age();
    tStatus status;
    ASSERT_EQ(List(kSystemModuleKinds, status).size(), 8u);
    KvFailFileOperationAt(0);
    uint64_t time = 0;
    nKvPxiDriverTools_1_0::GetLastWriteTime(kvtest::LibraryPath(folder_).c_str(), &time, status);
    const uint64_t oneFolderLook = KvFileOperationsSinceArm();
    KvFailFileOperationAt(0);
    {
        const cPxiVoDeviceDbManager::tRefreshHold hold(&manager_);
        const Pairs pairs = List(kSystemModuleKinds, status);
        for (const auto& [vendor, model] : pairs) {
            EXPECT_NE(Find(kSystemModuleKinds, vendor.c_str(), model.c_str(), status), nullptr);
        }
    }
    EXPECT_EQ(KvFileOperationsSinceArm(), oneFolderLook);
    Add("late.ini", Embedded("V", "late", "1"));
    EXPECT_NE(Find(kSystemModuleKinds, "V", "late", status), nullptr);
    EXPECT_EQ(status.code, 0);
}

}  // namespace
