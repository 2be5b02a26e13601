#pragma once
// The program's compiled-in resources: the firmware image as "FIRMWARE" 2000.
// The bytes are served where they lie, never copied.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/IResourceTable.h"

namespace r88app {

class EmbeddedResourceTable : public IResourceTable {
public:
    // The table of this build: the embedded firmware image.
    EmbeddedResourceTable();

    std::span<const std::uint8_t> find(std::string_view type, int id) const override;

private:
    struct Entry {
        std::string type;
        int id;
        std::span<const std::uint8_t> bytes;
    };
    std::vector<Entry> entries_;
};

}  // namespace r88app
