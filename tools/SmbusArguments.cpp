// Range checks and transaction choice of the SMBus subcommands.
#include "SmbusArguments.h"

#include <cerrno>
#include <cstdlib>

#include "ClientOutput.h"
#include "KVPXIeSMu.h"

namespace kvclient {

namespace {

std::string Range(uint32_t low, uint32_t high) {
    const int digits = high > 0xFF ? 4 : 2;
    return Hex(low, digits) + "-" + Hex(high, digits);
}

std::string ParseAddress(const std::string& text, bool read, SmbusRequest& request) {
    uint32_t address = 0;
    std::string error = ParseInRange(text, "ADDRESS", kFirstAddress, kLastAddress, address);
    request.address = address << 1 | (read ? 1u : 0u);
    return error;
}

std::string ParseCommand(const std::string& text, SmbusRequest& request) {
    return ParseInRange(text, "COMMAND", 0, 0xFF, request.command);
}

void PutWord(uint32_t word, SmbusRequest& request) {
    request.write = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

bool IsMode(const std::string& text) { return text == "b" || text == "w" || text == "s"; }

}  // namespace

std::string ParseInRange(const std::string& text, const std::string& what, uint32_t low,
                         uint32_t high, uint32_t& value) {
    const std::string allowed = what + " must lie in " + Range(low, high);
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno == ERANGE) {
        return what + " '" + text + "' is not a number; " + allowed +
               " (decimal, or hexadecimal with 0x)";
    }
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
    if (command.empty()) {
        request.operation = PXISA_SMBUS_RECEIVE_BYTE;
        return mode.empty() ? "" : "MODE needs a COMMAND before it";
    }
    if (!mode.empty() && !IsMode(mode)) return "MODE '" + mode + "' is none of b, w, s";
    request.operation = mode == "w"   ? PXISA_SMBUS_READ_WORD
                        : mode == "s" ? PXISA_SMBUS_BLOCK_READ
                                      : PXISA_SMBUS_READ_BYTE;
    return ParseCommand(command, request);
}

std::string BuildSet(const std::string& address, const std::string& command,
                     std::vector<std::string> values, bool longBlocks, SmbusRequest& request) {
    std::string error = ParseAddress(address, false, request);
    if (error.empty()) error = ParseCommand(command, request);
    if (!error.empty()) return error;
    std::string mode;
    if (!values.empty() && IsMode(values.back())) {
        mode = values.back();
        values.pop_back();
    }
    if (values.empty()) {
        if (!mode.empty()) return "MODE " + mode + " needs a VALUE to write";
        request.operation = PXISA_SMBUS_SEND_BYTE;
        request.write = {static_cast<uint8_t>(request.command)};
        return "";
    }
    if (mode == "s") {
        const size_t limit = longBlocks ? kLongBlockLimit : kBlockLimit;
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
            request.write.push_back(static_cast<uint8_t>(byte));
        }
        return "";
    }
    if (values.size() > 1) {
        return "MODE " + std::string(mode.empty() ? "b" : mode) + " writes one VALUE, not " +
               std::to_string(values.size()) + " (MODE s writes a block)";
    }
    uint32_t value = 0;
    if (mode == "w") {
        request.operation = PXISA_SMBUS_WRITE_WORD;
        error = ParseInRange(values.front(), "VALUE", 0, 0xFFFF, value);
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
    std::string error = ParseAddress(address, false, request);
    if (error.empty()) error = ParseCommand(command, request);
    uint32_t value = 0;
    if (error.empty()) error = ParseInRange(word, "WORD", 0, 0xFFFF, value);
    PutWord(value, request);
    return error;
}

}  // namespace kvclient
