// Range checks and transaction choice of the SMBus subcommands.
#include "SmbusArguments.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ClientOutput.h"
#include "KVPXIeSMu.h"

namespace kvclient {

namespace {

// The width follows the upper bound and serves both ends: two digits up to 0xFF, four beyond it,
// so a low bound of 0 is padded to match 0xFFFF.
std::string Range(uint32_t low, uint32_t high) {
    const int digits = high > 0xFF ? 4 : 2;
    return Hex(low, digits) + "-" + Hex(high, digits);
}

std::string ParseAddress(const std::string& text, bool read, SmbusRequest& request) {
    uint32_t address = 0;
    std::string error = ParseInRange(text, "ADDRESS", kFirstAddress, kLastAddress, address);
    // The 7-bit address moves up one bit and the direction takes bit 0: 0x50 becomes 0xA1 for a
    // read and 0xA0 for a write. After a parse error address is still 0, so the request must not
    // be used when the returned text is not empty.
    request.address = address << 1 | (read ? 1u : 0u);
    return error;
}

std::string ParseCommand(const std::string& text, SmbusRequest& request) {
    return ParseInRange(text, "COMMAND", 0, 0xFF, request.command);
}

void PutWord(uint32_t word, SmbusRequest& request) {
    // The low byte goes first, as SMBus sends words: 0x1234 is stored as 0x34, 0x12.
    request.write = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

// A mode of `modes` ("bws"), alone or with the PEC suffix p.
bool IsMode(const std::string& text, const char* modes = "bws") {
    const bool pec = text.size() == 2 && text[1] == 'p';
    // The length test comes first, so an empty text is refused before its first letter is looked
    // up.
    return (text.size() == 1 || pec) && std::strchr(modes, text[0]) != nullptr;
}

// The mode's letter; the PEC option set when it carries the suffix p.
char TakeMode(const std::string& mode, SmbusRequest& request) {
    // Length alone decides here, so a mode must have passed IsMode before; an empty one counts as
    // b without PEC.
    if (mode.size() == 2) request.options |= kPecOption;
    return mode.empty() ? 'b' : mode[0];
}

const char kModes[] = "b, w, s (each with p for PEC: bp, wp, sp)";

}  // namespace

std::string ParseInRange(const std::string& text, const std::string& what, uint32_t low,
                         uint32_t high, uint32_t& value) {
    const std::string allowed = what + " must lie in " + Range(low, high);
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose the radix: 0x10 gives 16, 10 gives 10, and a leading 0 means
    // octal.
    const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
    // strtoull would accept a sign and wrap -1 to a huge number, hence the explicit sign tests. An
    // empty text stops at its terminator just as a good number does, so it needs its own test too;
    // the check of end catches trailing characters such as in 12z.
    if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno == ERANGE) {
        return what + " '" + text + "' is not a number; " + allowed +
               " (decimal, or hexadecimal with 0x)";
    }
    // The comparison is made in the wide type before narrowing, so 0x100000001 is refused instead
    // of becoming 1. On either error value keeps what it held.
    if (number < low || number > high) return what + " " + text + " is out of range; " + allowed;
    value = static_cast<uint32_t>(number);
    return "";
}

std::string BuildQuick(const std::string& address, bool read, SmbusRequest& request) {
    request.operation = PXISA_SMBUS_QUICK_COMMAND;
    return ParseAddress(address, read, request);
}

std::string BuildGet(const std::string& address, const std::string& command,
                     const std::string& mode, SmbusRequest& request) {
    std::string error = ParseAddress(address, true, request);
    if (!error.empty()) return error;
    // Without a command there is nothing for a mode to qualify, so the transaction is a plain
    // receive byte and a lone mode is an error.
    if (command.empty()) {
        request.operation = PXISA_SMBUS_RECEIVE_BYTE;
        return mode.empty() ? "" : "MODE needs a COMMAND before it";
    }
    if (!mode.empty() && !IsMode(mode)) return "MODE '" + mode + "' is none of " + kModes;
    const char letter = TakeMode(mode, request);
    // For example wp sets the PEC option in TakeMode and comes back as w, which selects a word
    // read; b or no mode falls to the byte read.
    request.operation = letter == 'w'   ? PXISA_SMBUS_READ_WORD
                        : letter == 's' ? PXISA_SMBUS_BLOCK_READ
                                        : PXISA_SMBUS_READ_BYTE;
    return ParseCommand(command, request);
}

std::string BuildSet(const std::string& address, const std::string& command,
                     std::vector<std::string> values, bool longBlocks, SmbusRequest& request) {
    std::string error = ParseAddress(address, false, request);
    if (error.empty()) error = ParseCommand(command, request);
    if (!error.empty()) return error;
    std::string mode;
    // A trailing mode letter cannot be confused with a value, because b, w and s alone do not
    // parse as numbers. values is a private copy, so the mode can be popped off and what remains
    // is data.
    if (!values.empty() && IsMode(values.back())) {
        mode = std::string(1, TakeMode(values.back(), request));
        values.pop_back();
    }
    if (values.empty()) {
        if (!mode.empty()) return "MODE " + mode + " needs a VALUE to write";
        request.operation = PXISA_SMBUS_SEND_BYTE;
        // A send byte has no register: the byte given as COMMAND is the data itself, so it is also
        // placed in write, where WriteAndReadBack takes it from.
        request.write = {static_cast<uint8_t>(request.command)};
        return "";
    }
    if (mode == "s") {
        const size_t limit = longBlocks ? kLongBlockLimit : kBlockLimit;
        // The lower limit of 1 already holds, since an empty list was dealt with above.
        if (values.size() > limit) {
            return "a block holds 1 to " + std::to_string(limit) + " VALUEs, not " +
                   std::to_string(values.size()) +
                   (longBlocks ? "" : " (--long-blocks allows up to 255)");
        }
        request.operation = PXISA_SMBUS_BLOCK_WRITE;
        for (const std::string& text : values) {
            uint32_t byte = 0;
            error = ParseInRange(text, "VALUE", 0, 0xFF, byte);
            if (!error.empty()) return error;
            // Bytes are appended, unlike in the other branches, which assign; request.write must
            // therefore be empty on entry.
            request.write.push_back(static_cast<uint8_t>(byte));
        }
        return "";
    }
    // What gets here is a byte or word write, given by mode or by default, and both take a single
    // value.
    if (values.size() > 1) {
        return "MODE " + std::string(mode.empty() ? "b" : mode) + " writes one VALUE, not " +
               std::to_string(values.size()) + " (MODE s writes a block)";
    }
    uint32_t value = 0;
    if (mode == "w") {
        request.operation = PXISA_SMBUS_WRITE_WORD;
        error = ParseInRange(values.front(), "VALUE", 0, 0xFFFF, value);
        // This runs even when the value was refused and then stores a zero word, so the returned
        // error must be checked before the request is used.
        PutWord(value, request);
    } else {
        request.operation = PXISA_SMBUS_WRITE_BYTE;
        error = ParseInRange(values.front(), "VALUE", 0, 0xFF, value);
        request.write = {static_cast<uint8_t>(value)};
    }
    return error;
}

std::string BuildCall(const std::string& address, const std::string& command,
                      const std::string& word, SmbusRequest& request) {
    request.operation = PXISA_SMBUS_PROCESS_CALL;
    // A process call starts with the write of its word, so the address byte carries the write
    // direction although data comes back.
    std::string error = ParseAddress(address, false, request);
    if (error.empty()) error = ParseCommand(command, request);
    uint32_t value = 0;
    if (error.empty()) error = ParseInRange(word, "WORD", 0, 0xFFFF, value);
    PutWord(value, request);
    return error;
}

std::string BuildScan(bool quickWrite, bool receiveByte, bool allAddresses,
                      const std::vector<std::string>& range, ScanPlan& plan) {
    if (quickWrite && receiveByte) return "-q and -r exclude each other: choose one probe";
    plan.probe = quickWrite    ? ScanProbe::QuickWrite
                 : receiveByte ? ScanProbe::ReceiveByte
                               : ScanProbe::Default;
    // The wider bounds are set before FIRST and LAST are parsed, because they are also the limits
    // for these: 0x05 is refused by default and accepted with all addresses.
    if (allAddresses) {
        plan.first = 0x00;
        plan.last = kLastAnyAddress;
    }
    if (range.empty()) return "";
    if (range.size() != 2) return "FIRST needs its LAST: kvpxi smbus scan CONTROLLER FIRST LAST";
    std::string error = ParseInRange(range[0], "FIRST", plan.first, plan.last, plan.first);
    // plan.first now holds the parsed FIRST and serves as the lower limit, so 0x20 0x10 is refused
    // and the range holds at least one address.
    if (error.empty()) error = ParseInRange(range[1], "LAST", plan.first, plan.last, plan.last);
    return error;
}

void BuildProbe(uint32_t address, ScanProbe probe, SmbusRequest& request) {
    const bool eepromLike = (address >= 0x30 && address <= 0x37) || (address >= 0x50 && address <= 0x5F);
    const bool receive =
        probe == ScanProbe::ReceiveByte || (probe == ScanProbe::Default && eepromLike);
    // By default 0x50 gives a receive byte with address byte 0xA1, and 0x20 a quick write with
    // 0x40. A forced probe ignores the address ranges.
    request.operation = receive ? PXISA_SMBUS_RECEIVE_BYTE : PXISA_SMBUS_QUICK_COMMAND;
    request.address = address << 1 | (receive ? 1u : 0u);
    request.command = 0;
    request.options = 0;
    request.write.clear();
}

std::string BuildDump(const std::string& address, const std::string& mode,
                      const std::string& range, SmbusRequest& request, DumpPlan& plan) {
    std::string error = ParseAddress(address, true, request);
    if (!error.empty()) return error;
    if (!mode.empty() && !IsMode(mode, "bw")) {
        return "MODE '" + mode + "' is none of b, w (each with p for PEC: bp, wp)";
    }
    // IsMode was given just b and w, so a letter other than w means bytes here.
    plan.words = TakeMode(mode, request) == 'w';
    request.operation = plan.words ? PXISA_SMBUS_READ_WORD : PXISA_SMBUS_READ_BYTE;
    if (range.empty()) return "";
    const size_t dash = range.find('-');
    if (dash == std::string::npos) return "-r takes FIRST-LAST, for example -r 0x10-0x1f";
    error = ParseInRange(range.substr(0, dash), "FIRST", 0, 0xFF, plan.first);
    // FIRST bounds LAST from below, which keeps the range from being empty. A missing half, as in
    // 0x10-, reaches the parser as an empty text and is refused there.
    if (error.empty()) error = ParseInRange(range.substr(dash + 1), "LAST", plan.first, 0xFF, plan.last);
    return error;
}

std::string BuildReadBack(const SmbusRequest& write, SmbusRequest& read) {
    // Copying keeps the controller, command and options, so a write with PEC is read back with
    // PEC. Setting bit 0 then turns address byte 0xA0 into 0xA1, and the data is dropped because a
    // read sends none.
    read = write;
    read.address |= 1u;
    read.write.clear();
    switch (write.operation) {
        case PXISA_SMBUS_SEND_BYTE: read.operation = PXISA_SMBUS_RECEIVE_BYTE; return "";
        case PXISA_SMBUS_WRITE_BYTE: read.operation = PXISA_SMBUS_READ_BYTE; return "";
        case PXISA_SMBUS_WRITE_WORD: read.operation = PXISA_SMBUS_READ_WORD; return "";
        // On this path read still carries the operation of the write, so it must not be sent.
        default: return "-r reads back a byte or a word, not a block";
    }
}

}  // namespace kvclient
