/*
 * Implements the adjustable resolution requests over the requests() helper. Function 0 reads the
 * sensor count, function 1 a sensor's resolution list, function 2 its current and default values,
 * and function 3 sets a value. decodeList parses list replies. SetSensorDPIClamped reads the list
 * first and clamps to its first and last entries before sending. Values travel as big-endian
 * 16-bit words.
 */
#include "devio/features/Feature2201AdjustableDPI.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature2201AdjustableDPI";
constexpr std::size_t kListLeast = 5;   // sensor byte and two words
constexpr std::size_t kDpiLeast = 3;    // sensor byte and the current value
constexpr std::size_t kDefaultAt = 3;   // sensor, current, then the default
// A word whose high byte is kStepMark is a step entry, and its low byte is the step.
constexpr Byte kStepMark = 0xE0;

// Big-endian: bytes 0x03 0x20 give 800. r must hold at least at + 2 bytes.
std::uint16_t word(const std::vector<Byte>& r, std::size_t at) { return static_cast<std::uint16_t>(r[at] << 8 | r[at + 1]); }

}  // namespace

DEVIO_REGISTER_FEATURE(Feature2201AdjustableDPI, 2201);

bool Feature2201AdjustableDPI::GetSensorCount(int* count) {
    std::vector<Byte> r;
    if (!requests().request(0, {}, r, 1, "GetSensorCount", true)) return false;
    if (count != nullptr) *count = r[0];
    xLogPrint(kTag, 3, "devio::Feature2201AdjustableDPI::GetSensorCount",
              "Feature2201AdjustableDPI::GetSensorCount(*count = %d)", r[0]);
    return true;
}

bool Feature2201AdjustableDPI::decodeList(const std::vector<Byte>& reply, std::vector<std::uint16_t>& list, int& step) {
    constexpr const char* fn = "devio::Feature2201AdjustableDPI::GetSensorDPIList";
    // Starts at byte 1 because byte 0 echoes the sensor number.
    for (std::size_t at = 1; at < reply.size(); at += 2) {
        // A lone trailing byte is malformed; a six-byte reply reaches at = 5 with no pair, unless
        // a zero word ended the loop first.
        if (at + 1 == reply.size()) {
            set_thread_error(MalformedData);
            return false;
        }
        const std::uint16_t value = word(reply, at);
        // A zero word ends the list even if bytes follow it, so trailing padding is ignored.
        if (value == 0) break;
        // Step entries are not added to the list, and a later step entry overwrites an earlier
        // one; 0xE0 0x32 sets step to 50.
        if (reply[at] == kStepMark) {
            step = reply[at + 1];
            xLogPrint(kTag, 3, fn, "Feature2201AdjustableDPI::GetSensorDPIList: step=%d", step);
            continue;
        }
        list.push_back(value);
        xLogPrint(kTag, 3, fn, "Feature2201AdjustableDPI::GetSensorDPIList: value=%d", value);
    }
    return true;
}

bool Feature2201AdjustableDPI::GetSensorDPIList(std::vector<std::uint16_t>* list, int* step, int sensor) {
    // Outputs are cleared before the request, so a failed call leaves an empty list and a zero
    // step; they are filled only after decoding succeeds.
    std::vector<std::uint16_t> values;
    int stepValue = 0;
    if (list != nullptr) list->clear();
    if (step != nullptr) *step = 0;
    std::vector<Byte> r;
    if (!requests().request(1, {static_cast<Byte>(sensor)}, r, kListLeast, "GetSensorDPIList", true)) return false;
    // A reply for a different sensor than the one asked for is rejected as MalformedData.
    if (r[0] != static_cast<Byte>(sensor)) {
        set_thread_error(MalformedData);
        return false;
    }
    if (!decodeList(r, values, stepValue)) return false;
    if (list != nullptr) *list = std::move(values);
    if (step != nullptr) *step = stepValue;
    return true;
}

bool Feature2201AdjustableDPI::GetSensorDPI(std::uint16_t* dpi, int sensor) {
    std::vector<Byte> r;
    // The current value is bytes 1 and 2, after the sensor echo.
    if (!requests().request(2, {static_cast<Byte>(sensor)}, r, kDpiLeast, "GetSensorDPI")) return false;
    if (dpi != nullptr) *dpi = word(r, 1);
    xLogPrint(kTag, 3, "devio::Feature2201AdjustableDPI::GetSensorDPI",
              "Feature2201AdjustableDPI::GetSensorDPI(*dpi = %d, sensor = %d)", word(r, 1), sensor);
    return true;
}

bool Feature2201AdjustableDPI::GetDefaultDPI(std::uint16_t* dpi, int sensor) {
    std::vector<Byte> r;
    // Uses the same function as GetSensorDPI but with a minimum length of 0, so a reply without a
    // default still succeeds.
    if (!requests().request(2, {static_cast<Byte>(sensor)}, r, 0, "GetDefaultDPI", true)) return false;
    // Zero-pads a short reply, so a missing default reads as 0 instead of reading past the end.
    if (r.size() < kDefaultAt + 2) r.resize(kDefaultAt + 2, 0);
    if (dpi != nullptr) *dpi = word(r, kDefaultAt);
    xLogPrint(kTag, 3, "devio::Feature2201AdjustableDPI::GetDefaultDPI",
              "Feature2201AdjustableDPI::GetDefaultDPI(*dpi = %d, sensor = %d)", word(r, kDefaultAt), sensor);
    return true;
}

bool Feature2201AdjustableDPI::SetSensorDPI(std::uint16_t dpi, int sensor) {
    std::vector<Byte> r;
    // Sends the sensor, then the high byte, then the low byte; 1600 goes out as 0x06 0x40.
    return requests().request(3, {static_cast<Byte>(sensor), static_cast<Byte>(dpi >> 8), static_cast<Byte>(dpi)}, r,
                              0, "SetSensorDPI");
}

bool Feature2201AdjustableDPI::SetSensorDPIClamped(std::uint16_t dpi, int sensor) {
    std::vector<std::uint16_t> list;
    int step = 0;
    if (!GetSensorDPIList(&list, &step, sensor)) return false;
    // With no list entries, the value is sent unchanged.
    if (list.empty()) return SetSensorDPI(dpi, sensor);
    // Clamps to the first and last entries as the device gave them; for a list of 400 to 3200, a
    // request of 100 sends 400. Values in between are sent as given and are not snapped to step.
    if (dpi < list.front()) return SetSensorDPI(list.front(), sensor);
    if (dpi > list.back()) return SetSensorDPI(list.back(), sensor);
    return SetSensorDPI(dpi, sensor);
}

}  // namespace devio
