// The seam of the SMBus library replaced by a recorder (linked in place of libi2c).
#include "RecordingI2cBackend.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "I2cBackend.h"
#include "quarks/synchronization/tCallFrame.h"

namespace kvtest {

namespace {

// A program that loads the seam as a library (the end-to-end tests) names its EEPROM
// image and address, the errno of every open and the adapters' functionality bits in the
// environment.
RecordingBus DefaultBus() {
    RecordingBus bus;
    if (const char* image = std::getenv("KVTEST_FAKE_EEPROM")) {
        std::ifstream file(image, std::ios::binary);
        file.read(&bus.eeprom[0], static_cast<std::streamsize>(bus.eeprom.size()));
    }
    if (const char* error = std::getenv("KVTEST_FAKE_OPEN_ERRNO")) bus.openError = std::atoi(error);
    if (const char* funcs = std::getenv("KVTEST_FAKE_FUNCS")) bus.funcs = std::strtoul(funcs, nullptr, 0);
    if (const char* address = std::getenv("KVTEST_FAKE_EEPROM_ADDRESS")) {
        bus.eepromAddress = static_cast<uint8_t>(std::strtoul(address, nullptr, 0));
    }
    return bus;
}

}  // namespace

// Made at first use and freed when the SMBus library it is part of unloads with no call
// inside, like the library's own state: a process may exit under calls still in it.
std::once_flag gBusMade;
RecordingBus* gBus = nullptr;

RecordingBus& Bus() {
    std::call_once(gBusMade, [] { gBus = new RecordingBus(DefaultBus()); });
    return *gBus;
}

void ResetBus() { Bus() = DefaultBus(); }

namespace {

// What each open descriptor has selected; the library may use several at once.
struct Selection {
    uint8_t address = 0;
    bool pec = false;
};
std::mutex gLock;
std::map<int, Selection>& gSelections = *new std::map<int, Selection>;

__attribute__((destructor)) void ReleaseSeam() {
    if (!nKvPxieSM_4_0_1::KvCloseCalls()) return;
    delete gBus;
    delete &gSelections;
}
int gLastDescriptor = 100;

int Open(const char* path) {
    std::lock_guard<std::mutex> hold(gLock);
    Bus().opened.push_back(path);
    if (Bus().openError != 0) return -Bus().openError;
    ++Bus().openDescriptors;
    gSelections[++gLastDescriptor] = Selection();
    return gLastDescriptor;
}
void Close(int fd) {
    std::lock_guard<std::mutex> hold(gLock);
    --Bus().openDescriptors;
    gSelections.erase(fd);
}
int Functionality(int, unsigned long* funcs) {
    std::lock_guard<std::mutex> hold(gLock);
    *funcs = Bus().funcs;
    return 0;
}
int SetAddress(int fd, uint8_t address7) {
    std::lock_guard<std::mutex> hold(gLock);
    gSelections[fd].address = address7;
    return 0;
}
int SetPec(int fd, bool on) {
    std::lock_guard<std::mutex> hold(gLock);
    gSelections[fd].pec = on;
    return 0;
}

int ReadEeprom(uint8_t command, int size, i2c_smbus_data* data) {
    const std::string& eeprom = Bus().eeprom;
    if (size == I2C_SMBUS_BYTE_DATA) {
        data->byte = static_cast<uint8_t>(eeprom[command]);
        return 0;
    }
    if (size != I2C_SMBUS_I2C_BLOCK_DATA || command + data->block[0] > 256) return -EINVAL;
    std::memcpy(data->block + 1, eeprom.data() + command, data->block[0]);
    return 0;
}

int Transfer(int fd, char readWrite, uint8_t command, int size, i2c_smbus_data* data) {
    std::lock_guard<std::mutex> hold(gLock);
    const Selection selected = gSelections[fd];
    RecordedRequest request;
    request.address7 = selected.address, request.pec = selected.pec, request.readWrite = readWrite;
    request.command = command, request.size = size;
    if (data != nullptr) request.data = *data;
    Bus().requests.push_back(request);
    if (Bus().transferError != 0) return -Bus().transferError;
    const bool eepromRead = size == I2C_SMBUS_BYTE_DATA || size == I2C_SMBUS_I2C_BLOCK_DATA;
    if (selected.address == Bus().eepromAddress && readWrite == I2C_SMBUS_READ && eepromRead) {
        return ReadEeprom(command, size, data);
    }
    if (data != nullptr && (readWrite == I2C_SMBUS_READ || size == I2C_SMBUS_PROC_CALL)) *data = Bus().answer;
    return 0;
}

constexpr kvhw::tI2cBackend kRecordingBackend = {Open, Close, Functionality, SetAddress, SetPec, Transfer};

}  // namespace
}  // namespace kvtest

const kvhw::tI2cBackend& kvhw::I2cBackend() { return kvtest::kRecordingBackend; }
