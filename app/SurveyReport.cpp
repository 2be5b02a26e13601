/*
 * Turns the device survey into output for --list and --check, either as one line per device for a
 * person or as JSON lines, and maps the result to an exit status. list prints every surveyed entry
 * and takes its status from whether any entry is usable. check asks DeviceSurvey::need for a
 * verdict and the mouse's firmware text. It then prints the result to out, or, when not writing
 * JSON, the no-mouse message to err. The no-mouse explanations come from the first unusable
 * mouse's problem text or, for scripts, from a reason keyword chosen by precedence.
 */
#include "app/SurveyReport.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/ExitStatus.h"
#include "app/JsonLine.h"
#include "app/ProductConstants.h"
#include "app/TextEncoding.h"

namespace r88app {

namespace {

// Masks the id to 16 bits and pads it to four lowercase digits: 0x2A gives "002a" and 0x12345
// gives "2345". Eight bytes hold the four digits and the terminator.
std::string hex4(unsigned id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", id & 0xFFFFu);
    return text;
}

// A paired entry is indented by four spaces and shows its device number and name rather than a
// path. All device and host text goes through printable before it reaches the terminal.
std::string humanLine(const SurveyedDevice& d) {
    if (d.mode == "receiver") {
        return TextEncoding::printable(d.path) + "  product 0x" + hex4(d.productId) + "  receiver (not updated here)";
    }
    if (d.mode == "paired") {
        return "    device " + std::to_string(d.deviceNumber) + ": " + TextEncoding::printable(d.name) +
               "  wireless product 0x" + hex4(d.productId);
    }
    // A product id of zero prints as unknown. Mode, firmware and problem are appended only when
    // set, and the problem goes on its own indented line.
    std::string line = TextEncoding::printable(d.path) + "  product " + (d.productId != 0 ? "0x" + hex4(d.productId) : "unknown");
    if (!d.mode.empty()) line += "  " + d.mode + " mode";
    if (!d.firmware.empty()) line += "  firmware " + TextEncoding::printable(d.firmware);
    if (!d.problem.empty()) line += "\n    cannot be used: " + d.problem;
    return line;
}

std::string jsonLine(const SurveyedDevice& d) {
    JsonLine line;
    line.add("event", "device").add("path", d.path);
    // A zero id becomes an empty productId field rather than an omitted one. Only problem and the
    // three paired fields vary between lines.
    line.add("productId", d.productId != 0 ? "0x" + hex4(d.productId) : std::string());
    line.add("mode", d.mode).add("firmware", d.firmware).add("usable", d.usable());
    if (!d.problem.empty()) line.add("problem", d.problem);
    if (d.mode == "paired") {
        line.add("name", d.name).add("device", d.deviceNumber).add("receiver", d.receiver);
    }
    return line.str();
}

std::string noMouse(const std::vector<SurveyedDevice>& devices) {
    for (const SurveyedDevice& d : devices) {
        // Uses the problem of the first unusable mouse in survey order. When there is none, the
        // plain not-found text results.
        if (d.isMouse() && !d.usable()) return "no usable " + std::string(kProductName) + ": " + d.problem;
    }
    return "no " + std::string(kProductName) + " found";
}

// For scripts: why there is no mouse to update. A node that could not be
// opened has no product id.
const char* noMouseReason(const std::vector<SurveyedDevice>& devices) {
    const auto refused = [](const SurveyedDevice& d) { return d.isMouse() && d.refusedAccess; };
    const auto unopened = [](const SurveyedDevice& d) { return d.isMouse() && !d.usable() && d.productId == 0; };
    const auto unread = [](const SurveyedDevice& d) { return d.isMouse() && !d.usable() && d.productId != 0; };
    // The tests run in this order, so a refusal outranks other failures. A survey with one refused
    // mouse and one unopened mouse reports permission.
    if (std::any_of(devices.begin(), devices.end(), refused)) return "permission";
    if (std::any_of(devices.begin(), devices.end(), unopened)) return "unopenable";
    if (std::any_of(devices.begin(), devices.end(), unread)) return "unreadable";
    return "not-found";
}

}  // namespace

int SurveyReport::list(const std::vector<SurveyedDevice>& devices, bool json, std::ostream& out) {
    // JSON text is written exactly as JsonLine produced it, with no newline added here; each human
    // line gets one.
    for (const SurveyedDevice& d : devices) out << (json ? jsonLine(d) : humanLine(d) + "\n");
    // Receivers are shown, but the status says whether there is a mouse to update.
    const bool mouse = std::any_of(devices.begin(), devices.end(), [](const SurveyedDevice& d) { return d.isMouse(); });
    const bool usable = std::any_of(devices.begin(), devices.end(), [](const SurveyedDevice& d) { return d.usable(); });
    if (!mouse && !json) out << "No " << kProductName << " found.\n";
    if (mouse && !usable && !json) out << "No usable " << kProductName << " found.\n";
    out.flush();
    // The status depends on a usable entry, not on how many were printed. A list whose entries are
    // all unusable returns kExitUpdateFailed even though it showed them.
    return usable ? kExitUpdatedOrUpToDate : kExitUpdateFailed;
}

int SurveyReport::check(const std::vector<SurveyedDevice>& devices, bool json, std::ostream& out,
                        std::ostream& err) {
    std::string mouse;
    const DeviceSurvey::Need need = DeviceSurvey::need(devices, mouse);
    // Each verdict maps to one status and one JSON result word. Anything other than UpToDate or
    // UpdateAvailable counts as no mouse.
    const int status = need == DeviceSurvey::Need::UpToDate          ? kExitUpdatedOrUpToDate
                       : need == DeviceSurvey::Need::UpdateAvailable ? kExitUpdateAvailable
                                                                     : kExitUpdateFailed;
    const char* verdict = need == DeviceSurvey::Need::UpToDate          ? "up-to-date"
                          : need == DeviceSurvey::Need::UpdateAvailable ? "update-available"
                                                                        : "no-mouse";
    if (json) {
        JsonLine line;
        line.add("event", "check").add("result", verdict).add("mouse", mouse).add("package", kPackageVersion);
        // Only the no-mouse verdict carries the reason keyword and the problem text.
        if (need == DeviceSurvey::Need::NoMouse) line.add("reason", noMouseReason(devices)).add("problem", noMouse(devices));
        out << line.add("exitStatus", status).str();
    } else if (need == DeviceSurvey::Need::NoMouse) {
        err << "r88vanta-update: " << noMouse(devices) << "\n";
    } else {
        if (!mouse.empty()) out << "Firmware on the mouse: " << TextEncoding::printable(mouse) << "; in this update: " << kPackageVersion << "\n";
        // An empty firmware text together with an available update is reported as the bootloader
        // case, so no firmware line is printed above it.
        out << (need == DeviceSurvey::Need::UpToDate ? "The mouse is up to date."
                : mouse.empty()                      ? "The mouse is in its bootloader: the update is needed to finish."
                                                     : "An update is available.")
            << "\n";
    }
    out.flush();
    return status;
}

}  // namespace r88app
