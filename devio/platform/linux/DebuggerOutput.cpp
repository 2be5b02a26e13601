#include "devio/platform/DebuggerOutput.h"

#include <systemd/sd-journal.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "devio/platform/DebugOutputRoute.h"
#include "devio/platform/LingeringSink.h"
#include "devio/platform/TracerPid.h"

namespace devio::platform {

namespace {

void toJournal(std::string_view line) {
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.empty()) return;
    // No journal (a container, another init): the line is dropped, as a
    // debugger output nobody listens to would drop it.
    sd_journal_send("MESSAGE=%.*s", static_cast<int>(line.size()), line.data(), "PRIORITY=7",
                    "SYSLOG_IDENTIFIER=%s", program_invocation_short_name, nullptr);
}

void toStandardErrorStream(std::string_view line) {
    while (!line.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to report a failed trace
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool debuggerAttached() {
    std::ifstream in("/proc/self/status");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return TracerPid::attached(text);
}

// A journal line costs a system call: the trace (a line per firmware packet)
// must not wait for it. Lines reach the journal within this time.
constexpr std::chrono::milliseconds kJournalLinger{10};

// Never destroyed, like the route.
LingeringSink& journal() {
    static LingeringSink* const instance = [] {
        auto* made = new LingeringSink(&toJournal, kJournalLinger);
        ::pthread_atfork([] { journal().beforeFork(); }, [] { journal().afterForkInParent(); },
                         [] { journal().afterForkInChild(); });
        return made;
    }();
    return *instance;
}

// When the process ends normally, what is queued is sent; lines traced later
// (by static destructors, by threads still running) go to the journal at once.
struct SendJournalAtExit {
    ~SendJournalAtExit() { journal().stop(); }
};

// Never destroyed: threads and static destructors may trace until the very end.
DebugOutputRoute& route() {
    static SendJournalAtExit sendAtExit;
    static DebugOutputRoute* const instance = [] {
        auto* made = new DebugOutputRoute([](std::string_view line) { journal().write(line); },
                                          &toStandardErrorStream);
        if (debuggerAttached()) made->alsoToStandardError();
        return made;
    }();
    return *instance;
}

}  // namespace

void DebuggerOutput::write(std::string_view text) { route().write(text); }

void DebuggerOutput::alsoToStandardError() { route().alsoToStandardError(); }

bool DebuggerOutput::toStandardError() { return route().toStandardError(); }

}  // namespace devio::platform
