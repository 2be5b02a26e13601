#include "devio/platform/windows/RuntimeLibrary.h"

#include "devio/platform/WideText.h"

namespace devio::platform {

RuntimeLibrary::RuntimeLibrary(std::wstring name) : name_(std::move(name)) {}

HMODULE RuntimeLibrary::module(std::string& problem, DWORD& error) {
    std::lock_guard lock(mutex_);
    if (module_ != nullptr) return module_;
    // Only the system folder: a library of this name beside the program or in
    // the working folder is never the one meant.
    HMODULE loaded = ::LoadLibraryExW(name_.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (loaded == nullptr) {
        error = ::GetLastError();
        problem = "LoadLibrary " + WideText::toUtf8(name_) + " failed";
        return nullptr;
    }
    module_ = loaded;
    return module_;
}

bool RuntimeLibrary::available(std::string& problem, DWORD& error) { return module(problem, error) != nullptr; }

FARPROC RuntimeLibrary::address(const char* functionName, std::string& problem, DWORD& error) {
    HMODULE loaded = module(problem, error);
    if (loaded == nullptr) return nullptr;
    FARPROC found = ::GetProcAddress(loaded, functionName);
    if (found == nullptr) {
        error = ::GetLastError();
        problem = std::string(functionName) + " ProcAddress Missing";
    }
    return found;
}

}  // namespace devio::platform
