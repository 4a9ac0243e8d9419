// The SMBus access library simulated over the chassis: controller list and attributes,
// connections by controller name, the chassis EEPROM and the SMBus transactions.
#include <cstring>
#include <set>

#include "Simulator.h"
#include "bridgeaccess/kvsmbus.h"
#include "include/KVPXIeSMu.h"

namespace {

using kvsim::AfterWarning;
using kvsim::FaultOf;
using kvsim::SmbusController;
using kvsim::SmbusDevice;
using kvsim::TraceLine;
using kvsim::WarningOf;

// Handles of the controller at index i of the chassis, and of connections, far apart so
// that one is never taken for the other.
constexpr uint64_t kFirstControllerHandle = 0x100;
constexpr uint64_t kFirstConnection = 0x10001;

struct SmbusState {
    std::map<uint64_t, std::string> connections;  // to the controller of that name
    uint64_t nextConnection = kFirstConnection;
    std::map<const uint64_t*, uint32_t> lists;  // handed out by 481, with their counts
    // Every name handed out by 421: the pointer stays valid across chassis reloads.
    std::set<std::string> names;

    void ReleaseLists() {
        for (const auto& list : lists) delete[] list.first;
        lists.clear();
    }
    ~SmbusState() { ReleaseLists(); }
};

kvsim::Simulator gSimulator("kvsmbus");
SmbusState gState;

kvsim::ChassisModel& Chassis() {
    return gSimulator.Model();
}

SmbusController* ControllerOfHandle(uint64_t handle) {
    auto& controllers = Chassis().controllers;
    if (handle < kFirstControllerHandle || handle - kFirstControllerHandle >= controllers.size()) {
        return nullptr;
    }
    return &controllers[size_t(handle - kFirstControllerHandle)];
}

// The controller behind an open connection; it may have left the chassis since the open.
SmbusController* ControllerOfConnection(uint64_t connection, int32_t& status) {
    const auto found = gState.connections.find(connection);
    if (found == gState.connections.end()) {
        status = KVSIM_ERROR_UNKNOWN_CONNECTION;
        return nullptr;
    }
    SmbusController* controller = Chassis().FindController(found->second);
    if (controller == nullptr) status = KVSIM_ERROR_UNKNOWN_CONTROLLER;
    return controller;
}

// The frame of every call on a connection (402 aside): chassis-wide fault, arguments,
// connection, controller fault, then `work` on the controller.
template <typename Work>
int32_t OnConnection(int32_t chassis, uint32_t ordinal, uint64_t connection, bool argumentsValid,
                     Work&& work) {
    if (chassis != 0) return chassis;
    const int32_t chassisFault = FaultOf(Chassis().faults, ordinal);
    if (chassisFault < 0) return chassisFault;
    if (!argumentsValid) return KVSIM_ERROR_INVALID_ARGUMENT;
    int32_t status = 0;
    SmbusController* controller = ControllerOfConnection(connection, status);
    if (controller == nullptr) return status;
    const int32_t controllerFault = FaultOf(controller->faults, ordinal);
    if (controllerFault < 0) return controllerFault;
    return AfterWarning(WarningOf(chassisFault, controllerFault), work(*controller));
}

// An SMBus transaction: the trace shows connection and address byte, then `arguments`;
// `work` runs on the device at the 7-bit address (the address byte without its R/W bit).
template <typename Arguments, typename Work>
int32_t Transaction(uint32_t ordinal, uint64_t connection, uint8_t address, bool argumentsValid,
                    Arguments&& arguments, Work&& work) {
    return gSimulator.Call(
        ordinal,
        [&](TraceLine& trace) {
            trace.Number(int64_t(connection)).Number(address);
            arguments(trace);
        },
        [&](int32_t chassis) {
            return OnConnection(chassis, ordinal, connection, argumentsValid,
                                [&](SmbusController& controller) -> int32_t {
                                    SmbusDevice* device = controller.FindDevice(address >> 1);
                                    return device ? work(*device) : KVSIM_ERROR_NO_DEVICE;
                                });
        });
}

void NoArguments(TraceLine&) {}

// Looks up `command` in a register map for a read or a write.
template <typename Map>
typename Map::mapped_type* Register(Map& registers, uint8_t command) {
    const auto found = registers.find(command);
    return found == registers.end() ? nullptr : &found->second;
}

void StoreWord(uint16_t word, void* out) {
    uint8_t* bytes = static_cast<uint8_t*>(out);
    bytes[0] = uint8_t(word & 0xFF);
    bytes[1] = uint8_t(word >> 8);
}

}  // namespace

extern "C" {

uint64_t* kvsmbus_ListControllers(uint32_t* count, int32_t* status) {
    uint64_t* list = nullptr;
    const int32_t result = gSimulator.Call(481, NoArguments, [&](int32_t chassis) -> int32_t {
        if (count == nullptr || status == nullptr) return KVSIM_ERROR_INVALID_ARGUMENT;
        if (chassis == KVSIM_ERROR_NO_CHASSIS) {
            *count = 0;
            return KVPXI_ERROR_NO_CONTROLLERS;
        }
        if (chassis != 0) {
            *count = 0;
            return chassis;
        }
        const int32_t fault = FaultOf(Chassis().faults, 481);
        if (fault < 0) return fault;
        const auto& controllers = Chassis().controllers;
        if (controllers.empty()) {
            *count = 0;
            return KVPXI_ERROR_NO_CONTROLLERS;
        }
        list = new (std::nothrow) uint64_t[controllers.size()];
        if (list == nullptr) return KVSIM_ERROR_OUT_OF_MEMORY;
        for (size_t i = 0; i < controllers.size(); ++i) list[i] = kFirstControllerHandle + i;
        gState.lists[list] = uint32_t(controllers.size());
        *count = uint32_t(controllers.size());
        return AfterWarning(fault, 0);
    });
    if (status != nullptr) *status = result;
    return list;
}

int32_t kvsmbus_ReleaseControllerList(uint32_t count, uint64_t* controllers) {
    return gSimulator.Call(
        482, [&](TraceLine& trace) { trace.Number(count); },
        [&](int32_t chassis) -> int32_t {
            // A list is released even when the chassis is gone, so none is lost; the call
            // still reports the chassis's state.
            const int32_t fault = chassis == 0 ? FaultOf(Chassis().faults, 482) : 0;
            if (fault < 0) return fault;
            if (controllers == nullptr && count == 0)
                return chassis ? chassis : AfterWarning(fault, 0);
            const auto found = gState.lists.find(controllers);
            if (found == gState.lists.end()) return KVSIM_ERROR_UNKNOWN_LIST;
            if (found->second != count) return KVSIM_ERROR_INVALID_ARGUMENT;
            delete[] found->first;
            gState.lists.erase(found);
            return chassis ? chassis : AfterWarning(fault, 0);
        });
}

int32_t kvsmbus_GetControllerAttribute(uint64_t controller, uint32_t attribute, void* value) {
    return gSimulator.Call(
        421, [&](TraceLine& trace) { trace.Number(int64_t(controller)).Number(attribute); },
        [&](int32_t chassis) -> int32_t {
            if (chassis != 0) return chassis;
            const int32_t chassisFault = FaultOf(Chassis().faults, 421, attribute);
            if (chassisFault < 0) return chassisFault;
            if (value == nullptr) return KVSIM_ERROR_INVALID_ARGUMENT;
            SmbusController* found = ControllerOfHandle(controller);
            if (found == nullptr) return KVSIM_ERROR_UNKNOWN_HANDLE;
            const int32_t controllerFault = FaultOf(found->faults, 421, attribute);
            if (controllerFault < 0) return controllerFault;
            const int32_t warning = WarningOf(chassisFault, controllerFault);
            const auto store16 = [&](const std::optional<uint16_t>& field) -> int32_t {
                if (!field) return KVSIM_ERROR_NO_VALUE;
                std::memcpy(value, &*field, sizeof(uint16_t));
                return AfterWarning(warning, 0);
            };
            switch (attribute) {
            case kSmbusAttributeVendorId:
                return store16(found->vendorId);
            case kSmbusAttributeProductId:
                return store16(found->productId);
            case kSmbusAttributeBus:
                return store16(found->bus);
            case kSmbusAttributeEnabled:
                if (!found->enabled) return KVSIM_ERROR_NO_VALUE;
                std::memcpy(value, &*found->enabled, sizeof(uint32_t));
                return AfterWarning(warning, 0);
            case kSmbusAttributeName: {
                if (!found->hasName) return KVSIM_ERROR_NO_VALUE;
                // A null name is how the library says it has none: success, no text.
                const char* name =
                    found->name ? gState.names.insert(*found->name).first->c_str() : nullptr;
                std::memcpy(value, &name, sizeof name);
                return AfterWarning(warning, 0);
            }
            default:
                return KVSIM_ERROR_UNKNOWN_ATTRIBUTE;
            }
        });
}

int32_t kvsmbus_OpenConnection(const char* controllerName, uint64_t* connection) {
    return gSimulator.Call(
        401, [&](TraceLine& trace) { trace.Text(controllerName); },
        [&](int32_t chassis) -> int32_t {
            if (chassis != 0) return chassis;
            const int32_t chassisFault = FaultOf(Chassis().faults, 401);
            if (chassisFault < 0) return chassisFault;
            if (controllerName == nullptr || connection == nullptr)
                return KVSIM_ERROR_INVALID_ARGUMENT;
            SmbusController* controller = Chassis().FindController(controllerName);
            if (controller == nullptr) return KVSIM_ERROR_UNKNOWN_CONTROLLER;
            const int32_t controllerFault = FaultOf(controller->faults, 401);
            if (controllerFault < 0) return controllerFault;
            const uint64_t opened = gState.nextConnection++;
            gState.connections[opened] = controllerName;
            *connection = opened;
            return AfterWarning(WarningOf(chassisFault, controllerFault), 0);
        });
}

int32_t kvsmbus_CloseConnection(uint64_t connection) {
    return gSimulator.Call(
        402, [&](TraceLine& trace) { trace.Number(int64_t(connection)); },
        [&](int32_t chassis) -> int32_t {
            // Closes even when the chassis is gone, so no connection stays counted open.
            const int32_t chassisFault = chassis == 0 ? FaultOf(Chassis().faults, 402) : 0;
            if (chassisFault < 0) return chassisFault;
            const auto found = gState.connections.find(connection);
            if (found == gState.connections.end()) return KVSIM_ERROR_UNKNOWN_CONNECTION;
            SmbusController* controller =
                chassis == 0 ? Chassis().FindController(found->second) : nullptr;
            const int32_t controllerFault = controller ? FaultOf(controller->faults, 402) : 0;
            if (controllerFault < 0) return controllerFault;
            gState.connections.erase(found);
            return chassis ? chassis : AfterWarning(WarningOf(chassisFault, controllerFault), 0);
        });
}

int32_t kvsmbus_ReadChassisEeprom(uint64_t connection, uint32_t offset, uint32_t length,
                                  uint8_t* buffer) {
    return gSimulator.Call(
        516,
        [&](TraceLine& trace) { trace.Number(int64_t(connection)).Number(offset).Number(length); },
        [&](int32_t chassis) {
            return OnConnection(chassis, 516, connection, buffer != nullptr || length == 0,
                                [&](SmbusController& controller) -> int32_t {
                                    if (!controller.eeprom) return KVSIM_ERROR_NO_EEPROM;
                                    const auto& image = *controller.eeprom;
                                    if (offset > image.size() || length > image.size() - offset) {
                                        return KVSIM_ERROR_OUT_OF_RANGE;
                                    }
                                    if (length > 0)
                                        std::memcpy(buffer, image.data() + offset, length);
                                    return 0;
                                });
        });
}

int32_t kvsmbus_QuickCommandWrite(uint64_t connection, uint8_t address) {
    return Transaction(501, connection, address, true, NoArguments, [](SmbusDevice&) { return 0; });
}

int32_t kvsmbus_QuickCommandRead(uint64_t connection, uint8_t address) {
    return Transaction(502, connection, address, true, NoArguments, [](SmbusDevice&) { return 0; });
}

int32_t kvsmbus_SendByte(uint64_t connection, uint8_t address, uint8_t data, uint32_t option) {
    return Transaction(
        503, connection, address, true,
        [&](TraceLine& trace) { trace.Number(data).Number(option); },
        [&](SmbusDevice& device) {
            device.receive = data;
            return 0;
        });
}

int32_t kvsmbus_ReceiveByte(uint64_t connection, uint8_t address, uint32_t option, uint8_t* data) {
    return Transaction(
        504, connection, address, data != nullptr, [&](TraceLine& trace) { trace.Number(option); },
        [&](SmbusDevice& device) -> int32_t {
            if (!device.receive) return KVSIM_ERROR_NO_REGISTER;
            *data = *device.receive;
            return 0;
        });
}

int32_t kvsmbus_WriteByte(uint64_t connection, uint8_t address, uint8_t command, uint8_t data,
                          uint32_t option) {
    return Transaction(
        505, connection, address, true,
        [&](TraceLine& trace) { trace.Number(command).Number(data).Number(option); },
        [&](SmbusDevice& device) -> int32_t {
            uint8_t* target = Register(device.bytes, command);
            if (target == nullptr) return KVSIM_ERROR_NO_REGISTER;
            *target = data;
            return 0;
        });
}

int32_t kvsmbus_ReadByte(uint64_t connection, uint8_t address, uint8_t command, uint32_t option,
                         uint8_t* data) {
    return Transaction(
        506, connection, address, data != nullptr,
        [&](TraceLine& trace) { trace.Number(command).Number(option); },
        [&](SmbusDevice& device) -> int32_t {
            const uint8_t* source = Register(device.bytes, command);
            if (source == nullptr) return KVSIM_ERROR_NO_REGISTER;
            *data = *source;
            return 0;
        });
}

int32_t kvsmbus_WriteWord(uint64_t connection, uint8_t address, uint8_t command, uint16_t word,
                          uint32_t option) {
    return Transaction(
        507, connection, address, true,
        [&](TraceLine& trace) { trace.Number(command).Number(word).Number(option); },
        [&](SmbusDevice& device) -> int32_t {
            uint16_t* target = Register(device.words, command);
            if (target == nullptr) return KVSIM_ERROR_NO_REGISTER;
            *target = word;
            return 0;
        });
}

int32_t kvsmbus_ReadWord(uint64_t connection, uint8_t address, uint8_t command, uint32_t option,
                         void* word) {
    return Transaction(
        508, connection, address, word != nullptr,
        [&](TraceLine& trace) { trace.Number(command).Number(option); },
        [&](SmbusDevice& device) -> int32_t {
            const uint16_t* source = Register(device.words, command);
            if (source == nullptr) return KVSIM_ERROR_NO_REGISTER;
            StoreWord(*source, word);
            return 0;
        });
}

int32_t kvsmbus_ProcessCall(uint64_t connection, uint8_t address, uint8_t command, uint16_t word,
                            uint32_t option, void* result) {
    return Transaction(
        509, connection, address, result != nullptr,
        [&](TraceLine& trace) { trace.Number(command).Number(word).Number(option); },
        [&](SmbusDevice& device) -> int32_t {
            const uint16_t* answer = Register(device.processCall, command);
            if (answer == nullptr) return KVSIM_ERROR_NO_REGISTER;
            StoreWord(*answer, result);
            return 0;
        });
}

int32_t kvsmbus_BlockWrite(uint64_t connection, uint8_t address, uint8_t command, uint8_t count,
                           const uint8_t* data, uint32_t option) {
    return Transaction(
        510, connection, address, data != nullptr || count == 0,
        [&](TraceLine& trace) {
            trace.Number(command).Number(count).Bytes(data, count).Number(option);
        },
        [&](SmbusDevice& device) -> int32_t {
            std::vector<uint8_t>* block = Register(device.blocks, command);
            if (block == nullptr) return KVSIM_ERROR_NO_REGISTER;
            block->assign(data, data + count);
            return 0;
        });
}

int32_t kvsmbus_BlockRead(uint64_t connection, uint8_t address, uint8_t command, uint32_t option,
                          uint8_t* count, uint8_t* data) {
    return Transaction(
        511, connection, address, count != nullptr && data != nullptr,
        [&](TraceLine& trace) { trace.Number(command).Number(option); },
        [&](SmbusDevice& device) -> int32_t {
            const std::vector<uint8_t>* block = Register(device.blocks, command);
            if (block == nullptr) return KVSIM_ERROR_NO_REGISTER;
            *count = uint8_t(block->size());
            if (!block->empty()) std::memcpy(data, block->data(), block->size());
            return 0;
        });
}

int32_t kvsim_smbus_LoadChassisText(const char* json) {
    return gSimulator.LoadText(json);
}

void kvsim_smbus_Reset(void) {
    gSimulator.Reset([] {
        gState.ReleaseLists();
        gState.connections.clear();
        gState.names.clear();
        // nextConnection keeps counting, so a connection from before never comes back.
    });
}

uint32_t kvsim_smbus_CallCount(uint32_t ordinal) {
    return gSimulator.CallCount(ordinal);
}

uint32_t kvsim_smbus_OpenConnections(void) {
    return gSimulator.Inspect([] { return uint32_t(gState.connections.size()); });
}

uint32_t kvsim_smbus_OpenLists(void) {
    return gSimulator.Inspect([] { return uint32_t(gState.lists.size()); });
}
}
