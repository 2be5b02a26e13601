/*
 * Parses sd-bus messages from BlueZ into maps. read_objects, read_interfaces, read_properties and
 * read_value nest like the a{oa{sa{sv}}} signature: each enters its container, reads entries until
 * enter returns 0, then exits. On the first error each returns a negative errno and leaves out
 * partly filled. The accessors text, flag, texts and bytes return an empty value or false when a
 * property is missing or has another type.
 */
#include "devio/platform/linux/BluezObjects.h"

#include <cctype>
#include <charconv>

namespace devio::bluez {

namespace {

// element is 's' or 'o'; contents is that one character with a terminating NUL, the array's
// element signature.
int read_strings(sd_bus_message* m, char element, std::vector<std::string>& out) {
    const char contents[2] = {element, 0};
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, contents);
    if (r < 0) return r;
    for (;;) {
        const char* s = nullptr;
        r = sd_bus_message_read_basic(m, element, &s);
        // 0 means the array is exhausted, which is not an error.
        if (r <= 0) break;
        out.emplace_back(s);
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int read_bytes(sd_bus_message* m, std::vector<std::uint8_t>& out) {
    const void* data = nullptr;
    std::size_t size = 0;
    // The data points into the message, so it is copied into out.
    const int r = sd_bus_message_read_array(m, 'y', &data, &size);
    if (r < 0) return r;
    const auto* begin = static_cast<const std::uint8_t*>(data);
    out.assign(begin, begin + size);
    return 0;
}

}  // namespace

int read_value(sd_bus_message* m, BluezValue& out) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return r;
    // The cursor must be at a variant; anything else is -EINVAL.
    if (type != SD_BUS_TYPE_VARIANT || contents == nullptr) return -EINVAL;
    const std::string sig = contents;
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents);
    if (r < 0) return r;
    // Object paths are stored as plain strings, like strings.
    if (sig == "s" || sig == "o") {
        const char* s = nullptr;
        r = sd_bus_message_read_basic(m, sig[0], &s);
        if (r >= 0) out = std::string(s);
    } else if (sig == "b") {
        int b = 0;
        r = sd_bus_message_read_basic(m, 'b', &b);
        if (r >= 0) out = b != 0;
    } else if (sig == "q") {
        std::uint16_t q = 0;
        r = sd_bus_message_read_basic(m, 'q', &q);
        if (r >= 0) out = q;
    } else if (sig == "as" || sig == "ao") {
        std::vector<std::string> list;
        r = read_strings(m, sig[1], list);
        if (r >= 0) out = std::move(list);
    } else if (sig == "ay") {
        std::vector<std::uint8_t> data;
        r = read_bytes(m, data);
        if (r >= 0) out = std::move(data);
    } else {
        // Other types are skipped and stored as monostate, so the name is present but every
        // accessor returns its default.
        r = sd_bus_message_skip(m, contents);
        out = std::monostate{};
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int read_properties(sd_bus_message* m, BluezProperties& out) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0) return r;
    // enter_container returns 0 at the end of the array, which ends the loop with r at 0.
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* name = nullptr;
        r = sd_bus_message_read_basic(m, 's', &name);
        if (r < 0) return r;
        BluezValue value;
        r = read_value(m, value);
        if (r < 0) return r;
        // A repeated name overwrites the earlier value.
        out[name] = std::move(value);
        r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int read_interfaces(sd_bus_message* m, BluezInterfaces& out) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) > 0) {
        const char* name = nullptr;
        r = sd_bus_message_read_basic(m, 's', &name);
        if (r < 0) return r;
        // out[name] creates the entry, so a repeated interface name merges its properties into the
        // same map.
        r = read_properties(m, out[name]);
        if (r < 0) return r;
        r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int read_objects(sd_bus_message* m, BluezObjectMap& out) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        r = sd_bus_message_read_basic(m, 'o', &path);
        if (r < 0) return r;
        // A repeated path merges into the same entry.
        r = read_interfaces(m, out[path]);
        if (r < 0) return r;
        r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

std::string text(const BluezProperties& p, const std::string& name) {
    const auto found = p.find(name);
    if (found == p.end()) return {};
    const auto* value = std::get_if<std::string>(&found->second);
    return value ? *value : std::string();
}

bool flag(const BluezProperties& p, const std::string& name) {
    const auto found = p.find(name);
    if (found == p.end()) return false;
    const auto* value = std::get_if<bool>(&found->second);
    return value != nullptr && *value;
}

std::vector<std::string> texts(const BluezProperties& p, const std::string& name) {
    const auto found = p.find(name);
    if (found == p.end()) return {};
    const auto* value = std::get_if<std::vector<std::string>>(&found->second);
    return value ? *value : std::vector<std::string>();
}

std::vector<std::uint8_t> bytes(const BluezProperties& p, const std::string& name) {
    const auto found = p.find(name);
    if (found == p.end()) return {};
    const auto* value = std::get_if<std::vector<std::uint8_t>>(&found->second);
    return value ? *value : std::vector<std::uint8_t>();
}

std::uint16_t attribute_handle(const BluezProperties& p, const std::string& path) {
    // A Handle property of type q takes precedence over the path.
    if (const auto found = p.find("Handle"); found != p.end()) {
        if (const auto* value = std::get_if<std::uint16_t>(&found->second)) return *value;
    }
    std::size_t start = path.size();
    // Takes at most four trailing hex digits: a path ending in 0010 gives 16. A path ending in a
    // non-hex character yields an empty range and 0.
    while (start > 0 && std::isxdigit(static_cast<unsigned char>(path[start - 1])) != 0 && path.size() - start < 4) {
        --start;
    }
    unsigned value = 0;
    // The parse result is not checked; a failed parse leaves value at 0.
    std::from_chars(path.data() + start, path.data() + path.size(), value, 16);
    return static_cast<std::uint16_t>(value);
}

}  // namespace devio::bluez
