#pragma once
// The program's compiled-in resources, by type and id.

#include <cstdint>
#include <span>
#include <string_view>

namespace r88app {

class IResourceTable {
public:
    virtual ~IResourceTable() = default;
    // The resource's bytes, valid for the whole run; empty when absent.
    virtual std::span<const std::uint8_t> find(std::string_view type, int id) const = 0;
};

}  // namespace r88app
