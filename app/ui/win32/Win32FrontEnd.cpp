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

#include "app/ui/win32/DialogTemplateBuilder.h"
#include "app/ui/win32/Win32Artwork.h"
#include "app/ui/win32/Win32DialogHost.h"

namespace r88app {

namespace {

// The give-up check's timer; far above the dialog's own timer ids.
constexpr UINT_PTR kGiveUpTimer = 0x52880001;
constexpr UINT kGiveUpCheckMs = 250;

}  // namespace

struct Win32FrontEnd::Impl {
    explicit Impl(Settings s) : settings(std::move(s)), autoPilot(settings.autoPilot), host(settings.timeScale) {}

    Settings settings;
    AutoPilot autoPilot;
    Win32DialogHost host;
    CR88VANTA_DFUDlg* dialog = nullptr;
    std::chrono::steady_clock::time_point start;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    HICON picture = nullptr;
    bool gaveUp = false;

    static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(HWND window, UINT message, WPARAM wParam);
    void initialise(HWND window);
    void afterMessage(HWND window);
    bool steer();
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
    picture = Win32Artwork::productPicture();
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
    dialog->AttachHost(&host, &host);
    dialog->OnInitDialog();
    if (settings.autoPilot.giveUpAfter) ::SetTimer(window, kGiveUpTimer, kGiveUpCheckMs, nullptr);
}

bool Win32FrontEnd::Impl::steer() {
    switch (autoPilot.decide(dialog->state(), dialog->lastOutcome())) {
        case AutoPilot::Action::PressStart:
            if (!dialog->IsDlgItemVisible(IDC_START)) return false;
            dialog->OnCommand(IDC_START);
            return true;
        case AutoPilot::Action::Close:
            if (!dialog->IsDlgItemVisible(IDC_CLOSE)) return false;
            dialog->OnCommand(IDC_CLOSE);
            return true;
        case AutoPilot::Action::Leave:
            dialog->OnCancel();
            return true;
        case AutoPilot::Action::None:
            return false;
    }
    return false;
}

void Win32FrontEnd::Impl::afterMessage(HWND window) {
    if (host.window() == nullptr) return;
    if (settings.settled) settings.settled(window, dialog->state(), host.progressPercent(IDC_PROGRESS));
    // One step at a time: the next message looks again.
    if (steer()) ::PostMessageW(window, WM_NULL, 0, 0);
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
            afterMessage(window);
            return TRUE;
        case WM_TIMER:
            if (wParam == kGiveUpTimer) {
                if (autoPilot.shouldGiveUp(dialog->state(), start, std::chrono::steady_clock::now())) {
                    gaveUp = true;
                    ::EndDialog(window, IDCANCEL);
                }
                return TRUE;
            }
            dialog->OnTimer(wParam);
            afterMessage(window);
            return TRUE;
        case Win32DialogHost::kPostedMessage:
            if (const auto posted = host.takePosted()) {
                dialog->OnMessage(posted->message, posted->wParam, posted->lParam);
                afterMessage(window);
            }
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == IDOK) {
                dialog->OnOK();
            } else if (id == IDCANCEL) {
                dialog->OnCancel();
            } else if (HIWORD(wParam) == BN_CLICKED) {
                dialog->OnCommand(id);
            } else {
                return FALSE;
            }
            afterMessage(window);
            return TRUE;
        }
        case WM_CLOSE:
            dialog->OnClose();
            afterMessage(window);
            return TRUE;
        case WM_PAINT:
            if (!::IsIconic(window)) return FALSE;
            paintMinimised(window);
            return TRUE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(bigIcon);
        case WM_NULL:
            afterMessage(window);
            return TRUE;
        case WM_DESTROY:
            ::KillTimer(window, kGiveUpTimer);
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
    impl_->dialog = &dialog;
    impl_->start = std::chrono::steady_clock::now();
    const std::vector<WORD> dialogTemplate = DialogTemplateBuilder::build();
    const INT_PTR result = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr),
                                                     reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()), nullptr,
                                                     &Impl::procedure, reinterpret_cast<LPARAM>(impl_.get()));
    impl_->host.detach();
    return result != -1;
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
