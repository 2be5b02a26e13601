/*
 * Starts a program through the shell that shows the desktop, so it runs with that shell's user and
 * rights. shellDispatch walks COM objects in a fixed order: the shell windows, the desktop among
 * them, its top-level browser, the active view, the view's background, and its application, which
 * yields IShellDispatch2. execute() asks that object to ShellExecute the program. userSid() reads
 * the user from the token of the process owning the shell window. Com releases each interface and
 * ComScope ends COM for the thread. Both release in reverse order of construction.
 */
#include "app/platform/windows/DesktopShell.h"

#include <windows.h>
// After windows.h.
#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shobjidl.h>

#include "app/platform/windows/WindowsFileOwner.h"
#include "devio/platform/windows/UniqueHandle.h"

namespace r88app::platform {

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
class Com {
public:
    Com() = default;
    ~Com() {
        if (p_) p_->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    // Hands the address of the held pointer to a call that fills it; a pointer already held is not
    // released first, so each Com is filled once.
    T** out() { return &p_; }
    // The same address as void**, for QueryInterface-style calls that take an untyped output.
    void** outVoid() { return reinterpret_cast<void**>(&p_); }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// COM for this thread while it lives, if it was not set up already.
class ComScope {
public:
    // S_FALSE (COM already set up the same way on this thread) counts as success and is balanced
    // by the destructor. A failure, such as another apartment mode, leaves COM as it was.
    ComScope() : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

// The shell's dispatch object, through the desktop's view.
bool shellDispatch(Com<IShellDispatch2>& dispatch) {
    Com<IShellWindows> windows;
    if (FAILED(::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows, windows.outVoid()))) {
        return false;
    }
    VARIANT location;
    ::VariantInit(&location);
    location.vt = VT_I4;
    location.lVal = 0;  // the desktop
    VARIANT root;
    ::VariantInit(&root);
    long window = 0;
    Com<IDispatch> desktop;
    // FindWindowSW returns S_FALSE when no desktop window is found, so only S_OK is taken as
    // success.
    if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.out()) != S_OK ||
        !desktop) {
        return false;
    }
    Com<IServiceProvider> services;
    if (FAILED(desktop->QueryInterface(IID_IServiceProvider, services.outVoid()))) return false;
    Com<IShellBrowser> browser;
    // The top-level browser of the desktop window, whose active view is the desktop's folder view.
    if (FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.outVoid()))) return false;
    Com<IShellView> view;
    if (FAILED(browser->QueryActiveShellView(view.out())) || !view) return false;
    Com<IDispatch> background;
    // The view's background object, whose dispatch interface is the folder view's automation
    // object.
    if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.outVoid()))) return false;
    Com<IShellFolderViewDual> folderView;
    if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.outVoid()))) return false;
    Com<IDispatch> application;
    // The folder view's Application is the shell's automation object, queried below for
    // IShellDispatch2.
    if (FAILED(folderView->get_Application(application.out())) || !application) return false;
    return SUCCEEDED(application->QueryInterface(IID_IShellDispatch2, dispatch.outVoid()));
}

}  // namespace

std::optional<std::wstring> DesktopShell::userSid() {
    // No shell window means no one is at a desktop in this session.
    const HWND shell = ::GetShellWindow();
    if (shell == nullptr) return std::nullopt;
    DWORD processId = 0;
    ::GetWindowThreadProcessId(shell, &processId);
    if (processId == 0) return std::nullopt;
    // Limited query rights are enough to open the token and are granted for more processes than
    // full query rights.
    const devio::platform::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process.valid()) return std::nullopt;
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &rawToken)) return std::nullopt;
    const devio::platform::UniqueHandle token(rawToken);
    std::wstring sid = WindowsFileOwner::userOf(token.get());
    if (sid.empty()) return std::nullopt;
    return sid;
}

bool DesktopShell::execute(const std::wstring& program) {
    const ComScope com;
    // Declared after com, so the interface is released before the destructor of com ends COM on
    // this thread.
    Com<IShellDispatch2> dispatch;
    if (!shellDispatch(dispatch)) return false;
    BSTR file = ::SysAllocString(program.c_str());
    if (file == nullptr) return false;
    VARIANT empty;
    ::VariantInit(&empty);
    // A BSTR variant holding null stands for an empty string, used here for the arguments, folder
    // and verb alike.
    empty.vt = VT_BSTR;
    empty.bstrVal = nullptr;
    VARIANT show;
    ::VariantInit(&show);
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    const HRESULT hr = dispatch->ShellExecute(file, empty, empty, empty, show);
    ::SysFreeString(file);
    return SUCCEEDED(hr);
}

}  // namespace r88app::platform
