/*
 * Wraps one opened HID collection file handle: attribute, capability and product-string queries go
 * through hid.dll, and reports move through overlapped ReadFile and WriteFile. Every operation
 * enters through a Use guard that counts it in users_ under mutex_. Because of that count, close()
 * can raise the close event, wait until users_ drops to zero, and only then release the file. Each
 * transfer gets its own manual-reset event and waits in finish() on that event, the close event
 * and, for reads, the stop event. Anything but completion cancels the transfer and waits for the
 * cancellation to land before the buffer is freed.
 */
#include "devio/platform/windows/WindowsHidHandle.h"

#include "devio/platform/windows/HidApiRecords.h"

namespace devio {

namespace {

constexpr DWORD kStopped = 0xFFFFFFF0;  // private marker: not a Win32 error number

// Converts a chrono timeout to a wait argument. Any negative count means wait forever. A finite
// count at or above INFINITE is clamped to INFINITE - 1 so it never turns into an endless wait;
// for example, 5000 ms stays 5000.
DWORD milliseconds(std::chrono::milliseconds timeout) {
    if (timeout.count() < 0) return INFINITE;
    return timeout.count() >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(timeout.count());
}

// The errors with which the HID class driver says the device went away.
bool deviceLeft(DWORD error) {
    return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_GEN_FAILURE || error == ERROR_FILE_NOT_FOUND ||
           error == ERROR_BAD_COMMAND || error == ERROR_INVALID_HANDLE || error == ERROR_OPERATION_ABORTED;
}

}  // namespace

// Scoped guard held for the length of one operation. It registers a user through enter() and, only
// if that succeeded, deregisters through leave() on exit, so close() cannot release file_ while
// the operation still uses it.
class WindowsHidHandle::Use {
public:
    explicit Use(WindowsHidHandle& handle) : handle_(handle), ok_(handle.enter()) {}
    ~Use() {
        if (ok_) handle_.leave();
    }
    bool ok() const { return ok_; }

private:
    WindowsHidHandle& handle_;
    const bool ok_;
};

WindowsHidHandle::WindowsHidHandle(platform::UniqueHandle file, std::string path)
    : path_(std::move(path)),
      file_(std::move(file)),
      stopEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      closeEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WindowsHidHandle::~WindowsHidHandle() { close(); }

// Refuses once close has begun or when the file is not valid. Otherwise it counts one more user
// under mutex_, the same lock close() waits with.
bool WindowsHidHandle::enter() {
    std::lock_guard lock(mutex_);
    if (closed_ || !file_.valid()) return false;
    ++users_;
    return true;
}

// The last user to leave wakes close(), which waits on idle_ for users_ to reach zero.
void WindowsHidHandle::leave() {
    std::lock_guard lock(mutex_);
    if (--users_ == 0) idle_.notify_all();
}

HostResult<HidAttributes> WindowsHidHandle::attributes() {
    const Use use(*this);
    if (!use.ok()) return HostResult<HidAttributes>::failure(ERROR_INVALID_HANDLE);
    // Size must be set before the call; the filled structure is then translated by HidApiRecords.
    HIDD_ATTRIBUTES raw{};
    raw.Size = sizeof raw;
    if (!::HidD_GetAttributes(file_.get(), &raw)) return HostResult<HidAttributes>::failure(::GetLastError());
    return HostResult<HidAttributes>::success(platform::HidApiRecords::attributes(raw));
}

HidCapsResult WindowsHidHandle::capabilities() {
    HidCapsResult result;
    const Use use(*this);
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    // When the guard failed, no hid.dll call is made and the error is ERROR_INVALID_HANDLE;
    // otherwise the preparsed-data call's last error is kept. This early exit has nothing to free.
    if (!use.ok() || !::HidD_GetPreparsedData(file_.get(), &preparsed)) {
        result.failedStep = HidCapsStep::PreparsedData;
        result.error = use.ok() ? ::GetLastError() : ERROR_INVALID_HANDLE;
        return result;
    }
    HIDP_CAPS caps{};
    std::vector<HIDP_VALUE_CAPS> values;
    std::vector<HIDP_BUTTON_CAPS> buttons;
    NTSTATUS status = ::HidP_GetCaps(preparsed, &caps);
    if (status != HIDP_STATUS_SUCCESS) {
        result.failedStep = HidCapsStep::Caps;
    } else {
        // The count from HidP_GetCaps sizes the array. The call may write back a smaller count,
        // and the vector is then shrunk to it. A count of zero skips the call and is not treated
        // as a failure.
        USHORT count = caps.NumberOutputValueCaps;
        values.resize(count);
        if (count > 0) status = ::HidP_GetValueCaps(HidP_Output, values.data(), &count, preparsed);
        if (count > 0 && status != HIDP_STATUS_SUCCESS) {
            result.failedStep = HidCapsStep::OutputValueCaps;
        } else {
            values.resize(count);
            count = caps.NumberOutputButtonCaps;
            buttons.resize(count);
            if (count > 0) status = ::HidP_GetButtonCaps(HidP_Output, buttons.data(), &count, preparsed);
            if (count > 0 && status != HIDP_STATUS_SUCCESS) result.failedStep = HidCapsStep::OutputButtonCaps;
            buttons.resize(count);
        }
    }
    ::HidD_FreePreparsedData(preparsed);
    // Preparsed data is freed on every path past its allocation before the outcome is examined. On
    // failure, the NTSTATUS of whichever HidP call failed is carried as the error.
    if (!result.ok()) {
        result.error = static_cast<HostError>(status);
        return result;
    }
    // On Windows each top-level collection is a path of its own: one per handle.
    result.collections.push_back(platform::HidApiRecords::collection(caps, values, buttons));
    return result;
}

HostResult<std::u16string> WindowsHidHandle::productString() {
    const Use use(*this);
    if (!use.ok()) return HostResult<std::u16string>::failure(ERROR_INVALID_HANDLE);
    // The longest string a USB string descriptor holds, and a spare NUL.
    wchar_t buffer[128] = {};
    // The 128 wide characters are 256 bytes; passing 254 keeps the last character zero, so the
    // string stays terminated even when the device fills the buffer.
    if (!::HidD_GetProductString(file_.get(), buffer, sizeof buffer - sizeof(wchar_t))) {
        return HostResult<std::u16string>::failure(::GetLastError());
    }
    return HostResult<std::u16string>::success(platform::HidApiRecords::productString(buffer, sizeof buffer));
}

DWORD WindowsHidHandle::finish(OVERLAPPED& overlapped, DWORD timeoutMs, bool stoppable, DWORD& transferred) {
    // Indices matter: 0 is the transfer, 1 the close event and 2 the stop event. The stop event is
    // waited on only when stoppable is set, so writes ignore stopRead.
    HANDLE events[3] = {overlapped.hEvent, closeEvent_.get(), stopEvent_.get()};
    const DWORD count = stoppable ? 3 : 2;
    const DWORD waited = ::WaitForMultipleObjects(count, events, FALSE, timeoutMs);
    DWORD outcome = ERROR_SUCCESS;
    if (waited != WAIT_OBJECT_0) {
        // Time out, stop or close: the transfer must end before its buffer goes.
        ::CancelIoEx(file_.get(), &overlapped);
        // Maps why the wait ended: a timeout to WAIT_TIMEOUT, the close event to
        // ERROR_INVALID_HANDLE, and anything else to the private stopped marker.
        outcome = waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : waited == WAIT_OBJECT_0 + 1 ? ERROR_INVALID_HANDLE : kStopped;
    }
    // Waiting here (TRUE) blocks until the transfer, completed or cancelled, has really finished,
    // so the caller's OVERLAPPED and buffer stay valid until then.
    if (!::GetOverlappedResult(file_.get(), &overlapped, &transferred, TRUE)) {
        const DWORD error = ::GetLastError();
        // A failure after a clean wait, or any error other than the abort caused by the cancel, is
        // returned as is. An abort after a timeout, stop or close reports that reason instead.
        if (outcome == ERROR_SUCCESS || error != ERROR_OPERATION_ABORTED) return error;
        return outcome;
    }
    // A transfer that completed as it was being cancelled still counts.
    return ERROR_SUCCESS;
}

HidReadResult WindowsHidHandle::read(std::size_t maxLength, std::chrono::milliseconds timeout) {
    const Use use(*this);
    if (!use.ok()) return {HidIoStatus::Closed, {}, ERROR_INVALID_HANDLE};
    // A stop raised before this read began returns at once without starting a transfer; the flag
    // covers the gap before a wait could see the event.
    if (stop_) return {HidIoStatus::Stopped, {}, 0};
    // Each transfer gets its own manual-reset event, owned by done and closed when the read
    // returns, after finish has waited the transfer out.
    platform::UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.valid()) return {HidIoStatus::Error, {}, ::GetLastError()};
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    // ReadFile needs room for the collection's longest input report.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(maxLength, 64));
    DWORD got = 0;
    DWORD error = ERROR_SUCCESS;
    // Immediate completion skips finish; the transferred count is then fetched without waiting.
    if (!::ReadFile(file_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped)) {
        error = ::GetLastError();
        if (error == ERROR_IO_PENDING) error = finish(overlapped, milliseconds(timeout), true, got);
    } else {
        ::GetOverlappedResult(file_.get(), &overlapped, &got, FALSE);
    }
    if (error == ERROR_SUCCESS) {
        // The report is cut to what the caller asked for: with maxLength 20 and 64 bytes
        // transferred, 20 come back.
        buffer.resize(std::min<std::size_t>(got, maxLength));
        return {HidIoStatus::Ok, std::move(buffer), 0};
    }
    if (error == kStopped) return {HidIoStatus::Stopped, {}, 0};
    if (error == WAIT_TIMEOUT) return {HidIoStatus::Timeout, {}, 0};
    // Checked before deviceLeft because a close ends the wait with ERROR_INVALID_HANDLE, which
    // deviceLeft would otherwise report as Gone.
    if (closed_) return {HidIoStatus::Closed, {}, ERROR_INVALID_HANDLE};
    if (deviceLeft(error)) return {HidIoStatus::Gone, {}, error};
    return {HidIoStatus::Error, {}, error};
}

HidWriteResult WindowsHidHandle::write(const std::vector<std::uint8_t>& report, std::chrono::milliseconds timeout) {
    // An empty report is refused before any user is counted.
    if (report.empty()) return {HidIoStatus::Error, ERROR_INVALID_PARAMETER};
    const Use use(*this);
    if (!use.ok()) return {HidIoStatus::Closed, ERROR_INVALID_HANDLE};
    platform::UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.valid()) return {HidIoStatus::Error, ::GetLastError()};
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    DWORD put = 0;
    DWORD error = ERROR_SUCCESS;
    if (!::WriteFile(file_.get(), report.data(), static_cast<DWORD>(report.size()), nullptr, &overlapped)) {
        error = ::GetLastError();
        // Writes are not stoppable: only the timeout or a close cancels them.
        if (error == ERROR_IO_PENDING) error = finish(overlapped, milliseconds(timeout), false, put);
    } else {
        ::GetOverlappedResult(file_.get(), &overlapped, &put, FALSE);
    }
    // A transfer that moved fewer bytes than the report is reported as ERROR_WRITE_FAULT.
    if (error == ERROR_SUCCESS) return put == report.size() ? HidWriteResult{HidIoStatus::Ok, 0}
                                                            : HidWriteResult{HidIoStatus::Error, ERROR_WRITE_FAULT};
    if (error == WAIT_TIMEOUT) return {HidIoStatus::Timeout, 0};
    if (closed_) return {HidIoStatus::Closed, ERROR_INVALID_HANDLE};
    if (deviceLeft(error)) return {HidIoStatus::Gone, error};
    // The device is there but refused the report (a stall): worth another try.
    if (error == ERROR_CRC || error == ERROR_SEM_TIMEOUT) return {HidIoStatus::TransferFailed, error};
    return {HidIoStatus::Error, error};
}

// The flag catches reads not yet waiting, and the manual-reset event wakes reads already in
// finish(). Both stay raised, so every later read returns Stopped until resetStop.
void WindowsHidHandle::stopRead() {
    stop_ = true;
    ::SetEvent(stopEvent_.get());
}

void WindowsHidHandle::resetStop() {
    stop_ = false;
    ::ResetEvent(stopEvent_.get());
}

// Only the first caller gets past the exchange; later calls, including the destructor's, return at
// once. Once closed_ is set, enter refuses new users.
void WindowsHidHandle::close() {
    std::unique_lock lock(mutex_);
    if (closed_.exchange(true)) return;
    ::SetEvent(closeEvent_.get());
    // Transfers under way see the close event and cancel themselves.
    idle_.wait(lock, [&] { return users_ == 0; });
    file_.reset();
}

}  // namespace devio
