#pragma once
// One updater at a time on this machine, whoever runs it: two transfers into
// one mouse would interleave their packets. The claim is a name in the
// kernel's abstract socket namespace: machine-wide, no file another user
// could replace or link elsewhere, and released by the kernel when the
// holder ends, however it ends.

#include <optional>
#include <string>
#include <string_view>

namespace r88app::platform {

class SingleInstance {
public:
    // The name real runs claim.
    static constexpr const char* kName = "r88vanta-update";

    enum class Outcome { Claimed, HeldElsewhere, Failed };

    // Claims name; on anything but Claimed, problem says why.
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
