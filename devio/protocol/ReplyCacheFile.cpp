/*
 * Converts the reply cache between its in-memory Document and XML text, names its files and loads
 * or saves them through AtomicFile. parse is strict: a missing cache element or fw attribute, an
 * overlong or NUL-holding attribute, too many commands, or any bad cmd or rsp rejects the whole
 * document with a problem text. load reports a missing file as Missing and an unreadable or
 * unparsable one as Rejected. serialize writes a declaration, then the cache element with fw and
 * path, then one command element per entry in map order.
 */
#include "devio/protocol/ReplyCacheFile.h"

#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

#include "devio/platform/AtomicFile.h"
#include "devio/platform/BoundedXml.h"
#include "devio/platform/Fnv1a.h"

namespace devio {

namespace {

constexpr const char* kDigits = "0123456789ABCDEF";

std::string hex_number(std::uint32_t value) {
    std::string text;
    // The do-while emits at least one digit, so zero gives "0". Digits are prepended, so 0x1A2
    // gives "1A2" with no leading zeros.
    do {
        text.insert(text.begin(), kDigits[value & 0x0F]);
        value >>= 4;
    } while (value != 0);
    return text;
}

// Accepts both letter cases; -1 marks a non-digit for callers to reject.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// present tells an absent attribute from an empty one. The view points into the parsed text, so it
// is valid only while that document lives.
std::string_view attribute(const rapidxml::xml_node<>* node, const char* name, bool& present) {
    const rapidxml::xml_attribute<>* found = node->first_attribute(name);
    present = found != nullptr;
    return found ? std::string_view(found->value(), found->value_size()) : std::string_view{};
}

std::optional<std::vector<Byte>> message_of(std::string_view hex, std::string& problem, const char* what) {
    // Length is checked before decoding: 8 to 128 hex characters, that is 4 to 64 bytes. "0A1B2C"
    // is too short and gives "cmd has a bad length".
    if (hex.size() > 2 * ReplyCacheFile::kMaxMessageBytes || hex.size() < 2 * ReplyCacheFile::kMinMessageBytes) {
        problem = std::string(what) + " has a bad length";
        return std::nullopt;
    }
    auto bytes = ReplyCacheFile::from_hex(hex);
    // An odd length inside the range, or a non-hex character, fails here.
    if (!bytes) problem = std::string(what) + " is not hexadecimal";
    return bytes;
}


}  // namespace

std::string ReplyCacheFile::device_file(const std::string& dir, std::uint16_t pid, const std::string& path) {
    // Example: pid 0xC52B gives dir + "C52B_" + the path hash in hex + ".xml". The directory is
    // prepended as is, so dir must already end with its separator.
    return dir + hex_number(pid) + "_" + hex_number(fnv1a32(path)) + ".xml";
}

std::string ReplyCacheFile::generic_file(const std::string& dir, std::uint16_t pid) {
    return dir + hex_number(pid) + ".xml";
}

std::string ReplyCacheFile::to_hex(const std::vector<Byte>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const Byte b : bytes) {
        // Always two upper-case digits per byte: {0x0A, 0xFF} gives "0AFF".
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

std::optional<std::vector<Byte>> ReplyCacheFile::from_hex(std::string_view text) {
    // Rejecting odd lengths first keeps text[i + 1] in range inside the loop.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<Byte> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit_value(text[i]);
        const int low = digit_value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "0aFf" decodes to {0x0A, 0xFF}; any bad digit fails the whole text, not just that byte.
        bytes.push_back(static_cast<Byte>(high << 4 | low));
    }
    return bytes;
}

std::optional<ReplyCacheFile::Document> ReplyCacheFile::parse(std::string_view text, std::string& problem) {
    // Size and nesting depth are bounded while parsing, before any element is examined.
    const auto parsed = platform::BoundedXml::parse(text, {kMaxFileSize, kMaxDepth}, problem);
    if (!parsed) return std::nullopt;
    const rapidxml::xml_document<>& xml = parsed->document();
    const rapidxml::xml_node<>* cache = xml.first_node("cache");
    if (cache == nullptr) {
        problem = "no cache element";
        return std::nullopt;
    }
    Document document;
    bool present = false;
    const std::string_view fw = attribute(cache, "fw", present);
    // fw is required, whereas a missing path is accepted and stored as empty.
    if (!present || fw.size() > kMaxTextAttribute) {
        problem = present ? "fw attribute too long" : "no fw attribute";
        return std::nullopt;
    }
    // serialize passes fw and path to the XML writer as C strings, where a NUL would end the value
    // early.
    if (fw.find('\0') != std::string_view::npos) {
        problem = "fw attribute holds a NUL character";
        return std::nullopt;
    }
    document.fw = fw;
    const std::string_view path = attribute(cache, "path", present);
    if (path.size() > kMaxTextAttribute) {
        problem = "path attribute too long";
        return std::nullopt;
    }
    if (path.find('\0') != std::string_view::npos) {
        problem = "path attribute holds a NUL character";
        return std::nullopt;
    }
    document.path = path;
    std::size_t count = 0;
    for (const rapidxml::xml_node<>* command = cache->first_node("command"); command != nullptr;
         command = command->next_sibling("command")) {
        // Counted before the cmd check, so command elements that lack cmd still count toward the
        // limit.
        if (++count > kMaxEntries) {
            problem = "too many commands";
            return std::nullopt;
        }
        const std::string_view cmd = attribute(command, "cmd", present);
        // A command without cmd is skipped, but one with cmd and no rsp rejects the file.
        if (!present) continue;
        const std::string_view rsp = attribute(command, "rsp", present);
        if (!present) {
            problem = "command without rsp";
            return std::nullopt;
        }
        auto key = message_of(cmd, problem, "cmd");
        if (!key) return std::nullopt;
        auto reply = message_of(rsp, problem, "rsp");
        if (!reply) return std::nullopt;
        // Both sides are normalised like runtime entries; with duplicate keys, emplace keeps the
        // first.
        document.entries.emplace(ReplyCache::key_of(*key), ReplyCache::key_of(*reply));
    }
    return document;
}

std::string ReplyCacheFile::serialize(const Document& document) {
    rapidxml::xml_document<> xml;
    rapidxml::xml_node<>* declaration = xml.allocate_node(rapidxml::node_declaration);
    declaration->append_attribute(xml.allocate_attribute("version", "1.0"));
    declaration->append_attribute(xml.allocate_attribute("encoding", "utf-8"));
    xml.append_node(declaration);
    rapidxml::xml_node<>* cache = xml.allocate_node(rapidxml::node_element, "cache");
    // rapidxml keeps pointers, not copies, so each value is copied into the document's pool,
    // terminator included.
    cache->append_attribute(xml.allocate_attribute("fw", xml.allocate_string(document.fw.c_str(), document.fw.size() + 1)));
    cache->append_attribute(
        xml.allocate_attribute("path", xml.allocate_string(document.path.c_str(), document.path.size() + 1)));
    xml.append_node(cache);
    for (const auto& [key, reply] : document.entries) {
        const std::string cmd = to_hex(key);
        const std::string rsp = to_hex(reply);
        rapidxml::xml_node<>* command = xml.allocate_node(rapidxml::node_element, "command");
        // cmd and rsp die at the end of each iteration, which is why they are copied into the pool
        // first.
        command->append_attribute(xml.allocate_attribute("cmd", xml.allocate_string(cmd.c_str(), cmd.size() + 1)));
        command->append_attribute(xml.allocate_attribute("rsp", xml.allocate_string(rsp.c_str(), rsp.size() + 1)));
        cache->append_node(command);
    }
    std::string text;
    // Flags 0 selects rapidxml's indented output.
    rapidxml::print(std::back_inserter(text), xml, 0);
    return text;
}

ReplyCacheFile::Loaded ReplyCacheFile::load(const std::string& file) {
    Loaded loaded;
    // The read is capped at kMaxFileSize, so an oversized file never reaches the parser.
    const platform::AtomicFile::Contents contents = platform::AtomicFile(file).read(kMaxFileSize);
    if (contents.state == platform::AtomicFile::Contents::State::Missing) return loaded;
    // Set before the checks, so every early return below reports the file as rejected.
    loaded.state = Loaded::State::Rejected;
    if (contents.state == platform::AtomicFile::Contents::State::Unreadable) {
        loaded.problem = contents.problem;
        return loaded;
    }
    auto document = parse(contents.bytes, loaded.problem);
    if (!document) return loaded;
    loaded.state = Loaded::State::Loaded;
    loaded.document = std::move(*document);
    return loaded;
}

bool ReplyCacheFile::save(const std::string& file, const Document& document, std::string& problem) {
    // Returns false with problem filled when the atomic write fails.
    return platform::AtomicFile(file).write(serialize(document), problem);
}

}  // namespace devio
