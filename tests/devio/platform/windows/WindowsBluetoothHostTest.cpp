// The Windows Bluetooth host against what the machine has. Under Wine there
// is no radio: the stack's library loads and finds none, and recorded
// notifications reach the listener on the HID monitor's waiting thread.

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h:
#include <dbt.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "devio/platform/windows/WindowsBluetoothHost.h"
#include "devio/platform/windows/WindowsHidMonitor.h"

namespace devio {
namespace {

// Detects Wine by the wine_get_version export of the ntdll already loaded into the process.
bool underWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Records each callback as a line naming the event and the radio, together with the thread it
// arrived on. The vectors have no lock, so the callbacks are expected to arrive on one thread,
// which the monitor test checks.
class RecordingListener : public IBluetoothHostListener {
public:
    void onRadioArrival(const std::string& radio) override { note("arrival " + radio); }
    void onRadioRemoval(const std::string& radio) override { note("removal " + radio); }
    // The connection flag is dropped; only the radio name is recorded.
    void onDeviceConnected(const std::string& radio, BluetoothAddress, bool) override { note("connected " + radio); }
    void onDeviceDisconnected(const std::string& radio, BluetoothAddress) override { note("disconnected " + radio); }
    void onDeviceUnpaired(const std::string& radio, BluetoothAddress) override { note("unpaired " + radio); }

    std::vector<std::string> events;
    std::vector<std::thread::id> threads;

private:
    void note(std::string what) {
        events.push_back(std::move(what));
        threads.push_back(std::this_thread::get_id());
    }
};

// A device-interface message as the window receives it.
std::vector<std::uint8_t> interfaceMessage(const std::wstring& path) {
    // The size is the header up to dbcc_name, plus the path and its NUL in wide characters. A
    // 10-character path adds 22 bytes. dbcc_size carries that total, as in a real notification.
    const std::size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(wchar_t);
    std::vector<std::uint8_t> bytes(size);
    auto* header = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    header->dbcc_size = static_cast<DWORD>(size);
    header->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // The copy includes the terminating NUL, which the size above already counts.
    std::memcpy(header->dbcc_name, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return bytes;
}

// start must succeed on any machine, because loading the stack's library needs no radio; only the
// checks after it depend on Wine. Between start and stop no event reaches the listener.
TEST(WindowsBluetoothHost, StartsWithTheStacksLibraryAndFindsNoRadioWhereThereIsNone) {
    WindowsBluetoothHost host;
    auto listener = std::make_shared<RecordingListener>();
    std::string problem;
    const HostResult<bool> started = host.start(listener, problem);
    ASSERT_TRUE(started.ok()) << problem << " (error " << started.error << ")";
    if (!underWine()) GTEST_SKIP() << "a real machine may have radios";
    EXPECT_TRUE(host.radios().empty());
    // No radio to ask: the query fails without calling into the stack.
    EXPECT_FALSE(host.deviceInfo("\\\\?\\no-radio", 0x001122334455).ok());
    // An ordinary HID path gives no Bluetooth link.
    EXPECT_FALSE(host.deviceForHidPath("\\\\?\\hid#vid_1209&pid_0001#0&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    host.stop();
    EXPECT_TRUE(listener->events.empty());
}

// Keys of the local machine's registry made for one test and removed after.
class ScratchBluetoothKeys {
public:
    // The model key sits under the BTHENUM enumerator of the local machine; the destructor removes
    // it with everything below.
    explicit ScratchBluetoothKeys(std::wstring model) : model_(L"SYSTEM\\CurrentControlSet\\Enum\\BTHENUM\\" + model) {}
    ~ScratchBluetoothKeys() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, model_.c_str()); }

    // Creates any missing keys along the path and returns false if either the key or the value
    // cannot be written, so callers can assert on it.
    bool set(const std::wstring& subkey, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        const std::wstring path = model_ + L"\\" + subkey;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
            return false;
        }
        const bool ok = ::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
        ::RegCloseKey(key);
        return ok;
    }

private:
    const std::wstring model_;
};

// A device key whose ParentIDPrefix matches the instance part of the HID path, 9&2b3c4d5e&0, leads
// to its Device Parameters. The address stored there is read back as 0x001122334455, and the test
// expects the link to be found through that chain.
TEST(WindowsBluetoothHost, AHidNodesDeviceComesFromTheDeviceRegistry) {
    if (!underWine()) GTEST_SKIP() << "writes to the local machine's registry, which only Wine's may take";
    ScratchBluetoothKeys keys(L"{00001124-0000-1000-8000-00805f9b34fb}_VID&00021209_PID&0F01");
    const wchar_t prefix[] = L"9&2b3c4d5e&0";
    // Little-endian: 55 44 33 22 11 00 reads as 0x001122334455, and the last two zero bytes pad
    // the value to eight.
    const BYTE address[8] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00};
    ASSERT_TRUE(keys.set(L"8&1a2b3c4d&0&001122334455_C00000000", L"ParentIDPrefix", REG_SZ, prefix, sizeof prefix));
    ASSERT_TRUE(keys.set(L"8&1a2b3c4d&0&001122334455_C00000000\\Device Parameters", L"BluetoothAddress", REG_BINARY,
                         address, sizeof address));
    WindowsBluetoothHost host;
    const std::string node = "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&00021209_pid&0f01#9&2b3c4d5e&0&0000#"
                             "{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const auto link = host.deviceForHidPath(node);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->address, 0x001122334455u);
    EXPECT_FALSE(link->lowEnergy);
    EXPECT_EQ(link->radio, "");  // no such node in the device tree to climb
    // A path whose model and instance have no matching registry key yields no link.
    EXPECT_FALSE(host.deviceForHidPath("\\\\?\\hid#vid_1209&pid_0f01#0&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
}

// A file in the temp folder plays the radio, and the notifications are played on a separate
// thread, as the window's thread would send them. The listener must hear nothing until this thread
// waits on the monitor. Then both events arrive here, with the path lowered.
TEST(WindowsBluetoothHost, RadioNotificationsReachTheListenerOnTheMonitorsThread) {
    if (!underWine()) GTEST_SKIP() << "plays a file as a radio, which only a machine without radios should see";
    // Any file opens as the radio would; its path stands for the radio's.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "r88-bluetooth-radio-stand-in";
    std::ofstream(file) << "radio";
    auto host = std::make_shared<WindowsBluetoothHost>();
    auto listener = std::make_shared<RecordingListener>();
    std::string problem;
    ASSERT_TRUE(host->start(listener, problem).ok()) << problem;
    WindowsHidMonitor monitor(host);
    const auto started = monitor.start();
    // Without a window system the monitor cannot start, so the test skips rather than fails.
    if (!started.ok()) GTEST_SKIP() << "no window system for the notification window (error " << started.error << ")";

    const std::wstring path = file.wstring();
    auto message = interfaceMessage(path);
    std::thread window([&] {
        // Arrival and then completed removal of the same path. The LPARAM points at the message
        // bytes, which outlive the thread because join follows.
        host->deviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(message.data()));
        host->deviceChange(DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(message.data()));
    });
    window.join();
    // Nothing is handed over on the notifying thread.
    EXPECT_TRUE(listener->events.empty());
    // wake makes wait return a Wake event, and the radio events queued by the host are handed to
    // the listener during that wait, on this thread.
    monitor.wake();
    EXPECT_EQ(monitor.wait().kind, HidMonitorEventKind::Wake);

    std::string lower = file.string();
    // The expected radio name is the file path lowered byte by byte, matching how the host lowers
    // paths.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(listener->events.size(), 2u) << "the stand-in radio could not be opened and watched";
    EXPECT_EQ(listener->events[0], "arrival " + lower);
    EXPECT_EQ(listener->events[1], "removal " + lower);
    // Every recorded callback ran on the thread that called wait.
    for (const auto& id : listener->threads) EXPECT_EQ(id, std::this_thread::get_id());

    // The monitor stops before the host, and the file goes last.
    monitor.stop();
    host->stop();
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace devio
