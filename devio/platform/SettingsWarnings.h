#pragma once
// Where the settings store reports problems. A damaged values file is
// reported once per version of the file, however often it is read, so that a
// reader polling a key does not flood the sink.

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace devio::platform {

class SettingsWarnings {
public:
    using Sink = std::function<void(const std::string&)>;

    SettingsWarnings();  // the default sink writes to standard error

    void setSink(Sink sink);
    void report(const std::string& line);
    // Reports only the first time this version of a file is seen damaged.
    void reportOnce(const std::string& fileIdentity, const std::string& line);

private:
    std::mutex mutex_;
    Sink sink_;
    std::set<std::string> reported_;
};

}  // namespace devio::platform
