#pragma once
// The update dialog: watches the library for the mouse, checks its firmware
// version, offers the update, restarts the mouse into its bootloader, streams
// the image packet by packet, retries, and ends in success, up-to-date or
// failure. Everything runs on the dialog's thread; library events arrive
// through the run loop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/FirmwareImages.h"
#include "app/IAccessProblems.h"
#include "app/ICompanionHandOver.h"
#include "app/IDialogEvents.h"
#include "app/IDevioAccess.h"
#include "app/IResourceTable.h"
#include "app/ui/CDialogEx.h"
#include "devio/base/Byte.h"
#include "devio/base/IDeviceManager.h"
#include "devio/base/Subscriber.h"
#include "devio/features/IFeature00c2DFUControl.h"
#include "devio/features/IFeature00d0DFU.h"

namespace devio::platform {
class SettingsStore;
}

namespace r88app {

// Window timers.
inline constexpr std::uintptr_t kPacketWatchdogTimer = 0xDEADBEEF;
inline constexpr std::uintptr_t kRetryDelayTimer = 0xABBABABE;
inline constexpr std::uintptr_t kBootloaderWaitTimer = 0xBDBDDBDB;
inline constexpr std::uintptr_t kCloseCountdownTimer = 0xABADBABE;
// After the last packet: the mouse must come back in application mode.
inline constexpr std::uintptr_t kRestartWatchdogTimer = 0xB007BAC4;
// After the request to restart into the bootloader: the mouse must leave.
inline constexpr std::uintptr_t kEnterBootloaderWatchdogTimer = 0xB007E17E;
inline constexpr unsigned kPacketWatchdogMs = 15000;
inline constexpr unsigned kRetryDelayMs = 2000;
inline constexpr unsigned kBootloaderWaitMs = 10000;
inline constexpr unsigned kCloseCountdownMs = 1000;
inline constexpr unsigned kRestartWatchdogMs = 30000;
inline constexpr unsigned kEnterBootloaderWatchdogMs = 15000;

// Private window messages.
inline constexpr unsigned WM_DEVIO_RUNLOOP = WM_USER + 1;
inline constexpr unsigned WM_DFU_SWITCH_STATE = WM_USER + 2;
// A mouse turned out to be plugged in but not openable (any thread posts it).
inline constexpr unsigned WM_ACCESS_PROBLEM = WM_USER + 3;

// Dialog states; the numbers appear in the trace and in WM_DFU_SWITCH_STATE.
enum DfuState : int {
    WaitingForDevice = 0,
    ReadyToUpdate = 2,
    EnteringBootloader = 3,
    Transferring = 4,
    TransferComplete = 6,
    Finishing = 8,
    Succeeded = 9,
    UpToDate = 10,
    Failed = 11,
};

inline constexpr int kMaxAttempts = 3;

// The updater's own lines beneath the failure text (DialogAdvice).
inline constexpr char kAdviceAfterFailure[] =
    "Nothing will retry by itself: unplug the mouse, plug it in again and run the updater again "
    "(-v shows the details).";
inline constexpr char kAdviceMouseStayed[] =
    "The mouse did not restart into its bootloader and was not changed. Unplug it, plug it in again and run the "
    "updater again.";
inline constexpr char kAdviceMouseNotBack[] =
    "The mouse did not come back after its restart. Unplug it, plug it in again and run the updater again: "
    "it finds a mouse left in its bootloader and finishes the update.";

class CR88VANTA_DFUDlg : public CDialogEx,
                         public devio::Subscriber<devio::IDeviceManager::RunLoopEvent>,
                         public devio::Subscriber<devio::IDeviceManager::ArrivalRemoval>,
                         public devio::Subscriber<devio::IFeature00d0DFU::Report> {
public:
    struct Services {
        IDevioAccess& devio;
        ICompanionHandOver& companion;
        const IResourceTable& resources;
        devio::platform::SettingsStore& settings;
        // Mice present but not openable; null when nobody watches for them.
        IAccessProblems* access;
    };

    explicit CR88VANTA_DFUDlg(Services services);
    ~CR88VANTA_DFUDlg() override;

    // The front end that reads the dialog's typed events (DialogEvent.h);
    // null for none. Set before the host runs OnInitDialog.
    void SetEventSink(IDialogEvents* sink) { events_ = sink; }

    // CDialogEx
    bool OnInitDialog() override;
    void OnTimer(std::uintptr_t id) override;
    bool OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnCommand(int controlId) override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;

    // Library events.
    void onRunLoopEvent() override;
    void onDeviceArrival(std::shared_ptr<devio::IDevice> device) override;
    void onDeviceRemoval(std::shared_ptr<devio::IDevice> device) override;
    void onDfuStatus(unsigned packetNumber, std::vector<devio::Byte> data) override;

    // Any thread: the state as of the last transition.
    int state() const { return publishedState_.load(); }
    // Any thread: the outcome the run ended with. A mouse unplugged after
    // its outcome leaves the dialog waiting for a mouse again, yet it was
    // updated (or was up to date, or failed): the last outcome stands until
    // another update starts. The state itself when there was none.
    int outcomeState() const;
    // Any thread: the last outcome reached, WaitingForDevice for none.
    int lastOutcome() const { return lastOutcome_.load(); }
    // Any thread: since when the dialog has been reading a mouse that
    // arrived (its features, version and profiles); nullopt when it is not.
    std::optional<std::chrono::steady_clock::time_point> readingMouseSince() const;
    // Any thread: since when the image has been in and the restart watchdog
    // running (TransferComplete); nullopt in every other state. A mouse read
    // then must not hold the dialog past that watchdog (SilentMouse).
    std::optional<std::chrono::steady_clock::time_point> imageInSince() const;
    // Any thread: ends the held device's waiting exchange at once and makes
    // its later ones fail, so a run that is asked to stop is not held for
    // half a minute by a silent mouse. A device taken later is let go too.
    void AbandonExchanges();
    int retryCount() const { return m_retryCount; }
    bool holdsDevice() const { return m_device != nullptr; }
    // The version text the application-mode mouse last reported; empty before.
    const std::string& mouseFirmware() const { return m_mouseFirmware; }
    bool ledSettingWasOne() const { return m_ledSettingWasOne; }
    // Why the run failed, for scripts; empty unless the state is Failed.
    const std::string& failureReason() const { return m_failureReason; }
    const FirmwareImages& images() const { return m_images; }

private:
    void SwitchToState(int n);
    void OnStart();
    void OnCloseRequest(int result);

    void onDeviceBootLoaderDetached();
    void onDeviceDetached();
    void onDeviceAttached();
    void ReadAttachedMouse();
    void Release();
    void Hold(std::shared_ptr<devio::IDevice> device);
    void ResetTransfer();

    void StartTransfer();
    bool SendNextPacket(unsigned n);
    void RetryDfu();
    // reason: DialogOutcome's; advice: the line that says what to do.
    void Fail(const char* reason, const std::string& advice);
    void RestartTimedOut();
    void RestartRefused();
    void CountDown();

    bool LedSettingIsOne();
    void RestoreLedSetting();

    void Emit(DialogEvent event);
    void SetStatusText(int stringId);
    // Moves the progress bar to bytes of the image and says so.
    void SetProgress(std::size_t bytes);
    // State 0's text: how to get access to a mouse that is there but refused, else 1034.
    void ShowWaitingText();
    // A status of the updater's own (string id 0).
    void SetOwnStatusText(const std::string& text);
    // State 0 with a mouse held that could not be read: say so, and what to do.
    void ShowUnreadableMouse(const std::string& what);
    void FillFixedTexts();

    Services services_;
    IDialogEvents* events_ = nullptr;
    int m_transfers = 0;    // transfers begun, for DialogTransferStarted
    bool m_stateSent = false;  // a DialogStateChanged went out

    std::shared_ptr<devio::IDevice> m_device;
    std::shared_ptr<devio::IFeature00c2DFUControl> m_f00c2;
    std::shared_ptr<devio::IFeature00d0DFU> m_f00d0;
    FirmwareImages m_images;
    int m_retryCount = 0;
    int m_state = WaitingForDevice;
    int m_closeCountdown = 10;
    bool m_ledSettingWasOne = false;
    std::string m_mouseFirmware;
    std::string m_failureReason;
    // The failure path runs at most once: a late retry after the third attempt
    // must not show the failure or start the countdown again. One dialog lives
    // per process, so this is the process-wide flag.
    bool m_failedOnce = false;

    std::atomic<int> publishedState_{WaitingForDevice};
    std::atomic<int> lastOutcome_{WaitingForDevice};
    std::atomic<std::chrono::steady_clock::rep> readingSince_{0};  // 0: not reading
    std::atomic<std::chrono::steady_clock::rep> imageInSince_{0};  // 0: not TransferComplete
    std::mutex heldLock_;
    std::shared_ptr<devio::IDevice> heldForStop_;  // m_device, for other threads
    bool abandoning_ = false;
};

}  // namespace r88app
