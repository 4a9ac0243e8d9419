// What one thread's link walks keep between the bridge library's calls: the domain the
// current walk is in, how many link widths were asked, and why the last call failed. The
// record lives from kvpxibaf_Open on one thread; a link's walk ends with its width or
// with a failed call, and the next starts without a domain. The bridge library keeps one
// record per thread in its session (no thread-local storage: the library may be
// unloaded under threads that outlive it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvhw {

struct tWalk {
    std::optional<unsigned> domain;  // the PCI domain of the current walk's last node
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
