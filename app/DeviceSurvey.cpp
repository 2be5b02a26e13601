/*
 * Builds the survey by switching on the USB transport, plus the receiver transport when asked,
 * then walking the device list once. Receivers are listed with their paired devices, the updater's
 * application and bootloader nodes are described, and every other node is dropped. When access
 * problems are given, the nodes refused for lack of permission are appended last. need then reads
 * that list, letting a usable bootloader node win over any application-mode version.
 */
#include "app/DeviceSurvey.h"

#include <memory>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/FirmwareVersionText.h"
#include "app/IAccessProblems.h"
#include "app/IDevioAccess.h"
#include "devio/base/ConfigItem.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/features/IFeature0003FirmwareInfo.h"
#include "devio/protocol/IDevice.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/protocol/IFeature.h"
#include "devio/protocol/IReceiver.h"

namespace r88app {

namespace {

// A bootloader node is returned without asking for a version. An application node keeps its
// firmware only when the text both reads and parses, so any non-empty firmware here is text
// FirmwareVersionText::parse accepted. Otherwise problem is set and the entry is not usable.
SurveyedDevice describe(const std::shared_ptr<devio::IDevice>& device) {
    SurveyedDevice entry;
    entry.path = device->path();
    entry.productId = device->pid();
    if (entry.productId == devio::kTargetBootloaderPid) {
        entry.mode = "bootloader";
        return entry;
    }
    entry.mode = "application";
    auto info = std::dynamic_pointer_cast<devio::IFeature0003FirmwareInfo>(
        device->feature_by_id(devio::IFeature0003FirmwareInfo::kFeatureId));
    std::string version;
    if (!info) {
        entry.problem = "it does not report its firmware version";
    } else if (!info->GetFwFormattedVersion(&version) || !FirmwareVersionText::parse(version)) {
        entry.problem = "its firmware version could not be read";
    } else {
        entry.firmware = version;
    }
    return entry;
}

// The receiver's entry goes first and each paired device follows it, carrying the receiver's path.
// None of these entries has firmware, and isMouse makes them all unusable.
void addReceiver(const std::shared_ptr<devio::IDevice>& device, devio::IReceiver& receiver,
                 std::vector<SurveyedDevice>& found) {
    SurveyedDevice entry;
    entry.path = device->path();
    entry.productId = device->pid();
    entry.mode = "receiver";
    found.push_back(entry);
    for (const std::shared_ptr<devio::IDevice>& paired : receiver.receiver_devices()) {
        SurveyedDevice child;
        child.path = paired->path();
        child.productId = paired->pid();
        child.mode = "paired";
        child.name = paired->name();
        child.deviceNumber = paired->device_number();
        child.receiver = entry.path;
        found.push_back(child);
    }
}

}  // namespace

std::vector<SurveyedDevice> DeviceSurvey::take(IDevioAccess& devio, IAccessProblems* access, bool receivers) {
    // The transports are switched on before the device list is read and are not switched back off.
    devio.config_set(devio::kConfigUsbActive, true);
    if (receivers) devio.config_set(devio::kConfigVarnelActive, true);
    std::vector<SurveyedDevice> found;
    for (const std::shared_ptr<devio::IDevice>& device : devio.devices()) {
        if (!device) continue;
        if (auto receiver = std::dynamic_pointer_cast<devio::IReceiver>(device)) {
            addReceiver(device, *receiver, found);
            continue;
        }
        if (device->bus_type() == devio::kBusTypeReceiver) continue;  // listed under its receiver
        const unsigned pid = device->pid();
        if (pid != devio::kTargetApplicationPid && pid != devio::kTargetBootloaderPid) continue;
        found.push_back(describe(device));
    }
    // Blocked entries have no mode, so isMouse counts them as mice; their problem text is what
    // decides whether they are usable.
    if (access) {
        for (const IAccessProblems::BlockedNode& node : access->blocked()) {
            SurveyedDevice blocked;
            blocked.path = node.path;
            blocked.problem = access->problemOf(node);
            blocked.refusedAccess = node.permission;
            found.push_back(blocked);
        }
    }
    return found;
}

// mouseFirmware is written only when an application-mode mouse decides. For example, a usable
// bootloader entry anywhere gives UpdateAvailable and leaves mouseFirmware untouched. Otherwise
// the first usable application entry with a parsable version is compared with
// kPackageVersionValue: lower gives UpdateAvailable, while equal or higher gives UpToDate. With no
// such entry the result is NoMouse.
DeviceSurvey::Need DeviceSurvey::need(const std::vector<SurveyedDevice>& devices, std::string& mouseFirmware) {
    for (const SurveyedDevice& device : devices) {
        if (device.usable() && device.mode == "bootloader") return Need::UpdateAvailable;
    }
    for (const SurveyedDevice& device : devices) {
        if (!device.usable() || device.mode != "application") continue;
        const auto version = FirmwareVersionText::parse(device.firmware);
        if (!version) continue;
        mouseFirmware = device.firmware;
        return version->value() < FirmwareVersionText::kPackageVersionValue ? Need::UpdateAvailable : Need::UpToDate;
    }
    return Need::NoMouse;
}

}  // namespace r88app
