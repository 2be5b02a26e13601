#include "devio/protocol/ReplyCacheStore.h"

#include <utility>

#include "devio/log/xLog.h"
#include "devio/protocol/ReplyCacheFile.h"

namespace devio {

namespace {

constexpr const char* kTag = "Device";

}  // namespace

ReplyCacheStore::ReplyCacheStore(ReplyCache& cache, IHardwareDevice& hw, std::chrono::milliseconds writeDelay,
                                 std::function<std::string()> firmwareInfo)
    : cache_(cache), hw_(hw), write_delay_(writeDelay), firmware_info_(std::move(firmwareInfo)) {}

ReplyCacheStore::~ReplyCacheStore() { detach(); }

bool ReplyCacheStore::attach_timer(std::shared_ptr<ITimer> timer) {
    if (timer_) return true;
    timer_ = std::move(timer);
    // Through the run loop: the files are written on the thread that runs the
    // device's other library work, never on the timer's.
    return subscribe(timer_, kDeliveryRunLoop, "Device::TimerEvent");
}

void ReplyCacheStore::detach() {
    // Leaving the timer drops its queued event too; then it is stopped.
    unsubscribe_all();
    if (timer_) timer_->stop();
}

void ReplyCacheStore::set_directory(const std::string& dir) {
    xLogPrint(kTag, 2, "devio::Device::persistent_data_directory", "Device::persistent_data_directory(%s)",
              dir.c_str());
    if (dir.empty()) return;
    {
        std::lock_guard<std::mutex> guard(settings_lock_);
        directory_ = dir;
    }
    read_files();
}

std::string ReplyCacheStore::directory() const {
    std::lock_guard<std::mutex> guard(settings_lock_);
    return directory_;
}

void ReplyCacheStore::set_generic(bool generic) {
    std::lock_guard<std::mutex> guard(settings_lock_);
    generic_ = generic;
}

bool ReplyCacheStore::generic() const {
    std::lock_guard<std::mutex> guard(settings_lock_);
    return generic_;
}

void ReplyCacheStore::read_files() {
    constexpr const char* fn = "devio::Device::perform_cache_read";
    const std::string dir = directory();
    xLogPrint(kTag, 2, fn, "Device::perform_cache_read enter persistent_path=%s", dir.c_str());
    if (dir.empty()) {
        xLogPrint(kTag, 2, fn, "data cache dir is empty");
        return;
    }
    const bool alsoGeneric = generic();
    const std::string file = ReplyCacheFile::device_file(dir, hw_.pid(), hw_.path());
    xLogPrint(kTag, 2, fn, "Device::perform_cache_read reading file %s", file.c_str());
    if (!read_file(file, false)) {
        if (!alsoGeneric) {
            xLogPrint(kTag, 2, fn, "cache file does not exist");
        } else {
            const std::string genericFile = ReplyCacheFile::generic_file(dir, hw_.pid());
            xLogPrint(kTag, 2, fn, "file does not exist, trying generic file %s", genericFile.c_str());
            if (!read_file(genericFile, true)) xLogPrint(kTag, 2, fn, "generic file does not exist either");
        }
    }
    xLogPrint(kTag, 2, fn, "Device::perform_cache_read exit");
}

// False only when the file is missing; a rejected file counts as read (and is replaced later).
bool ReplyCacheStore::read_file(const std::string& file, bool generic) {
    constexpr const char* fn = "devio::Device::perform_cache_read";
    ReplyCacheFile::Loaded loaded = ReplyCacheFile::load(file);
    if (loaded.state == ReplyCacheFile::Loaded::State::Missing) return false;
    if (loaded.state == ReplyCacheFile::Loaded::State::Rejected) {
        xLogPrint(kTag, 1, fn, "cache file %s ignored: %s", file.c_str(), loaded.problem.c_str());
        cache_.set_dirty(true);
        return true;
    }
    // Replies from the product's file are written to the device's own file too.
    if (generic) cache_.set_dirty(true);
    const std::string current = firmware_info_();
    if (!current.empty() && current != loaded.document.fw) {
        xLogPrint(kTag, 2, fn, "cache is incorrect version (%s != %s)... invalidating", loaded.document.fw.c_str(),
                  current.c_str());
        cache_.set_dirty(true);
        return true;
    }
    cache_.merge(loaded.document.entries);
    return true;
}

void ReplyCacheStore::write_files() {
    constexpr const char* fn = "devio::Device::perform_cache_write";
    // The timer and an explicit write may meet: the later snapshot must land last.
    std::lock_guard<std::mutex> writing(file_lock_);
    // Nothing written keeps the cache dirty, so the write at close still comes.
    const std::string dir = directory();
    if (dir.empty()) {
        xLogPrint(kTag, 2, fn, "perform_cache_write: feature cache path is empty");
        return;
    }
    if (firmware_info_().empty()) {
        xLogPrint(kTag, 2, fn, "perform_cache_write: fwinfo is empty");
        return;
    }
    cache_.take_dirty();
    write_file(ReplyCacheFile::device_file(dir, hw_.pid(), hw_.path()), "wrote feature cache to file %s");
    if (generic()) write_file(ReplyCacheFile::generic_file(dir, hw_.pid()), "wrote feature cache to generic file %s");
}

void ReplyCacheStore::write_file(const std::string& file, const char* logFormat) {
    constexpr const char* fn = "devio::Device::perform_cache_write";
    const ReplyCacheFile::Document document{firmware_info_(), hw_.path(), cache_.entries()};
    std::string problem;
    if (ReplyCacheFile::save(file, document, problem)) {
        xLogPrint(kTag, 2, fn, logFormat, file.c_str());
    } else {
        xLogPrint(kTag, 1, fn, "could not write feature cache: %s", problem.c_str());
    }
}

void ReplyCacheStore::remember(const std::vector<Byte>& request, const std::vector<Byte>& reply) {
    cache_.store(request, reply);
    arm_write();
}

// Armed once per write: later changes ride along instead of pushing the write back.
void ReplyCacheStore::arm_write() {
    if (!timer_ || armed_.exchange(true)) return;
    timer_->start(static_cast<int>(write_delay_.count()));
}

void ReplyCacheStore::onTimerEvent(int id) {
    if (id != kWriteTimerId) return;
    armed_.store(false);
    write_files();
}

}  // namespace devio
