// What one thread's link walk keeps between the bridge library's calls: the domain it
// is in, how many link widths it asked, and why its last call failed. A walk is the
// calls between kvpxibaf_Open and kvpxibaf_Close on one thread; the bridge library keeps
// one record per thread in its session (no thread-local storage: the library may be
// unloaded under threads that outlive it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvhw {

struct tWalk {
    std::optional<unsigned> domain;  // the PCI domain of the walk's last node
    uint32_t widthsAsked = 0;        // the product's walk asks one per link, at its end
    uint32_t failedLink = 0;         // widthsAsked when a width failed, else 0
    std::string failure;             // why the last failed call failed

    void NoteFailure(std::string why, bool width) {
        failure = std::move(why);
        failedLink = width ? widthsAsked : 0;
    }
};

}  // namespace kvhw
