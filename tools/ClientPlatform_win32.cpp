// Windows: the registry key, SMBIOS through WMI, the simulators preloaded by full path,
// arguments and console output in UTF-16, never through the ANSI code page.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <streambuf>

#include "ClientPlatform.h"
#include "loader/KvpxiLibrary.h"
#include "pxidrivertools/winlap/Filesystem.h"

namespace kvclient {

namespace {

std::wstring Wide(const std::string& text) { return std::filesystem::u8path(text).wstring(); }

std::string Utf8(const wchar_t* text) { return std::filesystem::path(text).u8string(); }

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Bytes at the end of `text` that begin a UTF-8 sequence still incomplete.
size_t IncompleteTail(const std::string& text) {
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// A stream buffer that shows UTF-8 text on a console through WriteConsoleW, whatever
// the console's code page; it stands in for the stream's own buffer while it lives.
class ConsoleBuffer : public std::streambuf {
public:
    ConsoleBuffer(std::ostream& stream, HANDLE console)
        : stream_(stream), console_(console), replaced_(stream.rdbuf(this)) {}
    ~ConsoleBuffer() override {
        Write(true);
        stream_.rdbuf(replaced_);
    }

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
        if (c == '\n') Write(false);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<size_t>(count));
        Write(false);
        return count;
    }
    int sync() override {
        Write(false);
        return 0;
    }

private:
    // Writes what is pending, keeping a sequence cut short for the next write.
    void Write(bool all) {
        const size_t kept = all ? 0 : IncompleteTail(pending_);
        const std::wstring wide = Wide(pending_.substr(0, pending_.size() - kept));
        DWORD written = 0;
        if (!wide.empty()) WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        pending_.erase(0, pending_.size() - kept);
    }

    std::ostream& stream_;
    HANDLE console_;
    std::streambuf* replaced_;
    std::string pending_;
};

// The buffer of one stream while it leads to a console; none when it leads elsewhere.
std::unique_ptr<ConsoleBuffer> OnConsole(std::ostream& stream, DWORD handle) {
    const HANDLE console = GetStdHandle(handle);
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || console == nullptr || !GetConsoleMode(console, &mode)) {
        return nullptr;
    }
    return std::make_unique<ConsoleBuffer>(stream, console);
}

}  // namespace

std::string EnvironmentValue(const char* name) {
    const std::wstring wideName = Wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length =
            GetEnvironmentVariableW(wideName.c_str(), &value[0], static_cast<DWORD>(value.size()));
        if (length == 0) return "";
        if (length < value.size()) {
            value.resize(length);
            return std::filesystem::path(value).u8string();
        }
        value.resize(length);  // the room needed, terminator included
    }
}

bool PathExists(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> ArgumentsInUtf8(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const std::string argument = Utf8(wide[i]);
        arguments.push_back(i > 0 && argument == "/?" ? "--help" : argument);
    }
    LocalFree(wide);
    return arguments;
}

namespace {

// The files `pattern` matches by their long names (the system also matches the 8.3
// names, which would let "*.ini" take "a.ini~"), sorted; folders are left out.
std::vector<std::string> Matches(const std::string& pattern) {
    const size_t cut = pattern.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
    const std::string wildcard = pattern.substr(folder.size());
    std::vector<std::string> matches;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Wide(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return matches;
    do {
        const std::string name = Utf8(found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            nKvPxieSM_4_0_1::nKvPxiDriverTools_1_0::MatchesWildcard(wildcard.c_str(), name.c_str())) {
            matches.push_back(folder + name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(matches.begin(), matches.end());
    return matches;
}

}  // namespace

std::vector<std::string> ExpandedFileArguments(const std::vector<std::string>& files) {
    std::vector<std::string> expanded;
    for (const std::string& file : files) {
        const std::vector<std::string> matches =
            file.find_first_of("*?") == std::string::npos ? std::vector<std::string>{} : Matches(file);
        if (matches.empty()) {
            expanded.push_back(file);
        } else {
            expanded.insert(expanded.end(), matches.begin(), matches.end());
        }
    }
    return expanded;
}

void PrepareOutput() {
    // Destroyed at exit, after the last output of main: each writes what is left and
    // gives its stream back its own buffer.
    static const auto output = OnConsole(std::cout, STD_OUTPUT_HANDLE);
    static const auto error = OnConsole(std::cerr, STD_ERROR_HANDLE);
}

RegistryPlace DescribeRegistry() {
    return {
        "the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion "
        "(32-bit view)",
        "does not exist or cannot be opened for reading",
        "write its string value Path, the base folder of the descriptions ending in a "
        "backslash (reg add \"HKLM\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion\" /v Path "
        "/t REG_SZ /d \"C:\\...\\\\\" /reg:32)"};
}

namespace {

const wchar_t kLibraryKey[] = L"SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion";
// The characters of Path the library keeps; one more loses the separator at the end.
constexpr size_t kLongestPath = 259;

std::string TypeName(DWORD type) {
    switch (type) {
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        case REG_DWORD: return "REG_DWORD";
        case REG_QWORD: return "REG_QWORD";
        case REG_BINARY: return "REG_BINARY";
        default: return "type " + std::to_string(type);
    }
}

// The reg add line that writes `folder` as the REG_SZ the library reads. In cmd a
// backslash before the closing quote escapes it, so the last one is written twice.
std::string RegAddLine(const std::string& folder) {
    std::string shown = folder.empty() ? "C:\\...\\" : folder;
    if (shown.back() != '\\') shown += '\\';
    return "reg add \"HKLM\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion\" /v Path /t REG_SZ /d \"" +
           shown + "\\\" /f /reg:32";
}

}  // namespace

std::string RegistryValueProblem() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLibraryKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS) {
        return "";
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG read = RegQueryValueExW(key, L"Path", nullptr, &type, nullptr, &size);
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (read == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        DWORD room = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        read = RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &room);
    }
    RegCloseKey(key);
    if (read != ERROR_SUCCESS) return "";
    text.resize(wcsnlen(text.c_str(), text.size()));
    if (type == REG_EXPAND_SZ) {
        std::vector<wchar_t> expanded(32768);
        const DWORD length = ExpandEnvironmentStringsW(text.c_str(), expanded.data(),
                                                       static_cast<DWORD>(expanded.size()));
        const std::string folder = length > 0 && length <= expanded.size() ? Utf8(expanded.data()) : "";
        return "has the value Path as REG_EXPAND_SZ, which the library does not read: write the "
               "folder out as a REG_SZ (" + RegAddLine(folder) + ")";
    }
    if (type != REG_SZ) {
        return "has the value Path as " + TypeName(type) + ", not as a string: write the base "
               "folder of the descriptions as a REG_SZ (" + RegAddLine("") + ")";
    }
    if (text.size() > kLongestPath) {
        return "has a value Path of " + std::to_string(text.size()) + " characters; the library "
               "reads at most " + std::to_string(kLongestPath) + ": choose a base folder with a "
               "shorter path";
    }
    return "";
}

SmbiosPlace DescribeSmbiosSource() {
    SmbiosPlace place;
    place.where = "the WMI class MSSmBios_RawSMBiosTables (namespace root\\WMI)";
    place.fix = "the computer's WMI service must offer the SMBIOS tables";
    return place;
}

std::string PreloadSimulators() {
    // Installed, the simulators have a folder of their own below the client's; in the
    // build tree they sit beside the program and the library.
    const std::string installed = kvloader::ProgramFolder() + "kvpxi-simulators\\";
    const std::string folder = IsFolder(installed) ? installed : kvloader::ProgramFolder();
    for (const char* name : {"kvsmbus.dll", "kvpxibaf.dll"}) {
        const std::string path = folder + name;
        if (!PathExists(path)) {
            return "the simulator '" + path +
                   "' is not installed; install the component simulators "
                   "(cmake --install BUILD --component simulators)";
        }
        // Never freed: a loaded module of that name satisfies the library's import.
        if (LoadLibraryW(Wide(path).c_str()) == nullptr) {
            return "the simulator '" + path + "' cannot be loaded (error " +
                   std::to_string(GetLastError()) + ")";
        }
    }
    return "";
}

void UseSetUp(const std::string& folder, bool replace) {
    // The registry and WMI are the machine's own; only the chassis can be chosen here.
    // The process environment, which the simulators read, takes the UTF-16 path.
    if (replace || EnvironmentValue("KVSIM_CHASSIS").empty()) {
        SetEnvironmentVariableW(L"KVSIM_CHASSIS", Wide(folder + "chassis.json").c_str());
    }
}

// A console, not merely a character device: NUL is one too, and Wine shows a Unix
// /dev/null as one.
bool InputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::string ShownPath(const std::string& libraryPath) { return libraryPath; }

// The registry stores the value as written: no escapes apply.
std::string RegistryValueAsWritten() { return ""; }

}  // namespace kvclient
