/*
 * Builds each trace line as a time stamp plus the printf-formatted text and hands it to the
 * debugger output and, once a log file is attached, to a file sink. The stamp is measured from a
 * steady-clock point taken at static initialisation. Opening the log file installs
 * AppTraceFileWriter as the sink, which re-encodes each line to UTF-16LE with CR LF line ends. One
 * recursive mutex in a lazily built TraceState guards the file, the sink pointer and the last open
 * problem for every entry point.
 */
#include "app/AppTrace.h"

#include "app/TextEncoding.h"
#include "devio/platform/DebuggerOutput.h"
#include "app/platform/DocumentsFolder.h"
#include "app/platform/LocalTime.h"
#include "app/platform/TraceFile.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Captured during static initialisation, before main runs.
const std::chrono::steady_clock::time_point g_traceTimeBase = std::chrono::steady_clock::now();

// Whole-line budget in UTF-16 units, stamp included.
constexpr std::size_t kLineCapacity = 1024;
// Cap on the text alone; AppTrace uses the smaller of this and what the stamp leaves of
// kLineCapacity.
constexpr std::size_t kTextCapacity = 1013;

using FileSink = void (*)(std::string_view);

// Shared by all functions here and reached only through traceState(); every field is read or
// written with mutex held.
struct TraceState {
    std::recursive_mutex mutex;
    r88app::platform::TraceFile file;
    FileSink sink = nullptr;
    std::string problem;  // of the last open
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe, so
// tracing works from any thread at any time after static initialisation.
TraceState& traceState() {
    static TraceState state;
    return state;
}

}  // namespace

void AppTrace(const char* format, ...) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - g_traceTimeBase;
    char stamp[32] = {};
    // "%09.3f: " pads the seconds to nine characters: at 12.5 s the stamp is "00012.500: ", 11
    // characters.
    int stampLength = std::snprintf(stamp, sizeof stamp, "%09.3f: ", elapsed.count());
    if (stampLength < 0) stampLength = 0;
    // snprintf reports the length it wanted, so a stamp that did not fit is clamped to the 31
    // characters actually written.
    const std::size_t prefix = std::min(static_cast<std::size_t>(stampLength), sizeof stamp - 1);
    // With the 11-character stamp, room is min(1013, 1024 - 11) = 1013; only a stamp longer than
    // 11 characters (100000 s or more) lowers it.
    const std::size_t room = std::min(kTextCapacity, kLineCapacity - std::min(prefix, kLineCapacity));

    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    // A first pass with a null buffer only measures; va_copy is needed because a va_list cannot be
    // walked twice.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // On a format error vsnprintf returns a negative length and the text stays empty, so the line
    // is just the stamp.
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The size passed includes one more byte for the terminating null that vsnprintf writes at
    // data()[size()].
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    // Too long a text is cut where the line buffer ends.
    const std::string line = std::string(stamp, prefix) + r88app::TextEncoding::leadingUtf16Units(text, room);

    TraceState& state = traceState();
    // The mutex is recursive because the sink, AppTraceFileWriter, locks it again while AppTrace
    // still holds it; holding it across both writes keeps lines from different threads whole and
    // in the same order in file and debugger.
    const std::lock_guard lock(state.mutex);
    if (state.sink != nullptr) state.sink(line);
    devio::platform::DebuggerOutput::write(line);
}

std::optional<std::filesystem::path> AppLogFilePath() {
    auto folder = r88app::platform::DocumentsFolder::user();
    if (!folder) return std::nullopt;
    return *folder / kAppLogFileName;
}

// The problem text is set here only when no documents folder exists; otherwise the path overload
// records it.
bool OpenAppLogFile() {
    const auto path = AppLogFilePath();
    if (path) return OpenAppLogFile(*path);
    TraceState& state = traceState();
    const std::lock_guard lock(state.mutex);
    state.problem = "no documents folder (as root: none that only root can change)";
    return false;
}

std::string AppLogFileProblem() {
    TraceState& state = traceState();
    const std::lock_guard lock(state.mutex);
    return state.problem;
}

bool OpenAppLogFile(const std::filesystem::path& path) {
    TraceState& state = traceState();
    {
        const std::lock_guard lock(state.mutex);
        // The sink is detached before reopening, so on any failure below tracing goes to the
        // debugger output only.
        state.sink = nullptr;
        state.problem.clear();
        if (!state.file.open(path)) {
            // The problem names the path and the file's own reason, e.g. "<path>: it is a link".
            state.problem = path.string() + ": " + state.file.problem();
            return false;
        }
        // Each run adds a few hundred kilobytes: past the cap the file starts afresh.
        if (state.file.size() > kAppLogMaxBytes) state.file.truncate();
        // Written only into an empty file (new or just truncated), so these two bytes appear once,
        // at its very start.
        if (state.file.size() == 0) state.file.append("\xFF\xFE");
        state.sink = &AppTraceFileWriter;
    }
    const std::string now = r88app::platform::LocalTime::formatNow("%m/%d/%Y %H:%M:%S");
    // Traced after the lock block, so this header is the first line through the newly attached
    // sink.
    AppTrace("\n\n[%s]\n\n", now.c_str());
    return true;
}

// Every line feed gets a carriage return put before it, whatever precedes it; the extra 8 reserved
// bytes cover a few line feeds without reallocating.
void AppTraceFileWriter(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 8);
    for (const char c : line) {
        if (c == '\n') text.push_back('\r');
        text.push_back(c);
    }
    TraceState& state = traceState();
    const std::lock_guard lock(state.mutex);
    state.file.append(r88app::TextEncoding::toUtf16Le(text));  // a failed write is ignored
}
