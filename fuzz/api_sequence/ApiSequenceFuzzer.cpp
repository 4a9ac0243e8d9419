// Fuzz target of call sequences: the input is decoded into export calls with arbitrary
// arguments, interleaved with changes to the description folder and to the chassis, and
// with unloads of the library. Names the exports read end against a guard page; names
// they do not read have no NUL there. The checked exports assert the properties that
// must always hold around each call.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simulators/kvsim_control.h"
#include "support/ExportFuzzSupport.h"

using namespace exportfuzz;

namespace {

constexpr const char* kVendors[] = {"Kalvern", "Other", ""};
constexpr const char* kModels[] = {"KVE-4410", "KVR-1200", "KVE-4410 "};
constexpr size_t kDescriptionSlots = 4;
constexpr size_t kNamesKept = 16;
constexpr size_t kLongestText = 64;

// The PCI hierarchy under every chassis: the embedded description's paths from bus 5
// reach functions here.
constexpr char kPci[] = R"("pci": [
  {"bus": 0, "device": 1, "function": 0, "secondaryBus": 1, "attribute8": 0},
  {"bus": 1, "device": 0, "function": 0, "secondaryBus": 2, "attribute8": 0},
  {"bus": 2, "device": 1, "function": 0, "secondaryBus": 3, "attribute8": 8},
  {"bus": 2, "device": 2, "function": 0, "secondaryBus": 4, "attribute8": 8},
  {"bus": 2, "device": 3, "function": 0, "secondaryBus": 6, "attribute8": 4},
  {"bus": 2, "device": 4, "function": 0, "secondaryBus": 7, "attribute8": "0xFFFFFFFF"},
  {"bus": 2, "device": 5, "function": 0, "secondaryBus": 5, "attribute8": 0},
  {"bus": 2, "device": 8, "function": 0, "secondaryBus": 10, "attribute8": 0}])";

// Chassis the sequence switches between: a good one, one with a two-link and a broken
// EEPROM and an unnamed controller, and one whose closed-library calls fail or warn.
const std::string kChassis[] = {
    std::string(R"({"controllers": [
      {"name": "SMBus 0", "vendorId": "0x1AB4", "productId": "0x0201", "bus": 5, "eeprom": {"links": 4},
       "devices": [{"address": "0x50", "bytes": {"0x10": "0x12"}, "words": {"0x20": "0x1234"},
                    "blocks": {"0x30": [1, 2, 3]}, "processCall": {"0x40": "0xBEEF"}, "receive": "0x07"}]},
      {"name": "SMBus 1", "vendorId": "0x1AB4", "productId": "0x0301", "bus": 10, "eeprom": {"links": 2}}],
    )") + kPci + "}",
    std::string(R"({"controllers": [
      {"name": "SMBus 0", "vendorId": "0x1AB4", "productId": "0x0201", "bus": 5, "eeprom": {"links": 2}},
      {"name": "SMBus 1", "vendorId": "0x1AB4", "productId": "0x0201", "bus": 5,
       "eeprom": {"links": 4, "set": {"124": 2}}},
      {"name": null, "vendorId": "0x1AB4", "productId": "0x0301"},
      {"name": "SMBus 3", "enabled": false, "vendorId": "0x1AB4", "productId": "0x0301"}],
    )") + kPci + "}",
    std::string(R"({"controllers": [
      {"name": "SMBus 0", "vendorId": "0x1AB4", "productId": "0x0201", "bus": 5, "eeprom": {"links": 4},
       "faults": {"516": -200001, "421:105": 7}},
      {"name": "SMBus 1", "vendorId": "0x1AB4", "productId": "0x0301", "bus": 10, "eeprom": {"links": 2},
       "faults": {"401": 9}}],
    )") + kPci + R"(, "faults": {"1022:8": -300010}})",
};

// The input read front to back; past its end every value is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), left_(size) {}
    bool Empty() const { return left_ == 0; }
    uint8_t Byte() {
        if (left_ == 0) return 0;
        --left_;
        return *data_++;
    }
    uint32_t Word() {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) word = word << 8 | Byte();
        return word;
    }
    // A length byte, then that many bytes (at most kLongestText).
    std::string Text() {
        std::string text;
        for (size_t length = Byte() % (kLongestText + 1); length > 0 && !Empty(); --length) {
            text += static_cast<char>(Byte());
        }
        return text;
    }
    template <class T, size_t N>
    const T& Pick(const T (&choices)[N]) { return choices[Byte() % N]; }

private:
    const uint8_t* data_;
    size_t left_;
};

constexpr size_t kChassisCount = sizeof kChassis / sizeof kChassis[0];

// What outlives one sequence. A sequence leaves its changes to the world recorded here,
// so that the next one starts from the same folder and chassis without paying for what
// is unchanged (a chassis parse and a cache rebuild cost more than most sequences). The
// descriptions the library has read stay with it: it never forgets one while loaded, and
// the fuzzer cannot unload an instrumented library.
struct Setup {
    Installation installation;
    std::unique_ptr<CheckedLibrary> library;
    GuardedText vendorText, modelText, readName, unreadName;
    size_t chassis = kChassisCount;  // none loaded yet
    bool descriptionsChanged = true;

    Setup() { library.reset(new CheckedLibrary()); }

    void UseChassis(size_t which) {
        if (which == chassis) return;
        kvsim_smbus_LoadChassisText(kChassis[which].c_str());
        kvsim_pxibaf_LoadChassisText(kChassis[which].c_str());
        chassis = which;
    }

    // The first chassis, no descriptions, and a cache rebuilt from them.
    void StartAfresh() {
        UseChassis(0);
        if (!descriptionsChanged) return;
        for (size_t slot = 0; slot < kDescriptionSlots; ++slot) {
            installation.RemoveDescription("d" + std::to_string(slot) + ".ini");
        }
        library->UpdateCache();
        descriptionsChanged = false;
    }
};

class Sequence {
public:
    Sequence(Setup& setup, Input& input) : setup_(setup), library_(*setup.library), input_(input) {}

    // An unload runs in a child process, and costs as much as many calls: a sequence
    // asks for it and gets it once, at its end.
    void Run() {
        while (!input_.Empty()) Step();
        if (unloadAtEnd_) library_.CheckUnload();
    }

private:
    void Step() {
        switch (input_.Byte() % 11) {
            case 0: WriteDescription(); break;
            case 1: RemoveDescription(); break;
            case 2: library_.UpdateCache(); break;
            case 3: Discover(); break;
            case 4: library_.Information(ModuleArgument(), UnreadSmbus(), Attribute(), input_.Byte() & 1); break;
            case 5: library_.ChassisEeprom(ModuleArgument(), UnreadSmbus()); break;
            case 6: P2PSupport(); break;
            case 7: SmbusOperation(); break;
            case 8: library_.ArgumentErrors(ModuleArgument(), UnreadSmbus()); break;
            case 9: unloadAtEnd_ = true; break;
            default: UseChassis(input_.Byte() % kChassisCount); break;
        }
    }

    std::string SlotName() { return "d" + std::to_string(input_.Byte() % kDescriptionSlots) + ".ini"; }

    std::string VendorText() { return input_.Byte() & 1 ? input_.Pick(kVendors) : input_.Text(); }
    std::string ModelText() { return input_.Byte() & 1 ? input_.Pick(kModels) : input_.Text(); }

    // A description of either kind for one of a few pairs, or arbitrary text. The library
    // keeps every description it has read until it is unloaded, and a cache rebuild
    // discovers each of their pairs: arbitrary pairs would make every later sequence
    // slower than the one before.
    void WriteDescription() {
        setup_.descriptionsChanged = true;
        const std::string file = SlotName();
        const std::string vendor = input_.Pick(kVendors);
        const std::string model = input_.Pick(kModels);
        switch (input_.Byte() % 3) {
            case 0: setup_.installation.WriteDescription(file, EmbeddedDescription(vendor, model)); break;
            case 1: setup_.installation.WriteDescription(file, RemoteDescription(vendor, model)); break;
            default: setup_.installation.WriteDescription(file, input_.Text()); break;
        }
    }

    void RemoveDescription() {
        setup_.descriptionsChanged = true;
        setup_.installation.RemoveDescription(SlotName());
    }

    void Discover() {
        const char* vendor = setup_.vendorText.Place(VendorText(), true);
        const char* model = setup_.modelText.Place(ModelText(), true);
        const uint32_t count = library_.Count(vendor, model);
        for (ModuleName& name : library_.Names(vendor, model, count)) {
            if (names_.size() == kNamesKept) names_.erase(names_.begin());
            names_.push_back(std::move(name));
        }
    }

    const ModuleName* KnownName() {
        const uint8_t choice = input_.Byte();
        return names_.empty() || choice % 4 == 0 ? nullptr : &names_[choice % names_.size()];
    }

    // A module name handed out before, or arbitrary text; ends at the guard.
    const char* ModuleArgument() {
        const ModuleName* known = KnownName();
        return setup_.readName.Place(known != nullptr ? known->module : input_.Text(), true);
    }

    // The module exports never read the SMBus name: no NUL before the guard.
    const char* UnreadSmbus() { return setup_.unreadName.Place(input_.Text(), false); }

    uint32_t Attribute() {
        const uint8_t choice = input_.Byte();
        return choice & 0x80 ? input_.Word() : (choice & 1 ? 100u : 0u) + (choice >> 1) % 10;
    }

    // Mostly in range; a set top bit takes a whole word.
    uint32_t AddressPart() {
        const uint8_t choice = input_.Byte();
        return choice & 0x80 ? input_.Word() : choice;
    }

    void P2PSupport() {
        const char* module = ModuleArgument();
        const char* smbus = UnreadSmbus();
        uint32_t first[3];
        uint32_t second[3];
        for (uint32_t& part : first) part = AddressPart();
        for (uint32_t& part : second) part = AddressPart();
        library_.P2PSupport(module, smbus, first, second);
    }

    // The SMBus operation reads only the controller name.
    void SmbusOperation() {
        const ModuleName* known = KnownName();
        const char* controller = setup_.readName.Place(known != nullptr ? known->smbus : input_.Text(), true);
        const char* module = setup_.unreadName.Place(input_.Text(), false);
        const auto operation = static_cast<int32_t>(static_cast<int8_t>(input_.Byte()));
        const uint32_t address = input_.Byte();
        const uint32_t command = input_.Byte();
        const uint32_t options = input_.Byte() & 0x80 ? input_.Word() : 0;
        const uint8_t lengths = input_.Byte();
        uint8_t data[256];
        for (uint8_t& byte : data) byte = static_cast<uint8_t>(address + command);
        const uint32_t writeLength = lengths & 0x80 ? input_.Word() : lengths & 7;
        library_.SmbusOperation(lengths & 0x40 ? nullptr : module, controller, operation, address, command, options,
                                writeLength, lengths & 0x20 ? nullptr : data, (lengths & 0x10) == 0,
                                (lengths & 0x08) == 0);
    }

    void UseChassis(size_t which) {
        setup_.UseChassis(which);
    }

    Setup& setup_;
    CheckedLibrary& library_;
    Input& input_;
    std::vector<ModuleName> names_;
    bool unloadAtEnd_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup;
    setup->StartAfresh();
    Input input(data, size);
    Sequence(*setup, input).Run();
    return 0;
}
