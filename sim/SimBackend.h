#pragma once
// The state of one simulated HID host: present devices and their nodes, open
// handles, notification sources, and a worker thread that carries out timed
// actions (delayed reports, arrivals, departures). One mutex guards it all;
// handles and monitors reach it through a shared reference.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devio/platform/HidTypes.h"
#include "sim/DeviceModel.h"
#include "sim/Scenario.h"
#include "sim/TrafficRecorder.h"

namespace sim {

// Host error numbers the simulated host reports (errno values).
inline constexpr devio::HostError kSimErrNoEntry = 2;
inline constexpr devio::HostError kSimErrIo = 5;
inline constexpr devio::HostError kSimErrBadHandle = 9;
inline constexpr devio::HostError kSimErrNoDevice = 19;
inline constexpr devio::HostError kSimErrInvalid = 22;

struct PresentDevice {
    std::uint32_t serial = 0;
    DeviceIdentity identity;
    std::vector<std::string> paths;
    DeviceLink link;
};

class SimBackend {
public:
    using Clock = std::chrono::steady_clock;

    SimBackend(std::shared_ptr<const Scenario> scenario, std::shared_ptr<TrafficRecorder> recorder);
    ~SimBackend();
    SimBackend(const SimBackend&) = delete;
    SimBackend& operator=(const SimBackend&) = delete;

    // Ends the worker; afterwards handles read as Gone and monitors stop.
    void shutdown();

    // Host side.
    devio::HidEnumeration enumerate();
    devio::HostResult<std::uint64_t> openNode(const std::string& path);
    devio::HostResult<std::string> instanceFromPath(const std::string& path);
    devio::HostResult<std::string> parentInstance(const std::string& instance);

    // Device control.
    std::uint32_t plug(std::shared_ptr<IDeviceModel> model, Millis delay);
    bool unplug(std::uint32_t serial);
    bool inject(std::uint32_t serial, std::vector<std::uint8_t> report, Millis delay);
    std::vector<PresentDevice> present();
    bool waitUntil(const std::function<bool(const std::vector<PresentDevice>&)>& done, Millis timeout);

    // Handles, by id.
    devio::HostResult<devio::HidAttributes> attributes(std::uint64_t id);
    // The ids of the device a node belongs to, without opening it (version 0).
    std::optional<devio::HidAttributes> idsOfPath(const std::string& path);
    devio::HidCapsResult capabilities(std::uint64_t id);
    devio::HostResult<std::u16string> productString(std::uint64_t id);
    devio::HidReadResult read(std::uint64_t id, std::size_t maxLength, Millis timeout);
    void setStop(std::uint64_t id, bool raised);
    devio::HidWriteResult write(std::uint64_t id, const std::vector<std::uint8_t>& report, Millis timeout);
    void close(std::uint64_t id);
    bool isOpen(std::uint64_t id);
    void release(std::uint64_t id);

    // Notification sources, by id.
    std::uint64_t createMonitor();
    void destroyMonitor(std::uint64_t id);
    void startMonitor(std::uint64_t id);
    devio::HidMonitorEvent waitMonitor(std::uint64_t id);
    void wakeMonitor(std::uint64_t id);
    void stopMonitor(std::uint64_t id);
    devio::HostResult<devio::HidNotificationId> watch(std::uint64_t monitor, std::uint64_t handle);
    void unwatch(std::uint64_t monitor, devio::HidNotificationId notification);

private:
    struct Node {
        std::string path;
        std::string instance;
        std::uint32_t devInst = 0;
        std::vector<SimCollection> collections;
    };
    struct Device {
        std::uint32_t serial = 0;
        std::shared_ptr<IDeviceModel> model;
        DeviceIdentity identity;
        std::vector<Node> nodes;
        std::map<std::string, std::string> parents;  // instance -> parent instance
        unsigned replies = 0;
        std::multiset<Clock::time_point> reportsDue;  // when its scheduled reports arrive
        unsigned readersWaiting = 0;                  // threads inside read() on one of its handles
    };
    struct Handle {
        std::string path;
        std::uint32_t serial = 0;
        std::vector<SimCollection> collections;
        bool open = true;
        bool gone = false;
        bool stop = false;
        std::deque<std::vector<std::uint8_t>> queue;
        std::atomic<bool> queued{false};  // !queue.empty(), for a reader polling without the lock
        std::condition_variable cv;
    };
    struct Monitor {
        bool started = false;
        bool stopped = false;
        bool wakePending = false;
        std::deque<devio::HidMonitorEvent> events;
        std::map<devio::HidNotificationId, std::uint64_t> watches;
        std::condition_variable cv;
    };
    struct Timed {
        Clock::time_point due;
        std::uint64_t seq = 0;
        std::function<void()> run;
        std::uint32_t reportFor = 0;  // the device a report is delivered to, else 0
    };
    struct LaterFirst {
        bool operator()(const Timed& a, const Timed& b) const {
            return a.due != b.due ? a.due > b.due : a.seq > b.seq;
        }
    };

    // Timed actions of a scenario with latency are slept for until this close
    // to their time, then waited for with yields: on time without a long spin.
    static constexpr std::chrono::microseconds kFinalApproach{200};
    // How long after a report's time the worker looks whether the waiting reader took it.
    static constexpr std::chrono::microseconds kReaderGrace{2000};

    // Counts a thread inside read() for its device, under the backend's lock.
    class WaitingReader {
    public:
        WaitingReader(SimBackend& backend, std::uint32_t serial);
        ~WaitingReader();
        WaitingReader(const WaitingReader&) = delete;
        WaitingReader& operator=(const WaitingReader&) = delete;
        void leaveWithReport() { withReport_ = true; }

    private:
        SimBackend& backend_;
        std::uint32_t serial_;
        bool withReport_ = false;
    };

    void workerLoop();
    // Timed waits of the calling thread end on time (its readers' too).
    static void sharpenTimers();
    void wakeReadersUnlocked(std::unique_lock<std::mutex>& lock);
    // Runs the timed actions whose time has come; unlocks while it signals readers.
    void runDueLocked(std::unique_lock<std::mutex>& lock);
    void scheduleLocked(Clock::time_point due, std::function<void()> run, std::uint32_t reportFor = 0);
    bool readerWaitsFor(const Timed& action) const;
    void plugLocked(std::uint32_t serial, const std::shared_ptr<IDeviceModel>& model);
    void unplugLocked(std::uint32_t serial);
    void deliverLocked(std::uint32_t serial, const std::vector<std::uint8_t>& report);
    void deliverDueLocked(std::uint32_t serial, Clock::time_point due, const std::vector<std::uint8_t>& report);
    std::optional<Clock::time_point> nextReportLocked(std::uint32_t serial) const;
    // A reader waits like the worker for a report due soon: its own wake-up,
    // not the worker's signal, decides how late the report is seen.
    void waitForReportLocked(std::unique_lock<std::mutex>& lock, Handle& h, Clock::time_point due,
                             Clock::time_point deadline);
    void applyActionsLocked(Device& device, DeviceActions& actions, Clock::time_point now);
    void pushEventLocked(const devio::HidMonitorEvent& event);
    std::vector<PresentDevice> presentLocked() const;
    Device* deviceOfPath(const std::string& path, const Node** node);
    Handle* handleLocked(std::uint64_t id);
    bool silenced(const Device& device) const;
    // Reports of a scenario with latency arrive on time to the microsecond.
    bool sharpLatency() const;

    const std::shared_ptr<const Scenario> scenario_;
    const std::shared_ptr<TrafficRecorder> recorder_;

    std::mutex mutex_;
    std::condition_variable workerCv_;
    std::condition_variable changeCv_;
    bool shutdown_ = false;
    std::map<std::uint32_t, Device> devices_;
    std::map<std::uint64_t, std::shared_ptr<Handle>> handles_;
    std::map<std::uint64_t, std::shared_ptr<Monitor>> monitors_;
    std::priority_queue<Timed, std::vector<Timed>, LaterFirst> timed_;
    std::vector<std::shared_ptr<Handle>> readersToWake_;  // reports delivered by the worker, not yet signalled
    std::uint32_t nextSerial_ = 1;
    std::uint32_t nextDevInst_ = 1;
    std::uint64_t nextId_ = 1;
    std::uint64_t nextSeq_ = 0;
    std::thread worker_;
};

}  // namespace sim
