// The closed SMBus access library as one table of its functions: the library and the
// client reach it only through such a table. The library fills it from the functions it
// links (the import library, by ordinal, on Windows); the client from the library it
// loads at run time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "bridgeaccess/kvsmbus.h"

namespace nKvPxieSM_4_0_1 {

struct tSmbusLibrary {
    decltype(&kvsmbus_ListControllers) listControllers;                // 481
    decltype(&kvsmbus_ReleaseControllerList) releaseControllerList;    // 482
    decltype(&kvsmbus_GetControllerAttribute) getControllerAttribute;  // 421
    decltype(&kvsmbus_OpenConnection) openConnection;                  // 401
    decltype(&kvsmbus_CloseConnection) closeConnection;                // 402
    decltype(&kvsmbus_ReadChassisEeprom) readChassisEeprom;            // 516
    decltype(&kvsmbus_QuickCommandWrite) quickCommandWrite;            // 501
    decltype(&kvsmbus_QuickCommandRead) quickCommandRead;              // 502
    decltype(&kvsmbus_SendByte) sendByte;                              // 503
    decltype(&kvsmbus_ReceiveByte) receiveByte;                        // 504
    decltype(&kvsmbus_WriteByte) writeByte;                            // 505
    decltype(&kvsmbus_ReadByte) readByte;                              // 506
    decltype(&kvsmbus_WriteWord) writeWord;                            // 507
    decltype(&kvsmbus_ReadWord) readWord;                              // 508
    decltype(&kvsmbus_ProcessCall) processCall;                        // 509
    decltype(&kvsmbus_BlockWrite) blockWrite;                          // 510
    decltype(&kvsmbus_BlockRead) blockRead;                            // 511
};

// The table over the functions this program links.
const tSmbusLibrary& KvLinkedSmbusLibrary();

// Fills `library` with what `resolve(name, ordinal)` finds (a function's address, or
// null) for each function of the table; returns the name of the first one not found, or
// null when every one is.
template <class tResolve>
const char* KvResolveSmbusLibrary(tResolve&& resolve, tSmbusLibrary& library) {
    const char* missing = nullptr;
    auto bind = [&](auto& function, const char* name, uint16_t ordinal) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            resolve(name, ordinal));
        if (function == nullptr && missing == nullptr) missing = name;
    };
    bind(library.listControllers, "kvsmbus_ListControllers", 481);
    bind(library.releaseControllerList, "kvsmbus_ReleaseControllerList", 482);
    bind(library.getControllerAttribute, "kvsmbus_GetControllerAttribute", 421);
    bind(library.openConnection, "kvsmbus_OpenConnection", 401);
    bind(library.closeConnection, "kvsmbus_CloseConnection", 402);
    bind(library.readChassisEeprom, "kvsmbus_ReadChassisEeprom", 516);
    bind(library.quickCommandWrite, "kvsmbus_QuickCommandWrite", 501);
    bind(library.quickCommandRead, "kvsmbus_QuickCommandRead", 502);
    bind(library.sendByte, "kvsmbus_SendByte", 503);
    bind(library.receiveByte, "kvsmbus_ReceiveByte", 504);
    bind(library.writeByte, "kvsmbus_WriteByte", 505);
    bind(library.readByte, "kvsmbus_ReadByte", 506);
    bind(library.writeWord, "kvsmbus_WriteWord", 507);
    bind(library.readWord, "kvsmbus_ReadWord", 508);
    bind(library.processCall, "kvsmbus_ProcessCall", 509);
    bind(library.blockWrite, "kvsmbus_BlockWrite", 510);
    bind(library.blockRead, "kvsmbus_BlockRead", 511);
    return missing;
}

}  // namespace nKvPxieSM_4_0_1
