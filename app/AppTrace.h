#pragma once
// The updater's own trace: one line per call, stamped with the seconds since
// the process started, sent to the debugger output (the journal, and standard
// error in a verbose run) and, once OpenAppLogFile succeeded, to a UTF-16LE
// text file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

inline constexpr char kAppLogFileName[] = "R88VantaFirmwareUpdate.log";
// A trace file larger than this when a run opens it is started afresh.
inline constexpr std::uint64_t kAppLogMaxBytes = 8ull << 20;

// printf-style, UTF-8; the format should end in "\n". A text longer than
// 1013 UTF-16 code units is cut there, as the trace's line buffer holds 1024
// with the time stamp.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void AppTrace(const char* format, ...);

// Opens (or creates) the trace file in the documents folder.
bool OpenAppLogFile();
// Opens (or creates) the given trace file and attaches it to AppTrace; a file
// opened earlier is closed first. False (and no file) when it cannot be opened.
bool OpenAppLogFile(const std::filesystem::path& path);

// Why the last OpenAppLogFile failed, for the user ("no documents folder",
// "<path>: it is a link", ...); empty after a success or before any call.
std::string AppLogFileProblem();

// The documents folder with kAppLogFileName appended; nullopt without one.
std::optional<std::filesystem::path> AppLogFilePath();

// The file sink: the line as UTF-16LE, each line feed written as CR LF.
void AppTraceFileWriter(std::string_view line);
