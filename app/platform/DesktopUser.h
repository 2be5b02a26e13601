#pragma once
// Who a program we start should run as. Not elevated: ourselves. Elevated
// (effective user root): the user who invoked sudo or pkexec, never root.

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace r88app::platform {

struct DesktopIdentity {
    enum class Mode { Self, Switch, Unknown };
    Mode mode = Mode::Unknown;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups when switching
    std::string name;           // empty when the user has no account entry
    std::string home;
};

class DesktopUser {
public:
    using Environment = std::function<std::optional<std::string>(const char* name)>;

    static DesktopIdentity current();
    // The rules over a given effective user and environment; account details
    // (name, home, groups) are looked up for a switched user.
    static DesktopIdentity resolve(uid_t effectiveUid, const Environment& env);

private:
    static std::optional<uid_t> parseId(const std::optional<std::string>& text);
    static void completeFromAccount(DesktopIdentity& identity, bool gidKnown);
};

}  // namespace r88app::platform
