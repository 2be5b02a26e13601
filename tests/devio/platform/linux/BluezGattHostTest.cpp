// The GATT bus cases against BlueZ as python3-dbusmock serves it on a private
// dbus-daemon, through the BlueZ GATT host.

#include "tests/support/BluezMockRig.h"
#include "tests/support/GattBusCases.h"

namespace devio::test {
namespace {

std::unique_ptr<GattRig> bluez_rig() { return BluezMockRig::make(R88_BLUEZ_GATT_TEMPLATE); }

INSTANTIATE_TEST_SUITE_P(Bluez, GattBusCases, ::testing::Values(GattRigParam{"bluez", bluez_rig}), gatt_rig_name);

}  // namespace
}  // namespace devio::test
