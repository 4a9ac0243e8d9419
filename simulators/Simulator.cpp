// The chassis reload rules and the control calls both simulators share.
#include "Simulator.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace kvsim {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

int32_t FaultOf(const FaultTable& faults, uint32_t ordinal, std::optional<uint32_t> attribute) {
    return faults.Find(ordinal, attribute).value_or(0);
}

void Simulator::Complain(const std::string& origin, const std::string& reason) const {
    // One line per load; every call then returns the code without repeating it.
    const std::string line =
        std::string(library_) + " simulator: chassis " + origin + ": " + reason + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void Simulator::ReplaceModel(const std::string& text, const std::string& baseFolder,
                             const std::string& origin) {
    std::string error;
    if (ParseChassis(text, baseFolder, model_, error)) {
        state_ = 0;
    } else {
        state_ = KVSIM_ERROR_CHASSIS_UNREADABLE;
        Complain(origin, error);
    }
}

int32_t Simulator::RefreshChassis() {
    if (fromText_) return state_;
    std::string path;
    FileStamp stamp;
    if (!ReadEnvironment("KVSIM_CHASSIS", path) || !ReadFileStamp(path, stamp)) {
        // Forget the file, so that it is read once it appears.
        path_.reset();
        model_ = ChassisModel();
        state_ = KVSIM_ERROR_NO_CHASSIS;
        return state_;
    }
    if (path_ && *path_ == path && stamp_ == stamp) return state_;
    // Until the load completes nothing is known, so a load cut short is tried again.
    path_.reset();
    std::ifstream in(path, std::ios::binary);
    if (in.is_open()) {
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        ReplaceModel(text, FolderOf(path), path);
    } else {
        model_ = ChassisModel();
        state_ = KVSIM_ERROR_CHASSIS_UNREADABLE;
        Complain(path, "cannot be opened");
    }
    path_ = path;
    stamp_ = stamp;
    return state_;
}

void Simulator::ResetChassis() {
    callCounts_.clear();
    fromText_ = false;
    path_.reset();
    model_ = ChassisModel();
    state_ = KVSIM_ERROR_NO_CHASSIS;
}

int32_t Simulator::LoadText(const char* json) {
    if (json == nullptr) return KVSIM_ERROR_INVALID_ARGUMENT;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        fromText_ = true;
        path_.reset();
        ReplaceModel(json, std::string(), "text");
        return state_;
    } catch (const std::bad_alloc&) {
        return KVSIM_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return KVSIM_ERROR_INTERNAL;
    }
}

uint32_t Simulator::CallCount(uint32_t ordinal) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = callCounts_.find(ordinal);
    return found == callCounts_.end() ? 0 : found->second;
}

}  // namespace kvsim
