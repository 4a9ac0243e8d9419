// Builders of description files, chassis files and SMBIOS tables for the tests.
#include "support/SystemModuleFixtures.h"

#include <cstdio>

namespace kvtest {

namespace {

// An empty optional writes no line at all, while an empty string writes the key with nothing after
// the equals sign, so tests can tell a missing key from an empty one.
void AddKey(std::string& text, const char* key, const std::optional<std::string>& value) {
    if (value) text += std::string(key) + " = " + *value + "\n";
}

// Gives a quoted JSON string, since JSON has no hexadecimal numbers: 0x201 becomes "0x0201",
// padded to four digits.
std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%04X\"", value);
    return text;
}

}  // namespace

std::string DescriptionText(const DescriptionFile& description) {
    std::string text = "[ModuleId]\nVendor = " + description.vendor + "\nModel = " +
                       description.model + "\n";
    AddKey(text, "SMBUSVIDPID", description.vidPid);
    AddKey(text, "SMBIOSProduct", description.smbiosProduct);
    text += "[ModuleParams]\n";
    AddKey(text, "ModuleStyle", description.style);
    text += "PossibleLinkTypes = x4,x8\n";
    return text;
}

// Names and fault texts are inserted as they are, without escaping, so they must already be valid
// inside JSON. `faults` is the inside of an object, such as "401": 7, and may be empty. A
// controller without a name gets null rather than an empty string.
std::string ChassisJson(const std::vector<ChassisController>& controllers,
                        const std::string& faults) {
    std::string json = "{\"controllers\": [";
    for (size_t i = 0; i < controllers.size(); ++i) {
        const ChassisController& c = controllers[i];
        if (i != 0) json += ", ";
        json += "{\"name\": " + (c.name ? "\"" + *c.name + "\"" : std::string("null")) +
                ", \"enabled\": " + (c.enabled ? "true" : "false") +
                ", \"vendorId\": " + Hex(c.vendorId) + ", \"productId\": " + Hex(c.productId) +
                ", \"bus\": " + std::to_string(c.bus) + ", \"eeprom\": {\"links\": 4}" +
                ", \"faults\": {" + c.faults + "}}";
    }
    json += "], \"faults\": {" + faults + "}}";
    return json;
}

std::string SmBiosTable(const std::string& product) {
    // Type 1, formatted length 8: handle, manufacturer (no string), product name (string 1).
    std::string table = {'\x01', '\x08', '\x01', '\x00', '\x00', product.empty() ? '\x00' : '\x01',
                         '\x00', '\x00'};
    // A structure's strings end with an extra NUL, and one without strings still needs two. The
    // explicit lengths matter, because a literal would stop at its first NUL.
    table += product.empty() ? std::string(2, '\0') : product + std::string(2, '\0');
    // The end-of-table structure: type 127, length 4, handle 2, then the two NULs of an empty
    // string set.
    table += std::string{'\x7F', '\x04', '\x02', '\x00', '\x00', '\x00'};
    return table;
}

// The parts add up to 5 + 7 + 4 + 8 = 24 bytes, which is the length 0x18 stored in the entry
// itself; a change in size must change that byte too.
std::string SmBiosEntryPoint() {
    std::string entry = "_SM3_";
    entry += std::string{'\x00', '\x18', '\x03', '\x02', '\x00', '\x01', '\x00'};
    // The table's largest size, 64 KiB, then the table address.
    entry += std::string{'\x00', '\x00', '\x01', '\x00'};
    entry += std::string(8, '\0');
    return entry;
}

}  // namespace kvtest
