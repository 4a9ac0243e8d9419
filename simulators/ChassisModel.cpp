// Chassis JSON to ChassisModel, with a reason naming the place of the first thing that
// does not fit; the EEPROM images it generates.
#include "ChassisModel.h"

#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "SimulatorPlatform.h"

namespace kvsim {

// ParseChassis checks the nesting depth of the text, parses it and hands the tree to ReadModel,
// which goes down through a reader for each kind of node and appends to the model in array order.
// The readers pass along a path such as controllers[0].devices[1], refuse unknown keys, and check
// ranges before narrowing a number to its field. The first mismatch goes through Fail as a
// SchemaError, which ParseChassis catches to empty the model. FindDevice and FindController serve
// callers as lookups and also let the readers refuse duplicates.
void FaultTable::Add(uint32_t ordinal, std::optional<uint32_t> attribute, int32_t status) {
    // The key holds the argument as int64_t so that -1 can mean "no argument" without meeting a
    // real one: attribute 0xFFFFFFFF is stored as 4294967295. Adding the same pair again replaces
    // its status.
    faults_[{ordinal, attribute ? int64_t(*attribute) : -1}] = status;
}

std::optional<int32_t> FaultTable::Find(uint32_t ordinal, std::optional<uint32_t> attribute) const {
    if (faults_.empty()) return std::nullopt;  // most chassis have none: no lookup
    if (attribute) {
        const auto found = faults_.find({ordinal, int64_t(*attribute)});
        if (found != faults_.end()) return found->second;
    }
    // A call whose argument has no entry of its own still gets the status of the whole ordinal:
    // with only {421, -1} stored, Find(421, 5) misses {421, 5} and ends here. A call without an
    // argument sees this entry only.
    const auto found = faults_.find({ordinal, -1});
    if (found != faults_.end()) return found->second;
    return std::nullopt;
}

// The pointer leads into the `devices` vector, so adding or removing a device may leave it
// dangling.
SmbusDevice* SmbusController::FindDevice(uint8_t address7) {
    for (SmbusDevice& device : devices) {
        if (device.address == address7) return &device;
    }
    return nullptr;
}

// Controllers without a name, or with a JSON null for one, never match. `wanted` must not be null,
// since strcmp reads it, and the result is valid only until `controllers` changes.
SmbusController* ChassisModel::FindController(const char* wanted) {
    for (SmbusController& controller : controllers) {
        if (controller.name && std::strcmp(controller.name->c_str(), wanted) == 0)
            return &controller;
    }
    return nullptr;
}

// Sums the 254 bytes other than the two that hold the sum, so running it again on the same image
// gives the same result. The sum is at most 254 * 255 = 64770 and fits the two bytes, low byte
// first: 0x1234 puts 0x34 at 121 and 0x12 at 122.
void StoreEepromChecksum(EepromImage& image) {
    uint32_t sum = 0;
    for (size_t i = 0; i < image.size(); ++i) {
        if (i != 121 && i != 122) sum += image[i];
    }
    image[121] = uint8_t(sum & 0xFF);
    image[122] = uint8_t((sum >> 8) & 0xFF);
}

EepromImage GenerateEepromImage(unsigned links) {
    EepromImage image{};
    // A fixed pattern that wraps at 256, so the same link count gives the same image each time:
    // byte 3 is 24, and byte 37 is 262 - 256 = 6.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);
    image[0] = 0x5A;
    image[1] = 0x31;
    image[2] = 0x00;
    // Any count but 4 is stored as 0; ReadEeprom lets only 2 and 4 come this far.
    image[124] = links == 4 ? 1 : 0;
    // Must come last, because the sum covers the bytes set above.
    StoreEepromChecksum(image);
    return image;
}

namespace {

using nlohmann::json;

// Thrown inside the reader only; ParseChassis turns it into its error text.
struct SchemaError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Does not return, so callers use the checked value right after the test, with no else branch or
// error code.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw SchemaError(where + ": " + what);
}

// A key or value text for an error message, cut short: a chassis may hold megabytes.
std::string ShownKey(const std::string& text) {
    constexpr size_t kLongest = 40;
    // A text of exactly 40 bytes is shown whole; one of 41 loses its last byte and gains the dots.
    return text.size() > kLongest ? text.substr(0, kLongest) + "..." : text;
}

// A value for an error message: a scalar as written, a container by its kind only, since
// its contents may be nested deep or run to megabytes.
std::string Shown(const json& value) {
    // Containers are answered before dump() is reached, so only scalars are ever turned into text
    // here.
    if (value.is_object()) return "an object";
    if (value.is_array()) return "an array";
    return ShownKey(value.dump());
}

// Takes values of zero or more only: a negative one keeps its sign bit under the shift, and the
// loop would not end. Digits are put in front from the lowest up, so 0xA3 gives "3", then "A3".
// The do-while makes zero "0x0" rather than a bare "0x".
std::string Hex(int64_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// Decimal digits, or "0x" and hexadecimal digits, optionally after a minus sign.
bool ParseNumberText(const std::string& text, int64_t& value) {
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++at;
    int base = 10;
    // The prefix needs two characters after any sign, so a lone "0" stays decimal. "0x" with
    // nothing after it passes here and is refused by the next test, which finds no digits left.
    if (text.size() > at + 1 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    if (at == text.size() || text.size() - at > 16) return false;
    int64_t result = 0;
    for (; at < text.size(); ++at) {
        // The ctype functions are defined only for unsigned char values and EOF, so a byte above
        // 0x7F must not reach them as a negative char.
        const unsigned char c = static_cast<unsigned char>(text[at]);
        int digit;
        if (std::isdigit(c)) {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(c)) {
            // 'F' becomes 'f' - 'a' + 10 = 15, so "0x1F" goes 1, then 1 * 16 + 15 = 31.
            digit = std::tolower(c) - 'a' + 10;
        } else {
            return false;
        }
        result = result * base + digit;
        // Tested after every digit, this also rules out overflow: the next step starts from at
        // most 2^40 and reaches at most 2^44 + 15.
        if (result > (int64_t(1) << 40)) return false;  // far beyond any range read here
    }
    // `value` is written on success only; on failure the caller keeps what it had.
    value = negative ? -result : result;
    return true;
}

// Takes a JSON integer or a string that ParseNumberText reads, within low to high inclusive. A
// fraction such as 1.0, a boolean or a null matches no branch and leaves `ok` false. Callers cast
// the result straight to the field's type, so `high` must fit that type.
int64_t Number(const json& value, const std::string& where, int64_t low, int64_t high) {
    int64_t result = 0;
    bool ok = false;
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        // The parser keeps non-negative integers as unsigned 64-bit, so one above INT64_MAX would
        // turn negative in the cast below and might pass a range with a negative low end.
        ok = u <= uint64_t(INT64_MAX);
        result = int64_t(u);
    } else if (value.is_number_integer()) {
        result = value.get<int64_t>();
        ok = true;
    } else if (value.is_string()) {
        ok = ParseNumberText(value.get<std::string>(), result);
    }
    if (!ok || result < low || result > high) {
        // Ranges that reach below zero are shown in decimal, since Hex cannot take a negative; the
        // others read like "from 0x0 to 0xFF".
        Fail(where, "expected a number from " + (low < 0 ? std::to_string(low) : Hex(low)) +
                        " to " + (low < 0 ? std::to_string(high) : Hex(high)) +
                        " (a JSON number or a \"0x...\" string), got " + Shown(value));
    }
    return result;
}

// A number written as an object key ("0x10", "124").
int64_t KeyNumber(const std::string& key, const std::string& where, int64_t high) {
    int64_t result = 0;
    // JSON keys are always strings, so numeric keys take this way instead of Number. Both "16" and
    // "0x10" mean 16.
    if (!ParseNumberText(key, result) || result < 0 || result > high) {
        Fail(where, "key \"" + ShownKey(key) + "\" is not a number from 0 to " + Hex(high));
    }
    return result;
}

// Returns its own argument, so that a check can stand inside a larger expression, as in the
// range-for loops below. The reference lives as long as the caller's value.
const json& Object(const json& value, const std::string& where) {
    if (!value.is_object()) Fail(where, "expected an object, got " + Shown(value));
    return value;
}

const json& Array(const json& value, const std::string& where) {
    if (!value.is_array()) Fail(where, "expected an array, got " + Shown(value));
    return value;
}

// Every key of `object` is one of `known` or a comment key starting with "//".
void OnlyKnownKeys(const json& object, const std::string& where,
                   std::initializer_list<const char*> known) {
    for (const auto& item : object.items()) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        if (item.key().rfind("//", 0) == 0) continue;
        bool found = false;
        for (const char* name : known) found = found || item.key() == name;
        if (!found) Fail(where, "unknown key \"" + ShownKey(item.key()) + "\"");
    }
}

// Null means that the key is absent. A key given as JSON null yields a pointer to a null value,
// which the readers then judge by its type.
const json* Member(const json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

const std::set<uint32_t> kControllerOrdinals = {401, 402, 421, 501, 502, 503, 504, 505,
                                                506, 507, 508, 509, 510, 511, 516};
// The calls made on a node: its parent and its attributes.
const std::set<uint32_t> kNodeOrdinals = {1012, 1022};
// Holds both sets above and adds ordinals that only the top-level "faults" may name, among them
// 1002 and 1006, the two whose argument is a bus or a PCI address.
const std::set<uint32_t> kAllOrdinals = {401, 402,  421,  481,  482,  501,  502, 503,
                                         504, 505,  506,  507,  508,  509,  510, 511,
                                         516, 1002, 1006, 1012, 1022, 1023, 1024};

// What follows the colon of a fault key: the attribute of 421 and 1022, the bus of 1006,
// and BUS:DEVICE:FUNCTION of 1002 (kept as bus << 16 | device << 8 | function), so that a
// call fails only for that argument.
int64_t FaultArgument(uint32_t ordinal, const std::string& text, const std::string& place) {
    if (ordinal == 421 || ordinal == 1022) return KeyNumber(text, place, UINT32_MAX);
    if (ordinal == 1006) return KeyNumber(text, place, 255);
    if (ordinal != 1002) Fail(place, "only 421, 1022 (attribute), 1006 (bus) and 1002 take an argument");
    const size_t first = text.find(':');
    // Without a first colon the second counts as missing too, so one test below covers both.
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) Fail(place, "1002 takes BUS:DEVICE:FUNCTION");
    // "1002:2:3:1" gives 2 << 16 | 3 << 8 | 1 = 0x20301. The limits 255, 31 and 7 keep each part
    // inside its own bits. A further colon lands in the last part, which then is not a number.
    return KeyNumber(text.substr(0, first), place, 255) << 16 |
           KeyNumber(text.substr(first + 1, second - first - 1), place, 31) << 8 |
           KeyNumber(text.substr(second + 1), place, 7);
}

// Reads keys of the form ORDINAL or ORDINAL:ARGUMENT, each with a status as its value. `ordinals`
// is the set allowed at this place, so a controller refuses a fault for a PCI call.
void ReadFaults(const json& value, const std::string& where, const std::set<uint32_t>& ordinals,
                FaultTable& table) {
    for (const auto& item : Object(value, where).items()) {
        const std::string& key = item.key();
        const std::string place = where + "." + key;
        const size_t colon = key.find(':');
        int64_t ordinal = 0;
        int64_t attribute = 0;
        const bool hasAttribute = colon != std::string::npos;
        const std::string ordinalText = key.substr(0, colon);
        // ParseNumberText would also take a sign or "0x"; this keeps ordinals to plain decimal.
        const bool digitsOnly = !ordinalText.empty() &&
                                ordinalText.find_first_not_of("0123456789") == std::string::npos;
        if (!digitsOnly || !ParseNumberText(ordinalText, ordinal) ||
            !ordinals.count(uint32_t(ordinal))) {
            Fail(place, "not an ordinal this place takes faults for");
        }
        if (hasAttribute) attribute = FaultArgument(uint32_t(ordinal), key.substr(colon + 1), place);
        const int32_t status = int32_t(Number(item.value(), place, INT32_MIN, INT32_MAX));
        // A key without a colon becomes the fault for the whole ordinal, whatever the argument of
        // the call.
        table.Add(uint32_t(ordinal),
                  hasAttribute ? std::optional<uint32_t>(uint32_t(attribute)) : std::nullopt,
                  status);
    }
}

// Leaves a path alone if it starts with a slash or backslash or has a colon as its second
// character, as in "C:x.bin". Otherwise "x.bin" in folder "a/b" becomes "a/b/x.bin", and an empty
// folder leaves it relative to the current one.
std::string JoinPath(const std::string& folder, const std::string& file) {
    const bool absolute = (!file.empty() && (file[0] == '/' || file[0] == '\\')) ||
                          (file.size() > 1 && file[1] == ':');
    if (absolute || folder.empty()) return file;
    return folder + "/" + file;
}

// Works in a fixed order: one source fills all 256 bytes, "set" then changes single bytes, and the
// checksum is recomputed last if asked for. Without "recomputeChecksum" a change by "set" leaves
// the stored sum as it was.
EepromImage ReadEeprom(const json& value, const std::string& where, const std::string& baseFolder) {
    Object(value, where);
    OnlyKnownKeys(value, where, {"links", "hex", "bytes", "file", "set", "recomputeChecksum"});
    const json* links = Member(value, "links");
    const json* hex = Member(value, "hex");
    const json* bytes = Member(value, "bytes");
    const json* file = Member(value, "file");
    // Each comparison counts as 0 or 1, so the sum is the number of sources given; none is refused
    // just as two are.
    if ((links != nullptr) + (hex != nullptr) + (bytes != nullptr) + (file != nullptr) != 1) {
        Fail(where, "give exactly one of \"links\", \"hex\", \"bytes\" and \"file\"");
    }
    EepromImage image{};
    if (bytes) {
        const json& list = Array(*bytes, where + ".bytes");
        if (list.size() != image.size()) Fail(where + ".bytes", "expected 256 numbers");
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = uint8_t(Number(list[i], where + ".bytes[" + std::to_string(i) + "]", 0, 255));
        }
    } else if (links) {
        const int64_t count = Number(*links, where + ".links", 2, 4);
        // The range test lets 3 through, as it knows only a lowest and a highest value.
        if (count == 3) Fail(where + ".links", "expected 2 or 4");
        image = GenerateEepromImage(unsigned(count));
    } else if (hex) {
        // Anything but a string becomes an empty text, which the length test refuses with the same
        // message.
        const std::string digits = hex->is_string() ? hex->get<std::string>() : std::string();
        if (digits.size() != 512 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            Fail(where + ".hex", "expected a string of 512 hexadecimal digits");
        }
        for (size_t i = 0; i < image.size(); ++i) {
            // Two digits make a byte, so "5A31" gives 0x5A and 0x31. With the digits checked
            // above, stoul cannot throw std::invalid_argument, which ParseChassis does not catch.
            image[i] = uint8_t(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
        }
    } else {
        if (!file->is_string()) Fail(where + ".file", "expected a file name");
        const std::string path = JoinPath(baseFolder, file->get<std::string>());
        std::string bytes;
        // The limit passed is the image size, so a longer file is refused by the read itself,
        // while a shorter one comes back as read and is caught by the size test below. The failing
        // cases need no break because Fail does not return.
        switch (ReadWholeFile(path, image.size(), bytes)) {
        case FileRead::kRead:
            break;
        case FileRead::kNotRegular:
            Fail(where + ".file", path + " is not a regular file");
        case FileRead::kTooLarge:
            Fail(where + ".file", path + " holds more than 256 bytes");
        default:
            Fail(where + ".file", "cannot open " + path);
        }
        if (bytes.size() != image.size()) {
            Fail(where + ".file",
                 path + " holds " + std::to_string(bytes.size()) + " bytes, not 256");
        }
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(bytes[i]);
    }
    if (const json* set = Member(value, "set")) {
        for (const auto& item : Object(*set, where + ".set").items()) {
            const std::string place = where + ".set." + item.key();
            image[size_t(KeyNumber(item.key(), place, 255))] =
                uint8_t(Number(item.value(), place, 0, 255));
        }
    }
    if (const json* recompute = Member(value, "recomputeChecksum")) {
        if (!recompute->is_boolean()) Fail(where + ".recomputeChecksum", "expected true or false");
        if (recompute->get<bool>()) StoreEepromChecksum(image);
    }
    return image;
}

// `high` must fit Value: callers pass 0xFF for byte maps and 0xFFFF for word maps. Registers not
// listed stay out of the map.
template <typename Value>
void ReadRegisters(const json& object, const std::string& where, int64_t high,
                   std::map<uint8_t, Value>& registers) {
    for (const auto& item : Object(object, where).items()) {
        const std::string place = where + "." + item.key();
        registers[uint8_t(KeyNumber(item.key(), place, 255))] =
            Value(Number(item.value(), place, 0, high));
    }
}

SmbusDevice ReadDevice(const json& value, const std::string& where) {
    Object(value, where);
    OnlyKnownKeys(value, where, {"address", "bytes", "words", "blocks", "processCall", "receive"});
    SmbusDevice device;
    const json* address = Member(value, "address");
    if (!address) Fail(where, "a device needs its 7-bit \"address\"");
    device.address = uint8_t(Number(*address, where + ".address", 0, 0x7F));
    if (const json* bytes = Member(value, "bytes"))
        ReadRegisters(*bytes, where + ".bytes", 0xFF, device.bytes);
    if (const json* words = Member(value, "words"))
        ReadRegisters(*words, where + ".words", 0xFFFF, device.words);
    if (const json* calls = Member(value, "processCall")) {
        ReadRegisters(*calls, where + ".processCall", 0xFFFF, device.processCall);
    }
    if (const json* blocks = Member(value, "blocks")) {
        for (const auto& item : Object(*blocks, where + ".blocks").items()) {
            const std::string place = where + ".blocks." + item.key();
            // The entry is made before its bytes are read, so an empty array still leaves the
            // register present, with a block of length zero.
            std::vector<uint8_t>& block = device.blocks[uint8_t(KeyNumber(item.key(), place, 255))];
            const json& bytes = Array(item.value(), place);
            // The block count travels in one byte.
            if (bytes.size() > 255) Fail(place, "a block holds at most 255 bytes");
            for (size_t i = 0; i < bytes.size(); ++i) {
                block.push_back(
                    uint8_t(Number(bytes[i], place + "[" + std::to_string(i) + "]", 0, 255)));
            }
        }
    }
    if (const json* receive = Member(value, "receive"))
        device.receive = uint8_t(Number(*receive, where + ".receive", 0, 255));
    return device;
}

SmbusController ReadController(const json& value, const std::string& where,
                               const std::string& baseFolder) {
    Object(value, where);
    OnlyKnownKeys(
        value, where,
        {"name", "enabled", "vendorId", "productId", "bus", "eeprom", "devices", "faults"});
    SmbusController controller;
    if (const json* name = Member(value, "name")) {
        if (!name->is_string() && !name->is_null())
            Fail(where + ".name", "expected a text or null");
        // Separates a missing "name" (false) from a null one (true with an empty `name`).
        controller.hasName = true;
        if (name->is_string()) controller.name = name->get<std::string>();
    }
    if (const json* enabled = Member(value, "enabled")) {
        // true and false become 1 and 0; a number is kept as given, so a chassis can also describe
        // other 32-bit values.
        controller.enabled = enabled->is_boolean()
                                 ? uint32_t(enabled->get<bool>())
                                 : uint32_t(Number(*enabled, where + ".enabled", 0, UINT32_MAX));
    }
    // An absent key leaves the member's default in place, which for the two IDs is an empty
    // optional. A JSON null is refused by Number and so cannot be used to clear a value.
    if (const json* id = Member(value, "vendorId"))
        controller.vendorId = uint16_t(Number(*id, where + ".vendorId", 0, 0xFFFF));
    if (const json* id = Member(value, "productId"))
        controller.productId = uint16_t(Number(*id, where + ".productId", 0, 0xFFFF));
    if (const json* bus = Member(value, "bus"))
        controller.bus = uint16_t(Number(*bus, where + ".bus", 0, 0xFFFF));
    if (const json* eeprom = Member(value, "eeprom"))
        controller.eeprom = ReadEeprom(*eeprom, where + ".eeprom", baseFolder);
    if (const json* devices = Member(value, "devices")) {
        const json& list = Array(*devices, where + ".devices");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string place = where + ".devices[" + std::to_string(i) + "]";
            SmbusDevice device = ReadDevice(list[i], place);
            // FindDevice returns the first match, so a second device at the same address could
            // never be reached.
            if (controller.FindDevice(device.address))
                Fail(place, "a second device at address " + Hex(device.address));
            controller.devices.push_back(std::move(device));
        }
    }
    if (const json* faults = Member(value, "faults"))
        ReadFaults(*faults, where + ".faults", kControllerOrdinals, controller.faults);
    return controller;
}

PciFunction ReadPciFunction(const json& value, const std::string& where) {
    Object(value, where);
    OnlyKnownKeys(value, where,
                  {"bus", "device", "function", "secondaryBus", "attribute8", "faults"});
    PciFunction function;
    // Must run before the value["bus"] lookups below: operator[] on a const json object has no
    // defined result for a missing key.
    for (const char* required : {"bus", "device", "function"}) {
        if (!Member(value, required))
            Fail(where, std::string("a PCI function needs its \"") + required + "\"");
    }
    function.bus = uint8_t(Number(value["bus"], where + ".bus", 0, 255));
    function.device = uint8_t(Number(value["device"], where + ".device", 0, 31));
    function.function = uint8_t(Number(value["function"], where + ".function", 0, 7));
    if (const json* bus = Member(value, "secondaryBus"))
        function.secondaryBus = uint32_t(Number(*bus, where + ".secondaryBus", 0, 255));
    if (const json* value8 = Member(value, "attribute8"))
        function.attribute8 = uint32_t(Number(*value8, where + ".attribute8", 0, UINT32_MAX));
    if (const json* faults = Member(value, "faults"))
        ReadFaults(*faults, where + ".faults", kNodeOrdinals, function.faults);
    return function;
}

void ReadModel(const json& root, const std::string& baseFolder, ChassisModel& model) {
    Object(root, "chassis");
    OnlyKnownKeys(root, "chassis", {"controllers", "pci", "faults"});
    if (const json* controllers = Member(root, "controllers")) {
        const json& list = Array(*controllers, "controllers");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string place = "controllers[" + std::to_string(i) + "]";
            SmbusController controller = ReadController(list[i], place, baseFolder);
            // Connections are opened by name, so a name may name one controller only.
            if (controller.name && model.FindController(controller.name->c_str())) {
                Fail(place + ".name", "a second controller named \"" + *controller.name + "\"");
            }
            model.controllers.push_back(std::move(controller));
        }
    }
    if (const json* pci = Member(root, "pci")) {
        const json& list = Array(*pci, "pci");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string place = "pci[" + std::to_string(i) + "]";
            const PciFunction function = ReadPciFunction(list[i], place);
            // Compares with every function read so far, so both rules hold for the whole list once
            // the loop ends.
            for (const PciFunction& other : model.pci) {
                if (other.bus == function.bus && other.device == function.device &&
                    other.function == function.function) {
                    Fail(place, "a second function at the same bus, device and function");
                }
                // The first test keeps two functions that both lack a secondary bus from counting
                // as equal. When both tests hold, function.secondaryBus has a value, so the
                // message may dereference it.
                if (other.secondaryBus && other.secondaryBus == function.secondaryBus) {
                    Fail(place, "a second function with secondary bus " +
                                    std::to_string(*function.secondaryBus));
                }
            }
            // The order of the array is kept because a node's number is its position plus one.
            model.pci.push_back(function);
        }
    }
    if (const json* faults = Member(root, "faults"))
        ReadFaults(*faults, "faults", kAllOrdinals, model.faults);
}

// Whether no array or object of `text` lies deeper than `limit`, found by counting
// brackets outside strings, so that deep nesting is refused before any recursion on it.
bool NestedAtMost(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the character after a backslash, so an escaped quote does not end the
                // string and the brackets behind it are not counted.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With limit 64, the 65th bracket open at once ends the scan.
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            // An unmatched closing bracket can take the depth below zero; the parser stops with an
            // error at that same bracket, so what follows it is never nested.
            --depth;
        }
    }
    return true;
}

}  // namespace

// The model is emptied before reading and again after a caught failure, so a false return leaves
// no half-read chassis. `error` is written on failure only.
bool ParseChassis(const std::string& text, const std::string& baseFolder, ChassisModel& model,
                  std::string& error) {
    model = ChassisModel();
    if (!NestedAtMost(text, kMaxChassisDepth)) {
        error = "nested deeper than " + std::to_string(kMaxChassisDepth) + " levels";
        return false;
    }
    try {
        // Exceptions of other kinds, such as std::bad_alloc, pass through to the caller and may
        // leave the model partly filled.
        ReadModel(json::parse(text), baseFolder, model);
        return true;
    } catch (const json::parse_error& e) {
        // parse_error derives from json::exception, so it must be caught first or bad syntax would
        // be reported as "not a chassis".
        error = std::string("not JSON: ") + e.what();
    } catch (const json::exception& e) {
        error = std::string("not a chassis: ") + e.what();
    } catch (const SchemaError& e) {
        error = e.what();
    }
    model = ChassisModel();
    return false;
}

}  // namespace kvsim
