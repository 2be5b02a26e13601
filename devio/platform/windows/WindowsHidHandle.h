#pragma once
// A HID collection opened through its interface path: hid.dll for its
// attributes, capabilities and strings; overlapped ReadFile/WriteFile for
// reports, with a stop event and a close event a read also waits on.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "devio/platform/HidHandle.h"
#include "devio/platform/windows/UniqueHandle.h"

namespace devio {

class WindowsHidHandle : public IHidHandle {
public:
    WindowsHidHandle(platform::UniqueHandle file, std::string path);
    ~WindowsHidHandle() override;

    const std::string& path() const override { return path_; }
    HostResult<HidAttributes> attributes() override;
    HidCapsResult capabilities() override;
    HostResult<std::u16string> productString() override;
    HidReadResult read(std::size_t maxLength, std::chrono::milliseconds timeout = kHidWaitForever) override;
    void stopRead() override;
    void resetStop() override;
    HidWriteResult write(const std::vector<std::uint8_t>& report, std::chrono::milliseconds timeout) override;
    void close() override;
    bool isOpen() const override { return !closed_; }

    // The file handle, for RegisterDeviceNotification's handle removal.
    HANDLE native() const { return file_.get(); }

private:
    class Use;
    bool enter();
    void leave();
    // Waits for one overlapped transfer; cancels it when the time runs out
    // or, for reads, when the stop or close event is raised.
    DWORD finish(OVERLAPPED& overlapped, DWORD timeoutMs, bool stoppable, DWORD& transferred);

    const std::string path_;
    platform::UniqueHandle file_;
    platform::UniqueHandle stopEvent_;   // manual reset; raised by stopRead
    platform::UniqueHandle closeEvent_;  // manual reset; raised for ever by close
    std::mutex mutex_;
    std::condition_variable idle_;
    int users_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
};

}  // namespace devio
