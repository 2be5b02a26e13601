#pragma once
// Named events as POSIX named semaphores. An event name is turned into a
// semaphore name deterministically: UTF-8, every byte outside [A-Za-z0-9._-]
// written as %XX, with a leading '/'.

#include "app/platform/INamedEvents.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace r88app::platform {

class PosixNamedEvents : public INamedEvents {
public:
    struct Sharing {
        uid_t uid;
        gid_t gid;
    };

    // scope: prefixed to every event name (tests keep theirs apart with it).
    // shareWith: when running elevated, events we create are handed to the
    // desktop user so that its programs can open them.
    explicit PosixNamedEvents(std::wstring scope = {}, std::optional<Sharing> shareWith = std::nullopt);

    std::unique_ptr<INamedEvent> open(std::wstring_view name) override;
    std::unique_ptr<INamedEvent> create(std::wstring_view name) override;

    // nullopt when the name is too long for a semaphore.
    static std::optional<std::string> semaphoreName(std::wstring_view eventName);

private:
    std::optional<std::string> scopedName(std::wstring_view name) const;
    void handOver(const std::string& semaphoreName) const;

    std::wstring scope_;
    std::optional<Sharing> shareWith_;
};

}  // namespace r88app::platform
