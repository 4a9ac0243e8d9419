// POSIX: the environment straight from environ, file stamps through stat, change notices
// through inotify (Linux) on the file's folder, reads and appends through descriptors
// opened with O_NONBLOCK and checked with fstat before use, the thread slot through a
// pthread key.
#include "SimulatorPlatform.h"

#include "kvorra/quarks/files/remoteFileSystems.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

extern char** environ;

namespace kvsim {

namespace {

// O_NONBLOCK keeps open from waiting for the other end of a FIFO; it changes nothing for
// the regular files that are then the only ones used.
int OpenRegular(const char* path, int flags, struct stat& info) {
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Counted in every child, so that a watch made before a fork is left to the parent: the
// child shares its notice queue, and reading from it would take the parent's notices.
std::atomic<unsigned> gForks{0};

void CountFork() { gForks.fetch_add(1, std::memory_order_relaxed); }

// Changes that can alter a file's stamp or what its name leads to, and the folder's own
// removal or move.
constexpr uint32_t kNotices = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// File systems whose files can change without a notice here: network and FUSE mounts.
bool GivesNotices(const std::string& folder) {
    struct statfs info {};
    return statfs(folder.c_str(), &info) == 0 &&
           !nKvPxieSM_4_0_1::KvIsRemoteFileSystem(static_cast<unsigned long>(info.f_type));
}

// Whether a watch that could not be made may be had later: descriptors or memory ran short.
bool ShortOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

}  // namespace

FileWatch::~FileWatch() { Stop(); }

void FileWatch::Stop() {
    if (handle_ >= 0) close(int(handle_));
    handle_ = -1;
}

// Only an absolute path that is neither a symbolic link nor one of several hard links is
// watched: a relative one means another file after a chdir, and a change made through a
// link in another folder is noticed only there. Where a watch cannot be made for want of
// descriptors or memory it is tried again at the next call; otherwise (no inotify, no
// such folder) the path stays unwatched until the variable names another.
void FileWatch::Start(const char* path) {
    static const bool forksCounted = pthread_atfork(nullptr, nullptr, CountFork) == 0;
    Stop();
    retry_ = false;
    path_ = path;
    const size_t slash = path_.find_last_of('/');
    if (!forksCounted || path_[0] != '/' || slash + 1 == path_.size()) return;
    struct stat info {};
    if (lstat(path, &info) == 0 && (S_ISLNK(info.st_mode) || info.st_nlink > 1)) return;
    const std::string folder = slash == 0 ? std::string("/") : path_.substr(0, slash);
    if (!GivesNotices(folder)) return;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        retry_ = ShortOfResources(errno);
        return;
    }
    if (inotify_add_watch(fd, folder.c_str(), kNotices | IN_ONLYDIR) < 0) {
        retry_ = ShortOfResources(errno);
        close(fd);
        return;
    }
    name_ = path_.substr(slash + 1);
    forks_ = gForks.load(std::memory_order_relaxed);
    handle_ = fd;
}

bool FileWatch::Quiet(const char* path) {
    if (handle_ >= 0 && forks_ != gForks.load(std::memory_order_relaxed)) path_.clear();
    if (path_ != path || retry_) {
        Start(path);
        return false;
    }
    if (handle_ < 0) return false;
    // Asking how many bytes wait costs less than a read that finds none.
    int waiting = 0;
    if (ioctl(int(handle_), FIONREAD, &waiting) == 0 && waiting == 0) return true;
    bool quiet = true;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(int(handle_), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            Stop();
            return false;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* notice = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + notice->len);
            // A lost queue, or a folder gone or moved: the name may mean anything now, so
            // the path is looked up at every call from here on.
            if (notice->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                Stop();
                return false;
            }
            if ((notice->mask & IN_Q_OVERFLOW) || (notice->len > 0 && name_ == notice->name)) quiet = false;
        }
    }
    return quiet;
}

namespace {

// Whether environ holds exactly the entries of the last look. The C library replaces an
// entry's pointer whenever it sets a name's value and never frees a text it made, so
// unchanged pointers mean unchanged names; the values are read in place and so are
// current anyway. The record ends with the null that ended environ, so the comparison
// stops at the first difference and never reads past environ's end.
bool SameEntries(const std::vector<const char*>& seen) {
    const char* const* entries = environ;
    if (seen.empty() || entries == nullptr) return false;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (entries[i] != seen[i]) return false;
    }
    return true;
}

}  // namespace

void ReadSimulatorEnvironment(SimulatorEnvironment& environment) {
    // Most calls meet the environment of the call before: comparing its pointers costs a
    // fraction of reading its texts.
    if (SameEntries(environment.seenEntries)) return;
    // The values are read in place: the C library never frees a replaced value, so a
    // pointer into the environment stays valid. The first entry of a name counts, as for
    // getenv.
    bool chassisSeen = false;
    bool traceSeen = false;
    environment.chassis = nullptr;
    environment.trace = nullptr;
    environment.seenEntries.clear();
    // Without room for the record the look is simply made again by the next call.
    bool recording = true;
    const auto record = [&](const char* text) {
        if (!recording) return;
        try {
            environment.seenEntries.push_back(text);
        } catch (const std::bad_alloc&) {
            recording = false;
            environment.seenEntries.clear();
        }
    };
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* text = *entry;
        record(text);
        // Most entries differ at their first letters: no call for them.
        if (text[0] != 'K' || text[1] != 'V' || std::strncmp(text, "KVSIM_", 6) != 0) continue;
        text += 6;
        if (!chassisSeen && std::strncmp(text, "CHASSIS=", 8) == 0) {
            chassisSeen = true;
            if (text[8] != '\0') environment.chassis = text + 8;
        } else if (!traceSeen && std::strncmp(text, "TRACE=", 6) == 0) {
            traceSeen = true;
            if (text[6] != '\0') environment.trace = text + 6;
        }
    }
    // The end too, so that an entry added after the last one is seen.
    if (environ != nullptr) record(nullptr);
}

bool ReadFileStamp(const char* path, FileStamp& stamp) {
    struct stat info {};
    if (stat(path, &info) != 0) return false;
    stamp.size = uint64_t(info.st_size);
    stamp.modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

FileRead ReadWholeFile(const std::string& path, size_t cap, std::string& bytes) {
    struct stat info {};
    const int fd = OpenRegular(path.c_str(), O_RDONLY, info);
    if (fd < 0) return FileRead::kCannotOpen;
    if (!S_ISREG(info.st_mode) || uint64_t(info.st_size) > cap) {
        close(fd);
        return S_ISREG(info.st_mode) ? FileRead::kTooLarge : FileRead::kNotRegular;
    }
    // One byte past the cap tells a file that grew too large since fstat.
    std::string data(size_t(std::min<uint64_t>(uint64_t(info.st_size), cap)) + 1, '\0');
    size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got > cap) break;
            data.resize(std::min(cap + 1, got * 2));
        }
        const ssize_t n = read(fd, &data[got], data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return FileRead::kCannotOpen;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    close(fd);
    if (got > cap) return FileRead::kTooLarge;
    data.resize(got);
    bytes.swap(data);
    return FileRead::kRead;
}

void AppendToFile(const char* path, const std::string& line) {
    struct stat info {};
    const int fd = OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT, info);
    if (fd < 0) return;
    if (S_ISREG(info.st_mode)) {
        // A trace is a diagnostic: a short or failed write is not worth failing the call.
        const ssize_t written = write(fd, line.data(), line.size());
        (void)written;
    }
    close(fd);
}

// A key's destructor runs at the end of every thread whose value is not null; deleting the
// key before unload drops it for the threads still running, so none calls into the module
// once it is gone.
ThreadSlot::ThreadSlot(AtThreadExit atExit) {
    pthread_key_t key;
    valid_ = pthread_key_create(&key, atExit) == 0;
    if (valid_) key_ = static_cast<unsigned long>(key);
}

ThreadSlot::~ThreadSlot() {
    if (valid_) pthread_key_delete(static_cast<pthread_key_t>(key_));
}

void* ThreadSlot::Get() const {
    return valid_ ? pthread_getspecific(static_cast<pthread_key_t>(key_)) : nullptr;
}

bool ThreadSlot::Set(void* value) {
    return valid_ && pthread_setspecific(static_cast<pthread_key_t>(key_), value) == 0;
}

}  // namespace kvsim
