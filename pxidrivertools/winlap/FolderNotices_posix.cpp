// Linux: a folder's notices through inotify. A kernel queues a notice before the writer's
// write, rename or unlink returns, so a change made before a take is in the queue the
// take reads. Every call to the system passes the fault seam first; a fault only means
// that every file is looked at.
#include "pxidrivertools/winlap/FolderNotices.h"

#include <errno.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "pxidrivertools/winlap/PosixPath.h"
#include "quarks/files/fileFaults.h"
#include "quarks/files/remoteFileSystems.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {
namespace {

// What can change a file's bytes or stamp, or what its name leads to, and the folder's own
// removal or move.
constexpr uint32_t kNotices = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                              IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR;

}  // namespace

tFolderNotices::~tFolderNotices() { Stop(); }

void tFolderNotices::Stop() {
    if (queue_ >= 0) close(static_cast<int>(queue_));
    queue_ = -1;
    folder_.Clear();
}

void tFolderNotices::Take(const char* folder) {
    everything_ = true;
    noticed_.Clear();
    tString posixFolder;
    struct stat info;
    if (!KvToPosixPath(folder, posixFolder) || KvFileOperationFails() ||
        stat(posixFolder.CStr(), &info) != 0) {
        Stop();
        return;
    }
    const bool same = queue_ >= 0 && owner_ == getpid() && folder_.Equals(folder) &&
                      device_ == info.st_dev && inode_ == info.st_ino;
    if (!same) {
        // A queue made before a fork is shared with the parent: reading it would take the
        // parent's notices, so the child closes its copy and makes its own.
        Stop();
        struct statfs system;
        if (KvFileOperationFails() || statfs(posixFolder.CStr(), &system) != 0 ||
            KvIsRemoteFileSystem(static_cast<uint64_t>(system.f_type))) {
            return;
        }
        const int queue = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (queue < 0) return;
        if (KvFileOperationFails() || inotify_add_watch(queue, posixFolder.CStr(), kNotices) < 0 ||
            !folder_.Assign(folder)) {
            close(queue);
            return;
        }
        queue_ = queue;
        owner_ = getpid();
        device_ = info.st_dev;
        inode_ = info.st_ino;
        // Changes before the watch have no notice: this take leaves everything to look at.
        return;
    }
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = KvFileOperationFails() ? -1 : read(static_cast<int>(queue_), buffer,
                                                                sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        if (got <= 0) {
            Stop();
            return;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* notice = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + notice->len);
            // Lost notices, or a folder gone or moved: its names may mean anything now.
            if ((notice->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_UNMOUNT)) != 0) {
                Stop();
                return;
            }
            if (notice->len == 0) continue;
            tString name;
            if (!name.Assign(notice->name) || (!noticed_.Insert(std::move(name), true) &&
                                               noticed_.AllocationFailed())) {
                noticed_.ResetAllocationFlag();
                return;
            }
        }
    }
    everything_ = false;
}

bool tFolderNotices::MayHaveChanged(const tString& name) const {
    return everything_ || noticed_.Find(name) != nullptr;
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
