/*
 * Keeps cached replies in a map under one mutex. store and merge hold requests and replies in
 * normalised form from key_of, so requests differing only in their swid share one entry. lookup
 * rewrites the stored reply's swid to the asker's. store is the only method that sets the dirty
 * flag; merge and clear leave it as it is.
 */
#include "devio/protocol/ReplyCache.h"

#include "devio/protocol/TavroMessage.h"

namespace devio {

// The test looks at byte 2 alone; every other byte has no effect on whether a request is
// cacheable.
bool ReplyCache::cacheable(const std::vector<Byte>& request) { return TavroMessage::at(request, 2) < 0x80; }

std::vector<Byte> ReplyCache::key_of(const std::vector<Byte>& request) {
    return TavroMessage::with_swid(request, TavroMessage::kCacheSwid);
}

std::optional<std::vector<Byte>> ReplyCache::lookup(const std::vector<Byte>& request, int swid) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = entries_.find(key_of(request));
    if (found == entries_.end()) return std::nullopt;
    return TavroMessage::with_swid(found->second, swid);
}

void ReplyCache::store(const std::vector<Byte>& request, const std::vector<Byte>& reply) {
    std::lock_guard<std::mutex> guard(lock_);
    // The reply is normalised too, so lookup can stamp any requester's swid onto it and the file
    // holds one form.
    entries_[key_of(request)] = key_of(reply);
    dirty_ = true;
}

void ReplyCache::merge(const Entries& entries) {
    std::lock_guard<std::mutex> guard(lock_);
    // emplace skips keys already present, so entries stored earlier win over those merged from a
    // file, and merging does not make the cache dirty.
    for (const auto& [key, reply] : entries) entries_.emplace(key, reply);
}

ReplyCache::Entries ReplyCache::entries() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_;
}

bool ReplyCache::empty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.empty();
}

void ReplyCache::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.clear();
}

bool ReplyCache::dirty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return dirty_;
}

void ReplyCache::set_dirty(bool dirty) {
    std::lock_guard<std::mutex> guard(lock_);
    dirty_ = dirty;
}

// Reads and clears under one lock, so a store made in between is not lost: it sets the flag again
// afterwards.
bool ReplyCache::take_dirty() {
    std::lock_guard<std::mutex> guard(lock_);
    const bool was = dirty_;
    dirty_ = false;
    return was;
}

}  // namespace devio
