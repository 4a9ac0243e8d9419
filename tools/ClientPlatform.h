// What the client asks of its platform: where the library's set-up lives, named so that a
// user can act on it; the simulators loaded on request; whether a person is at the input.
#pragma once

#include <string>
#include <vector>

namespace kvclient {

// The program's arguments as UTF-8 text: on Windows read in UTF-16 from the command
// line, so that names outside the ANSI code page arrive whole, and with the Windows help
// switch /? taken as --help.
std::vector<std::string> ArgumentsInUtf8(int argc, char** argv);

// FILE arguments as the shell would have given them: on Windows, where cmd leaves
// wildcards to the program, each one holding '*' or '?' becomes the files it matches by
// their long names, in name order, or stays as it is when it matches nothing; elsewhere
// they are returned unchanged.
std::vector<std::string> ExpandedFileArguments(const std::vector<std::string>& files);

// The arguments of ArgumentsInUtf8 in the form main receives them.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, char** argv) : texts_(ArgumentsInUtf8(argc, argv)) {
        for (std::string& text : texts_) pointers_.push_back(&text[0]);
        pointers_.push_back(nullptr);
    }
    int Count() const { return static_cast<int>(texts_.size()); }
    char** Values() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// An environment variable's value as UTF-8 text, "" when it is unset (on Windows read
// in UTF-16, so that a value outside the ANSI code page arrives whole).
std::string EnvironmentValue(const char* name);

// Whether anything (a file, a folder) is at the UTF-8 `path`.
bool PathExists(const std::string& path);

// Makes the UTF-8 text written to standard output and error reach the user whole: a
// console shows it in its own characters (Windows), a file or pipe receives UTF-8.
void PrepareOutput();

// Where the library reads the base folder of its descriptions, and how to set it.
struct RegistryPlace {
    std::string where;    // "the registry file '/etc/kvpxi/registry.ini' (KVPXI_REGISTRY unset)"
    std::string missing;  // how it can fail to hold the key
    std::string fix;      // what to write where
};
RegistryPlace DescribeRegistry();

// What is wrong with the value Path that the library's own code does not say: a value
// that is no REG_SZ, with the `reg add` line that writes it as one, or one too long for
// the library, with its length and the limit. "" when there is nothing to add (on
// Linux always).
std::string RegistryValueProblem();

// The registry's Path value as its file has it written, before the reader applies its
// escapes (Linux: the registry file); "" where the value is read as stored (Windows).
std::string RegistryValueAsWritten();

// Where the library reads the SMBIOS tables from.
struct SmbiosPlace {
    std::string where;
    bool missing = false;  // the folder the tables are read from does not exist
    std::string fix;
};
SmbiosPlace DescribeSmbiosSource();

// Loads the simulated closed libraries from the simulators' folder before the library is
// loaded, so that they satisfy its own dependency on the closed libraries. Returns "" or
// what went wrong, naming the file.
std::string PreloadSimulators();

// Points the variables of this platform's set-up at the set-up in `folder` (ending in a
// separator): the chassis, and on Linux the registry file and the SMBIOS tables. With
// `replace` false (the installed examples under --simulate) a variable the user set
// stays; with it true (a captured folder) the folder's set-up takes the place of all.
void UseSetUp(const std::string& folder, bool replace);

// A path as the library writes it (folders end in a backslash), in the form people type
// on this platform.
std::string ShownPath(const std::string& libraryPath);

// Whether standard input is a terminal, where a write asks for confirmation.
bool InputIsTerminal();

}  // namespace kvclient
