// Fuzz target of the command-line client: the input is a description text and a command
// line of arbitrary bytes, run in-process over the example chassis. Whatever they hold,
// the client exits 0, 1 or 2, writes only UTF-8, and under --json writes exactly one JSON
// object whose "exit" is its exit status; an exception or a signal is a crash.
//
// Input: one flags byte (bit 0: --json first, bit 1: --simulate first), the description's
// bytes up to two NULs, then the arguments separated by NULs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ClientMain.h"
#include "loader/KvpxiLibrary.h"
#include "pxidrivertools/StringUtil.h"
#include "support/ExportFuzzSupport.h"

namespace {

constexpr size_t kMostArguments = 12;
const char kDescription[] = "fuzz.ini";

// Made once: a private installation over the example chassis and SMBIOS tables, whose
// folder each run works in (so that nothing a command writes lands elsewhere), no
// terminal at the input (so that no write waits for confirmation), and the library held
// loaded: the fuzzer reads the coverage counters of every library it saw after each input.
struct Setup {
    exportfuzz::Installation installation;
    kvloader::KvpxiLibrary library{kvloader::Binding::ByName, ""};

    Setup() {
        setenv("KVSIM_CHASSIS", KV_EXAMPLES_DIR "chassis.json", 1);
        setenv("KVPXI_SMBIOS_DIR", KV_EXAMPLES_DIR "smbios", 1);
        unsetenv("KVPXI_SIMULATE");
        const int null = open("/dev/null", O_RDONLY);
        exportfuzz::Require(null >= 0 && dup2(null, STDIN_FILENO) >= 0, "no /dev/null");
        close(null);
        exportfuzz::Require(library.Loaded(), "the library does not load");
        folder = std::filesystem::path(std::getenv("KVPXI_REGISTRY")).parent_path();
    }

    std::filesystem::path folder;  // the installation's, the working folder of each run
};

// The installation's folder is the working folder while the client runs; the fuzzer's
// own relative paths (corpus, artifacts) hold again afterwards.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : back_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(back_); }

private:
    std::filesystem::path back_;
};

// The output streams captured for one run.
class Captured {
public:
    Captured() : out_(std::cout.rdbuf(outText_.rdbuf())), err_(std::cerr.rdbuf(errText_.rdbuf())) {}
    ~Captured() {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
    }
    std::string Out() const { return outText_.str(); }
    std::string Err() const { return errText_.str(); }

private:
    std::ostringstream outText_, errText_;
    std::streambuf* out_;
    std::streambuf* err_;
};

// The set-up's variables as they were, put back when it goes.
class EnvironmentKept {
public:
    EnvironmentKept() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            values_.emplace_back(value != nullptr, value != nullptr ? value : "");
        }
    }
    ~EnvironmentKept() {
        for (size_t i = 0; i < values_.size(); ++i) {
            if (values_[i].first) {
                setenv(kNames[i], values_[i].second.c_str(), 1);
            } else {
                unsetenv(kNames[i]);
            }
        }
    }

private:
    static constexpr const char* kNames[] = {"KVSIM_CHASSIS", "KVPXI_REGISTRY", "KVPXI_SMBIOS_DIR"};
    std::vector<std::pair<bool, std::string>> values_;
};

bool IsUtf8(const std::string& text) {
    return text.find('\0') == std::string::npos &&
           nKvPxieSM_4_0_1::nKvPxiDriverTools_1_0::IsValidUtf8(text.c_str());
}

void Fail(const char* what, const std::vector<std::string>& arguments, const std::string& out,
          const std::string& err) {
    std::fprintf(stderr, "client fuzzer: %s\narguments:", what);
    for (const std::string& argument : arguments) std::fprintf(stderr, " [%s]", argument.c_str());
    std::fprintf(stderr, "\nstdout:\n%s\nstderr:\n%s\n", out.c_str(), err.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t end = input.find(std::string("\0\0", 2));
    setup.installation.RemoveDescription(kDescription);
    setup.installation.WriteDescription(kDescription, input.substr(0, end));

    std::vector<std::string> arguments{"kvpxi"};
    if (data[0] & 1) arguments.push_back("--json");
    if (data[0] & 2) arguments.push_back("--simulate");
    for (size_t at = end == std::string::npos ? input.size() : end + 2;
         at < input.size() && arguments.size() < kMostArguments;) {
        const size_t stop = std::min(input.find('\0', at), input.size());
        arguments.push_back(input.substr(at, stop - at));
        at = stop + 1;
    }
    // A capture writes a folder: only one named plainly, in the working folder.
    const bool captures = std::find(arguments.begin(), arguments.end(), "capture") != arguments.end();
    for (const std::string& argument : arguments) {
        if (captures && (argument == ".." || argument.find_first_of("/\\") != std::string::npos)) {
            return 0;
        }
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    bool json = false;
    for (const std::string& argument : arguments) json = json || argument == "--json";

    int exit = 0;
    std::string out, err;
    {
        const InFolder working(setup.folder);
        // --from points the set-up at a captured folder: the next input starts afresh.
        const EnvironmentKept kept;
        Captured captured;
        exit = kvclient::RunClient(static_cast<int>(arguments.size()), argv.data());
        out = captured.Out();
        err = captured.Err();
    }
    if (exit < 0 || exit > 2) Fail("exit status outside 0, 1, 2", arguments, out, err);
    if (!IsUtf8(out) || !IsUtf8(err)) Fail("output that is not UTF-8", arguments, out, err);
    if (json) {
        const nlohmann::json object = nlohmann::json::parse(out, nullptr, false);
        if (!object.is_object()) Fail("--json output is not one JSON object", arguments, out, err);
        const auto shown = object.find("exit");
        if (shown == object.end() || *shown != exit) Fail("JSON exit differs", arguments, out, err);
    }
    return 0;
}
