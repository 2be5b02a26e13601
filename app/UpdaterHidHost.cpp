/*
 * Builds the chain of HID hosts the updater runs on and installs it into the library's facade.
 * install picks one source: a replay of a parsed trace, a simulated host built from a parsed
 * scenario, or this machine's host. It wraps that source in a recording host when a trace file is
 * asked for, then in a TracingHidHost, and installs the outermost host. A replay stops the program
 * on a mismatch, or when its recording runs out while the run has no outcome; to decide the second
 * case it asks the check that watchOutcome stores in a mutex-guarded block shared with the
 * replay's callbacks.
 */
#include "app/UpdaterHidHost.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>

#include "app/ExitStatus.h"
#include "app/TracingHidHost.h"
#include "app/platform/TraceFile.h"
#include "app/platform/TraceInputFile.h"
#include "app/platform/UdevRuleHint.h"
#include "app/ui/console/StopNow.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/manager/HidHostSetup.h"
#include "devio/platform/HidTraceParser.h"
#include "devio/platform/MachineHidHost.h"
#include "devio/platform/RecordingHidHost.h"
#include "sim/ReplayHost.h"
#include "sim/ScenarioParser.h"
#include "sim/SimHost.h"

namespace r88app {

namespace {

using namespace std::chrono_literals;

// How long a replay waits, once its recording has nothing more to give, for
// a run that no longer touches the host to reach its outcome.
constexpr std::chrono::duration<double> kQuietAtTheEnd = 5s;
// Floor for the scaled quiet time: with timeScale 20, 5 s / 20 gives 250 ms, which std::max in
// makeReplay raises to 500 ms.
constexpr std::chrono::milliseconds kShortestQuiet = 500ms;

}  // namespace

UpdaterHidHost::UpdaterHidHost() = default;

std::optional<UpdaterHidHost::Problem> UpdaterHidHost::install(const UpdaterOptions& options, double timeScale) {
    if (options.replayFile) {
        // A replay and a simulation would each set host_, so only one may be given, and both
        // together are a command-line error.
        if (options.simulate) return Problem{"--replay and --simulate exclude each other", kExitBadCommandLine};
        if (auto problem = makeReplay(options, timeScale)) return problem;
    } else if (options.simulate) {
        const sim::ScenarioParseResult parsed = sim::ScenarioParser::parse(options.scenario);
        // A scenario that does not parse carries its parser's error line out as a bad command
        // line.
        if (!parsed.scenario) return Problem{parsed.error, kExitBadCommandLine};
        simulated_ = std::make_shared<sim::SimHost>(*parsed.scenario);
        // simulated_ keeps a typed handle so that record() can name the source and the destructor
        // can release it.
        host_ = simulated_;
    } else {
        std::string why;
        host_ = devio::MachineHidHost::create(devio::kVendorId, why);
        // No host here ends with kExitNoOutcome rather than a command-line status, with create's
        // reason in parentheses.
        if (!host_) return Problem{"no HID host is available on this system (" + why + ")", kExitNoOutcome};
    }
    if (options.hidTraceFile) {
        // Runs after the source is chosen, so the recording wraps replayed, simulated and machine
        // traffic alike, and sits beneath the tracing layer.
        if (auto problem = record(*options.hidTraceFile)) return problem;
    }
    traced_ = std::make_shared<TracingHidHost>(
        std::move(host_), TracingHidHost::AccessHelp{platform::UdevRuleHint::command(), platform::UdevRuleHint::installed()});
    host_ = traced_;
    // Last step, so the facade receives the whole chain.
    devio::HidHostSetup::install(host_);
    return std::nullopt;
}

std::optional<UpdaterHidHost::Problem> UpdaterHidHost::makeReplay(const UpdaterOptions& options, double timeScale) {
    const std::string& file = *options.replayFile;
    std::string why;
    // Reading is capped at the parser's kMaxBytes.
    const auto text = platform::TraceInputFile::read(file, devio::HidTraceParser::kMaxBytes, why);
    if (!text) return Problem{"cannot read the HID trace " + file + ": " + why, kExitBadCommandLine};
    auto parsed = devio::HidTraceParser::parse(*text);
    if (!parsed.trace) return Problem{"cannot replay " + file + ": " + parsed.error, kExitBadCommandLine};
    // A speed name that speed() does not recognise falls back to Asap.
    const auto speed = sim::ReplayHost::speed(options.replaySpeed);
    replayed_ = std::make_shared<sim::ReplayHost>(std::move(*parsed.trace), speed.value_or(sim::ReplaySpeed::Asap));
    // The line goes out at once, and the run ends then and there, in any
    // state: nothing the program does after leaving the recording can be answered.
    replayed_->onMismatch([weak = std::weak_ptr<sim::ReplayHost>(replayed_)] {
        if (const auto replay = weak.lock()) std::cerr << "r88vanta-update: " << replay->mismatch() << "\n";
        if (!StopNow::request()) std::raise(SIGTERM);
    });
    // Long enough for a program that is still working to touch the host again.
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(kQuietAtTheEnd / timeScale);
    replayed_->onEnd(std::max(quiet, kShortestQuiet),
                     [watch = outcome_, line = replayed_->lastLine()] { recordingEnded(*watch, line); });
    host_ = replayed_;
    return std::nullopt;
}

void UpdaterHidHost::recordingEnded(OutcomeWatch& watch, std::size_t lastLine) {
    {
        const std::lock_guard lock(watch.mutex);
        // An empty check (no dialog running) or an outcome already reached leaves the run alone;
        // the lock is held only for this test.
        if (!watch.hasOutcome || watch.hasOutcome()) return;
    }
    std::cerr << "r88vanta-update: replay: the recording ends at its line " << lastLine
              << " and the run has no outcome by then; ending it\n";
    if (!StopNow::request()) std::raise(SIGTERM);
}

void UpdaterHidHost::watchOutcome(std::function<bool()> hasOutcome) {
    // The lock makes the swap safe against the replay's thread reading the check in
    // recordingEnded.
    const std::lock_guard lock(outcome_->mutex);
    outcome_->hasOutcome = std::move(hasOutcome);
}

std::optional<UpdaterHidHost::Problem> UpdaterHidHost::record(const std::string& file) {
    traceFile_ = std::make_shared<platform::TraceFile>();
    if (!traceFile_->open(file)) {
        return Problem{"cannot write the HID trace to " + file + ": " + traceFile_->problem(), kExitBadCommandLine};
    }
    // Truncating after opening drops whatever the file held before, so the trace holds only this
    // run.
    if (!traceFile_->truncate()) {
        return Problem{"cannot write the HID trace to " + file + ": it cannot be emptied", kExitBadCommandLine};
    }
    // The label written with the trace, naming where its traffic comes from.
    const std::string source = simulated_ ? "the simulated host (--simulate)"
                               : replayed_ ? "a replayed recording (--replay)"
                                           : devio::MachineHidHost::traceSource();
    auto writer = std::make_shared<devio::HidTraceWriter>(
        [trace = traceFile_](std::string_view lines) { return trace->append(lines); }, source);
    host_ = std::make_shared<devio::RecordingHidHost>(std::move(host_), std::move(writer));
    return std::nullopt;
}

std::optional<int> UpdaterHidHost::afterRun() {
    if (!replayed_) return std::nullopt;
    // Only a replay has anything to report, and only a mismatch changes the status. Fewer matched
    // writes than recorded ones prints a note but keeps the status.
    if (!replayed_->mismatch().empty()) return kExitUpdateFailed;
    const std::size_t matched = replayed_->matchedWrites();
    if (matched < replayed_->recordedWrites()) {
        std::cerr << "r88vanta-update: replay: the run ended after " << matched << " of "
                  << replayed_->recordedWrites() << " recorded writes\n";
    }
    return std::nullopt;
}

UpdaterHidHost::~UpdaterHidHost() {
    // Clearing the check first means a late end-of-recording finds no dialog and does nothing; the
    // host is then uninstalled and the listener detached before the pieces are released.
    watchOutcome(nullptr);
    // The simulated devices stop here, before static destruction.
    devio::HidHostSetup::uninstall();
    if (traced_) traced_->setListener(nullptr);
    traced_.reset();
    host_.reset();
    simulated_.reset();
    replayed_.reset();
}

}  // namespace r88app
