// libkvsmbus.so for Linux computers: the SMBus access library's roles over i2c-dev.
// Controllers are the adapters of PCI SMBus functions (I2cAdapters); connections open
// the adapter's device; every transaction is one I2C_SMBUS request (SmbusConnection).
#include <cxxabi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "HardwareConfig.h"
#include "HardwareStatus.h"
#include "I2cAdapters.h"
#include "SmbusAbsence.h"
#include "SmbusConnection.h"
#include "TextOut.h"
#include "bridgeaccess/kvsmbus.h"
#include "kvhw_smbus_extras.h"
#include "quarks/synchronization/tCallFrame.h"

namespace kvhw {
namespace {

constexpr uint32_t kOptionPec = 0x1;  // `option` bit 0: packet error checking
constexpr uint32_t kEepromSize = 256;

// An open connection, the PCI function of its controller and the thread that opened it:
// the state the bridge library reads (kvhw_smbus_ThreadConnections) to learn a link
// walk's PCI domain, since the bridge interface passes bus numbers alone.
struct tOpenConnection {
    std::shared_ptr<tSmbusConnection> device;
    kvhw_smbus_Connection function{};
    std::thread::id opener;
};

// Handles are numbers handed out once, so a stale or invented one is refused, never
// followed. A controller stays known from its list (481) until that list's release (482),
// which keeps the name pointer of attribute 301 valid for that long.
struct tRegistry {
    std::mutex lock;
    uint64_t lastHandle = 0;
    std::map<uint64_t, tSmbusAdapter> controllers;
    std::map<const uint64_t*, std::vector<uint64_t>> lists;
    std::map<uint64_t, tOpenConnection> connections;
};



// Made when the library loads; freed when it unloads after the library that depends on
// it, unless a call is inside or a controller list (whose names point here) is still out:
// a process exiting under running calls leaves it to them.
tRegistry* gRegistry = nullptr;

__attribute__((constructor)) void Loaded() {
    gRegistry = new (std::nothrow) tRegistry;
    nKvPxieSM_4_0_1::KvRegisterCallForkHandlers();
}

__attribute__((destructor)) void Unloaded() {
    if (!nKvPxieSM_4_0_1::KvCloseCalls() || gRegistry == nullptr || !gRegistry->lists.empty()) return;
    delete gRegistry;
    gRegistry = nullptr;
}

// Only within Guarded.
tRegistry& Registry() { return *gRegistry; }

// Runs `work` in the call frame (no cancellation, no unload under it) and turns an
// exhausted allocator into a status: no exception leaves but a cancelled thread's unwind.
template <typename Work>
int32_t Guarded(Work&& work) {
    const nKvPxieSM_4_0_1::tCallFrame frame;
    if (!frame.Admitted()) return KVPXI_HW_ERROR_IO;
    if (gRegistry == nullptr) return KVPXI_HW_ERROR_OUT_OF_MEMORY;
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return KVPXI_HW_ERROR_OUT_OF_MEMORY;
    } catch (abi::__forced_unwind&) {
        throw;  // a thread being cancelled must unwind
    } catch (...) {
        return KVPXI_HW_ERROR_IO;
    }
}

std::shared_ptr<tSmbusConnection> ConnectionOf(uint64_t handle) {
    tRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const auto found = registry.connections.find(handle);
    return found == registry.connections.end() ? nullptr : found->second.device;
}

// One transaction on an open connection; `data` in and out.
int32_t Transact(uint64_t connection, uint8_t address, uint32_t option, char readWrite,
                 uint8_t command, int size, i2c_smbus_data* data) {
    return Guarded([&] {
        const std::shared_ptr<tSmbusConnection> open = ConnectionOf(connection);
        if (!open) return static_cast<int32_t>(KVPXI_HW_ERROR_UNKNOWN_HANDLE);
        return open->Run(address, (option & kOptionPec) != 0, readWrite, command, size, data);
    });
}

int32_t ReadOutByte(uint64_t connection, uint8_t address, uint8_t command, uint32_t option,
                    int size, uint8_t* out) {
    if (out == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    i2c_smbus_data data{};
    const int32_t status = Transact(connection, address, option, I2C_SMBUS_READ, command, size, &data);
    if (status == KVPXI_SUCCESS) *out = data.byte;
    return status;
}

// Words travel low byte first through the caller's pointer, whatever its alignment.
int32_t WordTransaction(uint64_t connection, uint8_t address, uint8_t command, char readWrite,
                        int size, uint16_t word, uint32_t option, void* out) {
    if (readWrite == I2C_SMBUS_READ && out == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    i2c_smbus_data data{};
    data.word = word;
    const int32_t status = Transact(connection, address, option, readWrite, command, size, &data);
    if (status == KVPXI_SUCCESS && out != nullptr) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(data.word & 0xFF),
                                  static_cast<uint8_t>(data.word >> 8)};
        std::memcpy(out, bytes, 2);
    }
    return status;
}

// Opens the device of the controller named `name`; `adapter` gets the controller.
int32_t OpenNamed(const char* name, tSmbusAdapter& adapter, std::unique_ptr<tSmbusConnection>& device) {
    std::vector<tSmbusAdapter> adapters;
    const int32_t found = FindSmbusAdapters(I2cSysfsRoot(), adapters);
    if (found != KVPXI_SUCCESS) return found;
    const auto named = std::find_if(adapters.begin(), adapters.end(),
                                    [name](const tSmbusAdapter& candidate) { return candidate.name == name; });
    if (named == adapters.end()) return KVPXI_HW_ERROR_UNKNOWN_CONTROLLER;
    adapter = std::move(*named);
    tSmbusConnection* opened = nullptr;
    const int32_t status = tSmbusConnection::Open(I2cDevicePath(adapter.number).c_str(), opened);
    device.reset(opened);
    return status;
}

int32_t ControllerAttribute(const tSmbusAdapter& controller, uint32_t attribute, void* value) {
    const auto put16 = [value](uint16_t v) { std::memcpy(value, &v, sizeof v); };
    switch (attribute) {
    case kSmbusAttributeVendorId: put16(controller.vendorId); return KVPXI_SUCCESS;
    case kSmbusAttributeProductId: put16(controller.deviceId); return KVPXI_SUCCESS;
    case kSmbusAttributeBus: put16(controller.bus); return KVPXI_SUCCESS;
    case kSmbusAttributeName: {
        const char* name = controller.name.c_str();
        std::memcpy(value, &name, sizeof name);
        return KVPXI_SUCCESS;
    }
    case kSmbusAttributeEnabled: {
        // Enabled means usable for a module: the device opens read-write and can read a
        // chassis EEPROM. When it is not, the flag is 0 and the status says why (no device
        // node, no permission, an adapter of I2C transfers without those SMBus reads).
        const int32_t status = ProbeController(controller);
        const uint32_t enabled = status == KVPXI_SUCCESS ? 1 : 0;
        std::memcpy(value, &enabled, sizeof enabled);
        return status;
    }
    default:
        return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    }
}

}  // namespace
}  // namespace kvhw

// What the release of the static C++ runtime asks: state still held at unload was left
// to calls inside, which may still need the runtime.
namespace nKvPxieSM_4_0_1 {
bool KvLibraryLeftInUse() { return kvhw::gRegistry != nullptr; }
}  // namespace nKvPxieSM_4_0_1

using namespace kvhw;

extern "C" {

uint64_t* kvsmbus_ListControllers(uint32_t* count, int32_t* status) {
    if (count == nullptr || status == nullptr) {
        if (status != nullptr) *status = KVPXI_HW_ERROR_INVALID_ARGUMENT;
        return nullptr;
    }
    *count = 0;
    uint64_t* handles = nullptr;
    *status = Guarded([&] {
        std::vector<tSmbusAdapter> adapters;
        const int32_t listed = FindSmbusAdapters(I2cSysfsRoot(), adapters);
        if (listed != KVPXI_SUCCESS) return listed;
        if (adapters.empty()) return static_cast<int32_t>(KVPXI_ERROR_NO_CONTROLLERS);
        const size_t found = adapters.size();
        std::unique_ptr<uint64_t[]> array(new uint64_t[found]);
        std::vector<uint64_t> list(found);
        tRegistry& registry = Registry();
        std::lock_guard<std::mutex> hold(registry.lock);
        for (size_t i = 0; i < found; ++i) list[i] = array[i] = registry.lastHandle + 1 + i;
        try {
            for (size_t i = 0; i < found; ++i) registry.controllers.emplace(list[i], std::move(adapters[i]));
            registry.lists.emplace(array.get(), std::move(list));
        } catch (...) {
            for (size_t i = 0; i < found; ++i) registry.controllers.erase(array[i]);
            throw;
        }
        registry.lastHandle += found;
        handles = array.release();
        *count = static_cast<uint32_t>(found);
        return static_cast<int32_t>(KVPXI_SUCCESS);
    });
    return handles;
}

int32_t kvsmbus_ReleaseControllerList(uint32_t count, uint64_t* controllers) {
    if (controllers == nullptr) return KVPXI_SUCCESS;  // nothing was handed out
    return Guarded([&] {
        tRegistry& registry = Registry();
        std::lock_guard<std::mutex> hold(registry.lock);
        const auto list = registry.lists.find(controllers);
        if (list == registry.lists.end() || list->second.size() != count) {
            return static_cast<int32_t>(KVPXI_HW_ERROR_UNKNOWN_HANDLE);
        }
        for (uint64_t handle : list->second) registry.controllers.erase(handle);
        registry.lists.erase(list);
        delete[] controllers;
        return static_cast<int32_t>(KVPXI_SUCCESS);
    });
}

int32_t kvsmbus_GetControllerAttribute(uint64_t controller, uint32_t attribute, void* value) {
    if (value == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return Guarded([&] {
        tSmbusAdapter adapter;
        {
            tRegistry& registry = Registry();
            std::lock_guard<std::mutex> hold(registry.lock);
            const auto found = registry.controllers.find(controller);
            if (found == registry.controllers.end()) {
                return static_cast<int32_t>(KVPXI_HW_ERROR_UNKNOWN_HANDLE);
            }
            // The name must point into the registry, which outlives this call.
            if (attribute == kSmbusAttributeName) return ControllerAttribute(found->second, attribute, value);
            adapter = found->second;
        }
        return ControllerAttribute(adapter, attribute, value);
    });
}

int32_t kvsmbus_OpenConnection(const char* controllerName, uint64_t* connection) {
    if (controllerName == nullptr || connection == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return Guarded([&] {
        tSmbusAdapter named;
        std::unique_ptr<tSmbusConnection> opened;
        const int32_t status = OpenNamed(controllerName, named, opened);
        if (status != KVPXI_SUCCESS) return status;
        tOpenConnection open;
        open.device = std::move(opened);
        open.function = {named.domain, named.bus};
        open.opener = std::this_thread::get_id();
        tRegistry& registry = Registry();
        std::lock_guard<std::mutex> hold(registry.lock);
        registry.connections.emplace(++registry.lastHandle, std::move(open));
        *connection = registry.lastHandle;
        return static_cast<int32_t>(KVPXI_SUCCESS);
    });
}

int32_t kvsmbus_CloseConnection(uint64_t connection) {
    return Guarded([&] {
        std::shared_ptr<tSmbusConnection> closing;  // released after the lock
        tRegistry& registry = Registry();
        std::lock_guard<std::mutex> hold(registry.lock);
        const auto found = registry.connections.find(connection);
        if (found == registry.connections.end()) return static_cast<int32_t>(KVPXI_HW_ERROR_UNKNOWN_HANDLE);
        closing = std::move(found->second.device);
        registry.connections.erase(found);
        return static_cast<int32_t>(KVPXI_SUCCESS);
    });
}

int32_t kvsmbus_ReadChassisEeprom(uint64_t connection, uint32_t offset, uint32_t length,
                                  uint8_t* buffer) {
    if (buffer == nullptr || offset > kEepromSize || length > kEepromSize - offset) {
        return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    }
    return Guarded([&] {
        const std::shared_ptr<tSmbusConnection> open = ConnectionOf(connection);
        if (!open) return static_cast<int32_t>(KVPXI_HW_ERROR_UNKNOWN_HANDLE);
        uint8_t address = 0;
        const int32_t configured = ChassisEepromAddress(address);
        if (configured != KVPXI_SUCCESS) return configured;
        return open->ReadEeprom(address, offset, length, buffer);
    });
}

int32_t kvsmbus_QuickCommandWrite(uint64_t connection, uint8_t address) {
    return Transact(connection, address, 0, I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr);
}

int32_t kvsmbus_QuickCommandRead(uint64_t connection, uint8_t address) {
    return Transact(connection, address, 0, I2C_SMBUS_READ, 0, I2C_SMBUS_QUICK, nullptr);
}

int32_t kvsmbus_SendByte(uint64_t connection, uint8_t address, uint8_t data, uint32_t option) {
    // Send byte carries its byte in the command field of the request.
    return Transact(connection, address, option, I2C_SMBUS_WRITE, data, I2C_SMBUS_BYTE, nullptr);
}

int32_t kvsmbus_ReceiveByte(uint64_t connection, uint8_t address, uint32_t option, uint8_t* data) {
    return ReadOutByte(connection, address, 0, option, I2C_SMBUS_BYTE, data);
}

int32_t kvsmbus_WriteByte(uint64_t connection, uint8_t address, uint8_t command, uint8_t data,
                          uint32_t option) {
    i2c_smbus_data request{};
    request.byte = data;
    return Transact(connection, address, option, I2C_SMBUS_WRITE, command, I2C_SMBUS_BYTE_DATA, &request);
}

int32_t kvsmbus_ReadByte(uint64_t connection, uint8_t address, uint8_t command, uint32_t option,
                         uint8_t* data) {
    return ReadOutByte(connection, address, command, option, I2C_SMBUS_BYTE_DATA, data);
}

int32_t kvsmbus_WriteWord(uint64_t connection, uint8_t address, uint8_t command, uint16_t word,
                          uint32_t option) {
    return WordTransaction(connection, address, command, I2C_SMBUS_WRITE, I2C_SMBUS_WORD_DATA,
                           word, option, nullptr);
}

int32_t kvsmbus_ReadWord(uint64_t connection, uint8_t address, uint8_t command, uint32_t option,
                         void* word) {
    return WordTransaction(connection, address, command, I2C_SMBUS_READ, I2C_SMBUS_WORD_DATA, 0,
                           option, word);
}

int32_t kvsmbus_ProcessCall(uint64_t connection, uint8_t address, uint8_t command,
                            uint16_t word, uint32_t option, void* result) {
    if (result == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    // The request goes out as a write; the kernel hands the answer back in the same word.
    return WordTransaction(connection, address, command, I2C_SMBUS_WRITE, I2C_SMBUS_PROC_CALL,
                           word, option, result);
}

int32_t kvsmbus_BlockWrite(uint64_t connection, uint8_t address, uint8_t command, uint8_t count,
                           const uint8_t* data, uint32_t option) {
    if (data == nullptr && count > 0) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    if (count > I2C_SMBUS_BLOCK_MAX) return KVPXI_HW_ERROR_BLOCK_TOO_LONG;
    i2c_smbus_data request{};
    request.block[0] = count;
    if (count > 0) std::memcpy(request.block + 1, data, count);
    return Transact(connection, address, option, I2C_SMBUS_WRITE, command, I2C_SMBUS_BLOCK_DATA, &request);
}

int32_t kvsmbus_BlockRead(uint64_t connection, uint8_t address, uint8_t command, uint32_t option,
                          uint8_t* count, uint8_t* data) {
    if (count == nullptr || data == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    i2c_smbus_data answer{};
    int32_t status = Transact(connection, address, option, I2C_SMBUS_READ, command, I2C_SMBUS_BLOCK_DATA, &answer);
    // The kernel checks the count; a count past the block still never overruns.
    if (status == KVPXI_SUCCESS && answer.block[0] > I2C_SMBUS_BLOCK_MAX) status = KVPXI_HW_ERROR_PROTOCOL;
    if (status == KVPXI_SUCCESS) {
        *count = answer.block[0];
        std::memcpy(data, answer.block + 1, answer.block[0]);
    }
    return status;
}

int32_t kvhw_smbus_AbsenceReasons(char* buffer, uint32_t size, uint32_t* needed) {
    if (needed == nullptr || (buffer == nullptr && size > 0)) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return Guarded([&] { return CopyTextOut(JoinLines(AbsenceReasons()), buffer, size, needed); });
}

int32_t kvhw_smbus_Functionality(const char* controllerName, uint64_t* funcs) {
    if (controllerName == nullptr || funcs == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return Guarded([&] {
        tSmbusAdapter named;
        std::unique_ptr<tSmbusConnection> opened;
        const int32_t status = OpenNamed(controllerName, named, opened);
        if (status == KVPXI_SUCCESS) *funcs = opened->Funcs();
        return status;
    });
}

int32_t kvhw_smbus_ThreadConnections(kvhw_smbus_Connection* connections, uint32_t capacity,
                                     uint32_t* count) {
    if (count == nullptr || (connections == nullptr && capacity > 0)) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return Guarded([&] {
        tRegistry& registry = Registry();
        std::lock_guard<std::mutex> hold(registry.lock);
        // Handles grow with every opening: the newest connection has the highest.
        *count = 0;
        const std::thread::id self = std::this_thread::get_id();
        for (auto open = registry.connections.rbegin(); open != registry.connections.rend(); ++open) {
            if (open->second.opener != self) continue;
            if (*count < capacity) connections[*count] = open->second.function;
            ++*count;
        }
        return static_cast<int32_t>(KVPXI_SUCCESS);
    });
}

int32_t kvhw_smbus_ControllerAdapter(uint64_t controller, uint32_t* number) {
    if (number == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return Guarded([&] {
        tRegistry& registry = Registry();
        std::lock_guard<std::mutex> hold(registry.lock);
        const auto found = registry.controllers.find(controller);
        if (found == registry.controllers.end()) {
            return static_cast<int32_t>(KVPXI_HW_ERROR_UNKNOWN_HANDLE);
        }
        *number = found->second.number;
        return static_cast<int32_t>(KVPXI_SUCCESS);
    });
}
}
