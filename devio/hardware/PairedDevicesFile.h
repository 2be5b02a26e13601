#pragma once
// "paired.xml": the Bluetooth devices the pairing filter remembers across
// runs. One <device> per device under <devices>, with the attributes path,
// pid (hexadecimal), name, radio and interface. The reader takes any bytes:
// what is not such a document is refused whole with a reason.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devio {

class PairedDevicesFile {
public:
    struct Entry {
        std::string path;
        std::uint16_t pid = 0;
        std::string name;
        std::string radio;
        std::string interface;  // "bluetooth", "blehidtavro" or "bletavro"
        bool operator==(const Entry&) const = default;
    };

    static constexpr const char* kFileName = "paired.xml";
    static constexpr std::size_t kMaxFileSize = 256u * 1024u;
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxText = 1024;

    // The entries of a well-formed document in document order; an element
    // that lacks an attribute is skipped. Nothing, with the reason, for a
    // document that is damaged or hostile (too large, too deep, bad pid).
    static std::optional<std::vector<Entry>> parse(std::string_view text, std::string& problem);
    // The document, indented.
    static std::string render(const std::vector<Entry>& entries);

    // The pid as written: upper-case hexadecimal without prefix or padding.
    static std::string pid_text(std::uint16_t pid);
    // Deeper documents are refused before they are parsed.
    static constexpr int kMaxDepth = 4;
};

}  // namespace devio
