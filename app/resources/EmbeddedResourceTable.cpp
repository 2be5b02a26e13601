/*
 * Holds one entry, the compiled-in firmware under its resource type and id. find scans the entries
 * and returns a view of the static bytes, or an empty span unless both type and id match.
 */
#include "app/resources/EmbeddedResourceTable.h"

#include "app/FirmwareImages.h"
#include "app/resources/EmbeddedFirmware.h"

namespace r88app {

EmbeddedResourceTable::EmbeddedResourceTable() {
    entries_.push_back(Entry{kFirmwareResourceType, kFirmwareResourceId,
                             std::span<const std::uint8_t>(resources::kEmbeddedFirmware,
                                                           resources::kEmbeddedFirmwareSize)});
}

std::span<const std::uint8_t> EmbeddedResourceTable::find(std::string_view type, int id) const {
    for (const Entry& entry : entries_) {
        if (entry.id == id && entry.type == type) return entry.bytes;
    }
    return {};
}

}  // namespace r88app
