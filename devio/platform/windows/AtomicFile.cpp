/*
 * Reads and replaces a whole file so that a reader sees either the old bytes or the new ones. read
 * opens the path without following a reparse point. It rejects links, directories and files above
 * a size cap, and returns the bytes with an identity string built from the file index, size and
 * last-write time. write puts the bytes in a new temporary file beside the target, flushes and
 * closes it, then moves it over the target. On any failure it deletes the temporary and sets the
 * problem text. No state is kept between calls except the counter that names temporaries.
 */
#include "devio/platform/AtomicFile.h"

#include <windows.h>

#include <atomic>

#include "devio/platform/windows/UniqueHandle.h"

// Written beside the target and moved over it with MoveFileEx, so a reader
// sees the old bytes or the new ones, never a mix.

namespace devio::platform {

namespace {

// The default argument is evaluated at each call, so it reports the right code only when no other
// API call came between the failure and this call; read passes the code it already captured.
std::string systemError(const std::string& what, DWORD error = ::GetLastError()) {
    return what + ": Windows error " + std::to_string(error);
}

std::filesystem::path tempFor(const std::filesystem::path& target) {
    // Shared by every AtomicFile and every thread of the process, so two writes never pick the
    // same name: for target a.json in process 412, the third call gives a.json.tmp-412-3 in the
    // target's folder.
    static std::atomic<unsigned> counter{0};
    return target.parent_path() / (target.filename().wstring() + L".tmp-" +
                                   std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path path) : path_(std::move(path)) {}

AtomicFile::Contents AtomicFile::read(std::size_t maxSize) const {
    Contents contents;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, so the attribute
    // check below can refuse it; full sharing keeps a reader from blocking a concurrent write's
    // replace or a delete.
    UniqueHandle file(::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        // A missing file or folder is not a failure: the contents come back with their default
        // state and no problem text.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return contents;
        contents.state = Contents::State::Unreadable;
        contents.problem = systemError("cannot open", error);
        return contents;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        contents.state = Contents::State::Unreadable;
        contents.problem = "not a regular file";
        return contents;
    }
    // The two halves join into one 64-bit size: high 1 and low 16 give 4294967312.
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > maxSize) {
        contents.state = Contents::State::Unreadable;
        contents.problem = "larger than " + std::to_string(maxSize) + " bytes";
        return contents;
    }
    contents.bytes.resize(static_cast<std::size_t>(size));
    DWORD got = 0;
    // An empty file skips ReadFile; a short read counts as a failure and the buffer is cleared, so
    // an unreadable result never carries partial bytes.
    if (size > 0 && (!::ReadFile(file.get(), contents.bytes.data(), static_cast<DWORD>(size), &got, nullptr) ||
                     got != size)) {
        contents.state = Contents::State::Unreadable;
        contents.problem = systemError("cannot read");
        contents.bytes.clear();
        return contents;
    }
    contents.state = Contents::State::Present;
    // Colon-separated decimal parts: file index high and low, size, and last-write time high and
    // low; it differs when another file takes the path or the size or write time changes.
    contents.identity = std::to_string(info.nFileIndexHigh) + ':' + std::to_string(info.nFileIndexLow) + ':' +
                        std::to_string(size) + ':' + std::to_string(info.ftLastWriteTime.dwHighDateTime) + ':' +
                        std::to_string(info.ftLastWriteTime.dwLowDateTime);
    return contents;
}

bool AtomicFile::write(std::string_view bytes, std::string& problem) const {
    const std::filesystem::path temp = tempFor(path_);
    {
        // CREATE_NEW fails if the name already exists instead of truncating it, and no sharing
        // keeps others out while the bytes are written.
        UniqueHandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
        if (!file.valid()) {
            problem = systemError("cannot create " + temp.string());
            return false;
        }
        DWORD put = 0;
        // Empty input skips WriteFile and leaves an empty temporary; a short write counts as
        // failure.
        const bool written = bytes.empty() || (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                                           &put, nullptr) &&
                                               put == bytes.size());
        if (!written || !::FlushFileBuffers(file.get())) {
            problem = systemError("cannot write " + temp.string());
            // The handle is closed first because the file was opened without delete sharing, so
            // DeleteFileW would otherwise fail on it.
            file.reset();
            ::DeleteFileW(temp.c_str());
            return false;
        }
    }
    // The temporary's handle was closed when its block ended, before the move; REPLACE_EXISTING
    // swaps it in for the target, and WRITE_THROUGH makes the call return only once the move is
    // flushed.
    if (!::MoveFileExW(temp.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        problem = systemError("cannot replace " + path_.string());
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace devio::platform
