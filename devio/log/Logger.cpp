/*
 * Builds and runs one logging instance. initialise opens a log file in a per-user temporary
 * folder, wires a rotating LogFile and a LogBuffer writer to it, logs a run header and purges old
 * files. Every print ends in vprintWith, which filters by level, output bits and tag. It then
 * formats the message once, queues it for the file and writes the immediate line to standard and
 * debugger outputs. shutdown switches the buffer to direct writes.
 */
#include "devio/log/Logger.h"

#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/log/LogBuffer.h"
#include "devio/log/LogFile.h"
#include "devio/log/LogFilePurge.h"
#include "devio/log/LogText.h"
#include "devio/platform/XLogPlatform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>

namespace devio {

namespace {

using Platform = platform::XLogPlatformSpecific;

constexpr const char* kInit = "devio::xLogInit";
// A temporary folder longer than this gets no private folder, and so no log file.
constexpr std::size_t kMaxTemporaryFolder = 289;
constexpr const char* kFolderName = "xlog_brisvale";

std::string localText(std::time_t seconds, const char* format) {
    const std::tm local = Platform::localTime(seconds);
    char text[128];
    const std::size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

void processShutdown();

// The process's own instance, for the exit clean-up registry's plain function.
std::atomic<Logger*> g_registered{nullptr};

// Runs the registered instance's shutdown with the join check on; does nothing when no instance is
// registered.
void processShutdown() {
    if (Logger* logger = g_registered.load()) logger->shutdown();
}

}  // namespace

Logger::Logger(LogSettings settings, Environment environment)
    : settings_(std::move(settings)),
      environment_(std::move(environment)),
      procname_(LogText::procname(environment_.exePath)),
      filter_(settings_.logTags ? std::string_view(*settings_.logTags) : std::string_view()) {}

Logger::~Logger() {
    // Unregisters so processShutdown cannot reach this object; the buffer holds a raw pointer to
    // file_, so it is reset before the file.
    if (g_registered.load() == this) g_registered.store(nullptr);
    buffer_.reset();
    file_.reset();
}

std::uint32_t Logger::threadId() {
    thread_local std::uint32_t id = Platform::currentThreadId();
    return id;
}

std::string Logger::logFilePath() const {
    return file_ && file_->isOpen() ? file_->path() : std::string();
}

void Logger::openLogFile() {
    std::optional<std::string> folder;
    bool ownFolder = false;
    // ownFolder ends true only when the common name failed and the user-suffixed one succeeded; it
    // triggers the warning below.
    if (environment_.temporaryFolder.size() <= kMaxTemporaryFolder) {
        folder = Platform::privateFolder(environment_.temporaryFolder, kFolderName);
        // In a shared temporary folder the common name may be another user's: use one of our own.
        if (!folder) {
            folder = Platform::privateFolder(environment_.temporaryFolder, std::string(kFolderName) + Platform::userSuffix());
            ownFolder = folder.has_value();
        }
    }
    std::FILE* handle = nullptr;
    std::string path;
    if (folder) handle = openNewFile(*folder, path);
    // A LogFile is made even without a folder, with a null handle and empty path, so file_ is set
    // once this has run; its own messages return through print at level 0.
    file_ = std::make_unique<LogFile>(
        handle, path, environment_.processId, procname_,
        [this](const char* function, const char* text) { print("xlog", 0, function, "%s", text); });
    if (folder) {
        LogFile::Rotation rotation;
        rotation.afterBytes = environment_.rotateBytes;
        // Each rotated file opens in the same folder, and opening it purges old files beside it
        // without listing the kept ones.
        rotation.openNext = [this, dir = *folder](std::string& next) { return openNewFile(dir, next); };
        rotation.opened = [this](const std::string& next) { purgeBeside(next, false); };
        file_->setRotation(std::move(rotation));
    }

    LogBuffer::Hooks hooks;
    hooks.log = [this](unsigned level, const char* function, const char* text) {
        return print("xlog", level, function, "%s", text);
    };
    hooks.freeTags = [this] { filter_.release(); };
    if (environment_.processWide) {
        // The exit clean-up check runs only while joinCheck_ is true; shutdown(false) from static
        // destruction clears it first.
        hooks.aboutToJoin = [this] {
            if (joinCheck_.load()) Vs2003SingletonThreadCleanup::about_to_join();
        };
        hooks.registerShutdown = [this] {
            g_registered.store(this);
            Vs2003SingletonThreadCleanup::register_cleanup(&processShutdown);
        };
    }
    buffer_ = std::make_unique<LogBuffer>(file_.get(), std::move(hooks), environment_.entryCount,
                                          environment_.textSize);

    // These messages come after the buffer exists, because vprintWith needs buffer_ to queue
    // anything for the file.
    if (ownFolder) {
        print("xlog", 1, kInit, "%s/%s is not a private folder of ours, using %s",
              environment_.temporaryFolder.c_str(), kFolderName, folder->c_str());
    }
    if (!folder) {
        print("xlog", 0, kInit, "Could not get path for log files");
        tellProblem("no log file: neither " + environment_.temporaryFolder + "/" + kFolderName + " nor " +
                    environment_.temporaryFolder + "/" + kFolderName + Platform::userSuffix() +
                    " is a private folder of this user (another user's, a link, or open to others); "
                    "remove them or set TMPDIR to a folder of your own");
    } else if (handle == nullptr) {
        print("xlog", 0, kInit, "Could not create log file %s", path.c_str());
        tellProblem("no log file: cannot create " + path);
    }
}

void Logger::tellProblem(const std::string& line) const {
    if (environment_.problemOutput) environment_.problemOutput("xlog: " + line);
}

std::FILE* Logger::openNewFile(const std::string& folder, std::string& path) const {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::string stamp = localText(now, "%Y%m%d_%H%M%S");
    // A file started within the same second as the last one gets a number.
    for (int n = 1; n <= kMaxFilesPerSecond; ++n) {
        // Names run stamp, stamp-2 up to stamp-64, and the first absent one is used. An error from
        // exists counts as absent. If all 64 exist, path stays at the -64 name for openAppend.
        const std::string start = n == 1 ? stamp : stamp + "-" + std::to_string(n);
        path = folder + LogFile::fileName(start, environment_.processId, procname_);
        std::error_code error;
        if (!std::filesystem::exists(path, error)) break;
    }
    return Platform::openAppend(path);
}

void Logger::purgeBeside(const std::string& path, bool listKept) {
    // With no slash, npos + 1 wraps to 0 and the folder passed is empty.
    const auto slash = path.find_last_of('/');
    LogFilePurge::run(
        path.substr(0, slash + 1), procname_, "devio",
        [this](unsigned level, const char* text) {
            print("Untagged", level, "devio::XLogPlatformSpecific::purgeOldLogFiles", "%s", text);
        },
        LogFilePurge::kKeepBytes, listKept);
}

void Logger::initialise() {
    if (!settings_.logging) return;
    // Output bit 4 is the file; the header is logged even without one, and only this start-up
    // purge lists the kept files.
    const bool fileOn = (settings_.loggingoutput & 4) != 0;
    if (fileOn) openLogFile();
    logHeader();
    if (fileOn && file_->isOpen()) purgeBeside(file_->path(), true);
}

void Logger::logHeader() {
    print("xlog", 2, kInit, "%s", "----------------------------------------");
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    print("xlog", 2, kInit, "%s", localText(now, "%c %Z").c_str());

    // Header lines go at level 2 against thresholds of 2, so they skip the tag filter and reach
    // the file whenever file output is on.
    const Thresholds header{2, 2};
    printWith(header, 2, kInit, "procname=%s namespace=%s logginglevel=%d loggingoutput=%d fileLevel=%d",
              procname_.c_str(), "devio", static_cast<int>(settings_.logginglevel),
              static_cast<int>(settings_.loggingoutput), static_cast<int>(LogSettings::kFileLevel));
    printWith(header, 2, kInit, "defaultEnabled=%d, defaultOutput=%d, defaultLevel=%d, defaultFileLevel=%d",
              1, static_cast<int>(LogSettings::kDefaultOutput),
              static_cast<int>(LogSettings::kDefaultLoggingLevel),
              static_cast<int>(LogSettings::kFileLevel));
    if (file_ && file_->isOpen()) printWith(header, 2, kInit, "logfile=%s", file_->path().c_str());
    if (environment_.exePath.size() != procname_.size()) {
        printWith(header, 2, kInit, "exe=%s", environment_.exePath.c_str());
    }
    if (const auto start = Platform::processStartTimeUs()) {
        printWith(header, 2, kInit, "procstart=%s",
                  localText(static_cast<std::time_t>(*start / 1000000), "%c %Z").c_str());
    }
    printWith(header, 2, kInit, "tags=%s", filter_.describe().c_str());
}

bool Logger::print(const char* tag, unsigned level, const char* function, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const bool result = vprint(tag, level, function, format, args);
    va_end(args);
    return result;
}

bool Logger::printWith(const Thresholds& thresholds, unsigned level, const char* function,
                       const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const bool result = vprintWith(thresholds, "xlog", level, function, format, args);
    va_end(args);
    return result;
}

bool Logger::vprint(const char* tag, unsigned level, const char* function, const char* format,
                    std::va_list args) {
    return vprintWith({settings_.logginglevel, LogSettings::kFileLevel}, tag, level, function,
                      format, args);
}

void Logger::noteTag(const char* tag) {
    // Only a miss in this thread's small cache costs the lock.
    constexpr std::size_t kSlots = 32;
    // Each thread caches tags by address: the pointer bits above the low 3 pick one of 32 slots,
    // and colliding tags evict each other at the cost of another locked insert.
    thread_local const char* cache[kSlots] = {};
    thread_local const Logger* owner = nullptr;
    // Cleared when this thread last served another Logger, so a hit means this instance's set
    // already holds the tag.
    if (owner != this) {
        std::fill(std::begin(cache), std::end(cache), nullptr);
        owner = this;
    }
    const std::size_t slot = (reinterpret_cast<std::uintptr_t>(tag) >> 3) % kSlots;
    if (cache[slot] == tag) return;
    {
        std::lock_guard lock(tagsMutex_);
        // The set stores the text, so the same tag at a new address adds nothing.
        tagsSeen_.emplace(tag);
    }
    cache[slot] = tag;
}

bool Logger::vprintWith(const Thresholds& thresholds, const char* tag, unsigned level,
                        const char* function, const char* format, std::va_list args) {
    // Logging off or a level beyond the file level returns success without doing anything.
    if (!settings_.logging || level > LogSettings::kFileLevel) return true;
    const auto [monotonicUs, wallUs] = clock_.now();

    const unsigned outputs = settings_.loggingoutput;
    // Bits 1 and 2 are standard and debugger output; bit 4 is the file.
    bool immediate = (outputs & 3) != 0 && level <= settings_.logTagLevel;
    const bool toFile = (outputs & 4) != 0 && level <= thresholds.fileLevel && buffer_ != nullptr;
    // Above the logging level the filter decides, using an own tag at the start of the format,
    // else the call's tag; an empty tag skips the filter. With logging level 1, a level-3 "-usb-
    // reset" is checked as "usb".
    if (immediate && level > thresholds.logginglevel) {
        const std::string_view own = LogText::ownTag(format);
        const std::string_view effective = own.empty() ? std::string_view(tag) : own;
        if (!effective.empty()) immediate = filter_.allows(effective);
    }
    if (!immediate && !toFile) return true;
    noteTag(tag);

    char message[LogText::kMessageSize];
    // Formatting happens once, after filtering, and the same text feeds the buffer and the
    // immediate line.
    const std::size_t length = LogText::formatMessage(message, format, args);
    if (toFile && !buffer_->insert(monotonicUs, wallUs, threadId(), level, tag, function, message,
                                   length)) {
        // A failed insert returns false and skips the immediate outputs as well.
        return false;
    }
    if (immediate) {
        const std::string line = LogText::immediateLine(level, function, {message, length});
        if ((outputs & 1) != 0 && environment_.standardOutput) {
            environment_.standardOutput(line.data(), line.size());
            // Once the buffer has shut down, each standard-output line is flushed at once.
            if (buffer_ != nullptr && buffer_->isShutDown() && environment_.flushStandardOutput) {
                environment_.flushStandardOutput();
            }
        }
        if ((outputs & 2) != 0 && environment_.debugOutput) {
            environment_.debugOutput(line.data(), line.size());
        }
    }
    return true;
}

void Logger::shutdown(bool withJoinCheck) {
    if (buffer_ == nullptr) return;
    // Stored before the buffer shuts down, so the aboutToJoin hook reads the caller's choice.
    joinCheck_.store(withJoinCheck);
    buffer_->shutdown();
}

}  // namespace devio
