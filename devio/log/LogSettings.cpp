/*
 * Reads the per-process logging values from a settings key, keeping each default whose value
 * cannot be read; keyPath gives the fixed key path with the executable's file name appended.
 */
#include "devio/log/LogSettings.h"

#include "devio/platform/SettingsStore.h"

namespace devio {

LogSettings LogSettings::read(const platform::SettingsKey* key) {
    LogSettings settings;
    if (key == nullptr) return settings;
    if (auto v = key->readDword("logging")) settings.logging = *v != 0;
    if (auto v = key->readDword("logginglevel")) settings.logginglevel = *v;
    if (auto v = key->readDword("loggingoutput")) settings.loggingoutput = *v;
    // With logging off, the tag level and tag list keep their defaults.
    if (!settings.logging) return settings;
    if (auto v = key->readDword("logTagLevel")) settings.logTagLevel = *v;
    // The stored string must leave room for the terminator, so at most 1,023 characters are
    // accepted.
    if (auto v = key->readString("LogTags"); v && v->size() < kMaxLogTags) settings.logTags = *v;
    return settings;
}

std::string LogSettings::keyPath(const std::string& exeFileName) {
    return "SOFTWARE\\Brisvale\\xLog\\devio\\" + exeFileName;
}

}  // namespace devio
