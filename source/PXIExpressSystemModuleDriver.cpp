// The standard exports of the system-module interface.
#include <cstring>

#include "KVPXIeSMu.h"
#include "bridgeaccess/tSmbusLibrary.h"
#include "protons/status/tStatus.h"
#include "source/ExportFrame.h"

using namespace nKvPxieSM_4_0_1;

namespace {

const char kStatusFile[] = ".\\source\\PXIExpressSystemModuleDriver";

// What an SMBus transaction needs of its arguments.
struct tSmbusRequirements {
    uint32_t writeLength;  // exact length of writeData, 0 when any length will do
    bool needsWriteData;
    bool needsReadBuffers;  // readLength and readData
};

// The operation number is the index into this table, so the rows must stay in the numeric order of
// the PXISA_SMBUS constants that RunTransaction switches on.
constexpr tSmbusRequirements kSmbusRequirements[] = {
    {0, false, false},  // quick command
    {1, true, false},   // send byte
    {0, false, true},   // receive byte
    {1, true, false},   // write byte
    {0, false, true},   // read byte
    {2, true, false},   // write word
    {0, false, true},   // read word
    {2, true, true},    // process call
    {0, true, false},   // block write
    {0, false, true},   // block read
};
// Has to equal the number of rows above, because it is the bound that keeps the table index in
// range. A new operation needs a row, a higher count and a case in RunTransaction.
constexpr int32_t kSmbusOperationCount = 10;

// Decides from the table row alone whether the caller's buffers suit the operation. A write word
// with writeLength 1 fails, since its row asks for exactly 2; a block write passes with any length
// as long as writeData is present.
bool MeetsRequirements(const tSmbusRequirements& needs, uint32_t writeLength,
                       const uint8_t* writeData, const uint32_t* readLength,
                       const uint8_t* readData) {
    if (needs.writeLength != 0 && writeLength != needs.writeLength) return false;
    if (needs.needsWriteData && writeData == nullptr) return false;
    // Both pointers are required for each reading operation, although only a block read stores a
    // length.
    if (needs.needsReadBuffers && (readLength == nullptr || readData == nullptr)) return false;
    return true;
}

// The low byte comes first, so the bytes 0x34, 0x12 give 0x1234. Two bytes must be readable, which
// the exact length of 2 in the write word and process call rows demands of the caller.
uint16_t WordOf(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// Runs one transaction on an open connection; returns the library's result.
int32_t RunTransaction(const tSmbusLibrary& smbus, uint64_t connection, int32_t operation,
                       uint8_t address, uint8_t command, uint32_t options, uint32_t writeLength,
                       const uint8_t* writeData, uint8_t* readData, uint8_t& blockCount) {
    // Dereferences writeData without a check of its own, so MeetsRequirements must have passed for
    // the same operation. The range check in the export matters too, because any number without a
    // case would run as a block read.
    switch (operation) {
        case PXISA_SMBUS_QUICK_COMMAND:
            // The lowest bit of the address selects the direction: 0xA0 goes out as a write and
            // 0xA1 as a read. The address is passed on with that bit still in it.
            return (address & 1) == 0 ? smbus.quickCommandWrite(connection, address)
                                      : smbus.quickCommandRead(connection, address);
        case PXISA_SMBUS_SEND_BYTE:
            // The byte sent is taken from writeData; the command argument plays no part in this
            // operation or in receive byte.
            return smbus.sendByte(connection, address, writeData[0], options);
        case PXISA_SMBUS_RECEIVE_BYTE:
            return smbus.receiveByte(connection, address, options, readData);
        case PXISA_SMBUS_WRITE_BYTE:
            return smbus.writeByte(connection, address, command, writeData[0], options);
        case PXISA_SMBUS_READ_BYTE:
            return smbus.readByte(connection, address, command, options, readData);
        case PXISA_SMBUS_WRITE_WORD:
            return smbus.writeWord(connection, address, command, WordOf(writeData), options);
        case PXISA_SMBUS_READ_WORD:
            return smbus.readWord(connection, address, command, options, readData);
        case PXISA_SMBUS_PROCESS_CALL:
            return smbus.processCall(connection, address, command, WordOf(writeData), options,
                                     readData);
        case PXISA_SMBUS_BLOCK_WRITE:
            return smbus.blockWrite(connection, address, command,
                                    static_cast<uint8_t>(writeLength & 0xFF), writeData, options);
        default:  // PXISA_SMBUS_BLOCK_READ
            // The one operation that fills blockCount. The count arrives as a single byte, and the
            // export widens it into the caller's 32-bit readLength.
            return smbus.blockRead(connection, address, command, options, &blockCount, readData);
    }
}

}  // namespace

extern "C" KVPXI_API int32_t PXISA_SystemModule_GetCount(const char* vendor, const char* model,
                                                         uint32_t* count) {
    tExportCall call;
    tStatus status;
    // Must precede the cache test, since the branch without a cache writes through count.
    if (vendor == nullptr || model == nullptr || count == nullptr) {
        KV_RECORD(status, kStatusInvalidArgument);
        return status.code;
    }
    if (call.Cache() == nullptr) {
        *count = 0;
        // No error was recorded, so a missing cache reads as zero modules here, whereas
        // PXISA_SystemModule_GetName answers it with an invalid argument.
        return status.code;
    }
    // Discovery runs under the lock because it can add modules to the shared cache. The count is
    // stored even when Discover leaves an error in status.
    return KvRunLocked(status, [&](tPXIeSystemModuleCache& cache) {
        *count = cache.Discover(vendor, model, status);
    });
}

extern "C" KVPXI_API int32_t PXISA_SystemModule_GetName(const char* vendor, const char* model,
                                                        int32_t index, char* moduleName,
                                                        char* smbusName) {
    tExportCall call;
    tStatus status;
    if (vendor == nullptr || model == nullptr || moduleName == nullptr || smbusName == nullptr ||
        call.Cache() == nullptr) {
        KV_RECORD(status, kStatusInvalidArgument);
        return status.code;
    }
    return KvRunLocked(status, [&](tPXIeSystemModuleCache& cache) {
        // A module whose construction stored an error is still named.
        const tPXIeSystemModule* module = cache.ModuleAt(vendor, model, index, status);
        // Returning here leaves both of the caller's buffers as they were.
        if (module == nullptr || status.IsError()) return;
        // The extra 1 copies the terminating NUL. No buffer size is passed in, so the copy relies
        // on discovery having kept only module names that pass KvNameFits, and on callers
        // providing KVPXI_NAME_BUFFER_SIZE bytes.
        std::memcpy(moduleName, module->name.CStr(), module->name.Length() + 1);
        std::memcpy(smbusName, module->smbusName.CStr(), module->smbusName.Length() + 1);
    });
}

extern "C" KVPXI_API int32_t PXISA_SystemModule_SMBusOperation(
    const char* moduleName, const char* smbusName, int32_t operation, uint32_t address,
    uint32_t command, uint32_t options, uint32_t writeLength, const uint8_t* writeData,
    uint32_t* readLength, uint8_t* readData) {
    // Shares nothing with the other exports, so it stays callable while they are refused.
    tCancelShield shield;
    tStatus status;
    // The module name is required but not used further; the connection is opened by the SMBus name
    // alone.
    if (moduleName == nullptr || smbusName == nullptr) {
        KV_RECORD(status, kStatusInvalidArgument);
        return status.code;
    }

    const tSmbusLibrary& smbus = KvLinkedSmbusLibrary();
    uint64_t connection = 0;
    // Opened before the operation is checked, so an SMBus name that cannot be opened is reported
    // ahead of an unsupported operation or a bad buffer.
    KV_RECORD(status, smbus.openConnection(smbusName, &connection));
    // The last early return. From here on each path has to run down to closeConnection, which is
    // why the checks below record their error and do not return.
    if (status.IsError()) return status.code;

    // Has to come before the table lookup, which uses operation as an index; the value is signed,
    // so negatives are tested as well.
    if (operation < 0 || operation >= kSmbusOperationCount) {
        KV_RECORD(status, kStatusNotSupported);
    } else if (!MeetsRequirements(kSmbusRequirements[operation], writeLength, writeData,
                                  readLength, readData)) {
        KV_RECORD(status, kStatusInvalidArgument);
    } else {
        uint8_t blockCount = 0;
        KV_RECORD(status, RunTransaction(smbus, connection, operation,
                                         static_cast<uint8_t>(address),
                                         static_cast<uint8_t>(command), options, writeLength,
                                         writeData, readData, blockCount));
        // Written only after a successful block read; the other reads leave *readLength unchanged.
        // The pointer cannot be null here, because the block read row demands it.
        if (operation == PXISA_SMBUS_BLOCK_READ && !status.IsError()) *readLength = blockCount;
    }

    // The result of closing is not recorded, so the caller gets the status of the transaction.
    smbus.closeConnection(connection);
    return status.code;
}

extern "C" KVPXI_API int32_t PXISA_SystemModule_GetInformation(const char* moduleName,
                                                               const char* smbusName,
                                                               uint32_t attribute,
                                                               uint32_t* value) {
    tExportCall call;
    tStatus status;
    if (!KvModuleArgumentsValid(call, moduleName, smbusName, value)) {
        KV_RECORD(status, kStatusInvalidArgument);
        return status.code;
    }
    // From here *value is always written, with 0xFFFFFFFF on an error; the refusal above leaves it
    // alone. A caller should therefore judge success by the returned code.
    return KvRunInformationQuery(status, moduleName, value,
                                 [attribute](tPXIeSystemModule& module, tStatus& query) {
                                     return module.GetStandardAttribute(attribute, query);
                                 });
}

extern "C" KVPXI_API int32_t PXISA_SystemModule_GetChassisEEPROM(const char* moduleName,
                                                                 const char* smbusName,
                                                                 uint8_t* eeprom) {
    tExportCall call;
    tStatus status;
    if (!KvModuleArgumentsValid(call, moduleName, smbusName, eeprom)) {
        KV_RECORD(status, kStatusInvalidArgument);
        return status.code;
    }
    // ReadImage gets the caller's pointer directly and no size, so the buffer must have room for
    // the whole image. If the module is not found, ReadImage does not run and the buffer stays
    // untouched.
    return KvRunModuleQuery(status, moduleName,
                            [&](tPXIeSystemModule& module) { module.ReadImage(eeprom, status); });
}
