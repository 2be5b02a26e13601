#pragma once
// The persisted reply cache: one XML file per device (and optionally one per
// product id), its name, its text and the strict reading of it. A file that
// is malformed in any way loads nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devio/protocol/ReplyCache.h"

namespace devio {

class ReplyCacheFile {
public:
    struct Document {
        std::string fw;    // firmware identity the entries were read under
        std::string path;  // the device path, for people reading the file
        ReplyCache::Entries entries;
    };

    struct Loaded {
        enum class State { Missing, Loaded, Rejected };
        State state = State::Missing;
        Document document;
        std::string problem;  // why it was rejected
    };

    // Bounds checked before and while parsing; a legitimate file is far below them.
    static constexpr std::size_t kMaxFileSize = 1u << 20;
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr std::size_t kMinMessageBytes = 4;
    static constexpr std::size_t kMaxMessageBytes = 64;
    static constexpr std::size_t kMaxTextAttribute = 1024;
    static constexpr int kMaxDepth = 8;

    // dir + "<PID>_<HASH>.xml" and dir + "<PID>.xml", upper-case hex without leading zeros.
    static std::string device_file(const std::string& dir, std::uint16_t pid, const std::string& path);
    static std::string generic_file(const std::string& dir, std::uint16_t pid);

    static std::optional<Document> parse(std::string_view text, std::string& problem);
    static std::string serialize(const Document& document);

    static Loaded load(const std::string& file);
    static bool save(const std::string& file, const Document& document, std::string& problem);

    static std::string to_hex(const std::vector<Byte>& bytes);
    // Empty when the text is not an even number of hexadecimal digits.
    static std::optional<std::vector<Byte>> from_hex(std::string_view text);
};

}  // namespace devio
