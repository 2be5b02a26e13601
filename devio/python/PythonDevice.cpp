/*
 * Wraps one shared IDevice for the Python module: plain getters forward to the device, and each
 * feature-backed call first gets its feature through feature<T>(). That lookup clears the thread's
 * error, asks the device, and turns any lookup failure other than FeatureNotSupported into a
 * DevioFailure. An unsupported feature gives nullopt from the optional getters; a command that
 * fails after a successful lookup throws a DevioFailure built from the thread error. Equality and
 * hashing both rest on the IDevice pointer, so two wrappers of one device compare and hash alike.
 */
#include "PythonDevice.h"

#include <functional>
#include <limits>

#include <pybind11/pybind11.h>

#include <devio/base/ThreadError.h>
#include <devio/features/IFeature0003FirmwareInfo.h>
#include <devio/features/IFeature1000BatteryUnifiedLeveStatus.h>
#include <devio/features/IFeature2201AdjustableDPI.h>

#include "DevioFailure.h"

namespace devio::python {

namespace {

// Sensor index passed to both GetSensorDPI and SetSensorDPI, so dpi() and setDpi() always address
// this one sensor.
constexpr int kSensor = 0;
// GetBatteryLevelStatus: level, next level, status.
constexpr std::size_t kBatteryReplyLeast = 3;

}  // namespace

PythonDevice::PythonDevice(std::shared_ptr<IDevice> device) : device_(std::move(device)) {}

template <class T>
std::shared_ptr<T> PythonDevice::feature(const char* operation) {
    // Cleared first because a null result is judged by the thread error, and a leftover error from
    // an earlier call would otherwise decide the outcome.
    ThreadError::clear();
    std::shared_ptr<T> found = device_->feature<T>();
    // A null with FeatureNotSupported is the normal answer for a missing feature and comes back
    // null; a null with any other code, NoError included, throws under the operation's name.
    if (!found && ThreadError::current().err != FeatureNotSupported) throw DevioFailure::fromThread(operation);
    return found;
}

std::string PythonDevice::name() { return device_->name(); }

std::uint16_t PythonDevice::pid() { return device_->pid(); }

std::string PythonDevice::path() { return device_->path(); }

bool PythonDevice::connected() { return device_->connected(); }

std::vector<int> PythonDevice::featureIds() {
    // Cleared so that the empty-table test below sees only this call's error.
    ThreadError::clear();
    const auto features = device_->features();
    // An empty table is a failure only when the library says so.
    if (features.empty() && ThreadError::current().err != NoError) throw DevioFailure::fromThread("feature_ids");
    std::vector<int> ids;
    ids.reserve(features.size());
    // Ids come out in the order of the device's feature table.
    for (const auto& f : features) ids.push_back(f->featureId());
    return ids;
}

std::optional<std::string> PythonDevice::firmwareVersion() {
    auto info = feature<IFeature0003FirmwareInfo>("firmware_version");
    if (!info) return std::nullopt;
    std::string version;
    // The feature exists but the read failed, so this throws rather than returning nullopt.
    if (!info->GetFwFormattedVersion(&version)) throw DevioFailure::fromThread("firmware_version");
    return version;
}

std::optional<std::map<std::string, int>> PythonDevice::battery() {
    auto status = feature<IFeature1000BatteryUnifiedLeveStatus>("battery");
    if (!status) return std::nullopt;
    std::vector<Byte> reply;
    if (!status->GetBatteryLevelStatus({}, &reply)) throw DevioFailure::fromThread("battery");
    // Fewer than three bytes cannot fill the three keys, and extra bytes are ignored; the code is
    // given directly because no thread error describes this case.
    if (reply.size() < kBatteryReplyLeast) {
        throw DevioFailure("battery", CommandResponseTooShort, 0, "battery status reply too short");
    }
    // Each byte becomes an int from 0 to 255: reply {0x32, 0x1E, 0x00} gives level 50, next_level
    // 30, status 0.
    return std::map<std::string, int>{{"level", reply[0]}, {"next_level", reply[1]}, {"status", reply[2]}};
}

std::optional<int> PythonDevice::dpi() {
    auto adjustable = feature<IFeature2201AdjustableDPI>("dpi");
    if (!adjustable) return std::nullopt;
    std::uint16_t value = 0;
    if (!adjustable->GetSensorDPI(&value, kSensor)) throw DevioFailure::fromThread("dpi");
    return value;
}

void PythonDevice::setDpi(int value) {
    // Checked before any device call so the cast below is exact: 70000 raises ValueError, while
    // 65535 passes.
    if (value < 0 || value > std::numeric_limits<std::uint16_t>::max()) {
        throw pybind11::value_error("set_dpi: value must be from 0 to 65535");
    }
    auto adjustable = feature<IFeature2201AdjustableDPI>("set_dpi");
    // A setter has no "missing" answer: the device's lack is the failure.
    if (!adjustable) throw DevioFailure::fromThread("set_dpi");
    if (!adjustable->SetSensorDPI(static_cast<std::uint16_t>(value), kSensor)) {
        throw DevioFailure::fromThread("set_dpi");
    }
}

// Hashes the same pointer that sameDevice() compares, so equal wrappers hash equally.
std::size_t PythonDevice::identity() const { return std::hash<IDevice*>()(device_.get()); }

}  // namespace devio::python
