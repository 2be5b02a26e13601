/*
 * Owns the open log stream under one recursive mutex, so direct writes after shutdown and
 * callbacks that log again can reenter. output_to_file formats each record and counts its bytes,
 * and once rotation's afterBytes is reached it switches to the file rotation.openNext opens and
 * runs the opened callback. Any failed fputs or fflush goes to LogFpErrorAndClose, which nulls
 * file_, so every later write returns early and the file stays closed.
 */
#include "devio/log/LogFile.h"

#include "devio/log/LogText.h"
#include "devio/platform/XLogPlatform.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace devio {

LogFile::LogFile(std::FILE* file, std::string path, std::uint32_t processId, std::string procname,
                 ErrorLog errorLog)
    : file_(file),
      path_(std::move(path)),
      processId_(processId),
      procname_(std::move(procname)),
      errorLog_(std::move(errorLog)) {
    // Fewer, larger writes for the log thread; the file is still flushed when idle.
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
}

LogFile::~LogFile() {
    if (file_ != nullptr) std::fclose(file_);
}

std::string LogFile::fileName(const std::string& startTime, std::uint32_t processId,
                              const std::string& procname) {
    char name[256];
    // Names longer than the 255-character buffer are cut by snprintf.
    std::snprintf(name, sizeof name, "xlog_%s_%u_%s_%s.dblog", startTime.c_str(), processId,
                  procname.c_str(), "devio");
    return name;
}

bool LogFile::isOpen() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

std::string LogFile::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void LogFile::setRotation(Rotation rotation) {
    std::lock_guard lock(mutex_);
    rotation_ = std::move(rotation);
}

void LogFile::rotateLocked() {
    // The purge's own lines may come back here as direct writes.
    if (rotating_ || !rotation_.openNext) return;
    rotating_ = true;
    std::string next;
    std::FILE* opened = rotation_.openNext(next);
    // Reset even on failure. With afterBytes at 16 MiB, a failed open is retried after another 16
    // MiB into the current file.
    written_ = 0;  // a file that cannot be opened is tried again after as much again
    if (opened != nullptr) {
        // file_ is never null here, because output_to_file only calls this after a successful
        // fputs.
        std::fclose(file_);
        file_ = opened;
        std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
        path_ = std::move(next);
        if (rotation_.opened) rotation_.opened(path_);
    }
    rotating_ = false;
}

void LogFile::output_to_file(std::uint64_t monotonicUs, std::uint64_t wallUs,
                             std::uint32_t threadId, unsigned level, const char* recordText) {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    const auto second = static_cast<std::int64_t>(wallUs / 1000000);
    // The local time text is formatted once per second. For example, wallUs 5,000,100 and
    // 5,999,999 both fall in second 5, so strftime runs only for the first.
    if (second != wallSecond_) {
        const std::tm local =
            platform::XLogPlatformSpecific::localTime(static_cast<std::time_t>(second));
        char text[48];
        wallText_.assign(text, std::strftime(text, sizeof text, LogText::kWallFormat, &local));
        wallSecond_ = second;
    }
    lines_.clear();
    LogText::appendFileLines(lines_,
                             {monotonicUs, wallUs, processId_, threadId, level, procname_, recordText},
                             wallText_);
    // A failed write closes the file for good and the bytes are not counted.
    if (std::fputs(lines_.c_str(), file_) < 0) {
        LogFpErrorAndClose("fputs", "output_to_file");
        return;
    }
    written_ += lines_.size();
    // written_ only grows until a rotation attempt resets it, and afterBytes 0 turns rotation off.
    if (rotation_.afterBytes != 0 && written_ >= rotation_.afterBytes) rotateLocked();
}

void LogFile::flush(const char* where) {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr && std::fflush(file_) != 0) LogFpErrorAndClose("fflush", where);
}

void LogFile::LogFpErrorAndClose(const char* what, const char* where) {
    std::lock_guard lock(mutex_);
    // errno is saved before fclose can change it and cleared, so closeErrno reflects fclose alone.
    const int remembered = errno;
    errno = 0;
    const bool closeFailed = file_ != nullptr && std::fclose(file_) != 0;
    const int closeErrno = errno;
    // Nulled whether or not fclose succeeded, so no call touches this stream again.
    file_ = nullptr;
    if (!errorLog_) return;
    char text[256];
    std::snprintf(text, sizeof text, "%s failed in %s, errno=%d", what, where, remembered);
    errorLog_("devio::LogFpErrorAndClose", text);
    if (closeFailed) {
        std::snprintf(text, sizeof text, "fclose failed after %s failure in %s, errno=%d", what,
                      where, closeErrno);
        errorLog_("devio::LogFpErrorAndClose", text);
    }
}

}  // namespace devio
