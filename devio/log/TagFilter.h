#pragma once
// The "LogTags" filter: which tags reach the immediate outputs above the
// logging level.

#include <atomic>
#include <set>
#include <string>
#include <string_view>

namespace devio {

class TagFilter {
public:
    TagFilter() = default;
    // Applies "LogTags"; a text with no word leaves the default (only listed tags).
    explicit TagFilter(std::string_view logTags);

    // Whether a record above the logging level with this tag still reaches
    // the immediate outputs.
    bool allows(std::string_view tag) const;

    // " -*" when only listed tags pass, then " +name"..., then " -name"...
    std::string describe() const;

    // Ends the use of the sets (writer shut down): the disabled set no longer
    // applies and the enabled set is taken as empty. The sets stay allocated
    // so that callers on other threads never see them freed under them.
    void release() { released_.store(true, std::memory_order_release); }

    bool onlyListedTags() const { return onlyListedTags_; }

private:
    bool onlyListedTags_ = true;
    std::set<std::string, std::less<>> enabled_;
    std::set<std::string, std::less<>> disabled_;
    std::atomic<bool> released_{false};
};

}  // namespace devio
