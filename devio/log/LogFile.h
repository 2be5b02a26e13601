#pragma once
// The open xLog file: writes formatted records, flushes, and closes itself
// for good after a failed write (LogFpErrorAndClose). A program that runs for
// days must not fill the disk: past a size the file is closed and a new one
// opened (rotation), and the purge then bounds what the old ones take.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace devio {

class LogFile {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    // Receives the facility's own error lines (tag "xlog", level 0).
    using ErrorLog = std::function<void(const char* function, const char* text)>;

    // Each file takes at most this much before the next one is started.
    static constexpr std::uint64_t kRotateBytes = 16ull << 20;
    struct Rotation {
        std::uint64_t afterBytes = 0;  // 0: never rotate
        // Opens the next file and sets its path; null when it cannot.
        std::function<std::FILE*(std::string& path)> openNext;
        // After the switch, on the writing thread, with the file's lock held:
        // the purge of the older files. It must not write to this file.
        std::function<void(const std::string& path)> opened;
    };

    // Takes ownership of an open file (nullptr means no file).
    LogFile(std::FILE* file, std::string path, std::uint32_t processId, std::string procname,
            ErrorLog errorLog);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // "xlog_<start>_<pid>_<procname>_devio.dblog".
    static std::string fileName(const std::string& startTime, std::uint32_t processId,
                                const std::string& procname);

    // Formats and writes one record (record text as LogText::buildRecord makes it).
    void output_to_file(std::uint64_t monotonicUs, std::uint64_t wallUs, std::uint32_t threadId,
                        unsigned level, const char* recordText);
    // Flushes; a failure closes the file. where names the caller for the error line.
    void flush(const char* where);
    void LogFpErrorAndClose(const char* what, const char* where);

    // Set before the first record.
    void setRotation(Rotation rotation);

    bool isOpen() const;
    std::string path() const;
    const std::string& procname() const { return procname_; }

private:
    void rotateLocked();

    mutable std::recursive_mutex mutex_;  // direct writes after shutdown come from any thread
    std::FILE* file_;
    Rotation rotation_;
    std::uint64_t written_ = 0;  // bytes written to this file
    bool rotating_ = false;
    // Local wall time of the last record's second: records come many per second.
    std::int64_t wallSecond_ = -1;
    std::string wallText_;
    std::string lines_;  // reused for every record
    std::string path_;
    std::uint32_t processId_;
    std::string procname_;
    ErrorLog errorLog_;
};

}  // namespace devio
