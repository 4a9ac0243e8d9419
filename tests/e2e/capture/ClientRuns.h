// The client run as a user runs it (POSIX), and its --json output compared field by
// field with another run's, the folders each run read from written alike.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace kvtest {

struct ClientRun {
    int exit = -1;
    std::string out;
    std::string err;
    nlohmann::json Json() const { return nlohmann::json::parse(out); }
};

inline std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `prefix` (VARIABLE=value settings, LD_PRELOAD) and the client with `args`.
inline ClientRun RunClient(const std::string& client, const std::vector<std::string>& args,
                           const std::string& prefix = "") {
    static int runs = 0;
    const TempDir scratch;
    const std::filesystem::path err = scratch.Path() / ("err-" + std::to_string(++runs));
    std::string command = prefix + " " + ShellQuoted(client);
    for (const std::string& arg : args) command += " " + ShellQuoted(arg);
    command += " 2>" + ShellQuoted(err.string());
    ClientRun run;
    FILE* pipe = popen(command.c_str(), "r");
    char chunk[4096];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) run.out.append(chunk, n);
    const int status = pclose(pipe);
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFile(err);
    return run;
}

// `value` with each of `folders` (a run's set-up folders) written as "<set-up>/", and
// the libraries loaded left out: they name this run's files.
inline nlohmann::json Normalised(const nlohmann::json& value,
                                 const std::vector<std::string>& folders) {
    if (value.is_object()) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& item : value.items()) {
            if (item.key() != "libraries") object[item.key()] = Normalised(item.value(), folders);
        }
        return object;
    }
    if (value.is_array()) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& item : value) array.push_back(Normalised(item, folders));
        return array;
    }
    if (!value.is_string()) return value;
    std::string text = value.get<std::string>();
    for (const std::string& folder : folders) {
        for (size_t at = text.find(folder); at != std::string::npos;
             at = text.find(folder, at + 9)) {
            text.replace(at, folder.size(), "<set-up>/");
        }
    }
    return text;
}

// Every place where the two differ, as "path: original | replay".
inline void Differences(const nlohmann::json& a, const nlohmann::json& b, const std::string& path,
                        std::vector<std::string>& found) {
    if (a.type() != b.type() || (!a.is_structured() && a != b)) {
        found.push_back(path + ": " + a.dump() + " | " + b.dump());
        return;
    }
    if (a.is_object()) {
        for (const auto& item : a.items()) {
            Differences(item.value(), b.contains(item.key()) ? b[item.key()] : nlohmann::json(),
                        path + "." + item.key(), found);
        }
        for (const auto& item : b.items()) {
            if (!a.contains(item.key())) found.push_back(path + "." + item.key() + ": only in the replay");
        }
    } else if (a.is_array()) {
        if (a.size() != b.size()) found.push_back(path + ": " + std::to_string(a.size()) + " | " +
                                                  std::to_string(b.size()) + " elements");
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            Differences(a[i], b[i], path + "[" + std::to_string(i) + "]", found);
        }
    }
}

}  // namespace kvtest
