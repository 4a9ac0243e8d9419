// Linux: the file systems whose files another machine or a user-space server changes
// without a change notice on this machine, by the type statfs() gives.
#pragma once

#include <cstdint>

namespace nKvPxieSM_4_0_1 {

inline bool KvIsRemoteFileSystem(uint64_t type) {
    switch (type) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x65735546:  // FUSE
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
        case 0x5346414F:  // AFS
        case 0x47504653:  // GPFS
        case 0x0BD00BD0:  // Lustre
            return true;
        default: return false;
    }
}

}  // namespace nKvPxieSM_4_0_1
