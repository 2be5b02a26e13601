/*
 * Turns a comma-separated list of key=value settings into a Scenario, starting from the Scenario's
 * defaults and applying one setter per entry. A single static table pairs each key with its value
 * syntax, its help meaning and a setter. Each setter parses the value text, writes one or more
 * Scenario fields, and returns an error message on failure or nothing on success. parse looks each
 * key up in that table, refuses repeats and stops at the first failure, so a result carries either
 * a whole scenario or one error naming the key. keys and helpText read the same table, so help
 * lists the keys in table order.
 */
#include "sim/ScenarioParser.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <set>

namespace sim {

namespace {

using Setter = std::function<std::optional<std::string>(std::string_view, Scenario&)>;

// One row of the key table. key is matched exactly against the trimmed text before '='. value and
// meaning only feed the help output. set receives the trimmed, non-empty value text.
struct KeyDef {
    const char* key;
    const char* value;
    const char* meaning;
    Setter set;
};

// Strips only spaces and tabs from both ends; other whitespace, such as a newline, stays part of
// the text and makes a key unknown or a value bad.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Decimal, or hexadecimal with 0x.
std::optional<unsigned long> parseNumber(std::string_view s, unsigned long max) {
    // The 0x prefix counts only with at least one digit after it, so a bare "0x" is read as
    // decimal and fails. from_chars takes no sign or leading space, and the whole rest must be
    // consumed, so "12ms" fails. Example: "0x1F" with max 255 gives 31, while "300" with max 255
    // gives nothing.
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty()) return std::nullopt;
    unsigned long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // A value too large for unsigned long makes from_chars report an error code, so it fails just
    // like a value above max.
    if (ec != std::errc{} || end != s.data() + s.size() || v > max) return std::nullopt;
    return v;
}

// Reads hexadecimal with or without the 0x prefix, so "8100" and "0x8100" both give 0x8100. A bare
// "0x" is not stripped: from_chars stops after the "0", and the value fails.
std::optional<unsigned long> parseHex(std::string_view s, unsigned long max) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    if (s.empty()) return std::nullopt;
    unsigned long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc{} || end != s.data() + s.size() || v > max) return std::nullopt;
    return v;
}

// Accepts only these exact lowercase words, so "Yes" or "TRUE" return nothing.
std::optional<bool> parseBool(std::string_view s) {
    if (s == "1" || s == "yes" || s == "true" || s == "on") return true;
    if (s == "0" || s == "no" || s == "false" || s == "off") return false;
    return std::nullopt;
}

// Packs the last four decimal digits of v one per nibble, with the thousands digit in the top
// nibble. For example, 1234 becomes 0x1234 and 27 becomes 0x0027; any digits above the fourth are
// dropped.
std::uint16_t toBcd(unsigned v) {
    return static_cast<std::uint16_t>(((v / 1000) % 10) << 12 | ((v / 100) % 10) << 8 |
                                      ((v / 10) % 10) << 4 | (v % 10));
}

// Upper bounds shared by the millisecond and counter setters. The error texts below quote the same
// numbers, so both must change together.
constexpr unsigned long kMaxMillis = 600000;
constexpr unsigned long kMaxCount = 1000000;

// Builds a setter for a plain Millis field. The member pointer picks the field, so one factory
// serves every millisecond key.
Setter millis(Millis Scenario::*field) {
    return [field](std::string_view v, Scenario& s) -> std::optional<std::string> {
        const auto n = parseNumber(v, kMaxMillis);
        if (!n) return "expects milliseconds from 0 to 600000";
        s.*field = Millis(*n);
        return std::nullopt;
    };
}

// Same as millis but for an optional field: any accepted value, 0 included, sets the option, while
// leaving the key out keeps it empty.
Setter laterMillis(std::optional<Millis> Scenario::*field) {
    return [field](std::string_view v, Scenario& s) -> std::optional<std::string> {
        const auto n = parseNumber(v, kMaxMillis);
        if (!n) return "expects milliseconds from 0 to 600000";
        s.*field = Millis(*n);
        return std::nullopt;
    };
}

// Counter setter; the range check against kMaxCount keeps the cast to unsigned lossless.
Setter count(unsigned Scenario::*field) {
    return [field](std::string_view v, Scenario& s) -> std::optional<std::string> {
        const auto n = parseNumber(v, kMaxCount);
        if (!n) return "expects a whole number from 0 to 1000000";
        s.*field = static_cast<unsigned>(*n);
        return std::nullopt;
    };
}

Setter flag(bool Scenario::*field) {
    return [field](std::string_view v, Scenario& s) -> std::optional<std::string> {
        const auto b = parseBool(v);
        if (!b) return "expects 1/0, yes/no, true/false or on/off";
        s.*field = *b;
        return std::nullopt;
    };
}

// Accepts any non-zero number up to 0xFFFFFFFF, decimal or 0x-hex, and stores it in the optional.
// 0 is refused, and leaving the key out keeps the option empty.
Setter hostError(std::optional<devio::HostError> Scenario::*field) {
    return [field](std::string_view v, Scenario& s) -> std::optional<std::string> {
        const auto n = parseNumber(v, 0xFFFFFFFFul);
        if (!n || *n == 0) return "expects a non-zero host error number";
        s.*field = static_cast<devio::HostError>(*n);
        return std::nullopt;
    };
}

// "MINOR.BUILD" or "1XX.MINOR.BUILD", as the formatted version reads.
std::optional<std::string> setFirmware(std::string_view v, Scenario& s) {
    // Splits on every dot and keeps empty pieces, so "1..6" or "1.6." yields an empty part that
    // parseNumber refuses.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= v.size(); ++i) {
        if (i == v.size() || v[i] == '.') {
            parts.push_back(v.substr(start, i - start));
            start = i + 1;
        }
    }
    const char* syntax = "expects MINOR.BUILD or 1XX.MINOR.BUILD (e.g. 1.6 or 127.1.6)";
    if (parts.size() != 2 && parts.size() != 3) return syntax;
    // Without a leading part the major BCD byte is 27, so "1.6" and "127.1.6" give the same
    // version.
    unsigned major = 27;
    std::size_t first = 0;
    if (parts.size() == 3) {
        const auto m = parseNumber(parts[0], 199);
        // The first part must be 100 to 199 and written in decimal. 100 is subtracted so the major
        // fits two BCD digits; for example, 127 becomes 27.
        if (!m || *m < 100 || parts[0].substr(0, 2) == "0x") return syntax;
        major = static_cast<unsigned>(*m - 100);
        first = 1;
    }
    const auto minor = parseNumber(parts[first], 99);
    const auto build = parseNumber(parts[first + 1], 9999);
    // Minor and build parts beginning with "0x" are refused as well, so the version is read as
    // decimal digits.
    if (!minor || !build || parts[first].substr(0, 2) == "0x" || parts[first + 1].substr(0, 2) == "0x") {
        return syntax;
    }
    // Example: "127.1.6" gives major 27 and minor 1, so bcdVersion is 0x2701 and bcdBuild is
    // toBcd(6) = 0x0006. The limits 99 and 9999 keep each part within its BCD digits.
    s.bcdVersion = static_cast<std::uint16_t>(toBcd(major) << 8 | toBcd(static_cast<unsigned>(*minor)));
    s.bcdBuild = toBcd(static_cast<unsigned>(*build));
    return std::nullopt;
}

// Splits on '+' and keeps empty names, so a leading, trailing or doubled '+' is refused. The same
// kind may appear more than once, and the list order is kept.
std::optional<std::string> setDevices(std::string_view v, Scenario& s) {
    std::vector<DeviceKind> kinds;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= v.size(); ++i) {
        if (i != v.size() && v[i] != '+') continue;
        const auto name = v.substr(start, i - start);
        start = i + 1;
        if (name == "mouse") {
            kinds.push_back(DeviceKind::Mouse);
        } else if (name == "tavro10") {
            kinds.push_back(DeviceKind::Tavro10Device);
        } else if (name == "receiver") {
            kinds.push_back(DeviceKind::Receiver);
        } else if (name == "keyboard") {
            kinds.push_back(DeviceKind::Keyboard);
        } else if (name == "wheelmouse") {
            kinds.push_back(DeviceKind::WheelMouse);
        } else if (name == "none" && v == "none") {
            // no device at all
        } else {
            return "expects none or mouse, tavro10, receiver, keyboard, wheelmouse joined by '+'";
        }
    }
    // The scenario's list is replaced only after every name has passed, so a bad name leaves the
    // default in place. "none" counts only as the whole value and gives an empty list;
    // "mouse+none" is refused.
    s.devices = std::move(kinds);
    return std::nullopt;
}

std::optional<std::string> setReceiverSlots(std::string_view v, Scenario& s) {
    const auto n = parseNumber(v, 7);
    // Only these four slot counts are accepted. Decimal and 0x-hex both work, so "0x6" is 6.
    if (!n || (*n != 1 && *n != 2 && *n != 6 && *n != 7)) return "expects 1, 2, 6 or 7";
    s.receiverSlots = *n;
    return std::nullopt;
}

// Same splitting as setDevices but without receiver, and with at most seven names. The count is
// checked after parsing, so an eighth valid name still fails the whole value.
std::optional<std::string> setPaired(std::string_view v, Scenario& s) {
    constexpr const char* syntax = "expects none or up to 7 of mouse, keyboard, wheelmouse, tavro10 joined by '+'";
    std::vector<DeviceKind> kinds;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= v.size(); ++i) {
        if (i != v.size() && v[i] != '+') continue;
        const auto name = v.substr(start, i - start);
        start = i + 1;
        if (name == "mouse") {
            kinds.push_back(DeviceKind::Mouse);
        } else if (name == "keyboard") {
            kinds.push_back(DeviceKind::Keyboard);
        } else if (name == "wheelmouse") {
            kinds.push_back(DeviceKind::WheelMouse);
        } else if (name == "tavro10") {
            kinds.push_back(DeviceKind::Tavro10Device);
        } else if (!(name == "none" && v == "none")) {
            return syntax;
        }
    }
    if (kinds.size() > 7) return syntax;
    s.paired = std::move(kinds);
    return std::nullopt;
}

// Each '+'-separated piece is hexadecimal with an optional 0x, so "8100+0x8070" gives {0x8100,
// 0x8070}. Values below 2 and empty pieces are refused, and repeats are kept.
std::optional<std::string> setMissing(std::string_view v, Scenario& s) {
    std::vector<std::uint16_t> features;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= v.size(); ++i) {
        if (i != v.size() && v[i] != '+') continue;
        const auto n = parseHex(v.substr(start, i - start), 0xFFFF);
        start = i + 1;
        if (!n || *n < 2) return "expects hexadecimal feature numbers joined by '+' (root and feature set cannot be removed)";
        features.push_back(static_cast<std::uint16_t>(*n));
    }
    s.missingFeatures = std::move(features);
    return std::nullopt;
}

// Built once on first use as a function-local static and only read after that. The order of the
// entries is the order of the help lines. parse finds a key by a linear scan, so the first entry
// with a given key wins.
const std::vector<KeyDef>& definitions() {
    static const std::vector<KeyDef> defs = {
        {"devices", "LIST", "devices plugged at start: none, or mouse, tavro10, receiver, keyboard, wheelmouse joined by '+' "
         "(default mouse)",
         setDevices},
        {"gatt", "none|fixed|variable",
         "a mouse also on the Bluetooth Low Energy GATT host, with a fixed- or variable-length I/O characteristic "
         "(default none)",
         [](std::string_view v, Scenario& s) -> std::optional<std::string> {
             // none empties the option; fixed and variable set it to the matching GattIo value.
             if (v == "none") {
                 s.gattMouse.reset();
             } else if (v == "fixed") {
                 s.gattMouse = GattIo::Fixed;
             } else if (v == "variable") {
                 s.gattMouse = GattIo::Variable;
             } else {
                 return "expects none, fixed or variable";
             }
             return std::nullopt;
         }},
        {"layout", "node|pieces",
         "node: one HID node per interface with all its collections; pieces: one node per collection "
         "(default node)",
         [](std::string_view v, Scenario& s) -> std::optional<std::string> {
             // node maps to the Interface layout and pieces to Collections; plugLocked splits an
             // interface into one node per collection only under Collections.
             if (v == "node") {
                 s.layout = NodeLayout::Interface;
             } else if (v == "pieces") {
                 s.layout = NodeLayout::Collections;
             } else {
                 return "expects node or pieces";
             }
             return std::nullopt;
         }},
        {"pointer-node", "BOOL", "the mouse also shows its pointer interface (default 1)", flag(&Scenario::pointerNode)},
        {"bluetooth", "BOOL", "the mouse is paired over Bluetooth to a simulated radio and connected (default 0)",
         flag(&Scenario::bluetooth)},
        {"firmware", "MINOR.BUILD", "firmware the mouse runs at start, e.g. 1.6 reads as 127.1.6 (default 1.6)",
         setFirmware},
        {"start", "application|bootloader", "mode the mouse starts in (default application)",
         [](std::string_view v, Scenario& s) -> std::optional<std::string> {
             // Only the exact words are accepted; anything else leaves startInBootloader unchanged
             // and fails.
             if (v == "application") {
                 s.startInBootloader = false;
             } else if (v == "bootloader") {
                 s.startInBootloader = true;
             } else {
                 return "expects application or bootloader";
             }
             return std::nullopt;
         }},
        {"plug-delay", "MS", "devices appear this long after start (default 0)", millis(&Scenario::plugDelay)},
        {"latency", "MS", "every device report arrives this late (default 0)", millis(&Scenario::latency)},
        {"drop-every", "N", "drop every N-th reply (default 0: none)", count(&Scenario::dropEvery)},
        {"delay-every", "N", "delay every N-th reply by delay-ms (default 0: none)", count(&Scenario::delayEvery)},
        {"delay-ms", "MS", "extra delay for delay-every (default 0)", millis(&Scenario::delayBy)},
        {"silence", "none|application|bootloader|all", "the mouse in that mode never answers (default none)",
         [](std::string_view v, Scenario& s) -> std::optional<std::string> {
             if (v == "none") {
                 s.silence = Silence::None;
             } else if (v == "application") {
                 s.silence = Silence::Application;
             } else if (v == "bootloader") {
                 s.silence = Silence::Bootloader;
             } else if (v == "all") {
                 s.silence = Silence::All;
             } else {
                 return "expects none, application, bootloader or all";
             }
             return std::nullopt;
         }},
        {"error-feature", "HEX", "every request to this feature number gets an error reply", 
         [](std::string_view v, Scenario& s) -> std::optional<std::string> {
             // Takes hexadecimal with or without 0x and any value up to 0xFFFF, 0 included, unlike
             // missing, which refuses values below 2.
             const auto n = parseHex(v, 0xFFFF);
             if (!n) return "expects a hexadecimal feature number";
             s.errorFeature = static_cast<std::uint16_t>(*n);
             return std::nullopt;
         }},
        {"error-code", "N", "device error code of those error replies (default 4)",
         [](std::string_view v, Scenario& s) -> std::optional<std::string> {
             // 0 is refused, so error replies always carry a non-zero code; the limit of 255 keeps
             // the cast to one byte lossless.
             const auto n = parseNumber(v, 255);
             if (!n || *n == 0) return "expects a device error code from 1 to 255";
             s.errorCode = static_cast<std::uint8_t>(*n);
             return std::nullopt;
         }},
        {"missing", "HEX+HEX", "features the mouse lacks, e.g. 8100+8070", setMissing},
        {"dfu-delay", "MS", "time from EnterDFU until the bootloader appears (default 300)",
         millis(&Scenario::dfuDelay)},
        {"restart-delay", "MS", "time from DFURestart until the application appears (default 300)",
         millis(&Scenario::restartDelay)},
        {"drop-packet", "N", "the first arrival of DFU packet N gets no reply and is not taken",
         count(&Scenario::dropPacket)},
        {"error-packet", "N", "DFU packet N is answered with error-status", count(&Scenario::errorPacket)},
        {"error-status", "N", "status for error-packet, above 3 (default 5)",
         [](std::string_view v, Scenario& s) -> std::optional<std::string> {
             const auto n = parseNumber(v, 255);
             // Statuses 0 to 3 are refused; per the help text, 3 is the flash-busy answer used by
             // busy-every.
             if (!n || *n < 4) return "expects a status from 4 to 255";
             s.errorStatus = static_cast<std::uint8_t>(*n);
             return std::nullopt;
         }},
        {"error-times", "N", "how many attempts see error-packet (default 1)", count(&Scenario::errorTimes)},
        {"unplug-at", "N", "the mouse is unplugged when DFU packet N arrives", count(&Scenario::unplugAtPacket)},
        {"replug-ms", "MS", "after unplug-at, the bootloader comes back after MS (default: never)",
         [](std::string_view v, Scenario& s) -> std::optional<std::string> {
             // Same checks as laterMillis; the option is set even for 0.
             const auto n = parseNumber(v, kMaxMillis);
             if (!n) return "expects milliseconds from 0 to 600000";
             s.replugAfter = Millis(*n);
             return std::nullopt;
         }},
        {"refuse-restart", "BOOL", "the bootloader answers DFURestart with an error and stays",
         flag(&Scenario::refuseRestart)},
        {"busy-every", "N", "every N-th DFU packet answers flash busy (status 3) first", count(&Scenario::busyEvery)},
        {"busy-ms", "MS", "how long the flash stays busy (default 5)", millis(&Scenario::busyFor)},
        {"receiver-slots", "1|2|6|7", "slots of the receiver, which picks its product (default 6)", setReceiverSlots},
        {"paired", "LIST",
         "devices paired to the receiver, slot by slot: none, or mouse, keyboard, wheelmouse, tavro10 joined by '+' "
         "(default mouse+tavro10; those beyond the slots are left out)",
         setPaired},
        {"link-drop-at", "MS", "the receiver's first paired device loses its link MS after the receiver's first request",
         laterMillis(&Scenario::linkDropAt)},
        {"link-back-at", "MS", "... and gets it back MS after that first request", laterMillis(&Scenario::linkBackAt)},
        {"reg0-overwrite-at", "MS",
         "another program clears the receiver's register 0x00 MS after the receiver's first request",
         laterMillis(&Scenario::registerZeroOverwriteAt)},
        {"receiver-busy", "N", "the receiver answers its first N reads of register 0x00 with a busy error",
         count(&Scenario::receiverRefusals)},
        {"enumerate-error", "N", "listing HID nodes fails with this host error", hostError(&Scenario::enumerateError)},
        {"open-error", "N", "opening any HID node fails with this host error", hostError(&Scenario::openError)},
        {"write-fault", "none|timeout|error|stall", "every write times out, fails, or is refused by the device (default none)",
         [](std::string_view v, Scenario& s) -> std::optional<std::string> {
             if (v == "none") {
                 s.writeFault = WriteFault::None;
             } else if (v == "timeout") {
                 s.writeFault = WriteFault::Timeout;
             } else if (v == "error") {
                 s.writeFault = WriteFault::Error;
             } else if (v == "stall") {
                 s.writeFault = WriteFault::Stall;
             } else {
                 return "expects none, timeout, error or stall";
             }
             return std::nullopt;
         }},
    };
    return defs;
}

}  // namespace

// Parses left to right and returns at the first problem with the scenario unset. The checks run in
// the order unknown key, repeated key, empty value, bad value, so "foo=" reports the unknown key
// rather than the missing value.
ScenarioParseResult ScenarioParser::parse(std::string_view text) {
    Scenario scenario;
    std::set<std::string, std::less<>> seen;
    std::size_t start = 0;
    text = trim(text);
    // Blank or whitespace-only text is not an error: it returns the default Scenario.
    if (text.empty()) return {scenario, {}};
    // Runs one step past the end so the last item, which has no trailing comma, is handled like
    // the others.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i != text.size() && text[i] != ',') continue;
        const auto item = trim(text.substr(start, i - start));
        start = i + 1;
        // A doubled or trailing comma, as in "a=1,,b=2" or "a=1,", yields an empty item and fails.
        if (item.empty()) return {std::nullopt, "simulate: empty entry in scenario list"};
        // Only the first '=' splits key from value, so "gatt=a=b" passes "a=b" to the gatt setter,
        // which refuses it.
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            return {std::nullopt, "simulate: '" + std::string(item) + "' needs a value (key=value)"};
        }
        const auto key = trim(item.substr(0, eq));
        const auto value = trim(item.substr(eq + 1));
        const auto& defs = definitions();
        const auto def = std::find_if(defs.begin(), defs.end(), [&](const KeyDef& d) { return key == d.key; });
        if (def == defs.end()) return {std::nullopt, "simulate: unknown key '" + std::string(key) + "'"};
        // insert reports false for a key already present, which catches "latency=5,latency=6" even
        // when both values are valid.
        if (!seen.insert(std::string(key)).second) {
            return {std::nullopt, "simulate: key '" + std::string(key) + "' given twice"};
        }
        if (value.empty()) return {std::nullopt, "simulate: key '" + std::string(key) + "' has no value"};
        // The setter's message follows the key and the raw value. For example: simulate: bad value
        // 'x' for key 'latency': expects milliseconds from 0 to 600000.
        if (const auto err = def->set(value, scenario)) {
            return {std::nullopt, "simulate: bad value '" + std::string(value) + "' for key '" + std::string(key) +
                                      "': " + *err};
        }
    }
    return {scenario, {}};
}

// Copies the three texts of each key in table order; the setters are not exposed.
std::vector<ScenarioKeyHelp> ScenarioParser::keys() {
    std::vector<ScenarioKeyHelp> out;
    for (const auto& d : definitions()) out.push_back({d.key, d.value, d.meaning});
    return out;
}

// Pads "  key=value" to 34 columns so the meanings line up. For example, "  latency=MS" (12
// characters) gets 22 spaces plus the separating one. A longer head is kept whole and followed by
// a single space.
std::string ScenarioParser::helpText() {
    std::string out;
    for (const auto& k : keys()) {
        std::string head = "  " + k.key + "=" + k.value;
        if (head.size() < 34) head.resize(34, ' ');
        out += head + " " + k.meaning + "\n";
    }
    return out;
}

}  // namespace sim
