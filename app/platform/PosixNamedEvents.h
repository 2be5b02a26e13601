#pragma once
// Named events as POSIX named semaphores, one set per user. An event name is
// turned into a semaphore name deterministically: "uid<user>-", then the
// name in UTF-8 with every byte outside [A-Za-z0-9._-] written as %XX, with a
// leading '/'. The companion software derives the same name from its own
// user id.

#include "app/platform/INamedEvents.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace r88app::platform {

class PosixNamedEvents : public INamedEvents {
public:
    struct User {
        uid_t uid;
        gid_t gid;
    };

    // user: whose events these are. Only objects owned by that user or root
    // are used; when running as root, events we create are handed to the
    // user so that its programs can open them.
    // scope: prefixed to every event name (tests keep theirs apart with it).
    explicit PosixNamedEvents(User user, std::string scope = {});

    NamedEventLookup open(std::string_view name) override;
    NamedEventLookup create(std::string_view name) override;

    // nullopt when the name is too long for a semaphore.
    static std::optional<std::string> semaphoreName(uid_t user, std::string_view eventName);

private:
    std::optional<std::string> scopedName(std::string_view name) const;
    NamedEventLookup openExisting(const std::string& semaphoreName, bool unlinkOnClose) const;
    void handOver(const std::string& semaphoreName) const;

    User user_;
    std::string scope_;
};

}  // namespace r88app::platform
