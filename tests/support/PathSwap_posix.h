// POSIX: a path swapped in a loop, by renames over it, between a regular file and a link
// to a FIFO, with an inotify watch that sees every open of the FIFO. A reader that looks
// at the path and then opens it again by name would, now and then, open the FIFO.
#pragma once

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace kvtest {

class PathSwap {
public:
    // The FIFO and the files renamed over `path` live beside it, under names that match
    // no pattern the library lists.
    PathSwap(const std::filesystem::path& path, const std::string& content)
        : path_(path), folder_(path.parent_path()), watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        const auto fifo = folder_ / "swap-fifo";
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_GE(inotify_add_watch(watch_, fifo.c_str(), IN_OPEN), 0);
        swapper_ = std::thread([this, content, fifo] {
            const auto file = folder_ / "swap-file";
            const auto link = folder_ / "swap-link";
            for (unsigned round = 0; !stop_.load(); ++round) {
                if (round % 2 == 0) {
                    std::ofstream(file, std::ios::binary) << content;
                    std::filesystem::rename(file, path_);
                } else {
                    std::filesystem::create_symlink(fifo, link);
                    std::filesystem::rename(link, path_);
                }
                swaps_.fetch_add(1);
            }
        });
    }
    ~PathSwap() {
        stop_.store(true);
        swapper_.join();
        close(watch_);
    }
    PathSwap(const PathSwap&) = delete;
    PathSwap& operator=(const PathSwap&) = delete;

    // Whether anything opened the FIFO since the last call.
    bool FifoOpened() const {
        alignas(inotify_event) char events[4096];
        return read(watch_, events, sizeof events) > 0;
    }
    unsigned Swaps() const { return swaps_.load(); }

private:
    std::filesystem::path path_;
    std::filesystem::path folder_;
    int watch_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned> swaps_{0};
    std::thread swapper_;
};

}  // namespace kvtest
