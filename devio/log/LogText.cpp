/*
 * Turns printf-style log calls into the text each output needs, with no state of its own.
 * formatMessage fills a 1024-byte buffer and marks a cut or failed format. The own-tag,
 * display-name and repeated-name helpers trim what gets shown, and immediateLine builds the
 * console and debugger line. For the file, buildRecord packs tag, function and message into one
 * NUL-separated record. appendFileLines later splits that record apart and writes one
 * tab-separated line per message line.
 */
#include "devio/log/LogText.h"

#include "devio/log/LogLine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace devio {

namespace {

constexpr char kTruncated[] = " (truncated)";
constexpr char kFormatError[] = " (vsnprintf error) ";

// Checks the format, not the formatted text, so a format ending in "\n" keeps its line feed even
// after a mark is written over the end.
bool endsWithLineFeed(const char* format) {
    const std::size_t n = std::strlen(format);
    return n > 0 && format[n - 1] == '\n';
}

}  // namespace

std::size_t LogText::formatMessage(char* buffer, const char* format, std::va_list args) {
    buffer[0] = '\0';
    const int n = std::vsnprintf(buffer, kMessageSize, format, args);
    // A result of 0 to 1023 fit whole; 1024 or more means vsnprintf stopped at 1023 characters.
    if (n >= 0 && static_cast<std::size_t>(n) < kMessageSize) return static_cast<std::size_t>(n);
    std::size_t length = 0;
    if (n < 0) {
        // What was produced, if anything, stays; the mark goes over its end.
        buffer[kMessageSize - 1] = '\0';
        std::size_t at = std::strlen(buffer);
        // The clamp keeps the 19-character mark and its terminator inside the buffer: at most 1004
        // + 19, a length of 1023.
        if (at > kMessageSize - 20) at = kMessageSize - 20;
        std::memcpy(buffer + at, kFormatError, sizeof kFormatError);
        length = at + sizeof kFormatError - 1;
    } else {
        // " (truncated)" plus one kept character, then the terminator: 14 bytes.
        std::memcpy(buffer + kMessageSize - 14, kTruncated, sizeof kTruncated - 1);
        buffer[kMessageSize - 1] = '\0';
        length = kMessageSize - 1;
    }
    // Both paths give a length of at least 19, so length - 1 is in range; it replaces the kept
    // character at byte 1022, or the error mark's trailing space.
    if (endsWithLineFeed(format)) buffer[length - 1] = '\n';
    return length;
}

const char* LogText::levelName(unsigned level) {
    static const char* const names[] = {"ERROR", "WARNING", "INFO", "DEBUG", "VERBOSE"};
    return level < 5 ? names[level] : "VERBOSE";
}

std::string_view LogText::ownTag(std::string_view text) {
    // "-net- up" has its first space at 5 and a hyphen at 4, giving "net"; "-a- x" is the shortest
    // accepted form, while "-- x" and text without a space give empty.
    if (text.size() < 4 || text[0] != '-') return {};
    const auto space = text.find(' ');
    if (space == std::string_view::npos || space < 3 || text[space - 1] != '-') return {};
    return text.substr(1, space - 2);
}

std::string_view LogText::withoutOwnTag(std::string_view text) {
    const auto tag = ownTag(text);
    return tag.empty() ? text : text.substr(tag.size() + 3);
}

std::string_view LogText::displayName(std::string_view name) {
    // A trailing parameter list is cut at its matching "(" by counting nested parentheses from the
    // end, so "f(int (*)(int))" becomes "f".
    if (!name.empty() && name.back() == ')') {
        int depth = 0;
        for (std::size_t i = name.size(); i-- > 0;) {
            if (name[i] == ')') ++depth;
            if (name[i] == '(' && --depth == 0) {
                name = name.substr(0, i);
                break;
            }
        }
    }
    // Drops whatever precedes the last space or "*", then one leading "devio::": "int
    // devio::Dev::open(int)" ends as "Dev::open".
    const auto cut = name.find_last_of(" *");
    if (cut != std::string_view::npos) name = name.substr(cut + 1);
    constexpr std::string_view prefix = "devio::";
    if (name.substr(0, prefix.size()) == prefix) name = name.substr(prefix.size());
    return name;
}

std::string_view LogText::methodPart(std::string_view displayName) {
    const auto colons = displayName.find("::");
    return colons == std::string_view::npos ? std::string_view{} : displayName.substr(colons + 2);
}

std::string_view LogText::withoutRepeatedName(std::string_view message,
                                              std::string_view displayName) {
    // Only a whole word: "opened" under the method "open" stays as it is.
    const auto dropPrefix = [&message](std::string_view prefix) {
        if (prefix.empty() || message.substr(0, prefix.size()) != prefix) return;
        if (message.size() > prefix.size() && message[prefix.size()] != ' ') return;
        message.remove_prefix(std::min(prefix.size() + 1, message.size()));
    };
    // The method part is tried first, then the full name; under "Dev::open", both "open failed"
    // and "Dev::open failed" become "failed".
    dropPrefix(methodPart(displayName));
    dropPrefix(displayName);
    return message;
}

std::string LogText::immediateLine(unsigned level, std::string_view function,
                                   std::string_view message) {
    const auto tag = ownTag(message);
    const auto name = displayName(function);
    const auto text = withoutRepeatedName(withoutOwnTag(message), name);
    char line[kMessageSize];
    const int nameLength = static_cast<int>(name.size());
    const int textLength = static_cast<int>(text.size());
    int n = tag.empty()
                ? std::snprintf(line, sizeof line, "%s - %.*s %.*s\n", levelName(level), nameLength,
                                name.data(), textLength, text.data())
                : std::snprintf(line, sizeof line, "%s - %.*s -%.*s- %.*s\n", levelName(level),
                                nameLength, name.data(), static_cast<int>(tag.size()), tag.data(),
                                textLength, text.data());
    // snprintf reports the untruncated length, so a long line is clamped to 1023 bytes and an
    // error gives an empty string.
    if (n < 0) n = 0;
    if (static_cast<std::size_t>(n) >= sizeof line) n = sizeof line - 1;
    return std::string(line, static_cast<std::size_t>(n));
}

std::string LogText::fileName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string LogText::procname(std::string_view exePath) {
    const std::string name = fileName(exePath);
    std::string result;
    for (char c : name) {
        // Stops at the first dot or after 19 kept characters and skips anything but letters and
        // digits: "/opt/my-tool.bin" gives "mytool".
        if (c == '.' || result.size() == 19) break;
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) result.push_back(c);
    }
    return result;
}

// out must hold recordLength(...) bytes: the three texts plus two hyphens and three terminators.
void LogText::buildRecord(char* out, std::string_view tag, std::string_view function,
                          std::string_view message) {
    *out++ = '-';
    std::memcpy(out, tag.data(), tag.size());
    out += tag.size();
    *out++ = '-';
    *out++ = '\0';
    std::memcpy(out, function.data(), function.size());
    out += function.size();
    *out++ = '\0';
    std::memcpy(out, message.data(), message.size());
    out[message.size()] = '\0';
}

std::string LogText::fileLines(const FileRecord& record, const std::tm& localWall) {
    char wall[48];
    const std::size_t w = std::strftime(wall, sizeof wall, kWallFormat, &localWall);
    std::string lines;
    appendFileLines(lines, record, {wall, w});
    return lines;
}

void LogText::appendFileLines(std::string& out, const FileRecord& record,
                              std::string_view wallSeconds) {
    const char* callTag = record.recordText;
    const std::size_t callTagLength = std::strlen(callTag);
    const char* function = callTag + callTagLength + 1;
    const std::size_t functionLength = std::strlen(function);
    const std::string_view fullMessage(function + functionLength + 1);

    // A message's own tag keeps its hyphens: they are the message's first characters.
    const auto own = ownTag(fullMessage);
    // Either way the tag keeps its hyphens; a message's own "-net-" is its first own.size() + 2
    // characters and replaces the call's tag.
    const std::string_view tag = own.empty() ? std::string_view(callTag, callTagLength)
                                             : fullMessage.substr(0, own.size() + 2);
    const auto name = displayName({function, functionLength});
    std::string_view message = withoutRepeatedName(withoutOwnTag(fullMessage), name);

    static_assert(LogLine::kMaxLength == kMaxFileLine);
    // "%s\t%s\t%d\t<%05d>.%s.%s\t%d\t%-20s\t": the start of every line of the record.
    LogLine line;
    line.putUnsigned(record.monotonicUs / 1000000, 0);
    line.put('.');
    line.putUnsigned(record.monotonicUs % 1000000, 6);
    line.put('\t');
    line.put(wallSeconds);
    line.put('.');
    line.putUnsigned((record.wallUs / 1000) % 1000, 3);
    line.put('\t');
    line.putSigned(static_cast<int>(record.processId), 0);
    line.put("\t<");
    line.putSigned(static_cast<int>(record.threadId), 5);
    line.put(">.devio.");
    line.put(record.procname);
    line.put('\t');
    line.putSigned(static_cast<int>(record.level), 0);
    line.put('\t');
    line.put(tag);
    for (std::size_t i = tag.size(); i < 20; ++i) line.put(' ');
    line.put('\t');

    const std::size_t start = line.mark();
    bool first = true;
    // A do-while writes one line even for an empty message; a final line feed adds no empty line,
    // and "a\n\nb" gives "a", "" and "b", lines after the first starting with ">".
    do {
        const auto feed = message.find('\n');
        const std::string_view part = message.substr(0, feed);
        message = feed == std::string_view::npos ? std::string_view{} : message.substr(feed + 1);
        line.rewind(start);
        line.put(first ? name : std::string_view(">"));
        first = false;
        line.put(' ');
        line.put(part);
        line.put('\n');
        line.appendTo(out);
    } while (!message.empty());
}

}  // namespace devio
