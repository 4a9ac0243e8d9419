// The SMBus subcommands: one transaction, the controllers, the scan of a controller.
#include <algorithm>
#include <cstdio>

#include "AdapterFunctions.h"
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
    // The code for no controllers passes as success with whatever list came back. Callers must
    // therefore cope with an empty list: ListControllers explains it, while the scan and the
    // functionality query report the controller as unknown.
    if (status < 0 && status != KVPXI_ERROR_NO_CONTROLLERS) {
        outcome.Fail(status, FailureMessage("listing the SMBus controllers", status));
        // The hardware library names the folder it could not read, and why.
        for (const std::string& reason : context.smbus.AbsenceReasons()) outcome.messages.push_back(reason);
        return false;
    }
    return true;
}

// One transaction as the library runs it; the bytes it read, by the operation's size.
int32_t Transact(const ClientContext& context, const SmbusRequest& request,
                 std::vector<uint8_t>& read) {
    uint32_t readLength = 0;
    // The block length below is masked to at most 255, so copying it out stays within these 256
    // bytes.
    uint8_t readData[256] = {};
    const int32_t code = context.api.SMBusOperation(
        request.moduleName.c_str(), request.controller.c_str(), request.operation, request.address,
        request.command, request.options, static_cast<uint32_t>(request.write.size()),
        request.write.empty() ? nullptr : request.write.data(), &readLength, readData);
    read.clear();
    // Negative codes are failures and leave read empty. Positive ones are warnings, so their data
    // is still taken.
    if (code < 0) return code;
    // Byte and word reads take their size from the operation and do not consult readLength; a
    // block read uses its low byte. Operations that return nothing leave read empty, which
    // RunSmbus relies on to print no value.
    switch (request.operation) {
        case PXISA_SMBUS_RECEIVE_BYTE:
        case PXISA_SMBUS_READ_BYTE: read.assign(readData, readData + 1); break;
        case PXISA_SMBUS_READ_WORD:
        case PXISA_SMBUS_PROCESS_CALL: read.assign(readData, readData + 2); break;
        case PXISA_SMBUS_BLOCK_READ: read.assign(readData, readData + (readLength & 0xFF)); break;
        default: break;
    }
    return code;
}

bool IsWordOperation(int32_t operation) {
    return operation == PXISA_SMBUS_READ_WORD || operation == PXISA_SMBUS_PROCESS_CALL ||
           operation == PXISA_SMBUS_WRITE_WORD;
}

// A byte or word as i2cget prints it: 0x12, 0x1234 (low byte first on the bus).
uint32_t ValueOf(const std::vector<uint8_t>& bytes) {
    // The bytes 0x34, 0x12 give 0x1234. Anything but two bytes yields the first one, and an empty
    // vector makes at() throw, so callers must have data.
    return bytes.size() == 2 ? static_cast<uint32_t>(bytes[0] | bytes[1] << 8) : bytes.at(0);
}

std::string TransactionFailure(const SmbusRequest& request, int32_t code) {
    // The shift drops the direction bit, so address byte 0xA1 is reported as the 0x50 the user
    // typed.
    return FailureMessage(
        "SMBus controller '" + request.controller + "', address " + Hex(request.address >> 1, 2),
        code);
}

// i2cdump's printable column: '.' for 0x00 and 0xFF, '?' for other unprintable bytes.
char Printable(uint8_t byte) {
    if (byte == 0x00 || byte == 0xFF) return '.';
    return byte < 0x20 || byte >= 0x7F ? '?' : static_cast<char>(byte);
}

}  // namespace

// Accepts a controller by name, by position in the list or by adapter, in that order, and returns
// its name. An exact name wins, so a controller called 1 is not mistaken for the second entry.
// Text that matches nothing comes back unchanged.
std::string ResolveController(const ClientContext& context, const std::string& given) {
    int32_t status = 0;
    if (!context.smbus.Available()) return given;
    const std::vector<SmbusController> controllers = context.smbus.List(status);
    for (const SmbusController& controller : controllers) {
        if (controller.hasName && controller.name == given) return given;
    }
    // At most five digits are taken as an index, so stoul cannot overflow and throw.
    const bool digits =
        !given.empty() && given.size() < 6 && given.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        const size_t index = std::stoul(given);
        // An index beyond the list, or one of an entry without a name, falls through to the
        // adapter comparison.
        if (index < controllers.size() && controllers[index].hasName) return controllers[index].name;
    }
    for (const SmbusController& controller : controllers) {
        if (controller.hasName && !controller.adapter.empty() && controller.adapter == given)
            return controller.name;
    }
    return given;
}

// Runs one request and turns it into an outcome. A failure carries the controller and address in
// its message; a positive code stays in status and adds a warning, but the data is reported as
// usual.
Outcome RunSmbus(const ClientContext& context, const SmbusRequest& request) {
    Outcome outcome;
    std::vector<uint8_t> read;
    const int32_t code = Transact(context, request, read);
    outcome.status = code;
    if (code < 0) {
        outcome.Fail(code, TransactionFailure(request, code));
        return outcome;
    }
    if (code > 0) outcome.messages.push_back("warning: " + FailureMessage("SMBus", code));
    outcome.result = {
        {"controller", request.controller}, {"operation", request.operation}, {"read", read}};
    // Only the value reaches standard output, so that a script can take it.
    if (!read.empty() && request.operation != PXISA_SMBUS_BLOCK_READ) {
        // Byte and word reads give a single number, which WriteAndReadBack later fetches under
        // this key. Block reads do not set it.
        outcome.result["value"] = ValueOf(read);
        outcome.text = Hex(ValueOf(read), read.size() == 2 ? 4 : 2) + "\n";
    } else if (!read.empty()) {
        for (uint8_t byte : read) outcome.text += Hex(byte, 2) + " ";
        // Each byte was followed by a space; the last one becomes the line end. The loop ran at
        // least once here, so back() has a character to replace.
        outcome.text.back() = '\n';
    }
    return outcome;
}

// Writes, reads the same place again and compares. The read request should come from
// BuildReadBack, which refuses blocks, so both sides are one byte or one word and ValueOf can
// compare them as numbers.
Outcome WriteAndReadBack(const ClientContext& context, const SmbusRequest& write,
                         const SmbusRequest& read) {
    Outcome outcome = RunSmbus(context, write);
    // After a failed write a read would say nothing about the value, so the device is not asked
    // again.
    if (outcome.failed) return outcome;
    const Outcome back = RunSmbus(context, read);
    if (back.failed) {
        outcome.Fail(back.status, "reading back: " + back.messages.front());
        return outcome;
    }
    const std::vector<uint8_t> written =
        write.operation == PXISA_SMBUS_SEND_BYTE ? std::vector<uint8_t>{write.write.at(0)}
                                                 : write.write;
    const uint32_t value = ValueOf(written);
    // The key exists because a successful byte or word read leaves data, for which RunSmbus sets
    // it.
    const uint32_t got = back.result["value"].get<uint32_t>();
    const int digits = IsWordOperation(write.operation) ? 4 : 2;
    outcome.result["readBack"] = got;
    outcome.text = back.text;
    if (got != value) {
        // Both transactions went through, so the code passed is success; the mismatch alone makes
        // this a failure. Writing 0x1F to a register that keeps four bits and returns 0x0F ends
        // here.
        outcome.Fail(KVPXI_SUCCESS, "wrote " + Hex(value, digits) + " to " +
                                        Hex(write.command, 2) + ", read back " + Hex(got, digits) +
                                        ": the device does not keep the value");
    }
    return outcome;
}

// Builds the controller table and its JSON side by side. The table shows one short text per cell,
// while the JSON keeps codes and missing functions as separate entries.
Outcome ListControllers(const ClientContext& context) {
    Outcome outcome;
    std::vector<SmbusController> controllers;
    if (!ReadControllers(context, controllers, outcome)) return outcome;
    // Fetched before the list is examined because the reasons serve three ends: the failure of an
    // empty list, the choice of notes per controller, and the closing notes.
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
    // One controller with an adapter is enough to give the whole table the column; the others then
    // show an empty cell.
    for (const SmbusController& controller : controllers) adapters = adapters || !controller.adapter.empty();
    std::vector<std::string> header = {"CONTROLLER", "ENABLED", "VENDOR:PRODUCT", "BUS"};
    // The column goes in at position 1, and each row below inserts its cell at the same position.
    // Both must move together or the cells slip under the wrong headings.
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
        // An adapter that cannot read a chassis EEPROM serves no module: marked, with what
        // it lacks, where the SMBus library tells what adapters can do.
        uint64_t funcs = 0;
        std::vector<std::string> missing;
        // If the library cannot tell, missing stays empty and the JSON gets no such key, which
        // differs from the empty list of an adapter that lacks nothing.
        if (controller.hasName && context.smbus.Functionality(controller.name, funcs) >= 0) {
            missing = MissingForModules(funcs);
            entry["missingForModules"] = missing;
        }
        // The per-controller note appears just when the library gave no reasons of its own;
        // otherwise those are added after the table.
        if (!missing.empty() && reasons.empty()) {
            outcome.messages.push_back("note: '" + ControllerName(controller) + "' serves no module: its adapter lacks " +
                                       MissingText(missing) + "; `kvpxi smbus funcs` lists what it offers");
        }
        outcome.result.push_back(entry);
        // In the second column missing functions outrank the flag: a controller whose flag says
        // enabled still shows no, with what it needs. After that comes a flag that could not be
        // read, and then yes or no.
        std::vector<std::string> row = {
            ControllerName(controller),
            !missing.empty()             ? "no (needs " + AlternativesText(missing) + ")"
            : controller.enabledStatus < 0 ? DescribeStatus(controller.enabledStatus)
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

Outcome ShowFunctionality(const ClientContext& context, const std::string& controller) {
    Outcome outcome;
    std::vector<SmbusController> controllers;
    if (!ReadControllers(context, controllers, outcome)) return outcome;
    // Only the exact name matches, so an index or adapter must have gone through ResolveController
    // first.
    const auto listed = std::find_if(controllers.begin(), controllers.end(),
                                     [&](const SmbusController& c) { return c.hasName && c.name == controller; });
    if (listed == controllers.end()) {
        outcome.Fail(KVPXI_ERROR_INVALID_ARGUMENT,
                     "no SMBus controller '" + controller + "'; `kvpxi smbus list` shows them");
        return outcome;
    }
    uint64_t funcs = 0;
    const int32_t code = context.smbus.Functionality(controller, funcs);
    // Kept apart from other failures, because here the library has no answer to give, which does
    // not mean that the adapter lacks the functions.
    if (code == KVPXI_ERROR_NOT_SUPPORTED) {
        outcome.Fail(code, "the SMBus access library in use does not tell what an adapter can do; "
                           "the Linux hardware library does");
        return outcome;
    }
    if (code < 0) {
        outcome.Fail(code, FailureMessage("asking what '" + controller + "' can do", code));
        return outcome;
    }
    // As i2cdetect -F prints it.
    const std::string adapter = listed->adapter.empty() ? "" : " (" + listed->adapter + ")";
    std::string text = "Functionalities implemented by " + controller + adapter + ":\n";
    json functions = json::array();
    for (const AdapterFunction& function : AdapterFunctions()) {
        // One common bit is enough for yes, so an entry whose mask has several bits counts as
        // implemented when the adapter offers part of them.
        const bool implemented = (funcs & function.bits) != 0;
        char line[64];
        // Names are padded to 32 columns to line up the answers, and snprintf cuts an overlong
        // line at the buffer's size.
        std::snprintf(line, sizeof line, "%-32s %s\n", function.name, implemented ? "yes" : "no");
        text += line;
        functions.push_back({{"name", function.name}, {"implemented", implemented}});
    }
    const std::vector<std::string> missing = MissingForModules(funcs);
    if (!missing.empty()) {
        outcome.messages.push_back("note: '" + controller + "' serves no module: its adapter lacks " + MissingText(missing));
    }
    outcome.result = {{"controller", controller},
                      {"adapter", listed->adapter},
                      {"funcs", funcs},
                      {"functionalities", functions},
                      {"missingForModules", missing}};
    outcome.text = text;
    return outcome;
}

Outcome ScanController(const ClientContext& context, const std::string& controller,
                       const ScanPlan& plan) {
    Outcome outcome;
    std::vector<SmbusController> controllers;
    if (!ReadControllers(context, controllers, outcome)) return outcome;
    bool known = false;
    // The comparison is by name alone. An empty list, which ReadControllers lets through, also
    // ends as an unknown controller.
    for (const SmbusController& listed : controllers) known = known || listed.name == controller;
    if (!known) {
        // Every probe would fail alike: say so once instead of drawing an empty grid.
        outcome.Fail(KVPXI_ERROR_INVALID_ARGUMENT,
                     "no SMBus controller '" + controller + "'; `kvpxi smbus list` shows them");
        return outcome;
    }
    json answering = json::array();
    std::string grid = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
    // The grid covers 0x00 to 0x7F whatever the plan, so that an address keeps its place: 0x50 is
    // in the sixth row, first column.
    for (uint32_t row = 0; row < 0x80; row += 0x10) {
        char label[8];
        std::snprintf(label, sizeof label, "%02x:", row);
        grid += label;
        for (uint32_t address = row; address < row + 0x10; ++address) {
            // Addresses outside the plan are left blank, to tell them from those probed without an
            // answer, which show dashes.
            if (address < plan.first || address > plan.last) {
                grid += "   ";
                continue;
            }
            SmbusRequest probe;
            probe.controller = controller;
            BuildProbe(address, plan.probe, probe);
            std::vector<uint8_t> read;
            // Only the code matters; bytes a receive-byte probe returns are dropped. A warning
            // counts as an answer, since its code is not negative.
            const int32_t code = Transact(context, probe, read);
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

// Reads the planned registers one by one with the request BuildDump prepared. A register that
// fails does not stop the dump; the whole is a failure only if none could be read.
Outcome DumpRegisters(const ClientContext& context, const SmbusRequest& device,
                      const DumpPlan& plan) {
    Outcome outcome;
    // Word rows hold eight registers to keep the wider cells in line width, so each column serves
    // two low digits: the first one 0 and 8.
    const uint32_t step = plan.words ? 8 : 16;
    const int digits = plan.words ? 4 : 2;
    std::string grid = plan.words ? "     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f\n"
                                   : "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f"
                                     "    0123456789abcdef\n";
    json registers = json::object();
    bool anyRead = false;
    int32_t lastFailure = 0;
    // Rows start at a multiple of the step, so a byte dump from 0x13 to 0x25 draws rows 0x10 and
    // 0x20. The 32-bit counter can pass 0xFF to 0x100 and end the loop, where a byte would wrap to
    // 0.
    for (uint32_t row = plan.first - plan.first % step; row <= plan.last; row += step) {
        char label[8];
        std::snprintf(label, sizeof label, "%02x: ", row);
        grid += label;
        std::string printable;
        for (uint32_t command = row; command < row + step; ++command) {
            if (command < plan.first || command > plan.last) {
                // The padding is as wide as a cell with its space, and the printable column gets a
                // blank as well, so both stay aligned when the range starts inside a row.
                grid += std::string(digits + 1, ' ');
                printable += ' ';
                continue;
            }
            // Address byte, operation and options come from device, and just the register number
            // changes from read to read.
            SmbusRequest request = device;
            request.command = command;
            std::vector<uint8_t> read;
            const int32_t code = Transact(context, request, read);
            if (code < 0) {
                // The last failure code is the one reported if nothing could be read.
                lastFailure = code;
                grid += std::string(digits, 'X') + " ";
                printable += 'X';
                continue;
            }
            anyRead = true;
            const uint32_t value = ValueOf(read);
            // Registers that failed get no entry, so a missing key within the range means unread
            // and not zero.
            registers[Hex(command, 2)] = value;
            char cell[8];
            // The width is passed as an argument: value 0x0A prints as 0a in a byte dump and as
            // 000a in a word dump.
            std::snprintf(cell, sizeof cell, "%0*x ", digits, value);
            grid += cell;
            printable += Printable(static_cast<uint8_t>(value));
        }
        // The printable column is gathered in both modes but joined to the row in byte mode alone,
        // since for a word it would hold just the low byte.
        grid += (plan.words ? "" : "   " + printable) + "\n";
    }
    outcome.result = {{"controller", device.controller},
                      {"address", device.address >> 1},
                      {"mode", plan.words ? "w" : "b"},
                      {"registers", registers}};
    outcome.text = grid;
    // A device that answers no read at all is as good as absent: say why once.
    if (!anyRead) outcome.Fail(lastFailure, TransactionFailure(device, lastFailure));
    return outcome;
}

}  // namespace kvclient
