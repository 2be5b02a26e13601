#pragma once
/// \file
/// The per-process xLog settings with their built-in defaults.

#include <cstdint>
#include <optional>
#include <string>

#include "devio/Export.h"

namespace devio {

namespace platform {
class SettingsKey;
}

struct DEVIO_API LogSettings {
    static constexpr unsigned kFileLevel = 4;
    static constexpr unsigned kDefaultLoggingLevel = 1;
    static constexpr unsigned kDefaultOutput = 6;
    static constexpr unsigned kDefaultTagLevel = 3;
    static constexpr std::size_t kMaxLogTags = 1024;  // bytes, terminator included

    bool logging = true;
    unsigned logginglevel = kDefaultLoggingLevel;
    unsigned loggingoutput = kDefaultOutput;
    unsigned logTagLevel = kDefaultTagLevel;
    std::optional<std::string> logTags;

    // Values that read successfully replace the defaults; a "LogTags" that
    // does not fit its 1024 bytes counts as not read.
    static LogSettings read(const platform::SettingsKey* key);

    // The key of an executable: "SOFTWARE\\Brisvale\\xLog\\devio\\<file name>".
    static std::string keyPath(const std::string& exeFileName);
};

}  // namespace devio
