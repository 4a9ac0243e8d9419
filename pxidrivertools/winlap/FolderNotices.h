// Which files of a folder may have changed since it was last looked at, told by the
// system's change notices where it gives them, so that a refresh need not look at every
// file it knows.
#pragma once

#include <cstdint>

#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

// Follows one folder from one take to the next. A process has few of these: each may hold
// a notice queue of the system for its life.
class tFolderNotices {
public:
    tFolderNotices() = default;
    ~tFolderNotices();
    tFolderNotices(const tFolderNotices&) = delete;
    tFolderNotices& operator=(const tFolderNotices&) = delete;

    // Takes the notices of `folder` (a library path) since the previous take; the first
    // take of a folder starts following it. A change made after a take shows at the next.
    void Take(const char* folder);
    // Whether the file `name` of the folder may have changed between the last two takes.
    // Always true where no notices could be followed: the first take, another folder, no
    // notices on this system or file system, a lost queue, a queue left to the parent
    // after a fork.
    bool MayHaveChanged(const tString& name) const;
    // Stops following: the notices taken went unused, so the next take has none to go by.
    void Stop();

private:

    intptr_t queue_ = -1;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    int64_t owner_ = 0;         // the process that made the queue
    tString folder_;
    bool everything_ = true;    // since the previous take: no notices to go by
    tMap<tString, bool> noticed_;
};

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
