/*
 * FakeManager installs itself as the run-loop queue for its lifetime and holds queued items until
 * the test runs them one at a time through call_event_from_runloop. Each enqueue is announced to
 * RunLoopEvent subscribers, and arrive and remove publish device events. FakeDevio exposes that
 * manager to the dialog and records configuration sets. FakeDevice maps feature ids to the
 * StubFeature-based fakes added to it. Each fake keeps public fields that scripts its answers and
 * records its calls for the test to check. FakeDfu answers transfer commands by producing Report
 * events whose statuses come from statusFor.
 */
#pragma once
// Test doubles for the update dialog: a device manager with a real run-loop
// queue, devices with chosen product ids and features, and a bootloader whose
// answers a test scripts.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/ICompanionHandOver.h"
#include "app/IDevioAccess.h"
#include "app/IResourceTable.h"
#include "devio/base/IDeviceManager.h"
#include "devio/base/Producer.h"
#include "devio/base/RunLoopQueueRegistry.h"
#include "devio/features/IFeature0003FirmwareInfo.h"
#include "devio/features/IFeature00c2DFUControl.h"
#include "devio/features/IFeature00d0DFU.h"
#include "devio/features/IFeature8070ColorLEDEffects.h"
#include "devio/features/IFeature8100OnboardProfiles.h"
#include "devio/protocol/IDevice.h"
#include "devio/protocol/IFeature.h"
#include "tests/support/DeviceStub.h"

namespace r88test {

using devio::Byte;

class FakeManager : public devio::IDeviceManager,
                    public devio::Producer<devio::IDeviceManager::ArrivalRemoval>,
                    public devio::Producer<devio::IDeviceManager::RunLoopEvent> {
public:
    // install returns the queue it replaced, which the destructor puts back. Several FakeManagers
    // must therefore end in reverse order of construction for the registry to end where it began.
    FakeManager() { previous_ = devio::RunLoopQueueRegistry::install(this); }
    ~FakeManager() override { devio::RunLoopQueueRegistry::install(previous_); }

    void arrive(std::shared_ptr<devio::IDevice> device) {
        devio::Producer<ArrivalRemoval>::produce([device](ArrivalRemoval* s) { s->onDeviceArrival(device); },
                                                 "FakeManager::ArrivalRemoval::onDeviceArrival");
    }
    void remove(std::shared_ptr<devio::IDevice> device) {
        devio::Producer<ArrivalRemoval>::produce([device](ArrivalRemoval* s) { s->onDeviceRemoval(device); },
                                                 "FakeManager::ArrivalRemoval::onDeviceRemoval");
    }

    // lock_ is released before subscribers are told, so a subscriber may take the item at once
    // without blocking on lock_.
    void enqueue_event_for_runloop(devio::RunLoopItem item) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_.push_back(std::move(item));
        }
        devio::Producer<RunLoopEvent>::produce([](RunLoopEvent* s) { s->onRunLoopEvent(); },
                                               "FakeManager::RunLoopEvent::onRunLoopEvent");
    }
    // Runs at most one item, the oldest, and does nothing on an empty queue. The item is called
    // after the lock is released, so it may enqueue further items.
    void call_event_from_runloop() override {
        devio::RunLoopItem item;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (queue_.empty()) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        item.call();
    }
    void remove_runloop_events(const void* subscriber, const void* tag) override {
        std::lock_guard<std::mutex> guard(lock_);
        // Both arguments null clears the queue. Otherwise only items matching both subscriber and
        // tag go: (s, nullptr) removes only s's items whose producer_tag is null.
        std::erase_if(queue_, [&](const devio::RunLoopItem& i) {
            return (subscriber == nullptr && tag == nullptr) || (i.subscriber == subscriber && i.producer_tag == tag);
        });
    }
    std::size_t queued() {
        std::lock_guard<std::mutex> guard(lock_);
        return queue_.size();
    }

    std::vector<std::shared_ptr<devio::IDevice>> devices() override { return {}; }
    std::vector<std::shared_ptr<devio::IDevice>> devices_on_bus(std::shared_ptr<devio::IHardwareBus>) override {
        return {};
    }
    // Keeps the low four bits, as ConfigOnlyManager does.
    int swid(int value) override { return value & 15; }
    int swid() override { return 1; }
    bool is_active() override { return true; }
    bool set_active(bool) override { return false; }
    void report_unreported_error(const char*) override {}
    void persistent_data_directory(std::string) override {}
    bool config_default(unsigned, bool*) override { return false; }
    // No configuration item is ever found.
    bool config_get(unsigned, bool*) override { return false; }
    bool config_set(unsigned, bool) override { return true; }
    bool connectToHardwareBusses() override { return true; }
    std::shared_ptr<devio::IDevice> makeDevice(std::shared_ptr<devio::IHardwareDevice>, bool, int) override {
        return nullptr;
    }

private:
    devio::IRunLoopQueue* previous_ = nullptr;
    std::mutex lock_;
    std::deque<devio::RunLoopItem> queue_;
};

class FakeDevio : public r88app::IDevioAccess {
public:
    explicit FakeDevio(std::shared_ptr<FakeManager> manager) : manager_(std::move(manager)) {}
    // Records every call in order and always reports success.
    bool config_set(unsigned item, bool value) override {
        configSets.emplace_back(item, value);
        return true;
    }
    std::shared_ptr<devio::IDeviceManager> deviceManager() override { return manager_; }
    // Returns whatever the test has put in known.
    std::vector<std::shared_ptr<devio::IDevice>> devices() override { return known; }
    // The dialog's run-loop pump drains FakeManager's queue one item per call.
    void call_event_from_runloop() override { manager_->call_event_from_runloop(); }

    std::vector<std::shared_ptr<devio::IDevice>> known;
    std::vector<std::pair<unsigned, bool>> configSets;

private:
    std::shared_ptr<FakeManager> manager_;
};

// IFeature with nothing behind it; the fakes below add their interface.
class StubFeature : public devio::IFeature {
public:
    // id is returned by featureId and is the key FakeDevice::add files the feature under.
    explicit StubFeature(int id) : id_(id) {}
    int featureId() override { return id_; }
    // All three command sends report failure.
    bool sendFeatureCommandNoReply(int, const std::vector<Byte>&) override { return false; }
    bool sendFeatureCommand(int, const std::vector<Byte>&, std::vector<Byte>&, bool) override { return false; }
    bool sendFeatureCommandMatching(int, const std::vector<Byte>&, std::vector<Byte>&, bool,
                                    std::vector<int>) override {
        return false;
    }
    bool is_configured() override { return false; }
    bool is_pending() override { return false; }
    std::shared_ptr<devio::IDevice> device() override { return nullptr; }
    bool obsolete() override { return false; }
    bool hidden() override { return false; }
    bool engineering() override { return false; }
    // Every stub feature reports index 1.
    Byte featureIndex() override { return 1; }
    int version() override { return 0; }
    std::shared_ptr<devio::IFeature> self() override { return nullptr; }

private:
    int id_;
};

class FakeDfuControl : public StubFeature, public devio::IFeature00c2DFUControl {
public:
    FakeDfuControl() : StubFeature(0x00C2) {}
    // Always succeeds with the flag false.
    bool GetDfuControl(bool* flag) override {
        if (flag) *flag = false;
        return true;
    }
    // Records the two arguments as ints and runs onEnter, when set, before returning true. A test
    // can use it to act in the middle of the call.
    bool EnterDFU(unsigned char a, unsigned char b) override {
        enterCalls.emplace_back(a, b);
        if (onEnter) onEnter();
        return true;
    }
    std::vector<std::pair<int, int>> enterCalls;
    std::function<void()> onEnter;
};

class FakeFirmwareInfo : public StubFeature, public devio::IFeature0003FirmwareInfo {
public:
    explicit FakeFirmwareInfo(std::string version) : StubFeature(0x0003), version_(std::move(version)) {}
    bool GetEntityCount(int*, int*, int*, int*, int*, int*, int*, bool) override { return true; }
    bool GetFwInfo(int, int*, std::string*, std::string*, std::string*, int*, std::vector<Byte>*, bool) override {
        return true;
    }
    bool GetFwInfo(int, int*, std::string*, unsigned short*, unsigned short*, int*, std::vector<Byte>*,
                   bool) override {
        return true;
    }
    bool GetFwVersionByKind(int, std::string*, unsigned short*, unsigned short*, int*) override { return false; }
    // Counts calls in calls and hands back the version given at construction.
    bool GetFwFormattedVersion(std::string* formatted) override {
        ++calls;
        if (formatted) *formatted = version_;
        return true;
    }
    bool GetFwInfoByType(int, std::string*, unsigned short*, unsigned short*, int*, std::vector<Byte>*) override {
        return false;
    }
    bool GetModelId(int*) override { return false; }
    bool GetExtendedModelId(int*, bool) override { return false; }
    int calls = 0;

private:
    std::string version_;
};

class FakeProfiles : public StubFeature, public devio::IFeature8100OnboardProfiles {
public:
    FakeProfiles() : StubFeature(0x8100) {}
    // Fills in a default-built OnboardProfilesInfo.
    bool GetOnboardProfilesInfo(devio::OnboardProfilesInfo* info) override {
        if (info) *info = devio::OnboardProfilesInfo{};
        return true;
    }
    bool SetOnboardMode(bool) override { return true; }
    // Reports success without writing the flag.
    bool IsOnboardMode(bool*) override { return true; }
    bool SetActiveProfile(int) override { return true; }
    bool GetActiveProfile(int*) override { return true; }
    bool ReadData(int, int, std::vector<Byte>*) override { return true; }
    bool BeginWrite(int, int, int) override { return true; }
    bool WriteData(const std::vector<Byte>&, int*) override { return true; }
    bool EndWrite() override { return true; }
    bool ExecuteMacro(int, int) override { return true; }
    bool GetCRC(int, std::vector<Byte>*) override { return true; }
    bool GetActiveProfileResolution(int*) override { return true; }
    bool SetActiveProfileResolution(int) override { return true; }
};

class FakeLeds : public StubFeature, public devio::IFeature8070ColorLEDEffects {
public:
    // a, b and c are what GetNvConfig returns; readable false makes every read fail.
    FakeLeds(std::uint8_t a, std::uint8_t b, std::uint8_t c, bool readable = true)
        : StubFeature(0x8070), a_(a), b_(b), c_(c), readable_(readable) {}
    bool GetZoneCount(int*, std::uint16_t*, std::uint16_t*) override { return true; }
    bool GetZoneInfo(int, std::vector<Byte>*) override { return true; }
    bool Function14(const std::vector<Byte>&, std::vector<Byte>*) override { return true; }
    bool GetZoneEffectInfo(int, int, std::vector<Byte>*) override { return true; }
    bool Function3(const std::vector<Byte>&, std::vector<Byte>*) override { return true; }
    bool GetEnumeratedZones(std::vector<std::vector<Byte>>*) override { return true; }
    bool GetEnumeratedEffects(int, std::vector<std::vector<Byte>>*) override { return true; }
    // Answers only id 1; other ids, or readable false, return false and leave the outputs
    // untouched.
    bool GetNvConfig(std::uint16_t id, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c) override {
        if (!readable_ || id != 1) return false;
        *a = a_;
        *b = b_;
        *c = c_;
        return true;
    }
    bool SetNvConfig(std::uint16_t id, std::uint8_t a, std::uint8_t b, std::uint8_t c) override {
        // Records each call as {id, a, b, c}, and never changes what GetNvConfig returns.
        sets.push_back({id, a, b, c});
        return true;
    }
    bool Function6(const std::vector<Byte>&, std::vector<Byte>*) override { return true; }
    bool Function7(const std::vector<Byte>&, std::vector<Byte>*) override { return true; }
    bool Function8(const std::vector<Byte>&, std::vector<Byte>*) override { return true; }
    bool Function9(const std::vector<Byte>&, std::vector<Byte>*) override { return true; }
    bool Function10(const std::vector<Byte>&, std::vector<Byte>*) override { return true; }
    bool Function11(const std::vector<Byte>&, std::vector<Byte>*) override { return true; }
    bool Function12(const std::vector<Byte>&, std::vector<Byte>*) override { return true; }
    bool Function13(const std::vector<Byte>&, std::vector<Byte>*) override { return true; }

    std::vector<std::array<int, 4>> sets;

private:
    std::uint8_t a_, b_, c_;
    bool readable_;
};

// A bootloader's transfer feature. Replies go out as Report events like the
// real feature: after DFUStart a notification for packet 1, after each
// DFUSendPacket the reply for that packet. statusFor(packet) picks the status;
// 0 means the device stays silent.
class FakeDfu : public StubFeature,
                public devio::IFeature00d0DFU,
                public devio::Producer<devio::IFeature00d0DFU::Report> {
public:
    FakeDfu() : StubFeature(0x00D0) {}

    // The packet and wire number 1 are recorded before startAccepted is checked, so a rejected
    // start still shows in sent. A notification for packet 1, with status statusFor(1), goes out
    // only when startStatus is 3 or less. For example, startStatus 1 gives status 1, a reply of
    // statusReport(1, 1) and Report(1, statusFor(1)).
    bool DFUStart(std::vector<Byte> packet, int* status, std::vector<Byte>* reply) override {
        startPackets.push_back(packet);
        sent.push_back(1);
        // A rejected start returns false with *status and the reply untouched.
        if (!startAccepted) return false;
        *status = startStatus;
        if (reply) *reply = statusReport(1, startStatus);
        if (startStatus <= 3) report(1, statusFor(1));
        return true;
    }
    bool DFUSendPacket(unsigned packetIndex, std::vector<Byte> packet) override {
        // Wire numbers are one above the index: index 4 is packet 5. With failSendAt 5 that call
        // returns false and sends no report, but it is still in sent and lastPacket. The default
        // of 0 matches no call.
        const unsigned n = packetIndex + 1;
        sent.push_back(n);
        lastPacket = packet;
        if (failSendAt == n) return false;
        report(n, statusFor(n));
        return true;
    }
    bool DFURestart(Byte value) override {
        restarts.push_back(value);
        // Each value is recorded, and restartAccepted decides the answer.
        return restartAccepted;
    }

    // Sixteen bytes with the packet number big-endian in bytes 2 and 3 and the status in byte 4.
    // Packet 300 (0x12C) with status 2 gives 0x01, 0x2C, 2.
    static std::vector<Byte> statusReport(unsigned packet, int status) {
        std::vector<Byte> params(16, 0);
        params[2] = static_cast<Byte>(packet >> 8);
        params[3] = static_cast<Byte>(packet);
        params[4] = static_cast<Byte>(status);
        return params;
    }
    void report(unsigned packet, int status) {
        // A status of 0 means the device stays silent, so no event is produced.
        if (status == 0) return;
        raw(packet, statusReport(packet, status));
    }
    // Lets a test send any parameter bytes, not only a statusReport.
    void raw(unsigned packet, std::vector<Byte> params) {
        produce([packet, params](Report* s) { s->onDfuStatus(packet, params); }, "FakeDfu::Report::onDfuStatus");
    }

    // By default every packet is answered with status 1.
    std::function<int(unsigned)> statusFor = [](unsigned) { return 1; };
    bool startAccepted = true;
    int startStatus = 1;
    unsigned failSendAt = 0;
    bool restartAccepted = true;
    std::vector<std::vector<Byte>> startPackets;
    std::vector<unsigned> sent;  // wire packet numbers, 1 for each DFUStart
    std::vector<Byte> lastPacket;
    std::vector<Byte> restarts;
};

class FakeDevice : public devio::test::DeviceStub {
public:
    explicit FakeDevice(std::uint16_t pid) : pid_(pid) {}
    // Keyed by featureId, so adding a second feature with the same id replaces the first.
    void add(std::shared_ptr<devio::IFeature> feature) { features_[feature->featureId()] = std::move(feature); }

    // Returns null for an id that was never added.
    std::shared_ptr<devio::IFeature> feature_by_id(int id) override {
        auto it = features_.find(id);
        return it == features_.end() ? nullptr : it->second;
    }
    std::uint16_t pid() override { return pid_; }

    // A fixed device number of 0xFF, rather than DeviceStub's 0.
    int device_number() override { return 0xFF; }
    std::string path() override { return "fake"; }
    std::string name() override { return "fake"; }

private:
    std::uint16_t pid_;
    std::map<int, std::shared_ptr<devio::IFeature>> features_;
};

class FakeCompanion : public r88app::ICompanionHandOver {
public:
    // Each call appends its own name, so calls holds the exact order of the hand-over steps.
    void ShutDownPavix() override { calls.push_back("ShutDownPavix"); }
    void ShutDownSendra() override { calls.push_back("ShutDownSendra"); }
    void WriteHandOverRecord() override { calls.push_back("WriteHandOverRecord"); }
    void RestartCompanionSoftware() override { calls.push_back("RestartCompanionSoftware"); }
    void setPavixWasRunning() override { calls.push_back("setPavixWasRunning"); }
    std::vector<std::string> calls;
};

class FakeResources : public r88app::IResourceTable {
public:
    explicit FakeResources(std::vector<std::uint8_t> firmware) : firmware_(std::move(firmware)) {}
    // Only type "FIRMWARE" with id 2000 finds anything. The span views firmware_ and stays valid
    // only while this object lives; any other lookup gets an empty span.
    std::span<const std::uint8_t> find(std::string_view type, int id) const override {
        if (type == "FIRMWARE" && id == 2000) return firmware_;
        return {};
    }

private:
    std::vector<std::uint8_t> firmware_;
};

// A test image: byte i is (i * 7 + i / 256) mod 256, so each packet differs.
inline std::vector<std::uint8_t> testImage(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // Without the i / 256 term, i * 7 would repeat every 256 bytes. With it, byte 1 is 7, byte 256
    // is (1792 + 1) mod 256 = 1 and byte 257 is 8.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return bytes;
}

}  // namespace r88test
