// The SMBus access library's table as the library links it.
#include "bridgeaccess/tSmbusLibrary.h"

namespace nKvPxieSM_4_0_1 {

// Hands every caller a reference to the same constant table, which stays valid until the program
// ends.
const tSmbusLibrary& KvLinkedSmbusLibrary() {
    // Entries bind by position, so they must follow the member order of tSmbusLibrary; swapping
    // the two quick commands, whose signatures are identical, would still compile.
    static const tSmbusLibrary linked = {
        kvsmbus_ListControllers,   kvsmbus_ReleaseControllerList, kvsmbus_GetControllerAttribute,
        kvsmbus_OpenConnection,    kvsmbus_CloseConnection,       kvsmbus_ReadChassisEeprom,
        kvsmbus_QuickCommandWrite, kvsmbus_QuickCommandRead,      kvsmbus_SendByte,
        kvsmbus_ReceiveByte,       kvsmbus_WriteByte,             kvsmbus_ReadByte,
        kvsmbus_WriteWord,         kvsmbus_ReadWord,              kvsmbus_ProcessCall,
        kvsmbus_BlockWrite,        kvsmbus_BlockRead,
    };
    return linked;
}

}  // namespace nKvPxieSM_4_0_1
