#include "devio/platform/linux/LinuxHidHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devio/platform/HidText.h"
#include "devio/platform/linux/BluezGattHost.h"
#include "devio/platform/linux/HidrawHandle.h"
#include "devio/platform/linux/HidrawMonitor.h"
#include "devio/platform/linux/HidrawPath.h"
#include "devio/platform/linux/HidUevent.h"
#include "devio/platform/linux/LibUdevApi.h"

namespace devio {

namespace {

std::uint16_t parseBcd(const std::string& text) {
    std::uint32_t v = 0;
    if (text.empty() || text.size() > 4) return 0;
    for (const char c : text) {
        const int digit = (c >= '0' && c <= '9') ? c - '0' : ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') ? (c | 0x20) - 'a' + 10 : -1;
        if (digit < 0) return 0;
        v = (v << 4) | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::uint16_t>(v);
}

constexpr std::uint32_t kBusUsb = 0x0003;

// Whether the USB device udev found above the node is the node's own: a
// Bluetooth device behind a USB adapter has the adapter above it, which is
// neither its parent nor the source of its version. Without a readable HID
// id udev's answer stands.
bool comesByUsb(const UdevHidrawInfo& info) {
    if (info.usbSyspath.empty()) return false;
    const auto ids = HidUevent::ids(info.hidUevent);
    return !ids || ids->bus == kBusUsb;
}

}  // namespace

LinuxHidHost::LinuxHidHost(std::shared_ptr<IUdevApi> udev, std::uint16_t hintVendorId, std::string udevControl)
    : udev_(std::move(udev)), hintVendorId_(hintVendorId), udevControl_(std::move(udevControl)) {}

std::shared_ptr<LinuxHidHost> LinuxHidHost::create(std::uint16_t hintVendorId) {
    auto host = std::make_shared<LinuxHidHost>(std::make_shared<LibUdevApi>(), hintVendorId);
    std::weak_ptr<LinuxHidHost> weak = host;
    host->setBluetooth(std::make_shared<BluezBluetoothHost>(
        [](std::string& error) { return DbusConnection::openSystem(error); },
        [weak](const std::string& path) -> std::optional<std::string> {
            const auto self = weak.lock();
            return self ? self->hidUevent(path) : std::nullopt;
        }));
    return host;
}

std::optional<std::string> LinuxHidHost::hidUevent(const std::string& path) {
    const auto info = current(path);
    if (!info.ok()) return std::nullopt;
    return info.value->hidUevent;
}

HidEnumeration LinuxHidHost::enumerate() {
    HidEnumeration e;
    auto nodes = udev_->enumerateHidraw();
    if (!nodes.ok()) {
        e.ok = false;
        e.error = nodes.error;
        e.failedCall = "udev_enumerate_scan_devices";
        return e;
    }
    for (const UdevHidrawInfo& n : *nodes.value) {
        const std::string path = hidtext::lowerCase(n.syspath);
        if (HidrawPath::nodeName(path).empty()) continue;
        e.nodes.push_back({path, HidrawPath::instanceCounter(path)});
    }
    return e;
}

HostResult<UdevHidrawInfo> LinuxHidHost::current(const std::string& path) {
    const std::string lowered = hidtext::lowerCase(path);
    const std::string name = HidrawPath::nodeName(lowered);
    if (name.empty()) return HostResult<UdevHidrawInfo>::failure(ENOENT);
    auto info = udev_->hidrawBySysname(name);
    if (!info.ok()) return HostResult<UdevHidrawInfo>::failure(info.error == ENODEV ? ENOENT : info.error);
    // The node name now belongs to another device instance.
    if (hidtext::lowerCase(info.value->syspath) != lowered) return HostResult<UdevHidrawInfo>::failure(ENOENT);
    return info;
}

HostResult<std::shared_ptr<IHidHandle>> LinuxHidHost::open(const std::string& path) {
    using Result = HostResult<std::shared_ptr<IHidHandle>>;
    const auto info = current(path);
    if (!info.ok()) return Result::failure(info.error);
    const std::string node =
        info.value->devnode.empty() ? HidrawPath::deviceNode(info.value->sysname) : info.value->devnode;
    UniqueFd fd(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return Result::failure(static_cast<HostError>(errno));
    // Between the lookup and the open the device may have been replaced by
    // another one under the same node name; the descriptor tells which.
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return Result::failure(static_cast<HostError>(errno));
    if (!S_ISCHR(st.st_mode)) return Result::failure(ENODEV);
    const auto opened = udev_->hidrawByDevnum(st.st_rdev);
    if (!opened.ok() || hidtext::lowerCase(opened.value->syspath) != hidtext::lowerCase(path)) {
        return Result::failure(ENOENT);
    }
    const std::uint16_t version = comesByUsb(*info.value) ? parseBcd(info.value->usbBcdDevice) : 0;
    HidrawNodeFacts facts{info.value->hidUevent, version};
    return Result::success(std::make_shared<HidrawHandle>(std::move(fd), hidtext::lowerCase(path), std::move(facts)));
}

std::optional<HidAttributes> LinuxHidHost::idsWithoutOpening(const std::string& path) {
    const auto info = current(path);
    if (!info.ok()) return std::nullopt;
    const auto ids = HidUevent::ids(info.value->hidUevent);
    if (!ids) return std::nullopt;
    return HidAttributes{ids->vendorId, ids->productId, 0};
}

std::string LinuxHidHost::describeOpenError(const std::string& path, HostError error) {
    // A node that went between the look-up and the open needs no words.
    if (error == ENOENT || error == ENODEV) return {};
    // Only the maker's nodes get a hint; other devices (a keyboard, say)
    // are none of our business.
    const auto info = current(path);
    if (!info.ok()) return {};
    const auto ids = HidUevent::ids(info.value->hidUevent);
    if (!ids || ids->vendorId != hintVendorId_) return {};
    const std::string node =
        info.value->devnode.empty() ? HidrawPath::deviceNode(info.value->sysname) : info.value->devnode;
    if (error != EACCES && error != EPERM) return node + ": " + std::strerror(static_cast<int>(error));
    return "permission denied on " + node + ": install the udev rule " + kUdevRuleName +
           " into /etc/udev/rules.d and plug the device in again (see README)";
}

std::string LinuxHidHost::monitorSource() const {
    return ::access(udevControl_.c_str(), F_OK) == 0 ? "udev" : "kernel";
}

std::unique_ptr<IHidMonitor> LinuxHidHost::createMonitor() {
    std::vector<std::shared_ptr<IPollSource>> extra;
    if (bluetooth_) extra.push_back(bluetooth_);
    return std::make_unique<HidrawMonitor>(udev_, monitorSource(), std::move(extra));
}

HostResult<std::string> LinuxHidHost::instanceFromPath(const std::string& path) {
    // The node itself is the instance; its path already names it uniquely.
    const auto info = current(path);
    if (!info.ok()) return HostResult<std::string>::failure(info.error);
    return HostResult<std::string>::success(hidtext::lowerCase(path));
}

HostResult<std::string> LinuxHidHost::parentInstance(const std::string& instance) {
    const std::string lowered = hidtext::lowerCase(instance);
    if (!HidrawPath::nodeName(lowered).empty()) {
        // A node's parent is its USB device when it comes by USB (all
        // interfaces of a device share it), else its HID device.
        const auto info = current(lowered);
        if (!info.ok()) return HostResult<std::string>::failure(info.error);
        const std::string& parent = comesByUsb(*info.value) ? info.value->usbSyspath : info.value->hidSyspath;
        if (parent.empty()) return HostResult<std::string>::failure(ENOENT);
        return HostResult<std::string>::success(hidtext::lowerCase(parent));
    }
    const auto parent = udev_->parentSyspath(instance);
    if (!parent.ok()) return parent;
    return HostResult<std::string>::success(hidtext::lowerCase(*parent.value));
}

std::shared_ptr<IGattHost> LinuxHidHost::gattHost() {
    std::call_once(gattOnce_, [this] { gatt_ = BluezGattHost::create(); });
    return gatt_;
}

}  // namespace devio
