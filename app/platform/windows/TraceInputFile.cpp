/*
 * Reads a whole file for replay. The file is opened while still letting others read and write it.
 * Only disk files are accepted, and sizes over maxBytes are refused. The bytes are then read in
 * one ReadFile call into a string sized to the file.
 */
#include "app/platform/TraceInputFile.h"

#include <windows.h>

#include "devio/platform/windows/UniqueHandle.h"

namespace r88app::platform {

std::optional<std::string> TraceInputFile::read(const std::filesystem::path& path, std::size_t maxBytes,
                                                std::string& why) {
    devio::platform::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        why = "Windows error " + std::to_string(::GetLastError());
        return std::nullopt;
    }
    // A pipe or a console would block or never end: only disk files.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        why = "not a regular file";
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    // A failed size query is reported with the same "larger than" reason.
    if (!::GetFileSizeEx(file.get(), &size) || static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
        why = "larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    // Sized from GetFileSizeEx; an empty file skips the read and returns empty text.
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!text.empty() && (!::ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &got, nullptr))) {
        why = "Windows error " + std::to_string(::GetLastError());
        return std::nullopt;
    }
    // Trimmed to the bytes actually read, in case the file shrank after its size was taken.
    text.resize(got);
    return text;
}

}  // namespace r88app::platform
