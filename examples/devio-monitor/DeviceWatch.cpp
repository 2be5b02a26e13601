/*
 * Follows one IDevice for the monitor. The constructor prints an arrival line and subscribes to
 * connection events. Unless the device is a hardware bus, it also lists the features, subscribes
 * to the input events of those present and reads the name and type. Every handler turns its event
 * into one line through event(), which appends the label and marks the line as a counted device
 * event; arrival and connection lines pass false instead. RawFeatureWatch objects in raw_ report
 * through the same event() path, and the destructor drops them and every subscription.
 */
#include "examples/devio-monitor/DeviceWatch.h"

#include "devio/features/IFeature0005DeviceNameType.h"
#include "devio/hardware/IHardwareBus.h"
#include "devio/hardware/IHardwareDevice.h"
#include "examples/devio-monitor/EventText.h"
#include "examples/devio-monitor/FeatureNames.h"

namespace devio_monitor {

namespace {

// One-character text for the flag bits of wheel and key events.
std::string bit(bool value) { return value ? "1" : "0"; }

}  // namespace

DeviceWatch::DeviceWatch(std::shared_ptr<devio::IDevice> device, Print print)
    : device_(std::move(device)), print_(std::move(print)), label_(device_->name()) {
    // Printed before any subscription, so it comes ahead of every event line of this device.
    print_(arrivalLine(), false);
    // Connection news is subscribed for every device, buses included.
    devio::Subscriber<devio::IDevice::Connect>::subscribe(device_, devio::kDeliveryRunLoop, "devio-monitor");
    // A receiver speaks registers, not features; its devices follow it.
    if (!std::dynamic_pointer_cast<devio::IHardwareBus>(device_)) {
        listFeatures();
        describe();
    }
    // Reports a connection already present at arrival; later changes come through onConnect and
    // onDisconnect.
    if (device_->connected()) print_("connected: " + label_, false);
}

// Ends the subscriptions and raw watchers while print_ and label_ still exist.
DeviceWatch::~DeviceWatch() { unsubscribeAll(); }

// A device behind a receiver is listed under it, with its device number.
std::string DeviceWatch::arrivalLine() const {
    const std::string product = "product " + EventText::hex4(device_->pid());
    // Null when the bus is not itself an IDevice.
    auto receiver = std::dynamic_pointer_cast<devio::IDevice>(device_->bus());
    // The nested form needs both a receiver bus type and a bus that is an IDevice; otherwise the
    // plain form, e.g. "arrival: M (product 0x1234)".
    if (device_->bus_type() != devio::kBusTypeReceiver || !receiver) return "arrival: " + label_ + " (" + product + ")";
    return "  arrival: " + label_ + " (" + product + ", device " + std::to_string(device_->device_number()) + " of " +
           receiver->name() + ")";
}

void DeviceWatch::unsubscribeAll() {
    // raw_ goes first, then unsubscribe_all runs for all eight subscribed event types, whether or
    // not listen() found the feature.
    raw_.clear();
    devio::Subscriber<devio::IDevice::Connect>::unsubscribe_all();
    devio::Subscriber<devio::IFeature1B00SpecialKeys::KeyReport>::unsubscribe_all();
    devio::Subscriber<devio::IFeature1B03SpecialKeys::KeyReport>::unsubscribe_all();
    devio::Subscriber<devio::IFeature1B04SpecialKeys::KeyReport>::unsubscribe_all();
    devio::Subscriber<devio::IFeature1B04SpecialKeys::RawXYReport>::unsubscribe_all();
    devio::Subscriber<devio::IFeature2121HiResWheel::Report>::unsubscribe_all();
    devio::Subscriber<devio::IFeature2121HiResWheel::RatchetSwitch>::unsubscribe_all();
    devio::Subscriber<devio::IFeature2121HiResWheel::SettingChange>::unsubscribe_all();
}

// Subscribes to event E of the device's feature of interface I, when it has one.
template <class E, class I>
void DeviceWatch::listen() {
    if (auto feature = device_->feature<I>()) {
        devio::Subscriber<E>::subscribe(feature, devio::kDeliveryRunLoop, "devio-monitor");
    }
}

void DeviceWatch::listFeatures() {
    const std::vector<std::shared_ptr<devio::IFeature>> features = device_->features();
    // An empty table prints a note, but the event subscriptions below are still tried.
    if (features.empty()) print_("  no features could be read", false);
    for (const auto& feature : features) {
        print_("  feature " + FeatureNames::describe(feature->featureId()), false);
        // Only features that RawFeatureWatch reads get a watcher. Its lambda captures this, and
        // raw_ is cleared in unsubscribeAll, so no watcher outlives the watch. Its lines go
        // through event() and count as device events.
        if (RawFeatureWatch::reads(feature->featureId())) {
            raw_.push_back(std::make_unique<RawFeatureWatch>(feature, [this](const std::string& t) { event(t); }));
        }
    }
    listen<devio::IFeature1B00SpecialKeys::KeyReport, devio::IFeature1B00SpecialKeys>();
    listen<devio::IFeature1B03SpecialKeys::KeyReport, devio::IFeature1B03SpecialKeys>();
    listen<devio::IFeature1B04SpecialKeys::KeyReport, devio::IFeature1B04SpecialKeys>();
    // 0x1B04 gives two events, key reports and raw motion, from the same feature object.
    listen<devio::IFeature1B04SpecialKeys::RawXYReport, devio::IFeature1B04SpecialKeys>();
    listen<devio::IFeature2121HiResWheel::Report, devio::IFeature2121HiResWheel>();
    listen<devio::IFeature2121HiResWheel::RatchetSwitch, devio::IFeature2121HiResWheel>();
    listen<devio::IFeature2121HiResWheel::SettingChange, devio::IFeature2121HiResWheel>();
}

// Name and type as the device itself gives them, read after subscribing so
// that nothing the device sends from then on is missed.
void DeviceWatch::describe() {
    // Without feature 0x0005 nothing is printed, and a read that fails only leaves out its own
    // line.
    auto nameType = device_->feature<devio::IFeature0005DeviceNameType>();
    if (!nameType) return;
    std::string name;
    int type = 0;
    if (nameType->GetDeviceName(&name)) print_("  name: " + name, false);
    // Type 3 prints "  type: mouse", while type 5 prints "  type: type 5".
    if (nameType->GetDeviceType(&type)) print_("  type: " + FeatureNames::deviceType(type), false);
}

void DeviceWatch::onConnect(std::shared_ptr<devio::IDevice> /*device*/, bool configuredByUs) {
    // A connection line, not a counted event; configuredByUs only adds the note.
    print_("connected: " + label_ + (configuredByUs ? " (keeps our settings)" : ""), false);
}

void DeviceWatch::onDisconnect(std::shared_ptr<devio::IDevice> /*device*/) {
    print_("disconnected: " + label_, false);
}

// Controls {0x00C3, 0, 0} print "keys: 0x00C3 [label]", and all zeros print "keys: none".
void DeviceWatch::onKeyChange(std::vector<unsigned int> controls) { event("keys: " + EventText::controls(controls)); }

void DeviceWatch::OnKeyDiverted(unsigned int swid, unsigned int control, bool diverted) {
    event("key " + EventText::hex4(control) + " diverted " + EventText::onOff(diverted) + " by program " +
          std::to_string(swid));
}

void DeviceWatch::OnKeyDiverted(unsigned int swid, unsigned int control, bool flagBit1, bool diverted,
                                unsigned int remap) {
    event("key " + EventText::hex4(control) + " diverted " + EventText::onOff(diverted) + ", flag " + bit(flagBit1) +
          ", remapped to " + EventText::hex4(remap) + " by program " + std::to_string(swid));
}

void DeviceWatch::onRawXY(int dx, int dy) {
    event("raw motion: dx " + std::to_string(dx) + ", dy " + std::to_string(dy));
}

void DeviceWatch::onWheelMovement(bool flag, unsigned int nibble, int value1, int value2) {
    event("wheel: " + std::to_string(value1) + ", " + std::to_string(value2) + " (flag " + bit(flag) + ", nibble " +
          std::to_string(nibble) + ")");
}

void DeviceWatch::onRatchetSwitch(bool state) { event("ratchet: " + EventText::onOff(state)); }

void DeviceWatch::onSettingChange(unsigned int swid, bool modeBit0, bool modeBit1, bool modeBit2,
                                  unsigned int modeValue1, unsigned int modeValue2) {
    // The three mode bits print run together: true, false, true with values 2 and 8 from program 1
    // gives "wheel mode 101 2/8 set by program 1".
    event("wheel mode " + bit(modeBit0) + bit(modeBit1) + bit(modeBit2) + " " + std::to_string(modeValue1) + "/" +
          std::to_string(modeValue2) + " set by program " + std::to_string(swid));
}

}  // namespace devio_monitor
