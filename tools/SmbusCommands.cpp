// The SMBus subcommands: one transaction, the controllers, the scan of a controller.
#include <cstdio>

#include "ClientCommands.h"
#include "ClientSetup.h"
#include "CommandSupport.h"
#include "KVPXIeSMu.h"

namespace kvclient {

using nlohmann::json;

namespace {

// The SMBus access library's controllers, or a failure when it cannot be asked.
bool ReadControllers(const ClientContext& context, std::vector<SmbusController>& controllers,
                     Outcome& outcome) {
    if (!context.smbus.Available()) {
        outcome.Fail(KVPXI_ERROR_RESULT_ABSENT,
                     "the SMBus access library cannot be reached: " + context.smbus.Error());
        return false;
    }
    int32_t status = 0;
    controllers = context.smbus.List(status);
    if (status < 0 && status != KVPXI_ERROR_NO_CONTROLLERS) {
        outcome.Fail(status, FailureMessage("listing the SMBus controllers", status));
        return false;
    }
    return true;
}

}  // namespace

Outcome RunSmbus(const ClientContext& context, const SmbusRequest& request) {
    Outcome outcome;
    uint32_t readLength = 0;
    uint8_t readData[256] = {};
    const int32_t code = context.api.SMBusOperation(
        request.moduleName.c_str(), request.controller.c_str(), request.operation, request.address,
        request.command, request.options, static_cast<uint32_t>(request.write.size()),
        request.write.empty() ? nullptr : request.write.data(), &readLength, readData);
    outcome.status = code;
    if (code < 0) {
        outcome.Fail(code, FailureMessage("SMBus controller '" + request.controller +
                                              "', address " + Hex(request.address >> 1, 2),
                                          code));
        return outcome;
    }
    if (code > 0) outcome.messages.push_back("warning: " + FailureMessage("SMBus", code));
    std::vector<uint8_t> read;
    switch (request.operation) {
        case PXISA_SMBUS_RECEIVE_BYTE:
        case PXISA_SMBUS_READ_BYTE: read.assign(readData, readData + 1); break;
        case PXISA_SMBUS_READ_WORD:
        case PXISA_SMBUS_PROCESS_CALL: read.assign(readData, readData + 2); break;
        case PXISA_SMBUS_BLOCK_READ: read.assign(readData, readData + (readLength & 0xFF)); break;
        default: break;
    }
    outcome.result = {
        {"controller", request.controller}, {"operation", request.operation}, {"read", read}};
    // Only the value reaches standard output, so that a script can take it.
    if (read.size() == 2 && request.operation != PXISA_SMBUS_BLOCK_READ) {
        outcome.text = Hex(static_cast<uint32_t>(read[0] | read[1] << 8), 4) + "\n";
    } else if (!read.empty()) {
        for (uint8_t byte : read) outcome.text += Hex(byte, 2) + " ";
        outcome.text.back() = '\n';
    }
    return outcome;
}

Outcome ListControllers(const ClientContext& context) {
    Outcome outcome;
    std::vector<SmbusController> controllers;
    if (!ReadControllers(context, controllers, outcome)) return outcome;
    const std::vector<std::string> reasons = context.smbus.AbsenceReasons();
    if (controllers.empty()) {
        // An empty table would read as "nothing wrong": say what is missing instead.
        outcome.Fail(KVPXI_ERROR_NO_CONTROLLERS,
                     "no SMBus controller: " + DescribeStatus(KVPXI_ERROR_NO_CONTROLLERS) +
                         (reasons.empty() ? " (the SMBus access library does not say why)" : ""));
        outcome.messages.insert(outcome.messages.end(), reasons.begin(), reasons.end());
        return outcome;
    }
    outcome.result = json::array();
    // The adapter column where the backend has adapters (the Linux hardware library).
    bool adapters = false;
    for (const SmbusController& controller : controllers) adapters = adapters || !controller.adapter.empty();
    std::vector<std::string> header = {"CONTROLLER", "ENABLED", "VENDOR:PRODUCT", "BUS"};
    if (adapters) header.insert(header.begin() + 1, "ADAPTER");
    Table table(header);
    for (const SmbusController& controller : controllers) {
        json entry = ControllerJson(controller);
        entry["adapter"] = controller.adapter;
        // A flag that could not be read carries the code saying why, never a bare null.
        if (controller.enabledStatus < 0) {
            entry["enabledStatus"] = controller.enabledStatus;
            entry["enabledError"] = DescribeStatus(controller.enabledStatus);
        }
        outcome.result.push_back(entry);
        std::vector<std::string> row = {
            ControllerName(controller),
            controller.enabledStatus < 0 ? DescribeStatus(controller.enabledStatus)
            : controller.enabled != 0    ? "yes"
                                         : "no",
            IdsText(controller),
            controller.busStatus < 0 ? DescribeStatus(controller.busStatus) : BusText(controller.bus)};
        if (adapters) row.insert(row.begin() + 1, controller.adapter);
        table.Add(row);
    }
    outcome.text = table.Render();
    for (const std::string& reason : reasons) outcome.messages.push_back("note: " + reason);
    return outcome;
}

Outcome ScanController(const ClientContext& context, const std::string& controller) {
    Outcome outcome;
    std::vector<SmbusController> controllers;
    if (!ReadControllers(context, controllers, outcome)) return outcome;
    bool known = false;
    for (const SmbusController& listed : controllers) known = known || listed.name == controller;
    if (!known) {
        // Every probe would fail alike: say so once instead of drawing an empty grid.
        outcome.Fail(KVPXI_ERROR_INVALID_ARGUMENT,
                     "no SMBus controller '" + controller + "'; `kvpxi smbus list` shows them");
        return outcome;
    }
    json answering = json::array();
    std::string grid = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
    for (uint32_t row = 0; row < 0x80; row += 0x10) {
        char label[8];
        std::snprintf(label, sizeof label, "%02x:", row);
        grid += label;
        for (uint32_t address = row; address < row + 0x10; ++address) {
            if (address < kFirstAddress || address > kLastAddress) {
                grid += "   ";
                continue;
            }
            SmbusRequest probe;
            probe.controller = controller;
            BuildQuick(std::to_string(address), false, probe);
            uint32_t length = 0;
            uint8_t data[256] = {};
            const int32_t code = context.api.SMBusOperation(
                probe.moduleName.c_str(), controller.c_str(), probe.operation, probe.address, 0, 0,
                0, nullptr, &length, data);
            char cell[8];
            std::snprintf(cell, sizeof cell, " %02x", address);
            grid += code >= 0 ? cell : " --";
            if (code >= 0) answering.push_back(address);
        }
        grid += "\n";
    }
    outcome.result = {{"controller", controller}, {"answering", answering}};
    outcome.text = grid;
    return outcome;
}

}  // namespace kvclient
