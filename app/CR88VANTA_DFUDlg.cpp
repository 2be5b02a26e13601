/*
 * Drives one firmware update as a state machine over DfuState, on the dialog's thread. Library
 * events on other threads only post window messages; WM_DEVIO_RUNLOOP makes the library deliver
 * arrivals, removals and DFU reports here, and WM_DFU_SWITCH_STATE defers a state change. A mouse
 * in application mode is read and compared with the package version; Start asks it into its
 * bootloader, the bootloader's arrival starts the packet transfer, and its return in application
 * mode finishes it. One-shot window timers bound each phase that could otherwise wait for ever,
 * and every transition publishes atomics and typed events that front ends read from any thread.
 */
#include "app/CR88VANTA_DFUDlg.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/AppTrace.h"
#include "app/CommandLine.h"
#include "app/DialogTemplate.h"
#include "app/FirmwareVersionText.h"
#include "app/LaunchCounter.h"
#include "app/LoadDialogString.h"
#include "app/TextEncoding.h"
#include "devio/base/ConfigItem.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/features/IFeature0003FirmwareInfo.h"
#include "devio/features/IFeature8070ColorLEDEffects.h"
#include "devio/features/IFeature8100OnboardProfiles.h"
#include "devio/protocol/IDevice.h"
#include "devio/protocol/IFeature.h"

namespace r88app {

namespace {

// The device's feature as interface I; empty when it lacks it or the object
// is of another kind.
template <class I>
std::shared_ptr<I> featureOf(const std::shared_ptr<devio::IDevice>& device) {
    // dynamic_pointer_cast yields empty when the feature returned is not of interface I.
    if (!device) return nullptr;
    return std::dynamic_pointer_cast<I>(device->feature_by_id(I::kFeatureId));
}

// The millisecond count is truncated to unsigned; it only seeds rand.
unsigned tickCount() {
    return static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Index of the status in a DFU report's data.
constexpr std::size_t kStatusByte = 4;

std::chrono::steady_clock::rep stamp(std::chrono::steady_clock::time_point at) {
    const auto count = at.time_since_epoch().count();
    // A clock reading of exactly zero is stored as one tick, so that zero stays free to mean "no
    // time".
    return count != 0 ? count : 1;  // 0 stands for none
}

std::optional<std::chrono::steady_clock::time_point> fromStamp(std::chrono::steady_clock::rep count) {
    if (count == 0) return std::nullopt;
    // Turns a stored count back into a time point; zero gives nullopt.
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(count));
}

}  // namespace

CR88VANTA_DFUDlg::CR88VANTA_DFUDlg(Services services)
    : CDialogEx(kDialogTemplateId), services_(services), m_images(services.resources) {
    // Every control in the template gets its starting visibility before the window exists.
    for (const ControlLayout& layout : kDialogControls) SetInitialVisibility(layout.id, layout.initiallyVisible);
    if (g_logToFile) OpenAppLogFile();
    std::srand(tickCount());
}

CR88VANTA_DFUDlg::~CR88VANTA_DFUDlg() {
    // The listener set in OnInitDialog posts to this window, so it is cleared before the dialog
    // goes.
    if (services_.access) services_.access->setListener(nullptr);
}

bool CR88VANTA_DFUDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();

    // Companion software is stopped and the hand-over record written before the library touches
    // the mouse.
    services_.companion.ShutDownPavix();
    services_.companion.ShutDownSendra();
    services_.companion.WriteHandOverRecord();

    LaunchCounter::Increment(services_.settings);

    services_.devio.config_set(devio::kConfigUsbActive, true);

    std::shared_ptr<devio::IDeviceManager> manager = services_.devio.deviceManager();
    // Run-loop events are delivered at once on the library's thread; onRunLoopEvent only posts,
    // and OnMessage then asks the library to deliver the run-loop subscriptions below on this
    // thread.
    devio::Subscriber<devio::IDeviceManager::RunLoopEvent>::subscribe(manager, devio::kDeliveryImmediate,
                                                                      "CR88VANTA_DFUDlg::RunLoopEvent");
    devio::Subscriber<devio::IDeviceManager::ArrivalRemoval>::subscribe(manager, devio::kDeliveryRunLoop, "");

    FillFixedTexts();

    m_images.Prepare();

    // The listener may run on any thread, so it only posts WM_ACCESS_PROBLEM.
    if (services_.access) services_.access->setListener([this] { PostMessage(WM_ACCESS_PROBLEM, 0, 0); });

    SetDlgItemBold(IDC_STATUS);

    // Mice already present are treated as arrivals; onDeviceArrival holds at most one of them.
    for (const std::shared_ptr<devio::IDevice>& device : services_.devio.devices()) onDeviceArrival(device);
    // With no mouse held the waiting state is entered; a held mouse normally moved the state in
    // ReadAttachedMouse.
    if (!m_device) {
        SwitchToState(WaitingForDevice);
    } else if (!m_stateSent) {
        // A mouse that is held but could not be read leaves the first state as it was.
        Emit(DialogStateChanged{m_state, m_mouseFirmware});
    }

    SendDlgItemMessage(IDC_RELEASE_NOTES, LB_SETHORIZONTALEXTENT, kReleaseNotesHorizontalExtent, 0);
    return true;
}

void CR88VANTA_DFUDlg::FillFixedTexts() {
    for (const FixedText& fixed : kFixedTexts) SetDlgItemText(fixed.controlId, LoadDialogString(fixed.stringId));
    for (int id : kReleaseNoteStrings) AddListLine(IDC_RELEASE_NOTES, "* " + LoadDialogString(id));

    const auto text = [](int id) { return LoadDialogString(id); };
    DialogTexts texts{text(IDS_TITLE), text(IDS_INTRO), text(IDS_WARNING), text(IDS_RELEASE_NOTES_CAPTION),
                      {}, text(IDS_START), text(IDS_CLOSE)};
    for (int id : kReleaseNoteStrings) texts.releaseNotes.push_back(text(id));
    Emit(std::move(texts));
}

void CR88VANTA_DFUDlg::Emit(DialogEvent event) {
    // Without a sink events are dropped; the controls still show everything.
    if (events_ != nullptr) events_->onDialogEvent(event);
}

void CR88VANTA_DFUDlg::SetStatusText(int stringId) {
    const std::string text = LoadDialogString(stringId);
    SetDlgItemText(IDC_STATUS, text);
    Emit(DialogStatus{stringId, text});
}

void CR88VANTA_DFUDlg::ShowWaitingText() {
    // A refused mouse's text takes precedence over the plain "connect the device" string.
    const std::string blocked = services_.access ? services_.access->blockedMouseText() : std::string();
    if (blocked.empty()) {
        SetStatusText(IDS_CONNECT_DEVICE);
    } else {
        SetOwnStatusText(blocked);
    }
}

void CR88VANTA_DFUDlg::SetOwnStatusText(const std::string& text) {
    SetDlgItemText(IDC_STATUS, text);
    Emit(DialogStatus{0, text});
}

void CR88VANTA_DFUDlg::ShowUnreadableMouse(const std::string& what) {
    // In any other state the status already in place is left as it is.
    if (m_state != WaitingForDevice) return;
    SetOwnStatusText("The mouse is connected but " + what +
                     ". Unplug it, plug it in again and run the updater again; -v shows the details.");
}

void CR88VANTA_DFUDlg::SetProgress(std::size_t bytes) {
    SendDlgItemMessage(IDC_PROGRESS, PBM_SETPOS, bytes, 0);
    const std::size_t total = m_images.totalBytes();
    // The control gets bytes as given, the event clamps to the total: after 1024 bytes of a
    // 1000-byte image it reports 1000 of 1000.
    Emit(DialogProgress{std::min(bytes, total), total});
}

// ---- messages, buttons, timers --------------------------------------------

void CR88VANTA_DFUDlg::onRunLoopEvent() {
    // Any library thread: only hand the work to the dialog's thread.
    PostMessage(WM_DEVIO_RUNLOOP, 0, 0);
}

// True for the three private messages; false lets the host handle the rest.
bool CR88VANTA_DFUDlg::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t /*lParam*/) {
    if (message == WM_DEVIO_RUNLOOP) {
        services_.devio.call_event_from_runloop();
        return true;
    }
    if (message == WM_ACCESS_PROBLEM) {
        // Refreshed only while waiting with no mouse held, so a later status is not overwritten.
        if (m_state == WaitingForDevice && !m_device) ShowWaitingText();
        return true;
    }
    if (message == WM_DFU_SWITCH_STATE) {
        // wParam is the state number, posted by Finishing and RetryDfu.
        SwitchToState(static_cast<int>(wParam));
        return true;
    }
    return false;
}

void CR88VANTA_DFUDlg::OnCommand(int controlId) {
    if (controlId == IDC_START) OnStart();
    if (controlId == IDC_CLOSE) OnCloseRequest(IDCANCEL);
}

void CR88VANTA_DFUDlg::OnOK() { OnCloseRequest(IDOK); }
void CR88VANTA_DFUDlg::OnCancel() { OnCloseRequest(IDCANCEL); }
void CR88VANTA_DFUDlg::OnClose() { OnCloseRequest(IDCANCEL); }

void CR88VANTA_DFUDlg::OnStart() {
    ShowDlgItem(IDC_START, false);
    SetStatusText(IDS_PREPARING);
    ShowDlgItem(IDC_PROGRESS, true);
    SwitchToState(EnteringBootloader);
}

void CR88VANTA_DFUDlg::OnCloseRequest(int result) {
    // With no mouse held a close is always allowed; with one, only in these states.
    const bool settled = m_state == WaitingForDevice || m_state == ReadyToUpdate || m_state == Succeeded ||
                         m_state == UpToDate || m_state == Failed;
    // Never end while the mouse is being restarted, written or brought back.
    if (m_device && !settled) return;
    // Companion software is restarted before the dialog ends.
    services_.companion.RestartCompanionSoftware();
    EndDialog(result);
}

void CR88VANTA_DFUDlg::OnTimer(std::uintptr_t id) {
    AppTrace("CR88VANTA_DFUDlg::OnTimer, state=%d, id=0x%08x\n", m_state, static_cast<unsigned>(id));
    // The countdown timer keeps firing every kCloseCountdownMs until CountDown kills it; the
    // others are one-shot and killed first, since window timers repeat.
    if (id == kCloseCountdownTimer) {
        CountDown();
    } else if (id == kBootloaderWaitTimer) {
        KillTimer(id);
        // The mouse left application mode but no bootloader arrived within kBootloaderWaitMs.
        if (!m_device) SwitchToState(WaitingForDevice);
    } else if (id == kRestartWatchdogTimer) {
        KillTimer(id);
        // Finishing or any later state means the mouse came back, so the timeout is ignored.
        if (m_state == TransferComplete) RestartTimedOut();
    } else if (id == kEnterBootloaderWatchdogTimer) {
        KillTimer(id);
        // Still the same mouse in application mode: it refused or missed the request.
        if (m_state == EnteringBootloader && m_device && m_device->pid() == devio::kTargetApplicationPid) {
            RestartRefused();
        }
    } else if (id == kPacketWatchdogTimer || id == kRetryDelayTimer) {
        KillTimer(id);
        // A silent packet and a failed one both lead to the same retry.
        RetryDfu();
    } else {
        // Unknown ids are killed so they stop firing.
        KillTimer(id);
    }
}

void CR88VANTA_DFUDlg::CountDown() {
    // Starting at 10 with ticks of 1000 ms, the tenth tick reaches 0 about ten seconds after Fail.
    --m_closeCountdown;
    Emit(DialogCountdown{std::max(m_closeCountdown, 0)});
    if (m_closeCountdown > 0) return;
    KillTimer(kCloseCountdownTimer);
    services_.companion.setPavixWasRunning();
    services_.companion.RestartCompanionSoftware();
    // Ends the message loop rather than the dialog, so the close guard in OnCloseRequest is not
    // consulted.
    PostQuitMessage(0);
}

// ---- states ------------------------------------------------------------------

void CR88VANTA_DFUDlg::SwitchToState(int n) {
    AppTrace("CR88VANTA_DFUDlg::SwitchToState() called from %d to %d\n", m_state, n);
    // Both copies change before the side effects below, so handlers run from the switch already
    // see the new state.
    m_state = n;
    publishedState_ = n;
    // The restart watchdog's start, readable from other threads; every other state clears it.
    imageInSince_ = n == TransferComplete ? stamp(std::chrono::steady_clock::now()) : 0;
    switch (n) {
        case WaitingForDevice:
            ShowDlgItem(IDC_PROGRESS, false);
            ShowDlgItem(IDC_START, false);
            ShowDlgItem(IDC_CLOSE, false);
            ShowWaitingText();
            break;
        case ReadyToUpdate:
            ShowDlgItem(IDC_PROGRESS, false);
            ShowDlgItem(IDC_START, true);
            ShowDlgItem(IDC_CLOSE, false);
            SetStatusText(IDS_CLICK_START);
            break;
        case EnteringBootloader:
            // Read before the restart, restored in Finishing.
            m_ledSettingWasOne = LedSettingIsOne();
            // Without a device, the control feature or a non-empty image the request is not sent;
            // the watchdog below then ends the state.
            if (m_device && m_f00c2 && !m_images.empty() && m_images.totalPackets() != 0) m_f00c2->EnterDFU(1, 0);
            // The request gets no answer: nothing else ends this state if the mouse stays.
            SetTimer(kEnterBootloaderWatchdogTimer, kEnterBootloaderWatchdogMs);
            break;
        case Transferring:
            StartTransfer();
            break;
        case TransferComplete:
            // Nothing else ends this state if the mouse never comes back.
            SetTimer(kRestartWatchdogTimer, kRestartWatchdogMs);
            break;
        case Finishing:
            KillTimer(kRestartWatchdogTimer);
            // The bar is set to full, whatever the last packet left it at.
            SetProgress(m_images.totalBytes());
            ShowDlgItem(IDC_PROGRESS, true);
            ShowDlgItem(IDC_START, false);
            RestoreLedSetting();
            // Posted rather than switched directly, so Finishing's own state event goes out first.
            PostMessage(WM_DFU_SWITCH_STATE, Succeeded, 0);
            break;
        case Succeeded:
            SetStatusText(IDS_SUCCEEDED);
            ShowDlgItem(IDC_CLOSE, true);
            ShowDlgItem(IDC_PROGRESS, false);
            break;
        case UpToDate:
            SetStatusText(IDS_UP_TO_DATE);
            ShowDlgItem(IDC_CLOSE, true);
            ShowDlgItem(IDC_PROGRESS, false);
            break;
        case Failed:
            // Close button and countdown come from Fail.
            SetStatusText(IDS_FAILED);
            break;
        default:
            break;
    }
    // Tells OnInitDialog that a state event has already gone out.
    m_stateSent = true;
    if (n == Succeeded || n == UpToDate || n == Failed) lastOutcome_ = n;
    // Starting a new update clears the previous outcome.
    if (n == EnteringBootloader) lastOutcome_ = WaitingForDevice;
    Emit(DialogStateChanged{n, m_mouseFirmware});
    if (n == EnteringBootloader) Emit(DialogRestartPhase{DialogRestartPhase::IntoBootloader});
    if (n == TransferComplete) Emit(DialogRestartPhase{DialogRestartPhase::WithNewFirmware});
    // Only a failure carries a reason.
    if (n == Succeeded || n == UpToDate || n == Failed) Emit(DialogOutcome{n, n == Failed ? m_failureReason : ""});
}

// After Succeeded and an unplug the state is WaitingForDevice but lastOutcome is Succeeded, which
// is returned; during a new update lastOutcome is WaitingForDevice and the live state is returned.
int CR88VANTA_DFUDlg::outcomeState() const {
    const int now = state();
    if (now == Succeeded || now == UpToDate || now == Failed) return now;
    const int last = lastOutcome();
    return last == WaitingForDevice ? now : last;
}

// A missing feature or a failed read counts as false.
bool CR88VANTA_DFUDlg::LedSettingIsOne() {
    auto leds = featureOf<devio::IFeature8070ColorLEDEffects>(m_device);
    if (!leds) return false;
    std::uint8_t a = 0, b = 0, c = 0;
    if (!leds->GetNvConfig(1, &a, &b, &c)) return false;
    // When b or c is non-zero c decides, otherwise a does.
    return (b != 0 || c != 0) ? c == 1 : a == 1;
}

void CR88VANTA_DFUDlg::RestoreLedSetting() {
    auto leds = featureOf<devio::IFeature8070ColorLEDEffects>(m_device);
    // Writes 1 when the setting was one, otherwise 2, with the other two values zero.
    if (leds) leds->SetNvConfig(1, m_ledSettingWasOne ? 1 : 2, 0, 0);
}

// ---- arrival and removal -------------------------------------------------------

void CR88VANTA_DFUDlg::onDeviceArrival(std::shared_ptr<devio::IDevice> device) {
    if (!device) return;
    const unsigned pid = device->pid();
    AppTrace("CR88VANTA_DFUDlg::onDeviceArrival, pid=0x%x, dfu state=%d\n", pid, m_state);
    // After three attempts, or while a mouse is held, every arrival is ignored; other product ids
    // fall through.
    if (m_retryCount >= kMaxAttempts || m_device) return;
    if (pid == devio::kTargetBootloaderPid) {
        Hold(device);
        AppTrace("CR88VANTA_DFUDlg::onDeviceBootLoaderAttached\n");
        KillTimer(kBootloaderWaitTimer);
        // A bootloader arrival goes straight to Transferring from any state, so a mouse left in
        // its bootloader on an earlier run is finished now.
        SwitchToState(Transferring);
    } else if (pid == devio::kTargetApplicationPid) {
        Hold(device);
        onDeviceAttached();
    }
}

void CR88VANTA_DFUDlg::onDeviceRemoval(std::shared_ptr<devio::IDevice> device) {
    // Only the mouse we hold matters: another one leaving must not abandon
    // a transfer to this one.
    if (!device || !m_device || device != m_device) return;
    const unsigned pid = device->pid();
    if (pid == devio::kTargetBootloaderPid) {
        onDeviceBootLoaderDetached();
    } else if (pid == devio::kTargetApplicationPid) {
        onDeviceDetached();
    }
}

void CR88VANTA_DFUDlg::Release() {
    // Report delivery is stopped before the feature is dropped.
    if (m_f00d0) devio::Subscriber<devio::IFeature00d0DFU::Report>::unsubscribe(m_f00d0);
    Hold(nullptr);
    m_f00c2.reset();
    m_f00d0.reset();
}

void CR88VANTA_DFUDlg::Hold(std::shared_ptr<devio::IDevice> device) {
    bool abandonNow = false;
    {
        // Both copies change under the lock that AbandonExchanges takes from other threads.
        std::lock_guard<std::mutex> guard(heldLock_);
        m_device = device;
        heldForStop_ = device;
        abandonNow = abandoning_ && device;
    }
    // A stop requested before this device was taken applies to it as well; abandon runs outside
    // the lock.
    if (abandonNow) device->abandon();
}

void CR88VANTA_DFUDlg::AbandonExchanges() {
    std::shared_ptr<devio::IDevice> device;
    {
        std::lock_guard<std::mutex> guard(heldLock_);
        abandoning_ = true;
        device = heldForStop_;
    }
    // Called outside the lock, so a slow abandon does not block Hold.
    if (device) device->abandon();
}

void CR88VANTA_DFUDlg::ResetTransfer() {
    m_images.ResetTransfer();
    // Kills both transfer timers, so neither fires a stale retry.
    KillTimer(kRetryDelayTimer);
    KillTimer(kPacketWatchdogTimer);
}

void CR88VANTA_DFUDlg::onDeviceBootLoaderDetached() {
    AppTrace("CR88VANTA_DFUDlg::onDeviceBootLoaderDetached\n");
    Release();
    ResetTransfer();
    // Leaving the bootloader is expected after the last packet or a failure; otherwise the dialog
    // waits for a mouse again.
    if (m_state != TransferComplete && m_state != Failed) SwitchToState(WaitingForDevice);
}

void CR88VANTA_DFUDlg::onDeviceDetached() {
    AppTrace("CR88VANTA_DFUDlg::onDeviceDetached\n");
    Release();
    ResetTransfer();
    // The application-mode mouse leaving here is the restart into the bootloader, which gets
    // kBootloaderWaitMs to arrive.
    if (m_state == EnteringBootloader) {
        SetTimer(kBootloaderWaitTimer, kBootloaderWaitMs);
    } else {
        SwitchToState(WaitingForDevice);
    }
}

std::optional<std::chrono::steady_clock::time_point> CR88VANTA_DFUDlg::readingMouseSince() const {
    return fromStamp(readingSince_.load());
}

std::optional<std::chrono::steady_clock::time_point> CR88VANTA_DFUDlg::imageInSince() const {
    return fromStamp(imageInSince_.load());
}

void CR88VANTA_DFUDlg::onDeviceAttached() {
    // A silent mouse holds this thread in the library's exchanges; the front
    // ends watch this to say so before the exchanges give up.
    readingSince_ = stamp(std::chrono::steady_clock::now());
    ReadAttachedMouse();
    readingSince_ = 0;
}

void CR88VANTA_DFUDlg::ReadAttachedMouse() {
    AppTrace("CR88VANTA_DFUDlg::onDeviceAttached\n");
    if (!m_device) {
        AppTrace("  no device instance\n");
        return;
    }
    m_f00c2 = featureOf<devio::IFeature00c2DFUControl>(m_device);
    // Each failed step below returns with the mouse still held and the state unchanged, so later
    // arrivals are ignored until it is removed.
    if (!m_f00c2) {
        AppTrace("  unable to get feature 0x00c2\n");
        ShowUnreadableMouse("does not answer, or offers no firmware update");
        return;
    }
    auto info = featureOf<devio::IFeature0003FirmwareInfo>(m_device);
    if (!info) {
        AppTrace("  unable to get feature 0x0003\n");
        ShowUnreadableMouse("does not say which firmware it runs");
        return;
    }
    AppTrace("Calling f0003=>GetFwFormattedVersion\n");
    std::string versionText;
    if (!info->GetFwFormattedVersion(&versionText)) {
        AppTrace("  GetFwFormattedVersion failed\n");
        ShowUnreadableMouse("its firmware version could not be read");
        return;
    }
    const std::optional<FirmwareVersionNumbers> version = FirmwareVersionText::parse(versionText);
    if (!version) {
        ShowUnreadableMouse("its firmware version \"" + TextEncoding::printable(versionText) + "\" is not understood");
        return;
    }
    // Recorded only once the version parses.
    m_mouseFirmware = versionText;
    ResetTransfer();

    auto profiles = featureOf<devio::IFeature8100OnboardProfiles>(m_device);
    if (!profiles) {
        AppTrace("  failed to get 0x8100\n");
        ShowUnreadableMouse("does not offer its onboard profiles");
        return;
    }
    devio::OnboardProfilesInfo profilesInfo;
    if (!profiles->GetOnboardProfilesInfo(&profilesInfo)) {
        AppTrace("  GetOnboardProfilesInfo failed\n");
        ShowUnreadableMouse("its onboard profiles could not be read");
        return;
    }
    AppTrace("f0003=>GetFwFormattedVersion: minor=%d, build=%d\n", version->minor, version->build);
    AppTrace("  current state is %d\n", m_state);

    switch (m_state) {
        case WaitingForDevice:
            // A version below the package's offers the update, as does g_force; an equal or newer
            // one is up to date.
            SwitchToState(version->value() < FirmwareVersionText::kPackageVersionValue || g_force ? ReadyToUpdate
                                                                                                  : UpToDate);
            break;
        case EnteringBootloader:
            // The mouse came back in application mode during the restart: the request is sent
            // again and its watchdog rearmed.
            SwitchToState(EnteringBootloader);
            break;
        case TransferComplete:
        case Finishing:
            // The mouse is back after the image went in.
            SwitchToState(Finishing);
            break;
        default:
            break;
    }
}

// ---- transfer ------------------------------------------------------------------

void CR88VANTA_DFUDlg::StartTransfer() {
    ResetTransfer();
    // The range is the image's total bytes, matching SetProgress's units.
    SendDlgItemMessage(IDC_PROGRESS, PBM_SETRANGE32, 0, static_cast<std::intptr_t>(m_images.totalBytes()));
    Emit(DialogTransferStarted{++m_transfers});
    SendDlgItemMessage(IDC_PROGRESS, PBM_SETSTEP, 1, 0);
    SetProgress(0);
    // Armed before anything that talks to the bootloader: a silent one holds
    // the feature look-up and the first packet for half a minute and then
    // fails, and the attempt must still count towards the three.
    SetTimer(kPacketWatchdogTimer, kPacketWatchdogMs);
    // The feature and its subscription are kept across retries while the same mouse stays held;
    // without the feature the running watchdog produces the retry.
    if (!m_f00d0) {
        m_f00d0 = featureOf<devio::IFeature00d0DFU>(m_device);
        if (!m_f00d0) return;
        devio::Subscriber<devio::IFeature00d0DFU::Report>::subscribe(m_f00d0, devio::kDeliveryRunLoop, "");
    }
    SetStatusText(IDS_UPDATING);
    ShowDlgItem(IDC_PROGRESS, true);
    m_images.SelectImage1();
    SendNextPacket(0);
}

bool CR88VANTA_DFUDlg::SendNextPacket(unsigned n) {
    AppTrace("CR88VANTA_DFUDlg::SendNextPacket (%d)\n", static_cast<int>(n));
    if (!m_f00d0) {
        AppTrace("  m_f00d0 is null\n");
        return false;
    }
    // An empty packet returns without touching timers; the watchdog armed earlier then triggers
    // the retry.
    const std::vector<devio::Byte> packet = m_images.NextPacket(n + 1);
    if (packet.empty()) {
        AppTrace("  nextPacket is null\n");
        return false;
    }
    const std::shared_ptr<DFUWriter>& image = m_images.currentImage();
    bool sent = false;
    // An image's first packet goes through DFUStart, whose status above 3 counts as a failure;
    // later ones through DFUSendPacket.
    if (image->offset == 0) {
        int status = 0;
        std::vector<devio::Byte> reply;
        sent = m_f00d0->DFUStart(packet, &status, &reply);
        if (sent && status > 3) {
            AppTrace("  IsDfuError returned true\n");
            sent = false;
        }
    } else {
        sent = m_f00d0->DFUSendPacket(n, packet);
    }
    if (!sent) {
        AppTrace("  DFUSendPacket failed. Retrying after delay\n");
        // One attempt ends in one retry, not in one per timer.
        KillTimer(kPacketWatchdogTimer);
        // The retry delay then calls RetryDfu.
        SetTimer(kRetryDelayTimer, kRetryDelayMs);
        return false;
    }
    image->offset += kPacketSize;
    const auto position = SendDlgItemMessage(IDC_PROGRESS, PBM_GETPOS, 0, 0);
    // Progress is taken from the control's own position plus one packet.
    SetProgress(static_cast<std::size_t>(position) + kPacketSize);
    // Rearmed after every packet, so only a silent stretch longer than kPacketWatchdogMs fires it.
    SetTimer(kPacketWatchdogTimer, kPacketWatchdogMs);
    return true;
}

void CR88VANTA_DFUDlg::onDfuStatus(unsigned packetNumber, std::vector<devio::Byte> data) {
    // A report without a status byte cannot say "go on": treat it as an error status.
    const int status = data.size() > kStatusByte ? data[kStatusByte] : -1;
    if (status == 1) {
        SendNextPacket(packetNumber);
    } else if (status == 2) {
        KillTimer(kPacketWatchdogTimer);
        // The switch comes first so the restart watchdog is armed before the restart request.
        SwitchToState(TransferComplete);
        if (m_f00d0) m_f00d0->DFURestart(0);
    } else if (status == 3) {
        // Busy: the watchdog keeps running.
    } else {
        // The packet watchdog is still armed too; whichever fires first retries, and
        // StartTransfer's ResetTransfer kills the other.
        SetTimer(kRetryDelayTimer, kRetryDelayMs);
    }
}

void CR88VANTA_DFUDlg::RetryDfu() {
    AppTrace("CR88VANTA_DFUDlg::RetryDfu\n");
    // Counts 1, 2, 3: the first two failures retry, the third fails, so there are three attempts
    // in all.
    ++m_retryCount;
    // Only the images are reset here; the timers are killed by StartTransfer on the posted retry.
    m_images.ResetTransfer();
    if (m_retryCount < kMaxAttempts) {
        PostMessage(WM_DFU_SWITCH_STATE, Transferring, 0);
        return;
    }
    ResetTransfer();
    Fail("transfer-failed", kAdviceAfterFailure);
}

void CR88VANTA_DFUDlg::RestartTimedOut() {
    AppTrace("CR88VANTA_DFUDlg: the mouse did not come back within %u ms of its restart\n", kRestartWatchdogMs);
    Fail("restart-timeout", kAdviceMouseNotBack);
}

void CR88VANTA_DFUDlg::RestartRefused() {
    AppTrace("CR88VANTA_DFUDlg: the mouse stayed in application mode %u ms after the request to restart\n",
             kEnterBootloaderWatchdogMs);
    Fail("restart-refused", kAdviceMouseStayed);
}

void CR88VANTA_DFUDlg::Fail(const char* reason, const std::string& advice) {
    // A later call, e.g. a watchdog after the failure, returns here without a second countdown.
    if (m_failedOnce) return;
    m_failedOnce = true;
    m_failureReason = reason;
    // The bootloader is asked to restart so the mouse comes back on its old
    // firmware; whether it takes the request or not, the update has failed
    // and the user is told so, rather than being asked to connect a mouse
    // that every later arrival would ignore.
    if (m_f00d0) m_f00d0->DFURestart(0);
    SwitchToState(Failed);
    Emit(DialogAdvice{advice});
    // The first tick comes kCloseCountdownMs later; the event below shows the starting count of 10
    // at once.
    SetTimer(kCloseCountdownTimer, kCloseCountdownMs);
    Emit(DialogCountdown{m_closeCountdown});
}

}  // namespace r88app
