#pragma once
// One xLog instance: settings, filters, the immediate outputs and the file
// writer. The process has one (see xLog.cpp); tests make their own.

#include "devio/log/LogClock.h"
#include "devio/log/LogFile.h"
#include "devio/log/LogSettings.h"
#include "devio/log/TagFilter.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace devio {

class LogBuffer;
class LogFile;

class Logger {
public:
    struct Environment {
        std::string exePath;
        std::string temporaryFolder;
        std::uint32_t processId = 0;
        std::function<void(const char* text, std::size_t length)> standardOutput;  // bit 0
        std::function<void()> flushStandardOutput;
        std::function<void(const char* text, std::size_t length)> debugOutput;  // bit 1
        // Told once, in a line a person can act on, when the log file cannot
        // be had: the debugger output is not where anyone looks for it.
        std::function<void(const std::string& line)> problemOutput;
        // The process's own instance: registers its shutdown for the end of main().
        bool processWide = false;
        std::uint32_t entryCount = 30000;
        std::uint32_t textSize = 3000000;
        // The log file is closed and a new one started past this size.
        std::uint64_t rotateBytes = LogFile::kRotateBytes;
    };

    Logger(LogSettings settings, Environment environment);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // xLogInit: filters, procname, log file, run header, purge. Only when logging is on.
    void initialise();

    bool vprint(const char* tag, unsigned level, const char* function, const char* format,
                std::va_list args);
    bool print(const char* tag, unsigned level, const char* function, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    // Shuts the writer down (direct writes from then on). The static-destruction
    // path passes false: the process is already leaving main() and the
    // writer thread is joined without the exit clean-up's check.
    void shutdown(bool withJoinCheck = true);

    bool loggingOn() const { return settings_.logging; }
    const std::string& procname() const { return procname_; }
    // Path of the log file; empty when there is none.
    std::string logFilePath() const;
    LogBuffer* buffer() const { return buffer_.get(); }

private:
    struct Thresholds {
        unsigned logginglevel;
        unsigned fileLevel;
    };

    bool vprintWith(const Thresholds& thresholds, const char* tag, unsigned level,
                    const char* function, const char* format, std::va_list args);
    bool printWith(const Thresholds& thresholds, unsigned level, const char* function,
                   const char* format, ...) __attribute__((format(printf, 5, 6)));
    void noteTag(const char* tag);
    static constexpr int kMaxFilesPerSecond = 64;
    void openLogFile();
    // A new log file in folder, named for now; its path in path.
    std::FILE* openNewFile(const std::string& folder, std::string& path) const;
    void tellProblem(const std::string& line) const;
    // The purge of this program's log files beside path.
    void purgeBeside(const std::string& path, bool listKept);
    void logHeader();
    static std::uint32_t threadId();

    const LogSettings settings_;
    const Environment environment_;
    std::string procname_;
    TagFilter filter_;
    LogClock clock_;
    std::unique_ptr<LogFile> file_;
    std::unique_ptr<LogBuffer> buffer_;
    std::atomic<bool> joinCheck_{true};

    std::mutex tagsMutex_;
    std::set<std::string, std::less<>> tagsSeen_;
};

}  // namespace devio
