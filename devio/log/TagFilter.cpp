/*
 * Parses a space-separated LogTags text into enabled and disabled tag sets, then answers whether a
 * tag may reach the immediate outputs.
 */
#include "devio/log/TagFilter.h"

namespace devio {

TagFilter::TagFilter(std::string_view logTags) {
    bool anyWord = false;
    std::size_t start = 0;
    while (start <= logTags.size()) {
        const auto end = std::min(logTags.find(' ', start), logTags.size());
        const std::string_view word = logTags.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        // Any word, even an unknown one, turns off the only-listed default.
        if (!anyWord) {
            anyWord = true;
            onlyListedTags_ = false;
        }
        // Words apply left to right: "-*" empties both sets and restores only-listed, and "+name"
        // or "-name" moves a name between the sets. "-* +usb -net" lets only usb through.
        if (word == "-*") {
            onlyListedTags_ = true;
            enabled_.clear();
            disabled_.clear();
        } else if (word.size() > 1 && word[0] == '+') {
            std::string name(word.substr(1));
            disabled_.erase(name);
            enabled_.insert(std::move(name));
        } else if (word.size() > 1 && word[0] == '-') {
            std::string name(word.substr(1));
            enabled_.erase(name);
            disabled_.insert(std::move(name));
        }
    }
}

bool TagFilter::allows(std::string_view tag) const {
    // After release the sets are no longer read.
    if (released_.load(std::memory_order_acquire)) return !onlyListedTags_;
    if (disabled_.find(tag) != disabled_.end()) return false;
    if (onlyListedTags_ && enabled_.find(tag) == enabled_.end()) return false;
    return true;
}

std::string TagFilter::describe() const {
    std::string text = onlyListedTags_ ? " -*" : "";
    for (const auto& name : enabled_) text += " +" + name;
    for (const auto& name : disabled_) text += " -" + name;
    return text;
}

}  // namespace devio
