#pragma once
// Replies to cacheable requests, keyed by the request with its swid nibble
// set to 0xA (replies are kept the same way). Thread-safe.

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "devio/base/Byte.h"

namespace devio {

class ReplyCache {
public:
    using Entries = std::map<std::vector<Byte>, std::vector<Byte>>;

    // Requests whose byte 2 is 0x80 or above are 1.0 register commands: never cached.
    static bool cacheable(const std::vector<Byte>& request);
    static std::vector<Byte> key_of(const std::vector<Byte>& request);

    // The cached reply with its swid nibble set to swid.
    std::optional<std::vector<Byte>> lookup(const std::vector<Byte>& request, int swid) const;
    // Stores the pair (both normalised) and marks the cache dirty.
    void store(const std::vector<Byte>& request, const std::vector<Byte>& reply);
    // Inserts already normalised entries that are not there yet (from a file).
    void merge(const Entries& entries);
    Entries entries() const;
    bool empty() const;
    void clear();

    bool dirty() const;
    void set_dirty(bool dirty);
    // Clears the dirty flag and returns what it was.
    bool take_dirty();

private:
    mutable std::mutex lock_;
    Entries entries_;
    bool dirty_ = false;
};

}  // namespace devio
