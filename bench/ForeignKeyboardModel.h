#pragma once
// Another maker's keyboard for the benchmarks: keyboard, consumer control and
// that maker's vendor page on one interface (one HID node), so that the
// library has nodes to pass over, as on a gamer's machine.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/DeviceModel.h"
#include "sim/VendorHidLayout.h"

namespace bench {

// Vendor ids no maker holds (0x0000 and 0xFFFF are never assigned), so no real device is named.
inline constexpr std::uint16_t kForeignVendors[] = {0x0000, 0xFFFF};

// Every second one uses our vendor collections' shape, so only the vendor id
// tells it apart.
class ForeignKeyboardModel : public sim::IDeviceModel {
public:
    explicit ForeignKeyboardModel(std::size_t index)
        : vendor_(kForeignVendors[index % 2]), product_(static_cast<std::uint16_t>(0x0100 + index % 7)),
          lookalike_(index % 2 == 1) {}

    sim::DeviceIdentity identity() const override {
        return {vendor_, product_, 0x0110, u"Other Maker Keyboard", sim::DeviceMode::Other};
    }

    std::vector<sim::SimInterface> interfaces() const override {
        using sim::VendorHidLayout;
        sim::SimInterface node{0,
                               {VendorHidLayout::collection(0x0001, 0x0006, 0x01, 9, 2),
                                VendorHidLayout::collection(0x000C, 0x0001, 0x02, 3, 0)}};
        if (lookalike_) {
            node.collections.push_back(VendorHidLayout::shortCollection());
            node.collections.push_back(VendorHidLayout::longCollection());
        } else {
            node.collections.push_back(VendorHidLayout::collection(0xFF42, 0x0001, 0x20, 33, 33));
        }
        return {node};
    }

    // Nothing of ours should ever write to it.
    void onOutputReport(const std::vector<std::uint8_t>& /*report*/, sim::DeviceActions& /*actions*/) override {
        writes_.fetch_add(1);
    }

    static long writes() { return writes_.load(); }

private:
    static inline std::atomic<long> writes_{0};
    const std::uint16_t vendor_;
    const std::uint16_t product_;
    const bool lookalike_;
};

}  // namespace bench
