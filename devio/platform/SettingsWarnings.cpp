/*
 * Passes warning lines to a replaceable sink, which is standard error by default. The sink is
 * copied under the mutex and called outside it. reportOnce drops a line whose identity it has
 * already recorded.
 */
#include "devio/platform/SettingsWarnings.h"

#include <cstdio>
#include <utility>

namespace devio::platform {

namespace {

void toStandardError(const std::string& line) { std::fprintf(stderr, "settings: %s\n", line.c_str()); }

}  // namespace

SettingsWarnings::SettingsWarnings() : sink_(toStandardError) {}

void SettingsWarnings::setSink(Sink sink) {
    std::lock_guard lock(mutex_);
    // Setting an empty sink puts standard error back.
    sink_ = sink ? std::move(sink) : Sink(toStandardError);
}

void SettingsWarnings::report(const std::string& line) {
    Sink sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    // Called unlocked: a sink may well touch the store again.
    sink(line);
}

void SettingsWarnings::reportOnce(const std::string& fileIdentity, const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        if (!reported_.insert(fileIdentity).second) return;
    }
    report(line);
}

}  // namespace devio::platform
