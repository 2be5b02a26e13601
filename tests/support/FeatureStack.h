#pragma once
// What the feature tests share: the simulated mouse (or bootloader) with
// replies a test may take over, the whole library stack above it, the
// process's own xLog file, and timings for answered and unanswered requests.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/log/xLog.h"
#include "devio/platform/XLogPlatform.h"
#include "sim/MouseApplicationModel.h"
#include "sim/MouseBootloaderModel.h"
#include "sim/MouseState.h"
#include "sim/TavroFrame.h"
#include "tests/support/ProtocolStack.h"

namespace devio::test {

// Feature indexes of the simulated mouse's table (root 0, feature set 1, ...).
inline constexpr Byte kMouseIndex0003 = 2;
inline constexpr Byte kMouseIndex0005 = 3;
inline constexpr Byte kMouseIndex00C2 = 5;
inline constexpr Byte kMouseIndex8070 = 6;
inline constexpr Byte kMouseIndex8100 = 7;
inline constexpr Byte kBootloaderIndex00D0 = 2;

// A request the device ignores fails after one short attempt.
inline DeviceTiming unanswered_timing() {
    DeviceTiming timing = silent_timing();
    timing.max_tries = 0;
    return timing;
}

// A device model whose requests a test may answer itself; the rest go to the
// wrapped model. The hook can be changed while the device runs.
class OverridableModel : public sim::IDeviceModel {
public:
    // True when the hook answered (or deliberately ignored) the request.
    using Hook = std::function<bool(const Bytes& request, sim::DeviceActions& actions)>;

    explicit OverridableModel(std::shared_ptr<sim::IDeviceModel> inner) : inner_(std::move(inner)) {}

    sim::DeviceIdentity identity() const override { return inner_->identity(); }
    std::vector<sim::SimInterface> interfaces() const override { return inner_->interfaces(); }
    void onOutputReport(const Bytes& report, sim::DeviceActions& actions) override {
        Hook hook;
        {
            std::lock_guard<std::mutex> guard(lock_);
            hook = hook_;
        }
        if (hook && hook(report, actions)) return;
        inner_->onOutputReport(report, actions);
    }
    void set_hook(Hook hook) {
        std::lock_guard<std::mutex> guard(lock_);
        hook_ = std::move(hook);
    }

private:
    const std::shared_ptr<sim::IDeviceModel> inner_;
    std::mutex lock_;
    Hook hook_;
};

// Answers requests to one feature index and function with fixed parameters
// (long report); other requests go on to the model.
inline OverridableModel::Hook answer(Byte index, int function, Bytes params, bool longReport = true) {
    return [=](const Bytes& request, sim::DeviceActions& actions) {
        if (request[2] != index || (request[3] >> 4) != function) return false;
        actions.reply(longReport ? sim::TavroFrame::longReply(request, params) : sim::TavroFrame::reply(request, params));
        return true;
    };
}

inline std::shared_ptr<OverridableModel> mouse(std::uint16_t bcdVersion = 0x2701, std::uint16_t bcdBuild = 0x0007) {
    auto state = std::make_shared<sim::MouseState>();
    state->bcdVersion = bcdVersion;
    state->bcdBuild = bcdBuild;
    return std::make_shared<OverridableModel>(
        std::make_shared<sim::MouseApplicationModel>(state, std::make_shared<const sim::Scenario>()));
}

inline std::shared_ptr<OverridableModel> bootloader(sim::Scenario scenario = {}) {
    auto state = std::make_shared<sim::MouseState>();
    state->applicationValid = false;
    return std::make_shared<OverridableModel>(
        std::make_shared<sim::MouseBootloaderModel>(state, std::make_shared<const sim::Scenario>(scenario)));
}

// The reports written to the device through the given feature index.
inline std::vector<Bytes> writes_to(ProtocolStack& stack, Byte index) {
    std::vector<Bytes> out;
    for (auto& w : stack.written()) {
        if (w.size() >= 4 && w[2] == index) out.push_back(w);
    }
    return out;
}

// This process's xLog file (the tests set TMPDIR to a folder of their own).
class OwnLogFile {
public:
    // True once the file holds text.
    static bool contains(const std::string& text) {
        write_through();
        return eventually([&] { return read().find(text) != std::string::npos; });
    }
    // The writer thread flushes only when idle for seconds: run the exit
    // clean-up early instead, which writes everything pending and makes xLog
    // write (and flush) each record directly from then on.
    static void write_through() {
        static const bool done = [] {
            // Lines from static initialisation wait for xLog to start.
            xLogInit();
            { Vs2003SingletonThreadCleanup::Guard guard; }
            return true;
        }();
        (void)done;
    }
    static std::string read() {
        namespace fs = std::filesystem;
        using Platform = platform::XLogPlatformSpecific;
        const fs::path folder = fs::path(Platform::temporaryFolder()) / "xlog_brisvale";
        const std::string mark = "_" + std::to_string(Platform::processId()) + "_";
        // An earlier run whose process had the same id may have left its file here: take the newest.
        std::error_code ec;
        fs::path newest;
        fs::file_time_type newestTime{};
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (entry.path().filename().string().find(mark) == std::string::npos) continue;
            const auto time = fs::last_write_time(entry.path(), ec);
            if (ec || (!newest.empty() && time < newestTime)) continue;
            newest = entry.path();
            newestTime = time;
        }
        if (newest.empty()) return {};
        std::ifstream in(newest, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

}  // namespace devio::test
