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
    uint32_t failedLink = 0;         // the link whose walk the last failed call was in
    std::string failure;             // why the last failed call failed

    // A link's walk ends with its width, so a call fails in the walk of the link after
    // the widths asked before it; a width that fails is its own link's.
    void NoteFailure(std::string why, bool width) {
        failure = std::move(why);
        failedLink = width ? widthsAsked : widthsAsked + 1;
    }
};

}  // namespace kvhw
