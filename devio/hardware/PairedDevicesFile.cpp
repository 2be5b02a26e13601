/*
 * Reads and writes the paired-device list as XML through rapidxml. parse gives the bytes to
 * BoundedXml with the size and depth limits, then walks the device elements under devices and
 * takes the five attributes in kAttributes order. render builds the same shape back, and pid_text
 * writes the pid in a form parse_pid accepts, so a rendered list parses back to equal entries.
 */
#include "devio/hardware/PairedDevicesFile.h"

#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include <cstdio>
#include <iterator>
#include <new>

#include "devio/platform/BoundedXml.h"

namespace devio {

namespace {

// parse and render share this order: index 1 is the pid, and the others fill the Entry string
// fields in this order.
const char* kAttributes[] = {"path", "pid", "name", "radio", "interface"};

// Accepts one to four hex digits in either case, with no prefix: "c52b" gives 0xC52B, while "",
// "0x1" and "12345" give nothing. Four digits cap the value at 0xFFFF, so the final cast loses
// nothing.
std::optional<std::uint16_t> parse_pid(std::string_view text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<std::vector<PairedDevicesFile::Entry>> PairedDevicesFile::parse(std::string_view text,
                                                                              std::string& problem) {
    const auto parsed = platform::BoundedXml::parse(text, {kMaxFileSize, kMaxDepth}, problem);
    if (!parsed) return std::nullopt;
    const rapidxml::xml_document<>& xml = parsed->document();
    const rapidxml::xml_node<>* root = xml.first_node("devices");
    if (root == nullptr) {
        problem = "no devices element";
        return std::nullopt;
    }
    std::vector<Entry> entries;
    for (const rapidxml::xml_node<>* device = root->first_node("device"); device != nullptr;
         device = device->next_sibling("device")) {
        // The check runs before the element is read. Once 256 entries are kept, any further device
        // element refuses the whole document, even one that would have been skipped.
        if (entries.size() >= kMaxEntries) {
            problem = "too many devices";
            return std::nullopt;
        }
        std::string values[5];
        bool complete = true;
        // Attributes are checked in kAttributes order. A bad value that comes before a missing
        // attribute still refuses the document rather than skipping the element.
        for (int k = 0; k < 5; ++k) {
            const rapidxml::xml_attribute<>* attribute = device->first_attribute(kAttributes[k]);
            if (attribute == nullptr) {
                complete = false;
                break;
            }
            const std::string_view value(attribute->value(), attribute->value_size());
            // The length comes from value_size, so an embedded NUL is seen and refused instead of
            // quietly cutting the value short.
            if (value.size() > kMaxText || value.find('\0') != std::string_view::npos) {
                problem = std::string("bad ") + kAttributes[k] + " attribute";
                return std::nullopt;
            }
            values[k] = value;
        }
        if (!complete) continue;
        const auto pid = parse_pid(values[1]);
        if (!pid) {
            problem = "pid is not a hexadecimal product id";
            return std::nullopt;
        }
        entries.push_back({values[0], *pid, values[2], values[3], values[4]});
    }
    return entries;
}

std::string PairedDevicesFile::pid_text(std::uint16_t pid) {
    // "%X" of a 16-bit value needs at most four characters plus the terminator; 0x0A gives "A".
    char text[8];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(pid));
    return text;
}

std::string PairedDevicesFile::render(const std::vector<Entry>& entries) {
    rapidxml::xml_document<> xml;
    rapidxml::xml_node<>* declaration = xml.allocate_node(rapidxml::node_declaration);
    declaration->append_attribute(xml.allocate_attribute("version", "1.0"));
    declaration->append_attribute(xml.allocate_attribute("encoding", "utf-8"));
    xml.append_node(declaration);
    rapidxml::xml_node<>* root = xml.allocate_node(rapidxml::node_element, "devices");
    xml.append_node(root);
    // Copies the value, terminator included, into the document's own pool. rapidxml nodes keep
    // only pointers, and pid is a local that dies each iteration.
    const auto text = [&xml](const std::string& value) { return xml.allocate_string(value.c_str(), value.size() + 1); };
    for (const Entry& entry : entries) {
        rapidxml::xml_node<>* device = xml.allocate_node(rapidxml::node_element, "device");
        const std::string pid = pid_text(entry.pid);
        const std::string* values[] = {&entry.path, &pid, &entry.name, &entry.radio, &entry.interface};
        for (int k = 0; k < 5; ++k) {
            // A name size of 0 makes rapidxml measure the static name itself; the value size is
            // passed explicitly.
            device->append_attribute(xml.allocate_attribute(kAttributes[k], text(*values[k]), 0, values[k]->size()));
        }
        root->append_node(device);
    }
    std::string out;
    rapidxml::print(std::back_inserter(out), xml);
    return out;
}

}  // namespace devio
