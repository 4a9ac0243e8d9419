// Description folders and files whose names leave ASCII, through the exports of the built
// library: the registry value names the base folder, the folder search finds the file,
// the open reads it, and GetCount finds the module. Each case loads the library afresh,
// since a load reads the registry value once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KVPXIeSMu.h"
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

INSTANTIATE_TEST_SUITE_P(Exports, Paths, testing::ValuesIn(kvtest::PlatformBindings()),
                         kvtest::BindingName);

}  // namespace
