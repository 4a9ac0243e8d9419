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
// i2cdetect's range: 0x08-0x77, with -a 0x00-0x7F.
constexpr uint32_t kFirstScanned = 0x08;
constexpr uint32_t kLastScanned = 0x77;
constexpr uint32_t kLastAnyAddress = 0x7F;
// Bit 0 of the SMBus libraries' option value: packet error checking (the `p` mode suffix).
constexpr uint32_t kPecOption = 0x1;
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
// get ADDRESS [COMMAND [MODE]]: receive byte, or read byte (b), word (w), block (s); a
// mode with the suffix p (bp, wp, sp) asks for packet error checking.
std::string BuildGet(const std::string& address, const std::string& command,
                     const std::string& mode, SmbusRequest& request);
// set ADDRESS COMMAND [VALUE...] [MODE]: send byte without value and mode, else write
// byte (b, the default), word (w) or block (s).
std::string BuildSet(const std::string& address, const std::string& command,
                     std::vector<std::string> values, bool longBlocks, SmbusRequest& request);
std::string BuildCall(const std::string& address, const std::string& command,
                      const std::string& word, SmbusRequest& request);

// How `smbus scan` probes: as i2cdetect by default, or one probe forced (-q, -r).
enum class ScanProbe { Default, QuickWrite, ReceiveByte };
struct ScanPlan {
    uint32_t first = kFirstScanned;
    uint32_t last = kLastScanned;
    ScanProbe probe = ScanProbe::Default;
};
// scan [-q|-r] [-a] [FIRST LAST]; `range` holds FIRST and LAST or nothing.
std::string BuildScan(bool quickWrite, bool receiveByte, bool allAddresses,
                      const std::vector<std::string>& range, ScanPlan& plan);
// The probe of one address: i2cdetect's safe default picks a receive byte at 0x30-0x37
// and 0x50-0x5F (where EEPROMs sit, which a quick write can corrupt), a quick write
// elsewhere.
void BuildProbe(uint32_t address, ScanProbe probe, SmbusRequest& request);

// `smbus dump` as i2cdump: MODE b (read byte, the default) or w (read word), each with
// `p` for PEC, the registers FIRST-LAST (-r, default 0x00-0xFF).
struct DumpPlan {
    bool words = false;
    uint32_t first = 0x00;
    uint32_t last = 0xFF;
};
std::string BuildDump(const std::string& address, const std::string& mode,
                      const std::string& range, SmbusRequest& request, DumpPlan& plan);

// The read that `set -r` reads a write back with: receive byte after send byte, read
// byte after write byte, read word after write word; "" or why it cannot.
std::string BuildReadBack(const SmbusRequest& write, SmbusRequest& read);

}  // namespace kvclient
