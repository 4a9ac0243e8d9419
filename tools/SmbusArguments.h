// The arguments of the SMBus subcommands as i2cget and i2cset take them: a 7-bit address
// 0x03-0x77, bytes 0-0xFF, words 0-0xFFFF, blocks of 1-32 bytes (255 when allowed). The
// library passes the low bytes on as they are, so these checks are the client's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvclient {

constexpr uint32_t kFirstAddress = 0x03;
constexpr uint32_t kLastAddress = 0x77;
constexpr size_t kBlockLimit = 32;
constexpr size_t kLongBlockLimit = 255;

struct SmbusRequest {
    std::string moduleName = "kvpxi";  // the library requires one and does not use it
    std::string controller;
    int32_t operation = 0;
    uint32_t address = 0;  // the address byte: 7-bit address shifted, R/W bit in bit 0
    uint32_t command = 0;
    uint32_t options = 0;
    std::vector<uint8_t> write;
};

// Each returns "" or the usage error, naming the argument and the range it allows.
std::string ParseInRange(const std::string& text, const std::string& what, uint32_t low,
                         uint32_t high, uint32_t& value);
std::string BuildQuick(const std::string& address, bool read, SmbusRequest& request);
// get ADDRESS [COMMAND [MODE]]: receive byte, or read byte (b), word (w), block (s).
std::string BuildGet(const std::string& address, const std::string& command,
                     const std::string& mode, SmbusRequest& request);
// set ADDRESS COMMAND [VALUE...] [MODE]: send byte without value and mode, else write
// byte (b, the default), word (w) or block (s).
std::string BuildSet(const std::string& address, const std::string& command,
                     std::vector<std::string> values, bool longBlocks, SmbusRequest& request);
std::string BuildCall(const std::string& address, const std::string& command,
                      const std::string& word, SmbusRequest& request);

}  // namespace kvclient
