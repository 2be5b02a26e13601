#pragma once
// A host library reached by name at run time: loaded the first time one of its
// functions is asked for and kept until the process ends (the Bluetooth
// libraries call back into us from their own threads), each entry point looked
// up by name on every call. A missing library or entry point is an answer with
// a text for the log, never a failure to start the program; a failed load is
// tried again by the next call.

#include <windows.h>

#include <mutex>
#include <string>

namespace devio::platform {

class RuntimeLibrary {
public:
    // name: the file to load, "bthprops.cpl" for example.
    explicit RuntimeLibrary(std::wstring name);
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

    // The entry point, or null with problem set to "LoadLibrary <file> failed"
    // or "<function> ProcAddress Missing" and the host error in error.
    template <typename Function>
    Function* function(const char* functionName, std::string& problem, DWORD& error) {
        return reinterpret_cast<Function*>(reinterpret_cast<void*>(address(functionName, problem, error)));
    }

    // Whether the library loads at all (problem and error as above).
    bool available(std::string& problem, DWORD& error);

    const std::wstring& name() const { return name_; }

private:
    FARPROC address(const char* functionName, std::string& problem, DWORD& error);
    HMODULE module(std::string& problem, DWORD& error);

    const std::wstring name_;
    std::mutex mutex_;
    HMODULE module_ = nullptr;
};

}  // namespace devio::platform
