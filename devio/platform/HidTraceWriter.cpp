/*
 * Builds a trace as text lines handed to a caller-given sink. The constructor sends the header,
 * and every later line goes through with(), which holds the writer's lock while the caller's fill
 * adds lines through Lines. Each line is stamped with seconds since construction. After the first
 * line the sink refuses, every later line is dropped.
 */
#include "devio/platform/HidTraceWriter.h"

#include <cstdio>

#include "devio/platform/HidTrace.h"
#include "devio/platform/HidTraceText.h"

namespace devio {

HidTraceWriter::HidTraceWriter(Sink sink, std::string_view source)
    : sink_(std::move(sink)), origin_(std::chrono::steady_clock::now()) {
    std::string header = std::string(HidTrace::kMagic) + " " + std::to_string(HidTrace::kVersion) +
                         "\n# times in seconds since the start; format described in the README\n";
    // One line: a source text never ends the comment early.
    if (!source.empty()) {
        std::string line(source);
        // A CR or LF in the source would start a new header line outside the comment, so each one
        // becomes a space.
        for (char& c : line) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        header += "# recorded from " + line + "\n";
    }
    healthy_ = sink_(header);
}

void HidTraceWriter::with(const std::function<void(Lines&)>& fill) {
    // The mutex is recursive, so code inside fill may call nextHandle(), as
    // RecordingGattHost::open does.
    const std::lock_guard lock(mutex_);
    Lines lines(*this);
    fill(lines);
}

std::uint64_t HidTraceWriter::nextHandle() {
    const std::lock_guard lock(mutex_);
    return ++handles_;
}

bool HidTraceWriter::healthy() const {
    const std::lock_guard lock(mutex_);
    return healthy_;
}

void HidTraceWriter::emitLocked(std::string_view keyword, std::string_view rest) {
    // After one refused line, nothing more reaches the sink.
    if (!healthy_) return;
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin_).count();
    char stamp[32];
    // Microseconds split into whole seconds and a six-digit fraction: 1234567 us becomes "1.234567
    // ".
    std::snprintf(stamp, sizeof stamp, "%lld.%06lld ", static_cast<long long>(us / 1000000),
                  static_cast<long long>(us % 1000000));
    std::string line = stamp;
    line += keyword;
    if (!rest.empty()) {
        line += ' ';
        line += rest;
    }
    line += '\n';
    healthy_ = sink_(line);
}

void HidTraceWriter::Lines::add(std::string_view keyword, std::string_view rest) { writer_.emitLocked(keyword, rest); }

void HidTraceWriter::Lines::addOnce(std::string_view keyword, std::string_view rest) {
    std::string key(keyword);
    key += ' ';
    key += rest;
    // The key is the whole line without its stamp, so the same keyword with a different rest is
    // written again.
    if (first(std::move(key))) writer_.emitLocked(keyword, rest);
}

// Keys stay in the set for the writer's whole life, so each key answers true only once.
bool HidTraceWriter::Lines::first(std::string key) { return writer_.once_.insert(std::move(key)).second; }

std::string HidTraceWriter::Lines::path(std::string_view hostText) {
    return HidTraceText::token(writer_.reducer_.reduce(hostText));
}

}  // namespace devio
