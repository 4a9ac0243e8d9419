// The command line of the client: every option and subcommand, and what they hold once
// parsed.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "SmbusArguments.h"

namespace kvclient {

struct CommandLine {
    CommandLine();

    CLI::App app;
    bool json = false;
    bool simulate = false;
    bool version = false;
    std::string libraryPath;
    std::string fromFolder;             // --from: a captured set-up to replay
    std::string module, smbus;          // the module subcommands
    std::string firstText, secondText;  // p2p
    std::string vendor, model;          // diagnose
    SmbusRequest request;               // the SMBus transactions
    std::string address, command, mode, word;
    std::vector<std::string> values;
    bool quickRead = false, yes = false, longBlocks = false, readBack = false;
    std::string scanned;             // smbus scan, smbus funcs
    bool scanQuick = false, scanReceive = false, scanAll = false;
    std::vector<std::string> scanRange;
    ScanPlan scanPlan;
    std::string dumpRange;  // smbus dump
    DumpPlan dumpPlan;
    SmbusRequest readBackRequest;  // smbus set -r
    std::vector<std::string> files;  // check
    std::string captureFolder;       // capture
    std::string topologyFormat = "tree";  // topology

    CLI::App *list, *info, *eeprom, *p2p, *matrix, *diagnose, *smbusCommand, *smbusList, *funcs, *scan,
        *quick, *get, *set, *call, *dump, *check, *product, *capture, *topology;
};

// An unknown subcommand named as such, before the parser's own words for it; "" if none.
std::string UnknownSubcommand(CLI::App& app, int argc, char** argv);
// "smbus get": the subcommands chosen by the parse.
std::string ChosenCommand(CLI::App& app);

}  // namespace kvclient
