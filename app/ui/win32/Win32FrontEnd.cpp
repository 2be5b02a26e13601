#include "app/ui/win32/Win32FrontEnd.h"

// The dialog's headers name WM_USER, IDOK and the like as constants of their
// own: they come before windows.h, whose macros of those names would
// otherwise rewrite them.
#include "app/CR88VANTA_DFUDlg.h"
#include "app/DialogTemplate.h"

#include <windows.h>
// After windows.h:
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "app/ExitStatus.h"
#include "app/ui/DialogThread.h"
#include "app/ui/SilentMouse.h"
#include "app/ui/win32/DialogTemplateBuilder.h"
#include "app/ui/win32/Win32Artwork.h"
#include "app/ui/win32/Win32DialogHost.h"

namespace r88app {

namespace {

// The window's own check (give up, a silent mouse); far above the dialog's timer ids.
constexpr UINT_PTR kCheckTimer = 0x52880001;
constexpr UINT kCheckMs = 200;
// What the dialog's thread has for the window to show.
constexpr UINT kViewTasks = WM_APP + 0x89;
// How long an ended dialog may take to let go of a device before the
// program leaves without it.
constexpr auto kLetGo = std::chrono::milliseconds(700);

}  // namespace

// The dialog runs on a thread of its own (DialogThread), so that a device
// that does not answer never freezes the window; the window shows what that
// thread hands it, in order, and forwards what the user does.
struct Win32FrontEnd::Impl {
    explicit Impl(Settings s)
        : settings(std::move(s)), autoPilot(settings.autoPilot), host(IDC_STATUS), silentMouse(settings.timeScale) {}

    Settings settings;
    AutoPilot autoPilot;
    Win32DialogHost host;
    SilentMouse silentMouse;
    std::unique_ptr<DialogThread> thread;
    CR88VANTA_DFUDlg* dialog = nullptr;
    std::chrono::steady_clock::time_point start;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    HICON picture = nullptr;
    bool gaveUp = false;
    bool readsEnded = false;  // the reads of a silent updated mouse were ended
    std::mutex tasksMutex;
    std::deque<DialogThread::Task> tasks;

    static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(HWND window, UINT message, WPARAM wParam);
    void initialise(HWND window);
    void toView(DialogThread::Task task);
    void runViewTasks(HWND window);
    void check(HWND window);
    void end(HWND window);
    void forward(DialogThread::Input input);
    void steer();
    void paintMinimised(HWND window);
};

INT_PTR CALLBACK Win32FrontEnd::Impl::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) ::SetWindowLongPtrW(window, DWLP_USER, lParam);
    auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr) return FALSE;
    return self->handle(window, message, wParam);
}

void Win32FrontEnd::Impl::initialise(HWND window) {
    host.attach(window);
    bigIcon = Win32Artwork::applicationIcon(::GetSystemMetrics(SM_CXICON));
    smallIcon = Win32Artwork::applicationIcon(::GetSystemMetrics(SM_CXSMICON));
    // Drawn for the display's scaling, as the dialog's layout is.
    HDC screen = ::GetDC(window);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ::ReleaseDC(window, screen);
    picture = Win32Artwork::productPicture(dpi);
    ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    ::SendDlgItemMessageW(window, IDC_PRODUCT_PICTURE, STM_SETICON, reinterpret_cast<WPARAM>(picture), 0);
    // Centred on the screen's work area, as a modal dialog without owner is.
    RECT frame{};
    RECT work{};
    ::GetWindowRect(window, &frame);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + ((work.right - work.left) - (frame.right - frame.left)) / 2;
    const int y = work.top + ((work.bottom - work.top) - (frame.bottom - frame.top)) / 2;
    ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    thread = std::make_unique<DialogThread>(DialogThread::View{host, host, host},
                                            [this](DialogThread::Task task) { toView(std::move(task)); },
                                            settings.timeScale);
    // Also looks once right after initialisation: the device may already be there.
    thread->setAfterEvent([this] { steer(); });
    // A dialog that failed to start, or whose loop ended, closes the window.
    thread->setOnFinished([this] {
        toView([this] {
            if (!host.ended() && host.window() != nullptr) ::EndDialog(host.window(), IDCANCEL);
        });
    });
    dialog->SetEventSink(thread.get());
    thread->start(*dialog);
    ::SetTimer(window, kCheckTimer, kCheckMs, nullptr);
}

void Win32FrontEnd::Impl::toView(DialogThread::Task task) {
    {
        std::lock_guard lock(tasksMutex);
        tasks.push_back(std::move(task));
    }
    if (HWND window = host.window()) ::PostMessageW(window, kViewTasks, 0, 0);
}

void Win32FrontEnd::Impl::runViewTasks(HWND window) {
    for (;;) {
        DialogThread::Task task;
        {
            std::lock_guard lock(tasksMutex);
            if (tasks.empty()) return;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        task();
        if (settings.settled && host.window() != nullptr) {
            settings.settled(window, host.shownState(), host.progressPercent(IDC_PROGRESS));
        }
    }
}

// Dialog thread, after each event: one step at a time, the next event looks again.
void Win32FrontEnd::Impl::steer() {
    switch (autoPilot.decide(dialog->state(), dialog->lastOutcome())) {
        case AutoPilot::Action::PressStart:
            if (dialog->IsDlgItemVisible(IDC_START)) dialog->OnCommand(IDC_START);
            break;
        case AutoPilot::Action::Close:
            if (dialog->IsDlgItemVisible(IDC_CLOSE)) dialog->OnCommand(IDC_CLOSE);
            break;
        case AutoPilot::Action::Leave:
            dialog->OnCancel();
            break;
        case AutoPilot::Action::None:
            break;
    }
}

// Window thread: what the window watches while the dialog's thread may be held.
void Win32FrontEnd::Impl::check(HWND window) {
    const auto now = std::chrono::steady_clock::now();
    if (silentMouse.sayNow(dialog->readingMouseSince(), now)) {
        host.setNote(SilentMouse::kLine);
        if (settings.settled) settings.settled(window, host.shownState(), host.progressPercent(IDC_PROGRESS));
    }
    // The restart watchdog ends the run once the reads let the dialog go.
    if (!readsEnded && silentMouse.outlastsRestart(dialog->imageInSince(), dialog->readingMouseSince(), now)) {
        readsEnded = true;
        dialog->AbandonExchanges();
    }
    if (autoPilot.shouldGiveUp(dialog->state(), start, now)) {
        gaveUp = true;
        end(window);
    }
}

void Win32FrontEnd::Impl::end(HWND window) {
    dialog->AbandonExchanges();
    thread->stop();
    ::EndDialog(window, IDCANCEL);
}

void Win32FrontEnd::Impl::forward(DialogThread::Input input) {
    if (thread) thread->forward(std::move(input));
}

void Win32FrontEnd::Impl::paintMinimised(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(window, &paint);
    RECT client{};
    ::GetClientRect(window, &client);
    const int size = ::GetSystemMetrics(SM_CXICON);
    ::DrawIcon(dc, (client.right - size + 1) / 2, (client.bottom - size + 1) / 2, bigIcon);
    ::EndPaint(window, &paint);
}

INT_PTR Win32FrontEnd::Impl::handle(HWND window, UINT message, WPARAM wParam) {
    switch (message) {
        case WM_INITDIALOG:
            initialise(window);
            return TRUE;
        case WM_TIMER:
            if (wParam == kCheckTimer) check(window);
            return TRUE;
        case kViewTasks:
            runViewTasks(window);
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == IDOK) {
                forward([](CDialogEx& d) { d.OnOK(); });
            } else if (id == IDCANCEL) {
                forward([](CDialogEx& d) { d.OnCancel(); });
            } else if (HIWORD(wParam) == BN_CLICKED) {
                forward([id](CDialogEx& d) { d.OnCommand(id); });
            } else {
                return FALSE;
            }
            return TRUE;
        }
        case WM_CLOSE:
            forward([](CDialogEx& d) { d.OnClose(); });
            return TRUE;
        case WM_PAINT:
            if (!::IsIconic(window)) return FALSE;
            paintMinimised(window);
            return TRUE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(bigIcon);
        case WM_DESTROY:
            ::KillTimer(window, kCheckTimer);
            host.detach();
            return FALSE;
        default:
            return FALSE;
    }
}

Win32FrontEnd::Win32FrontEnd(Settings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Win32FrontEnd::~Win32FrontEnd() {
    for (HICON icon : {impl_->bigIcon, impl_->smallIcon, impl_->picture}) {
        if (icon != nullptr) ::DestroyIcon(icon);
    }
}

bool Win32FrontEnd::gaveUp() const { return impl_->gaveUp; }

bool Win32FrontEnd::runModal(CR88VANTA_DFUDlg& dialog) {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    Impl& impl = *impl_;
    impl.dialog = &dialog;
    impl.start = std::chrono::steady_clock::now();
    const std::vector<WORD> dialogTemplate = DialogTemplateBuilder::build();
    const INT_PTR result = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr),
                                                     reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()), nullptr,
                                                     &Impl::procedure, reinterpret_cast<LPARAM>(&impl));
    impl.host.detach();
    if (!impl.thread) return false;
    // The window is gone; the dialog's thread follows unless a device holds it.
    impl.thread->stop();
    if (!impl.thread->waitFinished(kLetGo)) {
        std::fprintf(stderr, "r88vanta-update: the dialog is still held (by a device or a settings lock), "
                             "leaving without it\n");
        std::fflush(nullptr);
        std::_Exit(kExitNoOutcome);
    }
    dialog.SetEventSink(nullptr);
    return result != -1 && impl.thread->initialised();
}

bool Win32FrontEnd::desktopAvailable() {
    HWINSTA station = ::GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (station == nullptr ||
        !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) ||
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        return false;
    }
    // A window station may be visible and still have no display behind it.
    HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) return false;
    ::DestroyWindow(probe);
    return true;
}

}  // namespace r88app
