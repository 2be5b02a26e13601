// An opened GATT service of the Windows host. Wine has no Bluetooth and its
// BluetoothApis.dll must not be called, so the service is a plain file named
// like a service interface, and the stack is a stand-in this test program
// exports itself: the host loads the program by its path in place of
// BluetoothApis.dll. The stand-in answers as the host's functions are
// documented to (the count first, then the records) and keeps what it was
// given.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <dbt.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "devio/platform/WideText.h"
#include "devio/platform/windows/GattApiRecords.h"
#include "devio/platform/windows/WindowsGattHandle.h"
#include "devio/platform/windows/WindowsGattHost.h"
#include "tests/support/HeldDelivery.h"

namespace ble = devio::platform::ble;

namespace {

// Builds a failure HRESULT in the Win32 facility, as HRESULT_FROM_WIN32 does for nonzero codes;
// for example, ERROR_NOT_FOUND becomes 0x80070490.
HRESULT fromWin32(DWORD error) { return static_cast<HRESULT>(0x80070000u | error); }

// The peripheral each test records, plus what the last call received. Every exported entry point
// reads and writes this one global, and SetUp resets it.
struct StandInStack {
    std::vector<ble::BTH_LE_GATT_SERVICE> services;
    std::vector<ble::BTH_LE_GATT_CHARACTERISTIC> characteristics;
    std::vector<ble::BTH_LE_GATT_DESCRIPTOR> descriptors;
    // The bytes a characteristic read returns.
    std::vector<std::uint8_t> value;
    // The subscribe flag a descriptor read reports; tests copy the last configured value into it.
    BOOLEAN notifying = FALSE;
    HRESULT failure = S_OK;  // the answer of every call when set

    // What the calls were given.
    int calls = 0;
    HANDLE file = nullptr;
    // The flags of the last call, which tell a write without response from one with response.
    ULONG flags = 0;
    USHORT parent = 0;  // the service's or characteristic's handle a call was about
    // The characteristic value handle of the last call that was given a characteristic.
    USHORT parentValue = 0;
    ble::BTH_LE_GATT_DESCRIPTOR_VALUE configuration{};
    // The attribute handle of the descriptor written last.
    USHORT configured = 0;
    std::vector<std::uint8_t> written;
    ble::PFNBLUETOOTH_GATT_EVENT_CALLBACK callback = nullptr;
    PVOID context = nullptr;
    // The value handle named in the last event registration.
    USHORT registeredValue = 0;
    // Counts registrations so that each gets a distinct event handle.
    int registrations = 0;
    // Every event handle passed to unregister, in order and with duplicates kept, so tests can
    // count how often the host unregistered.
    std::vector<HANDLE> unregistered;
};

// A global, because the exported C functions have no object to keep state in.
StandInStack stack;

// Counts and records each call that reaches an entry point other than unregister, then says
// whether to go on. When failure is set, the caller returns it unchanged.
bool enter(HANDLE file, ULONG flags) {
    ++stack.calls;
    stack.file = file;
    stack.flags = flags;
    return stack.failure == S_OK;
}

// Answers as the list calls do. The count is always written first. No records gives
// ERROR_NOT_FOUND, and a missing or short buffer gives ERROR_MORE_DATA. So the host asks once for
// the count and again with a buffer that size: for the two descriptors, a first call with count 0
// returns ERROR_MORE_DATA and actual 2.
template <typename Raw>
HRESULT answerList(const std::vector<Raw>& records, USHORT count, Raw* buffer, USHORT* actual) {
    *actual = static_cast<USHORT>(records.size());
    // The emptiness check comes before the buffer check, so an empty list reports ERROR_NOT_FOUND
    // even to a count-only call.
    if (records.empty()) return fromWin32(ERROR_NOT_FOUND);
    if (buffer == nullptr || count < records.size()) return fromWin32(ERROR_MORE_DATA);
    std::copy(records.begin(), records.end(), buffer);
    return S_OK;
}

}  // namespace

// The stand-in's entry points, found by name as the host's are.
extern "C" {

// GetServices takes no parent, so parent keeps the value of any earlier call.
__declspec(dllexport) HRESULT WINAPI
    BluetoothGATTGetServices(HANDLE file, USHORT count, ble::BTH_LE_GATT_SERVICE* buffer, USHORT* actual, ULONG flags) {
    if (!enter(file, flags)) return stack.failure;
    return answerList(stack.services, count, buffer, actual);
}

// Always answers with an empty list, and therefore ERROR_NOT_FOUND, after recording which service
// was asked about.
__declspec(dllexport) HRESULT WINAPI
    BluetoothGATTGetIncludedServices(HANDLE file, ble::BTH_LE_GATT_SERVICE* parent, USHORT count,
                                     ble::BTH_LE_GATT_SERVICE* buffer, USHORT* actual, ULONG flags) {
    if (!enter(file, flags)) return stack.failure;
    stack.parent = parent->AttributeHandle;
    return answerList(std::vector<ble::BTH_LE_GATT_SERVICE>{}, count, buffer, actual);
}

// Records the service's attribute handle, so a test can see which service the host passed.
__declspec(dllexport) HRESULT WINAPI
    BluetoothGATTGetCharacteristics(HANDLE file, ble::BTH_LE_GATT_SERVICE* service, USHORT count,
                                    ble::BTH_LE_GATT_CHARACTERISTIC* buffer, USHORT* actual, ULONG flags) {
    if (!enter(file, flags)) return stack.failure;
    stack.parent = service->AttributeHandle;
    return answerList(stack.characteristics, count, buffer, actual);
}

// Records both the characteristic's own handle and its value handle, so a test can tell which one
// the host used.
__declspec(dllexport) HRESULT WINAPI
    BluetoothGATTGetDescriptors(HANDLE file, ble::BTH_LE_GATT_CHARACTERISTIC* c, USHORT count,
                                ble::BTH_LE_GATT_DESCRIPTOR* buffer, USHORT* actual, ULONG flags) {
    if (!enter(file, flags)) return stack.failure;
    stack.parent = c->AttributeHandle;
    stack.parentValue = c->CharacteristicValueHandle;
    return answerList(stack.descriptors, count, buffer, actual);
}

// The needed size is the header up to Data plus the value: for three bytes, offsetof(Data) + 3. It
// is reported before any copy, so a call without a buffer learns it; the bytes are copied only
// when size reaches it.
__declspec(dllexport) HRESULT WINAPI
    BluetoothGATTGetCharacteristicValue(HANDLE file, ble::BTH_LE_GATT_CHARACTERISTIC* c, ULONG size,
                                        ble::BTH_LE_GATT_CHARACTERISTIC_VALUE* value, USHORT* required, ULONG flags) {
    if (!enter(file, flags)) return stack.failure;
    stack.parentValue = c->CharacteristicValueHandle;
    const std::size_t needed = offsetof(ble::BTH_LE_GATT_CHARACTERISTIC_VALUE, Data) + stack.value.size();
    if (required != nullptr) *required = static_cast<USHORT>(needed);
    if (value == nullptr || size < needed) return fromWin32(ERROR_MORE_DATA);
    value->DataSize = static_cast<ULONG>(stack.value.size());
    std::copy(stack.value.begin(), stack.value.end(), value->Data);
    return S_OK;
}

// The client configuration value is always two bytes. The reply carries the notifying flag both in
// the typed field and as the first raw byte.
__declspec(dllexport) HRESULT WINAPI
    BluetoothGATTGetDescriptorValue(HANDLE file, ble::BTH_LE_GATT_DESCRIPTOR* d, ULONG size,
                                    ble::BTH_LE_GATT_DESCRIPTOR_VALUE* value, USHORT* required, ULONG flags) {
    if (!enter(file, flags)) return stack.failure;
    stack.parent = d->AttributeHandle;
    const std::size_t needed = offsetof(ble::BTH_LE_GATT_DESCRIPTOR_VALUE, Data) + 2;
    if (required != nullptr) *required = static_cast<USHORT>(needed);
    if (value == nullptr || size < needed) return fromWin32(ERROR_MORE_DATA);
    value->DescriptorType = d->DescriptorType;
    value->ClientCharacteristicConfiguration.IsSubscribeToNotification = stack.notifying;
    value->DataSize = 2;
    value->Data[0] = stack.notifying;
    value->Data[1] = 0;
    return S_OK;
}

// Keeps the handle of the descriptor that was targeted and the whole value the host built for it.
__declspec(dllexport) HRESULT WINAPI
    BluetoothGATTSetDescriptorValue(HANDLE file, ble::BTH_LE_GATT_DESCRIPTOR* d,
                                    ble::BTH_LE_GATT_DESCRIPTOR_VALUE* value, ULONG flags) {
    if (!enter(file, flags)) return stack.failure;
    stack.configured = d->AttributeHandle;
    stack.configuration = *value;
    return S_OK;
}

// The reliable-write context is ignored; stack.flags keeps the flags that distinguish the kinds of
// write.
__declspec(dllexport) HRESULT WINAPI
    BluetoothGATTSetCharacteristicValue(HANDLE file, ble::BTH_LE_GATT_CHARACTERISTIC* c,
                                        ble::BTH_LE_GATT_CHARACTERISTIC_VALUE* value,
                                        ble::BTH_LE_GATT_RELIABLE_WRITE_CONTEXT, ULONG flags) {
    if (!enter(file, flags)) return stack.failure;
    stack.parentValue = c->CharacteristicValueHandle;
    stack.written.assign(value->Data, value->Data + value->DataSize);
    return S_OK;
}

// Takes exactly one characteristic per registration and refuses anything else with E_INVALIDARG.
// It keeps the callback and context, so a test can call them as the stack would. The event handles
// it returns are 0x5151, then 0x5152, and so on.
__declspec(dllexport) HRESULT WINAPI
    BluetoothGATTRegisterEvent(HANDLE file, ble::BTH_LE_GATT_EVENT_TYPE, PVOID in,
                               ble::PFNBLUETOOTH_GATT_EVENT_CALLBACK callback, PVOID context,
                               ble::BLUETOOTH_GATT_EVENT_HANDLE* event, ULONG flags) {
    if (!enter(file, flags)) return stack.failure;
    const auto* registration = static_cast<ble::BLUETOOTH_GATT_VALUE_CHANGED_EVENT_REGISTRATION*>(in);
    if (registration->NumCharacteristics != 1) return E_INVALIDARG;
    stack.registeredValue = registration->Characteristics[0].CharacteristicValueHandle;
    stack.callback = callback;
    stack.context = context;
    *event = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5150 + ++stack.registrations));
    return S_OK;
}

// Does not go through enter, so unregistering never changes calls and is never failed by failure.
__declspec(dllexport) HRESULT WINAPI BluetoothGATTUnregisterEvent(ble::BLUETOOTH_GATT_EVENT_HANDLE event, ULONG) {
    stack.unregistered.push_back(event);
    return S_OK;
}

}  // extern "C"

namespace devio {
namespace {

using platform::GattApiRecords;

// This GUID appears again in the service file's name and, in lower-case text form, in the uuid the
// first test expects.
constexpr GUID kService = {0x5f2c8e41, 0x93ab, 0x4d67, {0xb0, 0xc5, 0x3e, 0x7a, 0x19, 0xd4, 0x12, 0x09}};
constexpr GUID kIoFixed = {0x00010000, 0x0000, 0x1000, {0x80, 0x00, 0x6c, 0x3a, 0x9e, 0x5f, 0x12, 0x09}};

// The full path of the running test executable, passed to the host as the library it loads.
std::wstring thisProgram() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// The maker's service with its fixed-length I/O characteristic, whose client
// configuration and user description follow it.
void recordPeripheral() {
    // The handles follow each other: service 0x000c, characteristic declaration 0x000d, its value
    // 0x000e, then descriptors 0x000f and 0x0010. The whole stack is reset, which clears every
    // call recorded by an earlier test.
    ble::BTH_LE_GATT_SERVICE service{};
    service.ServiceUuid.Value.LongUuid = kService;
    service.AttributeHandle = 0x000c;
    ble::BTH_LE_GATT_CHARACTERISTIC io{};
    io.ServiceHandle = 0x000c;
    io.CharacteristicUuid.Value.LongUuid = kIoFixed;
    io.AttributeHandle = 0x000d;
    io.CharacteristicValueHandle = 0x000e;
    io.IsWritable = TRUE;
    io.IsNotifiable = TRUE;
    ble::BTH_LE_GATT_DESCRIPTOR configuration{};
    configuration.ServiceHandle = 0x000c;
    configuration.CharacteristicHandle = 0x000d;
    configuration.DescriptorType = ble::ClientCharacteristicConfiguration;
    configuration.DescriptorUuid.IsShortUuid = TRUE;
    configuration.DescriptorUuid.Value.ShortUuid = 0x2902;
    configuration.AttributeHandle = 0x000f;
    // Copied from the configuration and changed in type, UUID and handle, so both descriptors hang
    // off characteristic 0x000d.
    ble::BTH_LE_GATT_DESCRIPTOR description = configuration;
    description.DescriptorType = ble::CharacteristicUserDescription;
    description.DescriptorUuid.Value.ShortUuid = 0x2901;
    description.AttributeHandle = 0x0010;
    stack = StandInStack{};
    stack.services = {service};
    stack.characteristics = {io};
    stack.descriptors = {configuration, description};
}

// A plain file named as a service interface path, one per test.
class ServiceFile {
public:
    // The name carries the process id and the test name, so tests and runs do not share one file.
    // CREATE_ALWAYS makes or truncates the file, and its handle is closed at once, leaving just a
    // file the host can open.
    ServiceFile() {
        wchar_t folder[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, folder);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::wstring(folder) + L"bthledevice#{5f2c8e41-93ab-4d67-b0c5-3e7a19d41209}_dev_vid&021209_pid&0002" +
                L"_rev&0001_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                std::wstring(test->name(), test->name() + std::strlen(test->name()));
        ::CloseHandle(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    ~ServiceFile() { ::DeleteFileW(path_.c_str()); }
    // A copy would delete the same file from two destructors.
    ServiceFile(const ServiceFile&) = delete;
    ServiceFile& operator=(const ServiceFile&) = delete;

    // The host takes the path as UTF-8.
    std::string path() const { return platform::WideText::toUtf8(path_); }

private:
    std::wstring path_;
};

class WindowsGattHandleTest : public ::testing::Test {
protected:
    void SetUp() override { recordPeripheral(); }

    // Each call makes a fresh host on the given library, so host_ belongs to the last opened
    // handle. A failed open is recorded as a test failure and returns null, which callers assert
    // on.
    std::shared_ptr<WindowsGattHandle> open(const std::wstring& library) {
        host_ = std::make_shared<WindowsGattHost>(library);
        const auto opened = host_->open(file_.path());
        if (!opened.ok()) ADD_FAILURE() << "open failed with " << opened.error;
        return opened.ok() ? std::dynamic_pointer_cast<WindowsGattHandle>(*opened.value) : nullptr;
    }

    // A handle removal message for file, as the window receives it.
    void playRemoval(WPARAM event, HANDLE file) {
        // A handle message naming file; only dbch_handle tells which device the event is about.
        DEV_BROADCAST_HANDLE message{};
        message.dbch_size = sizeof message;
        message.dbch_devicetype = DBT_DEVTYP_HANDLE;
        message.dbch_handle = file;
        host_->deviceChange(event, reinterpret_cast<LPARAM>(&message));
    }

    // Each call of a handle that reaches the stack, giving its error.
    static std::vector<std::function<HostError()>> everyCall(const std::shared_ptr<IGattHandle>& handle) {
        // Each lambda captures handle by value, so the list keeps the handle alive. It holds nine
        // calls, one for each handle method that reaches the stack.
        return {
            [=] { return handle->services().error; },
            [=] { return handle->includedServices(service()).error; },
            [=] { return handle->characteristics(service()).error; },
            [=] { return handle->descriptors(io()).error; },
            [=] { return handle->readCharacteristic(io()).error; },
            [=] { return handle->readDescriptor(descriptor(0)).error; },
            [=] { return handle->setNotifications(descriptor(0), true).error; },
            [=] { return handle->registerValueChanged(io(), [](const GattValueEvent&) {}).error; },
            [=] { return handle->write(io(), {0x01}, GattWriteKind::WithResponse).error; },
        };
    }

    // Converted from the recorded raw structures on each call, so they follow whatever the stack
    // holds at that moment.
    static GattServiceRecord service() { return GattApiRecords::service(stack.services[0]); }
    static GattCharacteristicRecord io() { return GattApiRecords::characteristic(stack.characteristics[0]); }
    // Descriptors take io()'s id, so they link back to that characteristic.
    static GattDescriptorRecord descriptor(std::size_t i) {
        return GattApiRecords::descriptor(stack.descriptors[i], io().id);
    }

    ServiceFile file_;
    std::shared_ptr<WindowsGattHost> host_;
};

// After each discovery call, the stack shows what it received: the native file handle and no
// flags, then service handle 0x000c, then characteristic handle 0x000d with value handle 0x000e.
TEST_F(WindowsGattHandleTest, DiscoveryHandsTheListedRecordsBackToTheStack) {
    const auto handle = open(thisProgram());
    ASSERT_TRUE(handle);
    const auto services = handle->services();
    ASSERT_TRUE(services.ok()) << std::hex << services.error;
    ASSERT_EQ(services.value->size(), 1u);
    EXPECT_EQ((*services.value)[0].uuid, "5f2c8e41-93ab-4d67-b0c5-3e7a19d41209");
    EXPECT_EQ(stack.file, handle->native());
    EXPECT_EQ(stack.flags, ble::BLUETOOTH_GATT_FLAG_NONE);

    const auto characteristics = handle->characteristics((*services.value)[0]);
    ASSERT_TRUE(characteristics.ok()) << std::hex << characteristics.error;
    EXPECT_EQ(stack.parent, 0x000c);
    ASSERT_EQ(characteristics.value->size(), 1u);
    const GattCharacteristicRecord c = (*characteristics.value)[0];
    EXPECT_EQ(c.uuid, "00010000-0000-1000-8000-6c3a9e5f1209");
    EXPECT_TRUE(c.flags.writable && c.flags.notifiable);

    const auto descriptors = handle->descriptors(c);
    ASSERT_TRUE(descriptors.ok()) << std::hex << descriptors.error;
    EXPECT_EQ(stack.parent, 0x000d);
    EXPECT_EQ(stack.parentValue, 0x000e);
    ASSERT_EQ(descriptors.value->size(), 2u);
    // The 0x2902 descriptor maps to ClientConfiguration; the user description falls to Other.
    EXPECT_EQ((*descriptors.value)[0].type, GattDescriptorType::ClientConfiguration);
    EXPECT_EQ((*descriptors.value)[0].characteristicId, c.id);
    EXPECT_EQ((*descriptors.value)[1].type, GattDescriptorType::Other);

    // The stack says "not found" where a service includes none.
    const auto included = handle->includedServices((*services.value)[0]);
    // ERROR_NOT_FOUND from the stack comes back as success with an empty list.
    ASSERT_TRUE(included.ok()) << std::hex << included.error;
    EXPECT_TRUE(included.value->empty());
    EXPECT_EQ(stack.parent, 0x000c);
}

// A read takes two calls, one for the size and one with the buffer, so calls rises by 2 for the
// three-byte value.
TEST_F(WindowsGattHandleTest, ValuesAreReadInTwoCallsAndNotificationsSwitchedThroughTheConfiguration) {
    const auto handle = open(thisProgram());
    ASSERT_TRUE(handle);
    stack.value = {0x11, 0xff, 0x05};
    const int before = stack.calls;
    const auto value = handle->readCharacteristic(io());
    ASSERT_TRUE(value.ok()) << std::hex << value.error;
    EXPECT_EQ(*value.value, stack.value);
    EXPECT_EQ(stack.calls - before, 2);
    EXPECT_EQ(stack.parentValue, 0x000e);

    // Switching on, off and on again writes the client configuration each time. The written flag
    // is then copied into notifying so the read-back follows it: {1, 0} when on, {0, 0} when off.
    for (const bool on : {true, false, true}) {
        const auto set = handle->setNotifications(descriptor(0), on);
        ASSERT_TRUE(set.ok()) << std::hex << set.error;
        EXPECT_EQ(stack.configured, 0x000f);
        EXPECT_EQ(stack.configuration.DescriptorType, ble::ClientCharacteristicConfiguration);
        EXPECT_EQ(stack.configuration.ClientCharacteristicConfiguration.IsSubscribeToNotification != FALSE, on);
        stack.notifying = stack.configuration.ClientCharacteristicConfiguration.IsSubscribeToNotification;
        const auto read = handle->readDescriptor(descriptor(0));
        ASSERT_TRUE(read.ok()) << std::hex << read.error;
        EXPECT_EQ(*read.value, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(on ? 1 : 0), 0}));
    }
    // Only the client configuration switches notifications.
    const int calls = stack.calls;
    // Asking the user description to switch notifications fails with ERROR_INVALID_PARAMETER
    // before any call reaches the stack.
    EXPECT_EQ(handle->setNotifications(descriptor(1), true).error, static_cast<HostError>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(stack.calls, calls);
}

// WithResponse passes flags 0x00 and WithoutResponse 0x20. The bytes reach value handle 0x000e as
// given, and an empty write gets through as well.
TEST_F(WindowsGattHandleTest, WritesGoToTheValueHandleWithTheirKindsFlag) {
    const auto handle = open(thisProgram());
    ASSERT_TRUE(handle);
    const struct {
        GattWriteKind kind;
        ULONG flags;
        std::vector<std::uint8_t> value;
    } cases[] = {
        {GattWriteKind::WithResponse, 0x00, {0x00, 0x05, 0x1a, 0x00}},
        {GattWriteKind::WithoutResponse, 0x20, {0x05, 0x1a}},
        {GattWriteKind::WithoutResponse, 0x20, {}},
    };
    for (const auto& c : cases) {
        const auto written = handle->write(io(), c.value, c.kind);
        ASSERT_TRUE(written.ok()) << std::hex << written.error;
        EXPECT_EQ(stack.flags, c.flags);
        EXPECT_EQ(stack.parentValue, 0x000e);
        EXPECT_EQ(stack.written, c.value);
    }
}

// The callback the host registered is called as the stack would call it, with one byte, 0x42, on
// value handle 0x000e. The user callback receives the characteristic id, the handle and the bytes.
TEST_F(WindowsGattHandleTest, ValueChangesReachTheCallbackUntilUnregistered) {
    const auto handle = open(thisProgram());
    ASSERT_TRUE(handle);
    std::vector<GattValueEvent> events;
    const auto registration = handle->registerValueChanged(io(), [&](const GattValueEvent& e) { events.push_back(e); });
    ASSERT_TRUE(registration.ok()) << std::hex << registration.error;
    ASSERT_NE(stack.callback, nullptr);
    EXPECT_EQ(stack.registeredValue, 0x000e);

    ble::BTH_LE_GATT_CHARACTERISTIC_VALUE value{};
    value.DataSize = 1;
    value.Data[0] = 0x42;
    ble::BLUETOOTH_GATT_VALUE_CHANGED_EVENT event{0x000e, 1, &value};
    stack.callback(ble::CharacteristicValueChangedEvent, &event, stack.context);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].characteristicId, io().id);
    EXPECT_EQ(events[0].attributeHandle, 0x000e);
    EXPECT_EQ(events[0].value, std::vector<std::uint8_t>{0x42});
    // No event record: nothing to deliver.
    stack.callback(ble::CharacteristicValueChangedEvent, nullptr, stack.context);
    EXPECT_EQ(events.size(), 1u);

    // Unregistering calls the stack once. A second unregister of the same id fails with
    // ERROR_INVALID_PARAMETER, so an id works only once.
    const auto done = handle->unregisterValueChanged(*registration.value);
    ASSERT_TRUE(done.ok()) << std::hex << done.error;
    ASSERT_EQ(stack.unregistered.size(), 1u);
    // A change the stack was already delivering when unregistered is dropped.
    stack.callback(ble::CharacteristicValueChangedEvent, &event, stack.context);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(handle->unregisterValueChanged(*registration.value).error,
              static_cast<HostError>(ERROR_INVALID_PARAMETER));
}

// Both unregister and close are run against a delivery held inside the user callback, and
// unregisterWaited must report true for each.
TEST_F(WindowsGattHandleTest, UnregisteringWaitsForACallInProgressUnlessMadeFromIt) {
    const auto handle = open(thisProgram());
    ASSERT_TRUE(handle);
    ble::BTH_LE_GATT_CHARACTERISTIC_VALUE value{};
    ble::BLUETOOTH_GATT_VALUE_CHANGED_EVENT event{0x000e, 0, &value};
    const auto deliver = [&] { stack.callback(ble::CharacteristicValueChangedEvent, &event, stack.context); };

    r88test::HeldDelivery held;
    const auto registration = handle->registerValueChanged(io(), [&](const GattValueEvent&) { held.hold(); });
    ASSERT_TRUE(registration.ok());
    EXPECT_TRUE(held.unregisterWaited(deliver, [&] { handle->unregisterValueChanged(*registration.value); }));

    // From inside its own call it cannot wait, and need not.
    int calls = 0;
    // Filled once registration returns and read inside the callback, so it holds the real id by
    // the first delivery.
    GattRegistrationId self = 0;
    const auto inside = handle->registerValueChanged(io(), [&](const GattValueEvent&) {
        ++calls;
        EXPECT_TRUE(handle->unregisterValueChanged(self).ok());
    });
    ASSERT_TRUE(inside.ok());
    self = *inside.value;
    // Two deliveries give one call: the callback unregistered itself during its first run, and the
    // second delivery is dropped.
    deliver();
    deliver();
    EXPECT_EQ(calls, 1);

    // close gets the same check as unregister, since it unregisters whatever is still registered.
    r88test::HeldDelivery closing;
    ASSERT_TRUE(handle->registerValueChanged(io(), [&](const GattValueEvent&) { closing.hold(); }).ok());
    EXPECT_TRUE(closing.unregisterWaited(deliver, [&] { handle->close(); }));
}

// Two registrations make two unregistrations expected once the device leaves.
TEST_F(WindowsGattHandleTest, ALeavingDeviceClosesTheHandleAndItsRegistrations) {
    const auto handle = open(thisProgram());
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->registerValueChanged(io(), [](const GattValueEvent&) {}).ok());
    ASSERT_TRUE(handle->registerValueChanged(io(), [](const GattValueEvent&) {}).ok());
    const HANDLE file = handle->native();
    // The modalias takes vendor and product from the service path: vid&021209 gives v1209 and
    // pid&0002 gives p0002.
    EXPECT_EQ(handle->modalias(), "bluetooth:v1209p0002d0000");

    // Messages that do not say this device leaves.
    playRemoval(DBT_DEVICEQUERYREMOVEFAILED, file);
    // A failed removal query for this file, and a query for another handle, both leave the handle
    // open.
    playRemoval(DBT_DEVICEQUERYREMOVE, reinterpret_cast<HANDLE>(0x1234));
    EXPECT_TRUE(handle->isOpen());

    // Only a removal query naming this file closes the handle.
    playRemoval(DBT_DEVICEQUERYREMOVE, file);
    EXPECT_FALSE(handle->isOpen());
    // Closing on removal unregistered both registrations.
    EXPECT_EQ(stack.unregistered.size(), 2u);
    const int calls = stack.calls;
    const auto uses = everyCall(handle);
    // Once closed, every call fails with ERROR_DEVICE_NOT_CONNECTED without reaching the stack, so
    // calls does not move.
    for (const auto& use : uses) EXPECT_EQ(use(), static_cast<HostError>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(stack.calls, calls);
    EXPECT_EQ(handle->modalias(), "");

    // The completed removal that follows finds nothing left; closing again neither.
    playRemoval(DBT_DEVICEREMOVECOMPLETE, file);
    handle->close();
    // Still two: neither the completed removal nor a further close unregisters anything again.
    EXPECT_EQ(stack.unregistered.size(), 2u);
}

// One registration is dropped by hand and the other is left for close, making two unregistrations
// in all. The second close adds none, and the kept id is no longer valid afterwards.
TEST_F(WindowsGattHandleTest, CloseUnregistersEverythingOnce) {
    const auto handle = open(thisProgram());
    ASSERT_TRUE(handle);
    const auto kept = handle->registerValueChanged(io(), [](const GattValueEvent&) {});
    const auto dropped = handle->registerValueChanged(io(), [](const GattValueEvent&) {});
    ASSERT_TRUE(kept.ok() && dropped.ok());
    ASSERT_TRUE(handle->unregisterValueChanged(*dropped.value).ok());
    handle->close();
    handle->close();
    EXPECT_FALSE(handle->isOpen());
    EXPECT_EQ(stack.unregistered.size(), 2u);
    EXPECT_EQ(handle->unregisterValueChanged(*kept.value).error, static_cast<HostError>(ERROR_INVALID_PARAMETER));
}

// With the stack failing every call, each handle method returns E_ACCESSDENIED unchanged as its
// error.
TEST_F(WindowsGattHandleTest, TheStacksFailureIsTheCallsError) {
    const auto handle = open(thisProgram());
    ASSERT_TRUE(handle);
    stack.failure = E_ACCESSDENIED;
    const auto uses = everyCall(handle);
    for (std::size_t i = 0; i < uses.size(); ++i) {
        EXPECT_EQ(uses[i](), static_cast<HostError>(E_ACCESSDENIED)) << "call " << i;
    }
    // A failing call does not close the handle.
    EXPECT_TRUE(handle->isOpen());
}

// Opening needs only the file, so it succeeds either way, and the calls then report the load
// error. kernel32.dll loads but lacks the first GATT entry point looked up. lastProblem names the
// cause.
TEST_F(WindowsGattHandleTest, AMissingLibraryOrEntryPointFailsEveryCallWithTheReason) {
    const struct {
        std::wstring library;
        HostError error;
        const char* problem;
    } cases[] = {
        {L"r88-no-such-library.dll", ERROR_MOD_NOT_FOUND, "LoadLibrary r88-no-such-library.dll failed"},
        // A library without the GATT functions.
        {L"kernel32.dll", ERROR_PROC_NOT_FOUND, "BluetoothGATTGetServices ProcAddress Missing"},
    };
    for (const auto& c : cases) {
        const auto handle = open(c.library);
        ASSERT_TRUE(handle);
        const auto services = handle->services();
        EXPECT_FALSE(services.ok());
        EXPECT_EQ(services.error, c.error);
        EXPECT_EQ(host_->lastProblem(), c.problem);
        EXPECT_EQ(handle->write(io(), {0x01}, GattWriteKind::WithoutResponse).error, c.error);
        EXPECT_EQ(handle->registerValueChanged(io(), [](const GattValueEvent&) {}).error, c.error);
        EXPECT_TRUE(handle->isOpen());
        handle->close();
    }
    // Neither library is this program, so none of its entry points was ever reached.
    EXPECT_EQ(stack.calls, 0);
}

}  // namespace
}  // namespace devio
