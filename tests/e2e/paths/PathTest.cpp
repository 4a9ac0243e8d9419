// Description folders and files whose names leave ASCII, through the exports of the built
// library: the registry value names the base folder, the folder search finds the file,
// the open reads it, and GetCount finds the module. Each case loads the library afresh,
// since a load reads the registry value once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KVPXIeSMu.h"
#include "simulators/kvsim_control.h"
#include "support/Bindings.h"
#include "support/Registry.h"
#include "support/SystemModuleFixtures.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
const char kSeparator[] = "\\";
#else
const char kSeparator[] = "/";
#endif

// Characters of a registry value as the registry counts them: UTF-16 units on Windows,
// bytes in the registry file elsewhere.
size_t RegistryCharacters(const std::string& utf8) {
#if defined(_WIN32)
    return fs::u8path(utf8).wstring().size();
#else
    return utf8.size();
#endif
}

std::string Utf8(const fs::path& path) {
    fs::path preferred = path;
    return preferred.make_preferred().u8string();
}

class Paths : public testing::TestWithParam<kvtest::Binding> {
protected:
    void SetUp() override {
        const auto chassis = scene_.Write("chassis.json", kvtest::ChassisJson({kvtest::ChassisController{}}));
        kvtest::SetEnv("KVSIM_CHASSIS", kvtest::LibraryPath(chassis).c_str());
    }
    void TearDown() override { kvtest::SetEnv("KVSIM_CHASSIS", nullptr); }

    // Writes a description of the chassis' controller as `file` into the description
    // folder under the base folder `base` (UTF-8), which is made.
    static void Describe(const std::string& base, const std::string& file) {
        const fs::path folder = fs::u8path(base) / "PXIe System Modules";
        fs::create_directories(folder);
        kvtest::WriteFile(folder / fs::u8path(file), kvtest::DescriptionText(kvtest::DescriptionFile{}));
    }

    // GetCount of the described pair, with the registry value Path = `value` (UTF-8).
    int32_t CountWithPath(const std::string& value, uint32_t& count) {
        kvtest::TestRegistry registry;
        registry.SetPath(value);
        kvtest::LibraryUnderTest library(GetParam());
        EXPECT_TRUE(library.Loaded()) << library.Error();
        if (!library.Loaded()) return 0;
        count = 99;
        return library.Api().GetCount("Vendor", "Model", &count);
    }

    kvtest::TempDir scene_;
};

struct NamedCase {
    const char* what;
    const char* folder;  // under the scene's folder; empty: the scene's folder itself
    const char* file;
};

TEST_P(Paths, NamesOutsideAsciiAreFoundAndRead) {
    const NamedCase cases[] = {
        {"ASCII folder, ASCII file", "", "plain.ini"},
        {"a Latin-1 letter in the file", "", "Prüfstand.ini"},
        {"a file outside the ANSI code page", "", "モジュール.ini"},
        {"a Latin-1 letter in the folder", "Prüfstand", "plain.ini"},
        {"a folder outside the ANSI code page", "試験", "plain.ini"},
        {"folder and file outside ASCII", "Prüfstand/試験 Ωμέγα", "モジュール ñ.ini"},
        {"characters beyond 16 bits", "計測 🔧", "𝔐odul 🔧.ini"},
        {"Greek and Cyrillic, in no one ANSI code page", "Ωμέγα", "Модуль.ini"},
    };
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir tree;
        const std::string base = Utf8(tree.Path() / fs::u8path(c.folder));
        Describe(base, c.file);
        uint32_t count = 0;
        EXPECT_EQ(CountWithPath(base + kSeparator, count), KVPXI_SUCCESS);
        EXPECT_EQ(count, 1u);
    }
}

// A value of `length` registry characters, ending in a separator, under the scene's
// folder: folder names of `filler` and, where one more would not fit, of 'x'.
std::string PathOfLength(const fs::path& under, size_t length, const std::string& filler) {
    std::string value = Utf8(under);
    const size_t last = length - 1;  // the separator at the end
    while (RegistryCharacters(value) < last) {
        if (last - RegistryCharacters(value) == 1) {  // no room for another folder
            value += "x";
            continue;
        }
        value += kSeparator;
        for (size_t added = 0; added < 40 && RegistryCharacters(value) < last; ++added) {
            const bool fits = RegistryCharacters(value + filler) <= last;
            value += fits ? filler : "x";
        }
    }
    return value + kSeparator;
}

TEST_P(Paths, TheLongestPathValueIsKeptWhole) {
    // The registry value is kept up to 259 characters; 260 fit its buffer, so the
    // separator at the end is cut off; 261 do not fit at all.
    struct LengthCase {
        size_t characters;
        int32_t code;
        uint32_t count;
    };
    const LengthCase lengths[] = {
        {259, KVPXI_SUCCESS, 1},
        {260, KVPXI_ERROR_SEARCH_FAILED, 0},
        {261, KVPXI_ERROR_REGISTRY_VALUE, 0},
    };
    // A filler of several bytes in UTF-8 shows that the characters, not the bytes, are
    // counted where the registry counts characters.
    for (const std::string filler : {"a", "ü", "試"}) {
        for (const LengthCase& c : lengths) {
            SCOPED_TRACE(filler + " " + std::to_string(c.characters));
            kvtest::TempDir tree;
            const std::string value = PathOfLength(tree.Path(), c.characters, filler);
            ASSERT_EQ(RegistryCharacters(value), c.characters);
            Describe(value, "plain.ini");
            uint32_t count = 0;
            EXPECT_EQ(CountWithPath(value, count), c.code);
            EXPECT_EQ(count, c.count);
        }
    }
}

// `text` as an editor saves "Unicode" text: UTF-16 behind its byte-order mark, CR LF.
std::string Utf16File(const std::string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    std::u16string units;
    for (const char c : text) {
        if (c == '\n') units += u'\r';
        units += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    for (const char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// What lies beside the descriptions: an editor's backups, whose 8.3 names end in ".INI"
// on Windows, are not read; descriptions saved as UTF-16 are.
TEST_P(Paths, OnlyNamesEndingInIniAreDescriptionsInUtf8OrUtf16) {
    enum class Encoding { kUtf8, kUtf16Le, kUtf16Be };
    struct FileCase {
        const char* file;
        const char* model;
        Encoding encoding;
        int32_t code;
    };
    const FileCase cases[] = {
        {"plain.ini", "Plain", Encoding::kUtf8, KVPXI_SUCCESS},
        {"a.ini~", "BackupA", Encoding::kUtf8, KVPXI_ERROR_NO_DESCRIPTION},
        {"x.inibak", "BackupX", Encoding::kUtf8, KVPXI_ERROR_NO_DESCRIPTION},
        {"KVR-1200.ini~", "BackupK", Encoding::kUtf8, KVPXI_ERROR_NO_DESCRIPTION},
        {"Notepad Unicode.ini", "WideLe", Encoding::kUtf16Le, KVPXI_SUCCESS},
        {"Big endian.ini", "WideBe", Encoding::kUtf16Be, KVPXI_SUCCESS},
    };
    kvtest::TempDir tree;
    const fs::path folder = tree.Path() / "PXIe System Modules";
    fs::create_directories(folder);
    for (const FileCase& c : cases) {
        kvtest::DescriptionFile description;
        description.model = c.model;
        const std::string text = kvtest::DescriptionText(description);
        kvtest::WriteFile(folder / fs::u8path(c.file),
                          c.encoding == Encoding::kUtf8 ? text
                                                        : Utf16File(text, c.encoding == Encoding::kUtf16Be));
    }
    kvtest::TestRegistry registry;
    registry.SetPath(Utf8(tree.Path()) + kSeparator);
    kvtest::LibraryUnderTest library(GetParam());
    ASSERT_TRUE(library.Loaded()) << library.Error();
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.file);
        uint32_t count = 99;
        EXPECT_EQ(library.Api().GetCount("Vendor", c.model, &count), c.code);
        EXPECT_EQ(count, c.code == KVPXI_SUCCESS ? 1u : 0u);
    }
}

#if defined(_WIN32)
// Only a string value names the folder: REG_EXPAND_SZ (what `reg add` writes for a value
// with %...%) and a number are refused, however good the folder they would name.
TEST_P(Paths, APathThatIsNoStringValueIsRefused) {
    kvtest::TempDir tree;
    const std::string base = Utf8(tree.Path()) + kSeparator;
    Describe(base, "plain.ini");
    for (const bool expandable : {true, false}) {
        SCOPED_TRACE(expandable ? "REG_EXPAND_SZ" : "REG_DWORD");
        kvtest::TestRegistry registry;
        if (expandable) {
            registry.SetPathExpandable(base);
        } else {
            registry.SetPathAsNumber();
        }
        kvtest::LibraryUnderTest library(GetParam());
        ASSERT_TRUE(library.Loaded()) << library.Error();
        uint32_t count = 99;
        EXPECT_EQ(library.Api().GetCount("Vendor", "Model", &count), KVPXI_ERROR_REGISTRY_VALUE);
        EXPECT_EQ(count, 0u);
    }
}
#endif

// The simulators' chassis in a folder outside every ANSI code page: each export answers
// from it, none with the simulators' "no chassis" or "unreadable chassis".
TEST_P(Paths, AChassisOutsideTheAnsiCodePageServesEveryExport) {
    kvtest::TempDir tree;
    const fs::path chassisFolder = tree.Path() / fs::u8path("Prüf 試験 Ωμέγα");
    fs::create_directories(chassisFolder);
    const fs::path chassis = chassisFolder / fs::u8path("шасси.json");
    kvtest::WriteFile(chassis,
                      R"({"controllers": [{"name": "SMBus 0", "vendorId": "0x1AB4", "productId": "0x0201",
                          "bus": 5, "eeprom": {"links": 4},
                          "devices": [{"address": "0x50", "bytes": {"0x10": "0x12"}}]}]})");
    kvtest::SetEnv("KVSIM_CHASSIS", Utf8(chassis).c_str());
    const std::string base = Utf8(tree.Path()) + kSeparator;
    Describe(base, "plain.ini");
    kvtest::TestRegistry registry;
    registry.SetPath(base);
    kvtest::LibraryUnderTest library(GetParam());
    ASSERT_TRUE(library.Loaded()) << library.Error();
    const auto& api = library.Api();

    uint32_t count = 0;
    EXPECT_EQ(api.GetCount("Vendor", "Model", &count), KVPXI_SUCCESS);
    EXPECT_EQ(count, 1u);
    char module[KVPXI_NAME_BUFFER_SIZE] = {};
    char smbus[KVPXI_NAME_BUFFER_SIZE] = {};
    ASSERT_EQ(api.GetName("Vendor", "Model", 1, module, smbus), KVPXI_SUCCESS);
    uint32_t style = 99;
    EXPECT_EQ(api.KvGetInformation(module, smbus, 0, &style), KVPXI_SUCCESS);
    uint32_t readLength = 0;
    uint8_t read[255] = {};
    EXPECT_EQ(api.SMBusOperation(module, smbus, PXISA_SMBUS_READ_BYTE, 0xA1, 0x10, 0, 0, nullptr,
                                 &readLength, read),
              KVPXI_SUCCESS);
    EXPECT_EQ(read[0], 0x12);
    // The description names no links: these fail on it, after the chassis has answered.
    uint32_t value = 0;
    uint8_t eeprom[256] = {};
    const uint32_t from[] = {0, 0x300};
    const uint32_t to[] = {0, 0x400};
    const int32_t answers[] = {
        api.GetInformation(module, smbus, PXISA_ATTR_LINK_COUNT, &value),
        api.GetChassisEEPROM(module, smbus, eeprom),
        api.GetEmbeddedP2PSupport(module, smbus, from, to, &value),
    };
    for (const int32_t code : answers) {
        EXPECT_NE(code, KVSIM_ERROR_NO_CHASSIS);
        EXPECT_NE(code, KVSIM_ERROR_CHASSIS_UNREADABLE);
    }
    EXPECT_EQ(api.UpdateCache(), KVPXI_SUCCESS);
    count = 0;
    EXPECT_EQ(api.GetCountNoCache("Vendor", "Model", &count), KVPXI_SUCCESS);
    EXPECT_EQ(count, 1u);
}

INSTANTIATE_TEST_SUITE_P(Exports, Paths, testing::ValuesIn(kvtest::PlatformBindings()),
                         kvtest::BindingName);

}  // namespace
