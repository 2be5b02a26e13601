#pragma once
// One updater at a time for this user (the user at the seat, whose mouse it
// is): two transfers into one mouse would interleave their packets. Another
// user can neither take the claim first nor hold it: on Linux it is a lock on
// a file in the user's private lock folder, on Windows a mutex in the
// session's namespace. The host releases it when the holder ends, however it
// ends. Commands that only read (--list, --check) make no claim.

#include <optional>
#include <string>
#include <string_view>

namespace r88app::platform {

class SingleInstance {
public:
    // The name real runs claim.
    static constexpr const char* kName = "r88vanta-update";

    enum class Outcome { Claimed, HeldElsewhere, Failed };

    // Claims name; on anything but Claimed, problem says why (and, where the
    // host tells, which process holds it).
    static std::optional<SingleInstance> claim(std::string_view name, Outcome& outcome, std::string& problem);

    ~SingleInstance();
    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&& other) noexcept;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    explicit SingleInstance(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace r88app::platform
