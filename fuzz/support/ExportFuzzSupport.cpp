// The installation, guard pages and checked export calls of the export fuzz targets.
#include "support/ExportFuzzSupport.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "KVPXIeSMu.h"
#include "simulators/kvsim_control.h"

namespace exportfuzz {
namespace {

// An output that still equals this after a call counts as never written. It is kPatternByte
// repeated four times, so words and byte buffers are marked alike.
constexpr uint32_t kPattern = 0xA5A5A5A5u;  // what outputs hold before a call
constexpr uint8_t kPatternByte = 0xA5;
// What a failed information call must leave in its output. It differs from kPattern, so a failure
// that stored nothing is told apart from one that stored all ones.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr size_t kEepromSize = 256;
constexpr size_t kNameRoom = 4096;  // the exports take name buffers without a size
constexpr int kUnloadMilliseconds = 10000;  // how long an unload and a load again may take

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    Require(file.good(), "a file of the installation cannot be written");
}

// An image passes when its three leading bytes match, its byte sum equals the stored checksum and
// byte 124 is 0 or 1. With all other bytes zero the sum is 0x5A + 0x31 = 0x8B, so byte 121 must be
// 0x8B and byte 122 must be 0.
bool EepromIsValid(const uint8_t* image) {
    if (image[0] != 0x5A || image[1] != 0x31 || image[2] != 0x00) return false;
    unsigned sum = 0;
    for (size_t i = 0; i < kEepromSize; ++i) {
        // The checksum's own two bytes stay out of the sum. The other 254 bytes add up to at most
        // 254 * 255 = 64770, which still fits in 16 bits.
        if (i != 121 && i != 122) sum += image[i];
    }
    // Low byte first: 0x34 at 121 and 0x12 at 122 give 0x1234.
    const unsigned stored = image[121] | (image[122] << 8);
    return (sum & 0xFFFF) == stored && (image[124] == 0 || image[124] == 1);
}

bool AllBytesAre(const uint8_t* bytes, size_t count, uint8_t value) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != value) return false;
    }
    return true;
}

}  // namespace

// The abort is what makes the fuzzer record the input as a crash, so the text on stderr is the
// only hint of which property failed.
void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// ---- installation ----

Installation::Installation() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvpxi-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on the string holds the real folder name.
    Require(mkdtemp(pattern.data()) != nullptr, "no temporary folder");
    base_ = pattern + "/";
    // Both folder strings keep their trailing slash, because file names are simply appended to
    // them.
    folder_ = base_ + "PXIe System Modules/";
    std::filesystem::create_directories(folder_);
    const std::string registry = base_ + "registry.ini";
    // The Path entry names the base folder, while the descriptions go into the subfolder created
    // above.
    WriteFile(registry, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion]\nPath = " +
                            base_ + "\n");
    // These variables are set before either target's library is loaded, because Setup declares its
    // installation first. The client fuzzer also derives its working folder from KVPXI_REGISTRY,
    // and afterwards sets its own chassis and SMBIOS folder over the values left here.
    setenv("KVPXI_REGISTRY", registry.c_str(), 1);
    setenv("KVPXI_SMBIOS_DIR", (base_ + "smbios").c_str(), 1);
    unsetenv("KVSIM_CHASSIS");
    unsetenv("KVSIM_TRACE");
}

Installation::~Installation() {
    std::error_code ignored;
    // The error_code overload does not throw on a file system error, which a destructor must not
    // let out.
    std::filesystem::remove_all(base_, ignored);
}

void Installation::WriteDescription(const std::string& fileName, const std::string& text) const {
    WriteFile(folder_ + fileName, text);
}

// A file that does not exist is no error: the client fuzzer removes its description before it has
// written the first one.
void Installation::RemoveDescription(const std::string& fileName) const {
    std::error_code ignored;
    std::filesystem::remove(folder_ + fileName, ignored);
}

// Gives link tables for two and four links, and peer-to-peer tables that list each connection from
// both ends: in the four-link table 0300 names 0600, and 0600 names 0300.
std::string EmbeddedDescription(const std::string& vendor, const std::string& model) {
    return "[ModuleId]\nVendor = " + vendor + "\nModel = " + model +
           "\nSMBUSVIDPID = 1AB40201\n\n[ModuleParams]\nModuleStyle = Embedded\n"
           "MaximumLinkWidths = 8,8,4,4,8,4\n\n"
           "[2LinkBusNumbers]\nLink1 = smbus,pop,push8\nLink2 = smbus,pop,push10\n\n"
           "[4LinkBusNumbers]\nLink1 = smbus,pop,push8\nLink2 = smbus,pop,push10\n"
           "Link3 = smbus,pop,push18\nLink4 = smbus,pop,push20\n\n"
           "[2LinkP2PConnectivity]\nPorts = 0300,0400\n0300 = 0400\n0400 = 0300\n\n"
           "[4LinkP2PConnectivity]\nPorts = 0300,0400,0600,0700\n0300 = 0400,0600\n"
           "0400 = 0300\n0600 = 0700,0300\n0700 = 0600\n";
}

// Differs from the embedded text in module style and SMBUSVIDPID, adds the link types, and has no
// peer-to-peer tables.
std::string RemoteDescription(const std::string& vendor, const std::string& model) {
    return "[ModuleId]\nVendor = " + vendor + "\nModel = " + model +
           "\nSMBUSVIDPID = 1AB40301\n\n[ModuleParams]\nModuleStyle = Remote\nIntegrated = No\n"
           "PossibleLinkTypes = x4,x8\nMaximumLinkWidths = 8,8,0,0,8,0\n\n"
           "[2LinkBusNumbers]\nLink1 = push10\nLink2 = push18\n\n"
           "[4LinkBusNumbers]\nLink1 = push10\nLink2 = push18\nLink3 = smbus\nLink4 = smbus,pop\n";
}

// ---- guard pages ----

GuardedText::GuardedText() {
    size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Two adjacent pages: text goes at the end of the first, and the second becomes inaccessible,
    // so reading even one byte past the text faults at once.
    void* pages = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Require(pages != MAP_FAILED, "no guard pages");
    page_ = static_cast<char*>(pages);
    Require(mprotect(page_ + size_, size_, PROT_NONE) == 0, "guard page not protected");
}

GuardedText::~GuardedText() { munmap(page_, 2 * size_); }

// Puts the text's last byte, or its NUL, on the last byte of the page. With 4096-byte pages, ten
// characters start at 4085 with a NUL and at 4086 without one. The next call on the same object
// overwrites the page, so a returned pointer must not be used after that.
const char* GuardedText::Place(const std::string& text, bool terminated) {
    // Longer text is cut to one byte less than the page, which leaves room for the NUL.
    const size_t length = text.size() < size_ - 1 ? text.size() : size_ - 1;
    char* start = page_ + size_ - length - (terminated ? 1 : 0);
    std::memcpy(start, text.data(), length);
    if (terminated) start[length] = '\0';
    return start;
}

// ---- checked exports ----

// The library loaded by the target, unloaded at exit.
kvloader::KvpxiLibrary* gLoaded = nullptr;

// Clearing the pointer makes a second run harmless, since deleting null does nothing.
void UnloadAtExit() {
    delete gLoaded;
    gLoaded = nullptr;
}

CheckedLibrary::CheckedLibrary() : library_(new kvloader::KvpxiLibrary()) {
    Require(library_->Loaded(), "the library does not load");
    // Unloaded by an exit handler, as a careful client does, so that the leak check at
    // exit finds nothing of the target's own. (Exiting with the library loaded is safe
    // too; the lifecycle tests cover that path.)
    gLoaded = library_;
    std::atexit(UnloadAtExit);
}

// Run after the export calls, with the simulators' own counters as witness. When the input injects
// faults into closing or releasing, something left open is expected, so nothing is checked.
void CheckedLibrary::NothingOpen() const {
    if (releaseFailuresInjected_) return;
    Require(kvsim_smbus_OpenConnections() == 0, "an SMBus connection stays open");
    Require(kvsim_smbus_OpenLists() == 0, "a controller list stays unreleased");
    Require(kvsim_pxibaf_OpenSessions() == 0, "a bridge session stays open");
}

// Unloads in a forked child, so the parent keeps its library loaded for the inputs that follow.
// The child reports through its exit status: 0 only if everything was closed and a fresh load
// works.
void CheckedLibrary::CheckUnload() {
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    Require(child >= 0, "no child process for the unload");
    if (child == 0) {
        delete library_;
        const bool closed = releaseFailuresInjected_ || (kvsim_smbus_OpenConnections() == 0 &&
                                                         kvsim_smbus_OpenLists() == 0 &&
                                                         kvsim_pxibaf_OpenSessions() == 0);
        if (!closed) std::fprintf(stderr, "property broken: something stays open after unload\n");
        kvloader::KvpxiLibrary again;
        // Loading alone is not enough: the new copy must also have a cache. Other results of
        // UpdateCache are accepted, as the chassis may cause them.
        const bool loads = again.Loaded() && again.Api().UpdateCache() != KVPXI_ERROR_NO_CACHE;
        if (!loads) std::fprintf(stderr, "property broken: the library does not load again\n");
        // _exit skips the exit handlers. UnloadAtExit would otherwise delete the library a second
        // time, because the child's gLoaded still points to it.
        _exit(closed && loads ? 0 : 1);
    }
    int status = 0;
    pid_t waited = 0;
    // waitpid gives 0 while the child runs, so this polls about once a millisecond, 10000 times at
    // most, instead of blocking forever on a hang.
    for (int waits = 0; waits < kUnloadMilliseconds && (waited = waitpid(child, &status, WNOHANG)) == 0; ++waits) {
        usleep(1000);
    }
    if (waited == 0) {
        kill(child, SIGKILL);
        // Collects the killed child, so that no zombie is left.
        waitpid(child, &status, 0);
        Require(false, "unloading the library hangs");
    }
    // A child ended by a signal fails WIFEXITED, so a crash during the unload is reported here
    // too.
    Require(WIFEXITED(status) && WEXITSTATUS(status) == 0, "unloading or loading the library again failed");
}

// The result code of GetCount is not judged, only that it stored a count. GetCountNoCache must
// then succeed and give the same number for the same chassis.
uint32_t CheckedLibrary::Count(const char* vendor, const char* model) {
    const kvloader::Exports& api = library_->Api();
    uint32_t count = kPattern;
    api.GetCount(vendor, model, &count);
    NothingOpen();
    Require(count != kPattern, "GetCount stored no count");
    uint32_t held = kPattern;
    const int32_t heldResult = api.GetCountNoCache(vendor, model, &held);
    Require(heldResult == 0 && held == count, "GetCount_NoCache differs from GetCount");
    return count;
}

// Positions count from 1. Those outside the range are tried first, while both buffers still hold
// the pattern, then each valid position is named and its module queried once.
std::vector<ModuleName> CheckedLibrary::Names(const char* vendor, const char* model, uint32_t count) {
    const kvloader::Exports& api = library_->Api();
    std::vector<char> module(kNameRoom, static_cast<char>(kPatternByte));
    std::vector<char> smbus(kNameRoom, static_cast<char>(kPatternByte));
    const auto untouched = [&] {
        return AllBytesAre(reinterpret_cast<uint8_t*>(module.data()), kNameRoom, kPatternByte) &&
               AllBytesAre(reinterpret_cast<uint8_t*>(smbus.data()), kNameRoom, kPatternByte);
    };
    // For a count of 2 this tries 0, -1, 3 and INT32_MIN. The 64-bit type keeps count + 1 from
    // wrapping to 0 at the largest count.
    for (int64_t outside : {int64_t{0}, int64_t{-1}, int64_t{count} + 1, int64_t{INT32_MIN}}) {
        // A count of INT32_MAX or more has no next position that GetName's 32-bit parameter can
        // hold.
        if (outside > INT32_MAX) continue;
        const int32_t result = api.GetName(vendor, model, static_cast<int32_t>(outside), module.data(), smbus.data());
        Require(result == KVPXI_ERROR_INVALID_ARGUMENT && untouched(), "GetName outside the count wrote");
    }
    std::vector<ModuleName> names;
    for (uint32_t position = 1; position <= count && position <= INT32_MAX; ++position) {
        const int32_t result = api.GetName(vendor, model, static_cast<int32_t>(position), module.data(), smbus.data());
        Require(result >= 0, "GetName fails inside the count");
        ModuleName name{module.data(), smbus.data()};
        Require(name.module == std::string(vendor) + " " + model + " (" + name.smbus + ")",
                "a module name is not \"vendor model (smbus)\"");
        uint32_t style = kPattern;
        const int32_t query = api.KvGetInformation(name.module.c_str(), name.smbus.c_str(), 0, &style);
        // The exception is needed because a chassis can inject the very code that stands for an
        // unknown module.
        Require(unknownModuleCodeInjected_ || query != KVPXI_ERROR_INVALID_ARGUMENT,
                "a module just named is unknown to a query");
        // Attribute 0 must give 0, 1 or 2 on success, and all ones on failure.
        Require(query < 0 ? style == kAllOnes : style <= 2, "the module style is out of range");
        names.push_back(std::move(name));
        // Refilled so that a name left from this position cannot pass for the next one's.
        std::memset(module.data(), kPatternByte, kNameRoom);
        std::memset(smbus.data(), kPatternByte, kNameRoom);
    }
    NothingOpen();
    return names;
}

void CheckedLibrary::Information(const char* module, const char* smbus, uint32_t attribute, bool vendorGetter) {
    const kvloader::Exports& api = library_->Api();
    const kvloader::GetInformationFn get = vendorGetter ? api.KvGetInformation : api.GetInformation;
    uint32_t value = kPattern;
    const int32_t result = get(module, smbus, attribute, &value);
    // Results above zero are warnings and count as success, so only negative ones require all
    // ones.
    Require(result >= 0 || value == kAllOnes, "a failed information call stored something but all ones");
    NothingOpen();
}

void CheckedLibrary::ChassisEeprom(const char* module, const char* smbus) {
    uint8_t image[kEepromSize];
    std::memset(image, kPatternByte, sizeof image);
    const int32_t result = library_->Api().GetChassisEEPROM(module, smbus, image);
    Require(result < 0 || EepromIsValid(image), "a successful EEPROM read gave an unchecked image");
    // Only the unknown-module error promises an untouched buffer. After other failures its content
    // is not checked.
    Require(result != KVPXI_ERROR_INVALID_ARGUMENT || AllBytesAre(image, sizeof image, kPatternByte),
            "an EEPROM read of an unknown module wrote");
    NothingOpen();
}

void CheckedLibrary::P2PSupport(const char* module, const char* smbus, const uint32_t first[3],
                                const uint32_t second[3]) {
    uint32_t supported = kPattern;
    const int32_t result = library_->Api().GetEmbeddedP2PSupport(module, smbus, first, second, &supported);
    // QueryModule exceeds each limit by exactly one, with {256, 0, 0}, {3, 32, 0} and {3, 0, 8}.
    const auto inRange = [](const uint32_t* a) { return a[0] <= 255 && a[1] <= 31 && a[2] <= 7; };
    // If both addresses are in range, any result passes here. One bad address is enough to demand
    // the argument error.
    Require(inRange(first) && inRange(second) ? true : result == KVPXI_ERROR_INVALID_ARGUMENT,
            "a peer-to-peer address out of range was accepted");
    // Together with the next check: an answer is stored exactly when the call succeeds.
    Require(result >= 0 || supported == kPattern, "a failed peer-to-peer query stored an answer");
    Require(result < 0 || supported != kPattern, "a peer-to-peer answer was not stored");
    NothingOpen();
}

void CheckedLibrary::SmbusOperation(const char* module, const char* smbus, int32_t operation,
                                    uint32_t address, uint32_t command, uint32_t options,
                                    uint32_t writeLength, const uint8_t* writeData, bool withReadLength,
                                    bool withReadData) {
    uint32_t readLength = kPattern;
    uint8_t readData[256];
    std::memset(readData, kPatternByte, sizeof readData);
    const int32_t result = library_->Api().SMBusOperation(
        module, smbus, operation, address, command, options, writeLength, writeData,
        withReadLength ? &readLength : nullptr, withReadData ? readData : nullptr);
    if (module == nullptr || smbus == nullptr) {
        Require(result == KVPXI_ERROR_INVALID_ARGUMENT, "SMBusOperation took a null name");
    }
    // Operations 0 to 9 exist. QueryModule runs from -1 to 10, one past either end.
    if (operation < 0 || operation > 9) Require(result < 0, "SMBusOperation ran an unknown operation");
    const bool countWritten = operation == PXISA_SMBUS_BLOCK_READ && result >= 0;
    // Only a successful block read may store a length. The pattern is far above 255, so a block
    // read that stored nothing fails as well.
    Require(countWritten ? readLength <= 255 : readLength == kPattern,
            "SMBusOperation wrote the read length where it must not");
    NothingOpen();
}

int32_t CheckedLibrary::UpdateCache() {
    const int32_t result = library_->Api().UpdateCache();
    Require(result != KVPXI_ERROR_NO_CACHE, "the loaded library has no cache");
    NothingOpen();
    return result;
}

// Passes null for one pointer at a time and keeps the others usable, so the null is the only
// reason for a refusal.
void CheckedLibrary::ArgumentErrors(const char* module, const char* smbus) {
    const kvloader::Exports& api = library_->Api();
    const auto invalid = [](int32_t result) { return result == KVPXI_ERROR_INVALID_ARGUMENT; };
    uint32_t value = kPattern;
    Require(invalid(api.GetCount(nullptr, "m", &value)) && invalid(api.GetCount("v", nullptr, &value)) &&
                invalid(api.GetCount("v", "m", nullptr)) && invalid(api.GetCountNoCache(nullptr, "m", &value)) &&
                invalid(api.GetCountNoCache("v", nullptr, &value)) && invalid(api.GetCountNoCache("v", "m", nullptr)),
            "a count export took a null pointer");
    uint8_t name[kNameRoom];
    std::memset(name, kPatternByte, sizeof name);
    char* text = reinterpret_cast<char*>(name);
    Require(invalid(api.GetName(nullptr, "m", 1, text, text)) && invalid(api.GetName("v", nullptr, 1, text, text)) &&
                invalid(api.GetName("v", "m", 1, nullptr, text)) && invalid(api.GetName("v", "m", 1, text, nullptr)),
            "GetName took a null pointer");
    for (const kvloader::GetInformationFn get : {api.GetInformation, api.KvGetInformation}) {
        Require(invalid(get(nullptr, smbus, 0, &value)) && invalid(get(module, nullptr, 0, &value)) &&
                    invalid(get(module, smbus, 0, nullptr)),
                "an information export took a null pointer");
    }
    uint8_t image[kEepromSize];
    std::memset(image, kPatternByte, sizeof image);
    Require(invalid(api.GetChassisEEPROM(nullptr, smbus, image)) && invalid(api.GetChassisEEPROM(module, nullptr, image)) &&
                invalid(api.GetChassisEEPROM(module, smbus, nullptr)),
            "GetChassisEEPROM took a null pointer");
    // An address within range, so that the range check cannot be what refuses the call.
    const uint32_t port[3] = {0, 0, 0};
    Require(invalid(api.GetEmbeddedP2PSupport(nullptr, smbus, port, port, &value)) &&
                invalid(api.GetEmbeddedP2PSupport(module, nullptr, port, port, &value)) &&
                invalid(api.GetEmbeddedP2PSupport(module, smbus, nullptr, port, &value)) &&
                invalid(api.GetEmbeddedP2PSupport(module, smbus, port, nullptr, &value)) &&
                invalid(api.GetEmbeddedP2PSupport(module, smbus, port, port, nullptr)),
            "GetEmbeddedP2PSupport took a null pointer");
    // One check at the end covers all the calls above, since they share these outputs and none is
    // refilled in between.
    Require(value == kPattern && AllBytesAre(image, sizeof image, kPatternByte) &&
                AllBytesAre(name, sizeof name, kPatternByte),
            "an argument error wrote");
    NothingOpen();
}

}  // namespace exportfuzz
