#pragma once
// An opened GATT service interface: BluetoothApis.dll's calls on its file
// handle, value changes through BluetoothGATTRegisterEvent (delivered on the
// Bluetooth stack's thread, one at a time; unregistering waits for one in
// progress), notifications switched by writing the client configuration
// descriptor. The host's notification window closes the handle when its
// device leaves; a call in progress finishes before the file goes.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "devio/platform/GattHandle.h"
#include "devio/platform/windows/BluetoothLeDefs.h"
#include "devio/platform/windows/UniqueHandle.h"

namespace devio {

class WindowsGattHost;

class WindowsGattHandle : public IGattHandle, public std::enable_shared_from_this<WindowsGattHandle> {
public:
    WindowsGattHandle(std::shared_ptr<WindowsGattHost> host, platform::UniqueHandle file, std::string path);
    ~WindowsGattHandle() override;

    // Closes this handle when its device leaves. Once, right after
    // construction (it needs the shared reference).
    void watchRemoval();

    const std::string& path() const override { return path_; }
    HostResult<std::vector<GattServiceRecord>> services() override;
    HostResult<std::vector<GattServiceRecord>> includedServices(const GattServiceRecord& service) override;
    HostResult<std::vector<GattCharacteristicRecord>> characteristics(const GattServiceRecord& service) override;
    HostResult<std::vector<GattDescriptorRecord>> descriptors(const GattCharacteristicRecord& c) override;
    HostResult<std::vector<std::uint8_t>> readCharacteristic(const GattCharacteristicRecord& c) override;
    HostResult<std::vector<std::uint8_t>> readDescriptor(const GattDescriptorRecord& d) override;
    HostResult<bool> setNotifications(const GattDescriptorRecord& d, bool enabled) override;
    HostResult<GattRegistrationId> registerValueChanged(const GattCharacteristicRecord& c,
                                                        ValueCallback callback) override;
    HostResult<bool> unregisterValueChanged(GattRegistrationId registration) override;
    HostResult<bool> write(const GattCharacteristicRecord& c, const std::vector<std::uint8_t>& value,
                           GattWriteKind kind) override;
    std::string modalias() override;
    void close() override;
    bool isOpen() const override { return open_; }

    // The file handle, as the device-change messages of its removal name it.
    HANDLE native() const { return file_.get(); }

private:
    // The host's two-call listing: the count, then the records.
    template <typename Raw, typename Call>
    static HostResult<std::vector<Raw>> list(Call call);
    // The same for a value record of the host's chosen size.
    template <typename Call>
    static HostResult<std::vector<std::uint8_t>> fetch(Call call, std::size_t minimum);
    HRESULT unregisterEvent(platform::ble::BLUETOOTH_GATT_EVENT_HANDLE event);

    const std::shared_ptr<WindowsGattHost> host_;
    const std::string path_;
    std::shared_mutex fileMutex_;  // shared by the calls, exclusive to close
    platform::UniqueHandle file_;
    std::atomic<bool> open_{true};
    std::mutex mutex_;
    std::map<GattRegistrationId, platform::ble::BLUETOOTH_GATT_EVENT_HANDLE> registrations_;
    GattRegistrationId removal_ = 0;
};

}  // namespace devio
