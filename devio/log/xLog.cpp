#include "devio/log/xLog.h"

#include "devio/log/LogSettings.h"
#include "devio/log/LogText.h"
#include "devio/log/Logger.h"
#include "devio/platform/DebuggerOutput.h"
#include "devio/platform/SettingsStore.h"
#include "devio/platform/XLogPlatform.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace devio {

namespace {

using Platform = platform::XLogPlatformSpecific;

std::atomic<Logger*> g_logger{nullptr};
std::once_flag g_once;

// Warnings of the settings store that arrive while xLog configures itself are
// kept and logged once it is ready (it must not log into itself half-made).
std::mutex g_warningsMutex;
std::vector<std::string> g_warnings;

struct PendingLine {
    std::string tag;
    unsigned level;
    std::string function;
    std::string message;
};
// Lines waiting for xLog to start. Reached during static initialisation and
// destruction, so made on first use and never destroyed. The mutex guards the
// hand-over: a line is either queued before the queue is drained or finds the
// logger already published.
struct Pending {
    std::mutex mutex;
    std::vector<PendingLine> lines;
};
Pending& pending() {
    static Pending* const instance = new Pending();
    return *instance;
}

void storeWarning(const std::string& line) {
    if (Logger* logger = g_logger.load(std::memory_order_acquire)) {
        logger->print("xlog", 1, "devio::xLogInit", "%s", line.c_str());
        return;
    }
    std::lock_guard lock(g_warningsMutex);
    g_warnings.push_back(line);
}

Logger* createProcessLogger() {
    const std::string exePath = Platform::executablePath();
    auto& store = platform::SettingsStore::user();
    store.setWarningSink(&storeWarning);
    const auto key = store.open(LogSettings::keyPath(LogText::fileName(exePath)));
    const LogSettings settings = LogSettings::read(key ? &*key : nullptr);

    Logger::Environment environment;
    environment.exePath = exePath;
    environment.temporaryFolder = Platform::temporaryFolder();
    environment.processId = Platform::processId();
    environment.standardOutput = [](const char* text, std::size_t length) {
        std::fwrite(text, 1, length, stdout);
    };
    environment.flushStandardOutput = [] { std::fflush(stdout); };
    environment.debugOutput = [](const char* text, std::size_t length) {
        platform::DebuggerOutput::write(std::string_view(text, length));
    };
    environment.problemOutput = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    environment.processWide = true;
    // Never destroyed: threads and static destructors may log until the very end.
    auto* logger = new Logger(settings, std::move(environment));
    logger->initialise();
    return logger;
}

void logPendingWarnings(Logger& logger) {
    std::vector<std::string> warnings;
    {
        std::lock_guard lock(g_warningsMutex);
        warnings.swap(g_warnings);
    }
    for (const auto& line : warnings) logger.print("xlog", 1, "devio::xLogInit", "%s", line.c_str());
}

void logPendingLines(Logger& logger) {
    std::vector<PendingLine> lines;
    {
        std::lock_guard lock(pending().mutex);
        lines.swap(pending().lines);
    }
    if (!logger.loggingOn()) return;
    for (const auto& line : lines) {
        logger.print(line.tag.c_str(), line.level, line.function.c_str(), "%s", line.message.c_str());
    }
}

Logger& processLogger() {
    if (Logger* logger = g_logger.load(std::memory_order_acquire)) return *logger;
    std::call_once(g_once, [] {
        Logger* logger = createProcessLogger();
        g_logger.store(logger, std::memory_order_release);
        logPendingWarnings(*logger);
        logPendingLines(*logger);
    });
    return *g_logger.load(std::memory_order_acquire);
}

// The writer's static destructor: after main() has returned, write what is
// pending and go on writing directly.
struct Globals {
    ~Globals() {
        Logger* logger = g_logger.load(std::memory_order_acquire);
        if (logger == nullptr || !logger->loggingOn()) return;
        logger->print("xlog", 2, "devio::LogBuffer::Globals::~Globals", "%s", "");
        logger->shutdown(false);
    }
};
Globals g_globals;

}  // namespace

void xLogInit() {
    processLogger();
}

bool xLogPrint(const char* tag, unsigned level, const char* function, const char* format, ...) {
    Logger& logger = processLogger();
    if (!logger.loggingOn()) return true;
    std::va_list args;
    va_start(args, format);
    const bool result = logger.vprint(tag, level, function, format, args);
    va_end(args);
    return result;
}

void xLogPrintOnceStarted(const char* tag, unsigned level, const char* function, const char* message) {
    {
        std::lock_guard lock(pending().mutex);
        if (g_logger.load(std::memory_order_acquire) == nullptr) {
            pending().lines.push_back(PendingLine{tag, level, function, message});
            return;
        }
    }
    xLogPrint(tag, level, function, "%s", message);
}

bool xAssert(bool condition, const char* expression, const char* file, int line) {
    if (condition) return false;
    xLogPrint("xlog", 0, "devio::xAssert", "%s(%d): ASSERT FAILURE! Expression: %s\n", file, line,
              expression);
    return true;
}

}  // namespace devio
