// The SMBus access library simulated over the chassis: controller list and attributes,
// connections by controller name, the chassis EEPROM and the SMBus transactions.
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "Simulator.h"
#include "bridgeaccess/kvsmbus.h"
#include "include/KVPXIeSMu.h"

namespace kvsim {

// Whole cache lines of their own, so that what one controller's calls write never shares a
// line with another's.
template <typename T>
struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(size_t count) {
        const size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
        return static_cast<T*>(::operator new(bytes, std::align_val_t(64)));
    }
    void deallocate(T* memory, size_t) { ::operator delete(memory, std::align_val_t(64)); }
    template <typename U>
    bool operator==(const CacheLineAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const CacheLineAllocator<U>&) const { return false; }
};

// A controller name as the simulator has seen it in any chassis since the last reset: its
// connections, and the lock of its devices, so that calls on different controllers never
// wait on each other. A slot stays until the reset, so a handle or connection of a name
// keeps its meaning; indexes are never given twice.
struct ControllerSlot {
    std::string name;
    uint32_t index = 0;  // from 1, in the handles and connections of this name
    // On a cache line of its own, so that a thread looking up another slot's index does not
    // contend with the thread that locks this one.
    alignas(64) std::mutex mutex;  // guards what follows and this name's devices in any chassis
    uint32_t nextSerial = 1;
    // Serials of the open connections; written by every open and close on this controller.
    std::vector<uint32_t, CacheLineAllocator<uint32_t>> open;

    void Close(uint32_t serial) {
        for (uint32_t& one : open) {
            if (one == serial) {
                one = open.back();
                open.pop_back();
                return;
            }
        }
    }
    bool IsOpen(uint32_t serial) const {
        for (const uint32_t one : open) {
            if (one == serial) return true;
        }
        return false;
    }
};

}  // namespace kvsim

namespace {

using kvsim::AfterWarning;
using kvsim::Chassis;
using kvsim::ControllerSlot;
using kvsim::FaultOf;
using kvsim::SmbusController;
using kvsim::SmbusDevice;
using kvsim::TraceLine;
using kvsim::WarningOf;

// Every controller name seen since the last reset, with its slot.
class SlotRegistry {
public:
    std::shared_ptr<ControllerSlot> Of(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::shared_ptr<ControllerSlot>& slot = byName_[name];
        if (!slot) {
            slot = std::make_shared<ControllerSlot>();
            slot->name = name;
            slot->index = lastIndex_.load(std::memory_order_relaxed) + 1;
            lastIndex_.store(slot->index, std::memory_order_release);
            byIndex_[slot->index] = slot;
        }
        return slot;
    }
    // The slot of that index, or null; for a connection whose controller left the chassis.
    std::shared_ptr<ControllerSlot> At(uint64_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = byIndex_.find(index);
        return found == byIndex_.end() ? nullptr : found->second;
    }
    // The highest index given so far; read without the lock by every call on a handle.
    uint64_t LastIndex() const { return lastIndex_.load(std::memory_order_acquire); }
    template <typename Visit>
    void ForEach(Visit&& visit) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : byIndex_) {
            std::lock_guard<std::mutex> slotLock(entry.second->mutex);
            visit(*entry.second);
        }
    }
    // Forgets every slot; a chassis still held by a call keeps its own until it is done.
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        byName_.clear();
        byIndex_.clear();
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<ControllerSlot>> byName_;
    std::unordered_map<uint64_t, std::shared_ptr<ControllerSlot>> byIndex_;
    std::atomic<uint32_t> lastIndex_{0};  // written under mutex_
};

// Controller lists handed out by 481, with their counts.
struct ListRegistry {
    std::mutex mutex;
    std::map<const uint64_t*, uint32_t> lists;

    void ReleaseAll() {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& list : lists) delete[] list.first;
        lists.clear();
    }
    ~ListRegistry() { ReleaseAll(); }
};

void GiveSlots(kvsim::ChassisModel& model);

struct SmbusSimulator {
    SlotRegistry slots;
    ListRegistry lists;
    // A change of the chassis is seen by the controller enumeration and a connection's open.
    kvsim::Simulator simulator{"kvsmbus", {481, 401}, GiveSlots};
    // A controller list out is still read by its holder (the names of attribute 301 live
    // in the chassis it was made from).
    bool HandedOut() {
        std::lock_guard<std::mutex> lock(lists.mutex);
        return !lists.lists.empty();
    }
};

kvsim::Resident<SmbusSimulator> gState;

__attribute__((constructor)) void Loaded() {
    gState.Make();
    nKvPxieSM_4_0_1::KvRegisterCallForkHandlers();
}

__attribute__((destructor)) void Unloaded() { gState.Unmake(); }

// Runs within a call, as the chassis is published.
void GiveSlots(kvsim::ChassisModel& model) {
    for (SmbusController& controller : model.controllers) {
        if (controller.name) controller.slot = gState->slots.Of(*controller.name);
    }
}

// A named controller's handle is its slot's, so it names that controller in every chassis.
// A nameless one's carries the chassis's generation and its position, and names nothing
// once the chassis is replaced. Both lie far below the connections.
constexpr uint64_t kFirstControllerHandle = 0x100;
constexpr uint64_t kNamelessHandle = uint64_t(1) << 62;
constexpr int kNamelessPositionBits = 24;
constexpr uint64_t kNamelessPositionMask = (uint64_t(1) << kNamelessPositionBits) - 1;
constexpr uint64_t kGenerationMask = 0xFFFFFFFF;

uint64_t HandleOf(const Chassis& chassis, size_t position) {
    const SmbusController& controller = chassis.model.controllers[position];
    if (controller.slot != nullptr) return kFirstControllerHandle + controller.slot->index;
    return kNamelessHandle | (chassis.generation & kGenerationMask) << kNamelessPositionBits |
           uint64_t(position);
}

// The controller a handle names in `chassis`; `status` says why there is none.
SmbusController* ControllerOfHandle(Chassis& chassis, uint64_t handle, int32_t& status) {
    auto& controllers = chassis.model.controllers;
    if ((handle & kNamelessHandle) != 0) {
        const uint64_t position = handle & kNamelessPositionMask;
        const uint64_t generation = (handle >> kNamelessPositionBits) & kGenerationMask;
        if ((handle & ~kNamelessHandle) >> (kNamelessPositionBits + 32) != 0 ||
            position >= controllers.size() || controllers[size_t(position)].slot != nullptr) {
            status = KVSIM_ERROR_UNKNOWN_HANDLE;
            return nullptr;
        }
        if (generation != (chassis.generation & kGenerationMask)) {
            status = KVSIM_ERROR_UNKNOWN_CONTROLLER;
            return nullptr;
        }
        return &controllers[size_t(position)];
    }
    if (handle <= kFirstControllerHandle ||
        handle - kFirstControllerHandle > gState->slots.LastIndex()) {
        status = KVSIM_ERROR_UNKNOWN_HANDLE;
        return nullptr;
    }
    for (SmbusController& controller : controllers) {
        if (controller.slot != nullptr &&
            controller.slot->index == handle - kFirstControllerHandle) {
            return &controller;
        }
    }
    status = KVSIM_ERROR_UNKNOWN_CONTROLLER;  // the name left the chassis
    return nullptr;
}

// A connection is its slot's index over a serial of that slot.
uint64_t ConnectionOf(const ControllerSlot& slot, uint32_t serial) {
    return uint64_t(slot.index) << 32 | serial;
}

// Where a connection leads: its slot (null for no connection of ours) and the controller of
// that name in `chassis` (null when it left the chassis since the open).
struct Endpoint {
    ControllerSlot* slot = nullptr;
    SmbusController* controller = nullptr;
    uint32_t serial = 0;
    std::shared_ptr<ControllerSlot> kept;  // holds a slot found outside the chassis
};

Endpoint EndpointOf(Chassis& chassis, uint64_t connection) {
    Endpoint end;
    const uint64_t index = connection >> 32;
    end.serial = uint32_t(connection);
    for (SmbusController& controller : chassis.model.controllers) {
        if (controller.slot != nullptr && controller.slot->index == index) {
            end.slot = controller.slot.get();
            end.controller = &controller;
            return end;
        }
    }
    end.kept = gState->slots.At(index);
    end.slot = end.kept.get();
    return end;
}

// The frame of every call on a connection (402 aside): chassis-wide fault, arguments,
// connection, controller fault, then `work` on the controller, under its slot's lock.
template <typename Work>
int32_t OnConnection(Chassis& chassis, uint32_t ordinal, uint64_t connection, bool argumentsValid,
                     Work&& work) {
    if (chassis.state != 0) return chassis.state;
    const int32_t chassisFault = FaultOf(chassis.model.faults, ordinal);
    if (chassisFault < 0) return chassisFault;
    if (!argumentsValid) return KVSIM_ERROR_INVALID_ARGUMENT;
    const Endpoint end = EndpointOf(chassis, connection);
    if (end.slot == nullptr) return KVSIM_ERROR_UNKNOWN_CONNECTION;
    std::lock_guard<std::mutex> lock(end.slot->mutex);
    if (!end.slot->IsOpen(end.serial)) return KVSIM_ERROR_UNKNOWN_CONNECTION;
    if (end.controller == nullptr) return KVSIM_ERROR_UNKNOWN_CONTROLLER;
    const int32_t controllerFault = FaultOf(end.controller->faults, ordinal);
    if (controllerFault < 0) return controllerFault;
    return AfterWarning(WarningOf(chassisFault, controllerFault), work(*end.controller));
}

// An SMBus transaction: the trace shows connection and address byte, then `arguments`;
// `work` runs on the device at the 7-bit address (the address byte without its R/W bit).
template <typename Arguments, typename Work>
int32_t Transaction(uint32_t ordinal, uint64_t connection, uint8_t address, bool argumentsValid,
                    Arguments&& arguments, Work&& work) {
    return gState.Call(
        ordinal,
        [&](TraceLine& trace) {
            trace.Number(int64_t(connection)).Number(address);
            arguments(trace);
        },
        [&](Chassis& chassis) {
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
    const int32_t result = gState.Call(481, NoArguments, [&](Chassis& chassis) -> int32_t {
        if (count == nullptr || status == nullptr) return KVSIM_ERROR_INVALID_ARGUMENT;
        if (chassis.state == KVSIM_ERROR_NO_CHASSIS) {
            *count = 0;
            return KVPXI_ERROR_NO_CONTROLLERS;
        }
        if (chassis.state != 0) {
            *count = 0;
            return chassis.state;
        }
        const int32_t fault = FaultOf(chassis.model.faults, 481);
        if (fault < 0) return fault;
        const auto& controllers = chassis.model.controllers;
        if (controllers.empty()) {
            *count = 0;
            return KVPXI_ERROR_NO_CONTROLLERS;
        }
        list = new (std::nothrow) uint64_t[controllers.size()];
        if (list == nullptr) return KVSIM_ERROR_OUT_OF_MEMORY;
        for (size_t i = 0; i < controllers.size(); ++i) list[i] = HandleOf(chassis, i);
        try {
            std::lock_guard<std::mutex> lock(gState->lists.mutex);
            gState->lists.lists[list] = uint32_t(controllers.size());
        } catch (...) {
            delete[] list;
            list = nullptr;
            throw;
        }
        *count = uint32_t(controllers.size());
        return AfterWarning(fault, 0);
    });
    if (status != nullptr) *status = result;
    return list;
}

int32_t kvsmbus_ReleaseControllerList(uint32_t count, uint64_t* controllers) {
    return gState.Call(
        482, [&](TraceLine& trace) { trace.Number(count); },
        [&](Chassis& chassis) -> int32_t {
            // A list is released even when the chassis is gone, so none is lost; the call
            // still reports the chassis's state.
            const int32_t state = chassis.state;
            const int32_t fault = state == 0 ? FaultOf(chassis.model.faults, 482) : 0;
            if (fault < 0) return fault;
            if (controllers == nullptr && count == 0)
                return state ? state : AfterWarning(fault, 0);
            std::lock_guard<std::mutex> lock(gState->lists.mutex);
            const auto found = gState->lists.lists.find(controllers);
            if (found == gState->lists.lists.end()) return KVSIM_ERROR_UNKNOWN_LIST;
            if (found->second != count) return KVSIM_ERROR_INVALID_ARGUMENT;
            delete[] found->first;
            gState->lists.lists.erase(found);
            return state ? state : AfterWarning(fault, 0);
        });
}

int32_t kvsmbus_GetControllerAttribute(uint64_t controller, uint32_t attribute, void* value) {
    return gState.Call(
        421, [&](TraceLine& trace) { trace.Number(int64_t(controller)).Number(attribute); },
        [&](Chassis& chassis) -> int32_t {
            if (chassis.state != 0) return chassis.state;
            const int32_t chassisFault = FaultOf(chassis.model.faults, 421, attribute);
            if (chassisFault < 0) return chassisFault;
            if (value == nullptr) return KVSIM_ERROR_INVALID_ARGUMENT;
            int32_t status = 0;
            const SmbusController* found = ControllerOfHandle(chassis, controller, status);
            if (found == nullptr) return status;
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
                // A null name is how the library says it has none: success, no text. The
                // slot's text stays valid across reloads, until the next reset.
                const char* name = found->slot ? found->slot->name.c_str() : nullptr;
                std::memcpy(value, &name, sizeof name);
                return AfterWarning(warning, 0);
            }
            default:
                return KVSIM_ERROR_UNKNOWN_ATTRIBUTE;
            }
        });
}

int32_t kvsmbus_OpenConnection(const char* controllerName, uint64_t* connection) {
    return gState.Call(
        401, [&](TraceLine& trace) { trace.Text(controllerName); },
        [&](Chassis& chassis) -> int32_t {
            if (chassis.state != 0) return chassis.state;
            const int32_t chassisFault = FaultOf(chassis.model.faults, 401);
            if (chassisFault < 0) return chassisFault;
            if (controllerName == nullptr || connection == nullptr)
                return KVSIM_ERROR_INVALID_ARGUMENT;
            SmbusController* controller = chassis.model.FindController(controllerName);
            if (controller == nullptr) return KVSIM_ERROR_UNKNOWN_CONTROLLER;
            const int32_t controllerFault = FaultOf(controller->faults, 401);
            if (controllerFault < 0) return controllerFault;
            ControllerSlot& slot = *controller->slot;
            std::lock_guard<std::mutex> lock(slot.mutex);
            // Serials keep counting, so a closed or reset connection never comes back.
            const uint32_t serial = slot.nextSerial++;
            slot.open.push_back(serial);
            *connection = ConnectionOf(slot, serial);
            return AfterWarning(WarningOf(chassisFault, controllerFault), 0);
        });
}

int32_t kvsmbus_CloseConnection(uint64_t connection) {
    return gState.Call(
        402, [&](TraceLine& trace) { trace.Number(int64_t(connection)); },
        [&](Chassis& chassis) -> int32_t {
            // Closes even when the chassis is gone, so no connection stays counted open.
            const int32_t state = chassis.state;
            const int32_t chassisFault = state == 0 ? FaultOf(chassis.model.faults, 402) : 0;
            if (chassisFault < 0) return chassisFault;
            const Endpoint end = EndpointOf(chassis, connection);
            if (end.slot == nullptr) return KVSIM_ERROR_UNKNOWN_CONNECTION;
            std::lock_guard<std::mutex> lock(end.slot->mutex);
            if (!end.slot->IsOpen(end.serial)) return KVSIM_ERROR_UNKNOWN_CONNECTION;
            const int32_t controllerFault =
                end.controller ? FaultOf(end.controller->faults, 402) : 0;
            if (controllerFault < 0) return controllerFault;
            end.slot->Close(end.serial);
            return state ? state : AfterWarning(WarningOf(chassisFault, controllerFault), 0);
        });
}

int32_t kvsmbus_ReadChassisEeprom(uint64_t connection, uint32_t offset, uint32_t length,
                                  uint8_t* buffer) {
    return gState.Call(
        516,
        [&](TraceLine& trace) { trace.Number(int64_t(connection)).Number(offset).Number(length); },
        [&](Chassis& chassis) {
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
    return gState.Run(int32_t(KVSIM_ERROR_OUT_OF_MEMORY), [&](SmbusSimulator& state) {
        return state.simulator.LoadText(json);
    });
}

void kvsim_smbus_Reset(void) {
    gState.Run(0, [](SmbusSimulator& state) {
        state.simulator.Reset([&] {
            state.lists.ReleaseAll();
            state.slots.Clear();
        });
        return 0;
    });
}

uint32_t kvsim_smbus_CallCount(uint32_t ordinal) {
    return gState.Run(0u, [&](SmbusSimulator& state) { return state.simulator.CallCount(ordinal); });
}

uint32_t kvsim_smbus_OpenConnections(void) {
    return gState.Run(0u, [](SmbusSimulator& state) {
        uint32_t open = 0;
        state.slots.ForEach([&](const ControllerSlot& slot) { open += uint32_t(slot.open.size()); });
        return open;
    });
}

uint32_t kvsim_smbus_OpenLists(void) {
    return gState.Run(0u, [](SmbusSimulator& state) {
        std::lock_guard<std::mutex> lock(state.lists.mutex);
        return uint32_t(state.lists.lists.size());
    });
}
}
