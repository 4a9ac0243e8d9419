// The i2cdetect -F table over the functionality bits of the hardware library's extras.
#include "AdapterFunctions.h"

#include "hardware/kvhw_smbus_extras.h"

namespace kvclient {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. The names and constants use "byte" differently: "Send Byte" goes with WRITE_BYTE,
// while "Write Byte" goes with WRITE_BYTE_DATA.
const std::vector<AdapterFunction>& AdapterFunctions() {
    static const std::vector<AdapterFunction> kFunctions = {
        {"I2C", KVHW_FUNC_I2C},
        {"SMBus Quick Command", KVHW_FUNC_SMBUS_QUICK},
        {"SMBus Send Byte", KVHW_FUNC_SMBUS_WRITE_BYTE},
        {"SMBus Receive Byte", KVHW_FUNC_SMBUS_READ_BYTE},
        {"SMBus Write Byte", KVHW_FUNC_SMBUS_WRITE_BYTE_DATA},
        {"SMBus Read Byte", KVHW_FUNC_SMBUS_READ_BYTE_DATA},
        {"SMBus Write Word", KVHW_FUNC_SMBUS_WRITE_WORD_DATA},
        {"SMBus Read Word", KVHW_FUNC_SMBUS_READ_WORD_DATA},
        {"SMBus Process Call", KVHW_FUNC_SMBUS_PROC_CALL},
        {"SMBus Block Write", KVHW_FUNC_SMBUS_WRITE_BLOCK_DATA},
        {"SMBus Block Read", KVHW_FUNC_SMBUS_READ_BLOCK_DATA},
        {"SMBus Block Process Call", KVHW_FUNC_SMBUS_BLOCK_PROC_CALL},
        {"SMBus PEC", KVHW_FUNC_SMBUS_PEC},
        {"I2C Block Write", KVHW_FUNC_SMBUS_WRITE_I2C_BLOCK},
        {"I2C Block Read", KVHW_FUNC_SMBUS_READ_I2C_BLOCK},
    };
    return kFunctions;
}

std::vector<std::string> MissingForModules(uint64_t funcs) {
    // One bit of the mask is enough, hence the test against 0 and not against the whole mask. The
    // result is therefore either empty or both names, never just one.
    if ((funcs & KVHW_FUNCS_FOR_EEPROM) != 0) return {};
    return {"SMBus Read Byte", "I2C Block Read"};
}

namespace {

std::string Joined(const std::vector<std::string>& names, const char* last) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The first name gets no separator, the last one gets `last` and those between get a
        // comma: three names with " and " give "a, b and c". Testing i == 0 first keeps a single
        // name free of `last`.
        text += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
    }
    return text;
}

}  // namespace

// Expects a list with names in it; for an empty one only the remark in parentheses would remain.
std::string MissingText(const std::vector<std::string>& missing) {
    return Joined(missing, " and ") + " (one is needed to read a chassis EEPROM)";
}

std::string AlternativesText(const std::vector<std::string>& missing) { return Joined(missing, " or "); }

}  // namespace kvclient
