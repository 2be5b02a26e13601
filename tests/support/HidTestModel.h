#pragma once
// A simulated device with collections chosen by the test. It answers every
// output report by sending it back (so reads can be provoked) unless told
// to stay quiet.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "devio/base/ConfigurationConstants.h"
#include "sim/DeviceModel.h"
#include "sim/VendorHidLayout.h"

namespace devio::test {

inline sim::SimCollection vendor_collection(std::uint16_t page, std::uint16_t usage, std::uint8_t report_id,
                                            std::uint16_t in_length, std::uint16_t out_length) {
    sim::SimCollection c;
    c.caps.usagePage = page;
    c.caps.usage = usage;
    c.caps.inputReportLength = in_length;
    c.caps.outputReportLength = out_length;
    c.caps.numberInputValueCaps = 1;
    c.caps.numberOutputValueCaps = 1;
    c.caps.outputValueCaps.push_back({report_id, 8, static_cast<std::uint16_t>(out_length - 1), false, usage});
    c.reportIds = {report_id};
    return c;
}

class HidTestModel : public sim::IDeviceModel {
public:
    HidTestModel(std::uint16_t vendor, std::uint16_t product, std::vector<sim::SimInterface> interfaces,
                 bool echo = true)
        : identity_{vendor, product, 0x0100, u"Test HID", sim::DeviceMode::Other},
          interfaces_(std::move(interfaces)),
          echo_(echo) {}

    // The maker's usual vendor interface: short 0x10/7 and long 0x11/20.
    static std::shared_ptr<HidTestModel> vendor(std::uint16_t product = kTargetApplicationPid, bool echo = true) {
        return std::make_shared<HidTestModel>(kVendorId, product,
                                              std::vector<sim::SimInterface>{sim::VendorHidLayout::vendorInterface()},
                                              echo);
    }

    // The product string the node reports (empty: none).
    void set_product_string(std::u16string name) { identity_.product = std::move(name); }

    sim::DeviceIdentity identity() const override { return identity_; }
    std::vector<sim::SimInterface> interfaces() const override { return interfaces_; }
    void onOutputReport(const std::vector<std::uint8_t>& report, sim::DeviceActions& actions) override {
        if (echo_) actions.reply(report);
    }

private:
    sim::DeviceIdentity identity_;
    std::vector<sim::SimInterface> interfaces_;
    bool echo_;
};

}  // namespace devio::test
