#pragma once
// One device as the monitor follows it: on arrival it lists the device's
// features, then prints its connection changes and the events of its input
// features (keys, raw motion, wheel, ratchet, other programs' changes, lock
// keys, battery). Events come through the run loop, on the monitor's thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devio/base/Subscriber.h"
#include "devio/features/IFeature1B00SpecialKeys.h"
#include "devio/features/IFeature1B03SpecialKeys.h"
#include "devio/features/IFeature1B04SpecialKeys.h"
#include "devio/features/IFeature2121HiResWheel.h"
#include "devio/protocol/IDevice.h"
#include "examples/devio-monitor/RawFeatureWatch.h"

namespace devio_monitor {

class DeviceWatch : public devio::Subscriber<devio::IDevice::Connect>,
                    public devio::Subscriber<devio::IFeature1B00SpecialKeys::KeyReport>,
                    public devio::Subscriber<devio::IFeature1B03SpecialKeys::KeyReport>,
                    public devio::Subscriber<devio::IFeature1B04SpecialKeys::KeyReport>,
                    public devio::Subscriber<devio::IFeature1B04SpecialKeys::RawXYReport>,
                    public devio::Subscriber<devio::IFeature2121HiResWheel::Report>,
                    public devio::Subscriber<devio::IFeature2121HiResWheel::RatchetSwitch>,
                    public devio::Subscriber<devio::IFeature2121HiResWheel::SettingChange> {
public:
    // line: the text to print; deviceEvent: it is one of the device's input
    // events (what --events counts), not arrival or connection news.
    using Print = std::function<void(const std::string& line, bool deviceEvent)>;

    DeviceWatch(std::shared_ptr<devio::IDevice> device, Print print);
    ~DeviceWatch() override;
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    const std::string& label() const { return label_; }

    void onConnect(std::shared_ptr<devio::IDevice> device, bool configuredByUs) override;
    void onDisconnect(std::shared_ptr<devio::IDevice> device) override;
    void onKeyChange(std::vector<unsigned int> controls) override;
    void OnKeyDiverted(unsigned int swid, unsigned int control, bool diverted) override;
    void OnKeyDiverted(unsigned int swid, unsigned int control, bool flagBit1, bool diverted,
                       unsigned int remap) override;
    void onRawXY(int dx, int dy) override;
    void onWheelMovement(bool flag, unsigned int nibble, int value1, int value2) override;
    void onRatchetSwitch(bool state) override;
    void onSettingChange(unsigned int swid, bool modeBit0, bool modeBit1, bool modeBit2, unsigned int modeValue1,
                         unsigned int modeValue2) override;

private:
    std::string arrivalLine() const;
    void listFeatures();
    void describe();
    template <class E, class I>
    void listen();
    void event(const std::string& text) { print_(text + " [" + label_ + "]", true); }
    void unsubscribeAll();

    const std::shared_ptr<devio::IDevice> device_;
    const Print print_;
    const std::string label_;
    std::vector<std::unique_ptr<RawFeatureWatch>> raw_;
};

}  // namespace devio_monitor
