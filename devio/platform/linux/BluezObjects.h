#pragma once
// BlueZ's object tree as GetManagedObjects and InterfacesAdded carry it:
// object path -> interface -> property -> value. Only the value types the
// GATT host reads are kept; others read as empty.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace devio {

using BluezValue =
    std::variant<std::monostate, std::string, bool, std::uint16_t, std::vector<std::string>, std::vector<std::uint8_t>>;
using BluezProperties = std::map<std::string, BluezValue>;
using BluezInterfaces = std::map<std::string, BluezProperties>;
using BluezObjectMap = std::map<std::string, BluezInterfaces>;

namespace bluez {

// Readers of a message at its current position; negative errno on failure.
int read_value(sd_bus_message* m, BluezValue& out);            // v
int read_properties(sd_bus_message* m, BluezProperties& out);  // a{sv}
int read_interfaces(sd_bus_message* m, BluezInterfaces& out);  // a{sa{sv}}
int read_objects(sd_bus_message* m, BluezObjectMap& out);      // a{oa{sa{sv}}}

// Typed look-ups; the fallback when the property is missing or of another type.
std::string text(const BluezProperties& p, const std::string& name);
bool flag(const BluezProperties& p, const std::string& name);
std::vector<std::string> texts(const BluezProperties& p, const std::string& name);
std::vector<std::uint8_t> bytes(const BluezProperties& p, const std::string& name);
// The attribute handle: the Handle property, else the hex digits ending the path.
std::uint16_t attribute_handle(const BluezProperties& p, const std::string& path);

}  // namespace bluez
}  // namespace devio
