#pragma once
// Pure text rules of xLog: message formatting and trimming, the message's own
// tag, display names, the immediate line and the file record lines.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace devio {

class LogText {
public:
    static constexpr std::size_t kMessageSize = 1024;
    static constexpr std::size_t kMaxFileLine = 1023;

    // Formats into buffer (kMessageSize bytes) with the truncation and error
    // marks; returns the text length.
    static std::size_t formatMessage(char* buffer, const char* format, std::va_list args);

    static const char* levelName(unsigned level);

    // The word of a leading "-word- " prefix; empty when there is none.
    static std::string_view ownTag(std::string_view text);
    // text without its own-tag prefix.
    static std::string_view withoutOwnTag(std::string_view text);

    // "devio::DeviceManager::config_set" -> "DeviceManager::config_set".
    static std::string_view displayName(std::string_view function);
    // What follows the first "::" of a display name; empty when it has none.
    static std::string_view methodPart(std::string_view displayName);
    static std::string_view withoutRepeatedName(std::string_view message,
                                                std::string_view displayName);

    // "%s - %.*s %s\n" (or with " -tag-"), at most kMessageSize - 1 bytes.
    static std::string immediateLine(unsigned level, std::string_view function,
                                     std::string_view message);

    // Procname: letters and digits of the executable's file name up to its
    // first dot, at most 19.
    static std::string procname(std::string_view exePath);
    static std::string fileName(std::string_view path);

    // Record text stored in the buffer: "-tag-\0function\0message\0".
    static std::size_t recordLength(std::size_t tag, std::size_t function, std::size_t message) {
        return tag + function + message + 5;
    }
    static void buildRecord(char* out, std::string_view tag, std::string_view function,
                            std::string_view message);

    struct FileRecord {
        std::uint64_t monotonicUs;
        std::uint64_t wallUs;
        std::uint32_t processId;
        std::uint32_t threadId;
        unsigned level;
        std::string_view procname;
        const char* recordText;  // as built by buildRecord
    };
    // All lines of one record in the file format; localWall is the wall time
    // already converted to local time.
    static std::string fileLines(const FileRecord& record, const std::tm& localWall);
    // The same lines appended to out; wallSeconds is the local wall time as
    // kWallFormat gives it (the writer keeps it from one record to the next).
    static void appendFileLines(std::string& out, const FileRecord& record,
                                std::string_view wallSeconds);
    static constexpr const char* kWallFormat = "%Y/%m/%d %H:%M:%S";
};

}  // namespace devio
