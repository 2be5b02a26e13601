#include "app/UpdaterEntry.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/DeviceSurvey.h"
#include "app/ExitStatus.h"
#include "app/ProductConstants.h"
#include "app/SurveyReport.h"
#include "app/CR88VANTA_DFUDlg.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "sim/ScenarioParser.h"

namespace r88app {

namespace {

constexpr const char* kSimTimeScaleVariable = "R88VANTA_SIM_TIMESCALE";

}  // namespace

// Help and version touch nothing else: no logging starts and no file is made.
std::optional<int> UpdaterEntry::answerWithoutRunning(const OptionsResult& parsed) {
    if (!parsed.ok()) return fail(parsed.error, kExitBadCommandLine);
    if (parsed.options.help) {
        std::cout << OptionsParser::helpText(sim::ScenarioParser::helpText());
        return kExitUpdatedOrUpToDate;
    }
    if (parsed.options.version) {
        std::cout << "r88vanta-update " << R88_PROGRAM_VERSION << "\n"
                  << "packaged firmware " << kPackageVersion << "\n";
        if (devio::kPlaceholderIds) {
            std::cout << "product ids: development placeholders (vendor 0x1209), not the mouse's own; "
                         "this build is for testing\n";
        }
        return kExitUpdatedOrUpToDate;
    }
    return std::nullopt;
}

// A simulated or replayed run touches no real device: it neither waits for nor blocks a real one.
std::optional<int> UpdaterEntry::claimInstance(const UpdaterOptions& options,
                                               std::optional<platform::SingleInstance>& instance) {
    if (options.simulate || options.replayFile) return std::nullopt;
    platform::SingleInstance::Outcome outcome{};
    std::string problem;
    instance = platform::SingleInstance::claim(platform::SingleInstance::kName, outcome, problem);
    if (instance) return std::nullopt;
    return fail(problem + "; wait for it to end, then run the updater again", kExitNoOutcome);
}

int UpdaterEntry::survey(const UpdaterOptions& options, IDevioAccess& devio, IAccessProblems* access) {
    // The library's threads stop before the host goes.
    devio::Vs2003SingletonThreadCleanup::Guard cleanup;
    const std::vector<SurveyedDevice> devices = DeviceSurvey::take(devio, access, options.list);
    if (options.list) return SurveyReport::list(devices, options.json, std::cout);
    return SurveyReport::check(devices, options.json, std::cout, std::cerr);
}

double UpdaterEntry::timeScale(const UpdaterOptions& options) {
    if (!options.simulate && !options.replayFile) return 1.0;
    const char* text = std::getenv(kSimTimeScaleVariable);
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Only speeding up, and not so far that a timer becomes a busy loop.
    if (end == text || *end != '\0' || !(value >= 1.0) || value > 1000.0) return 1.0;
    return value;
}

AutoPilot::Settings UpdaterEntry::autoPilot(const UpdaterOptions& options, bool closeWhenDone) {
    AutoPilot::Settings settings;
    settings.pressStart = options.yes;
    settings.closeWhenDone = closeWhenDone;
    if (options.waitSeconds) {
        // Rounded up: a tiny wait still waits a little rather than not at all.
        settings.giveUpAfter =
            std::chrono::ceil<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*options.waitSeconds));
    }
    return settings;
}

const char* UpdaterEntry::outcomeName(int status, int finalState) {
    if (status == kExitUpdatedOrUpToDate) return finalState == UpToDate ? "up-to-date" : "updated";
    if (status == kExitUpdateFailed) return "failed";
    return "no-outcome";
}

int UpdaterEntry::fail(const std::string& message, int exitStatus) {
    std::cerr << "r88vanta-update: " << message << "\n";
    return exitStatus;
}

}  // namespace r88app
