// Odd files where the library expects a regular file: a FIFO without a writer, a link to
// /dev/zero, a socket, a folder, a 2 GiB sparse file, in each place it reads (a description, the
// registry file, the SMBIOS table). Through the built library, loaded at run time. Each
// query must come back with the code of an unreadable file, and while it runs another
// thread's query must get the global lock: a read that blocked or ran without end with
// the lock held would hang this program, and CTest's timeout would fail it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>


#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "KVPXIeSMu.h"
#include "support/Bindings.h"
#include "support/PosixSocket.h"
#include "support/Registry.h"
#include "support/SystemModuleFixtures.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

enum class OddKind { kFifo, kDevZeroLink, kSocket, kFolder, kSparse2GiB };
enum class Place { kDescription, kRegistry, kSmBiosTable };

struct OddCase {
    const char* name;
    OddKind kind;
    Place place;
    int32_t code;      // of the embedded model's GetCount
    uint32_t count;    // its count when the code is 0
};

void MakeOddFile(const fs::path& path, OddKind kind) {
    fs::create_directories(path.parent_path());
    fs::remove_all(path);
    switch (kind) {
        case OddKind::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
        case OddKind::kDevZeroLink: fs::create_symlink("/dev/zero", path); break;
        case OddKind::kSocket: kvtest::MakeSocket(path); break;
        case OddKind::kFolder: fs::create_directory(path); break;
        case OddKind::kSparse2GiB:
            kvtest::WriteFile(path, "");
            ASSERT_EQ(truncate(path.c_str(), off_t{2} << 30), 0);
            break;
    }
}

// An unreadable description is skipped: the good one still gives its module. An
// unreadable registry file is a key that cannot be opened. An unreadable table is an
// SMBIOS property that cannot be read; the sparse one, read only as far as the entry
// point announces (64 KiB of zeros), is a table too large.
const OddCase kCases[] = {
    {"description_fifo", OddKind::kFifo, Place::kDescription, 0, 1},
    {"description_dev_zero", OddKind::kDevZeroLink, Place::kDescription, 0, 1},
    {"description_socket", OddKind::kSocket, Place::kDescription, 0, 1},
    {"description_folder", OddKind::kFolder, Place::kDescription, 0, 1},
    {"description_sparse", OddKind::kSparse2GiB, Place::kDescription, 0, 1},
    {"registry_fifo", OddKind::kFifo, Place::kRegistry, KVPXI_ERROR_REGISTRY_KEY, 0},
    {"registry_dev_zero", OddKind::kDevZeroLink, Place::kRegistry, KVPXI_ERROR_REGISTRY_KEY, 0},
    {"registry_socket", OddKind::kSocket, Place::kRegistry, KVPXI_ERROR_REGISTRY_KEY, 0},
    {"registry_folder", OddKind::kFolder, Place::kRegistry, KVPXI_ERROR_REGISTRY_KEY, 0},
    {"registry_sparse", OddKind::kSparse2GiB, Place::kRegistry, KVPXI_ERROR_REGISTRY_KEY, 0},
    {"smbios_fifo", OddKind::kFifo, Place::kSmBiosTable, KVPXI_ERROR_WMI_PROPERTY_READ, 0},
    {"smbios_dev_zero", OddKind::kDevZeroLink, Place::kSmBiosTable, KVPXI_ERROR_WMI_PROPERTY_READ, 0},
    {"smbios_socket", OddKind::kSocket, Place::kSmBiosTable, KVPXI_ERROR_WMI_PROPERTY_READ, 0},
    {"smbios_folder", OddKind::kFolder, Place::kSmBiosTable, KVPXI_ERROR_WMI_PROPERTY_READ, 0},
    {"smbios_sparse", OddKind::kSparse2GiB, Place::kSmBiosTable, KVPXI_ERROR_SMBIOS_MALFORMED, 0},
};

class OddFiles : public testing::TestWithParam<OddCase> {
protected:
    void SetUp() override {
        kvtest::DescriptionFile embedded;
        embedded.vendor = "Odd";
        embedded.model = "E";
        embedded.style = std::string("Embedded");
        embedded.smbiosProduct = std::string("This Computer");
        base_.Write("PXIe System Modules/e.ini", kvtest::DescriptionText(embedded));
        registry_.SetBaseFolder(base_.Path());
        base_.Write("smbios/DMI", kvtest::SmBiosTable("This Computer"));
        base_.Write("smbios/smbios_entry_point", kvtest::SmBiosEntryPoint());
        kvtest::SetEnv("KVPXI_SMBIOS_DIR", (base_.Path() / "smbios").c_str());
        const auto chassis = base_.Write("chassis.json", kvtest::ChassisJson({kvtest::ChassisController()}));
        kvtest::SetEnv("KVSIM_CHASSIS", chassis.c_str());
    }
    void TearDown() override {
        library_.reset();
        kvtest::SetEnv("KVPXI_SMBIOS_DIR", nullptr);
        kvtest::SetEnv("KVSIM_CHASSIS", nullptr);
    }

    fs::path OddPath(Place place) {
        switch (place) {
            case Place::kDescription: return base_.Path() / "PXIe System Modules" / "odd.ini";
            case Place::kRegistry: return base_.Path() / "odd-registry.ini";
            case Place::kSmBiosTable: break;
        }
        return base_.Path() / "smbios" / "DMI";
    }

    kvtest::TempDir base_;
    kvtest::TestRegistry registry_;
    std::optional<kvtest::LibraryUnderTest> library_;
};

TEST_P(OddFiles, QueryAnswersAndOtherThreadsGoOn) {
    const OddCase& c = GetParam();
    const fs::path odd = OddPath(c.place);
    MakeOddFile(odd, c.kind);
    if (c.place == Place::kRegistry) kvtest::SetEnv("KVPXI_REGISTRY", odd.c_str());
    library_.emplace(kvtest::Binding::ByName);
    ASSERT_TRUE(library_->Loaded()) << library_->Error();
    const kvtest::Exports& api = library_->Api();

    int32_t code = 1;
    uint32_t count = 99;
    std::thread query([&] { code = api.GetCount("Odd", "E", &count); });
    // Takes the global lock: it returns only if the other query lets it go.
    uint32_t held = 99;
    EXPECT_EQ(api.GetCountNoCache("Odd", "E", &held), 0);
    query.join();
    EXPECT_EQ(code, c.code);
    if (c.code == 0) EXPECT_EQ(count, c.count);

    // Asked again, the library looks at the odd file again and answers the same.
    count = 99;
    EXPECT_EQ(api.GetCount("Odd", "E", &count), c.code);
    if (c.code == 0) EXPECT_EQ(count, c.count);
}

INSTANTIATE_TEST_SUITE_P(Places, OddFiles, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OddCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
