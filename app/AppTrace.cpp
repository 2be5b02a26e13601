#include "app/AppTrace.h"

#include "app/TextEncoding.h"
#include "devio/platform/DebuggerOutput.h"
#include "devio/platform/WideText.h"
#include "app/platform/DocumentsFolder.h"
#include "app/platform/LocalTime.h"
#include "app/platform/TraceFile.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cwchar>
#include <mutex>
#include <string>

namespace {

// Captured during static initialisation, before main runs.
const std::chrono::steady_clock::time_point g_traceTimeBase = std::chrono::steady_clock::now();

constexpr std::size_t kLineCapacity = 1024;
constexpr std::size_t kTextCapacity = 1013;

using FileSink = void (*)(std::wstring_view);

struct TraceState {
    std::recursive_mutex mutex;
    r88app::platform::TraceFile file;
    FileSink sink = nullptr;
};

TraceState& traceState() {
    static TraceState state;
    return state;
}

}  // namespace

void AppTrace(const wchar_t* format, ...) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - g_traceTimeBase;
    wchar_t line[kLineCapacity + 1] = {};  // one more for the terminator
    int stamp = std::swprintf(line, kLineCapacity + 1, L"%09.3f: ", elapsed.count());
    if (stamp < 0) stamp = 0;
    const std::size_t prefix = static_cast<std::size_t>(stamp);
    const std::size_t room = std::min(kTextCapacity, kLineCapacity - std::min(prefix, kLineCapacity));
    va_list args;
    va_start(args, format);
    // Too long a text is cut: the C library leaves the part that fit.
    std::vswprintf(line + prefix, room + 1, format, args);
    va_end(args);
    line[kLineCapacity] = L'\0';
    const std::wstring_view text(line);

    TraceState& state = traceState();
    const std::lock_guard lock(state.mutex);
    if (state.sink != nullptr) state.sink(text);
    devio::platform::DebuggerOutput::write(devio::platform::WideText::toUtf8(text));
}

std::optional<std::filesystem::path> AppLogFilePath() {
    auto folder = r88app::platform::DocumentsFolder::user();
    if (!folder) return std::nullopt;
    return *folder / kAppLogFileName;
}

bool OpenAppLogFile() {
    const auto path = AppLogFilePath();
    return path && OpenAppLogFile(*path);
}

bool OpenAppLogFile(const std::filesystem::path& path) {
    TraceState& state = traceState();
    {
        const std::lock_guard lock(state.mutex);
        state.sink = nullptr;
        if (!state.file.open(path)) return false;
        // Each run adds a few hundred kilobytes: past the cap the file starts afresh.
        if (state.file.size() > kAppLogMaxBytes) state.file.truncate();
        if (state.file.size() == 0) state.file.append("\xFF\xFE");
        state.sink = &AppTraceFileWriter;
    }
    const std::wstring now = r88app::platform::LocalTime::formatNow(L"%m/%d/%Y %H:%M:%S");
    AppTrace(L"\n\n[%ls]\n\n", now.c_str());
    return true;
}

void AppTraceFileWriter(std::wstring_view line) {
    std::wstring text;
    text.reserve(line.size() + 8);
    for (const wchar_t c : line) {
        if (c == L'\n') text.push_back(L'\r');
        text.push_back(c);
    }
    TraceState& state = traceState();
    const std::lock_guard lock(state.mutex);
    state.file.append(r88app::TextEncoding::toUtf16Le(text));  // a failed write is ignored
}
