// Fuzz target: any sequence of reports a receiver might send (connection,
// disconnection and locking notifications, register answers, device
// reports for any slot) goes through the receiver bus without crashing,
// with the run loop drained after each. The first byte picks the link byte
// and slot count the bus is made for; then the reports, each after a length
// byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devio/protocol/VarnelBus.h"
#include "tests/support/ConfigOnlyManager.h"
#include "tests/support/ManualRunLoopQueue.h"
#include "tests/support/TestHardware.h"

namespace {

// The receiver's node: its reads are what the fuzzer says.
class FuzzedReceiver : public devio::test::TestHardwareDevice, public devio::Producer<devio::IHardwareDevice::Read> {
public:
    FuzzedReceiver() : TestHardwareDevice("receiver", 0x0010) {}
    void read(const std::vector<devio::Byte>& report) {
        Producer<devio::IHardwareDevice::Read>::produce(
            [&](devio::IHardwareDevice::Read* s) { s->onRead(report, false, 0, static_cast<unsigned>(report.size())); },
            "fuzz");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace devio;
    if (size == 0) return 0;
    test::ManualRunLoopQueue queue;
    auto manager = std::make_shared<test::ConfigOnlyManager>();
    auto hardware = std::make_shared<FuzzedReceiver>();
    const std::uint8_t link = (data[0] & 0x80) != 0 ? 0x03 : 0x01;
    const unsigned slots = 1 + (data[0] & 0x07) % 6;
    auto bus = std::make_shared<VarnelBus>(manager, hardware, link, slots);
    bus->initDevice(manager);
    std::size_t at = 1;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at] & 0x1F, size - at - 1);
        ++at;
        hardware->read(std::vector<Byte>(data + at, data + at + length));
        at += length;
        queue.run_all();
    }
    (void)bus->receiver_devices();
    bus->shutdown();
    bus->uninitDevice();
    queue.run_all();
    return 0;
}
