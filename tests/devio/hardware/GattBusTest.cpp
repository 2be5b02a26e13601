/*
 * Runs the shared GattBusCases suite once, on a SimGattRig made by a factory lambda and named
 * through gatt_rig_name.
 */
#include "tests/support/GattBusCases.h"
#include "tests/support/SimGattRig.h"

namespace devio::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Sim, GattBusCases,
                         ::testing::Values(GattRigParam{"sim", [] { return std::make_unique<SimGattRig>(); }}),
                         gatt_rig_name);

}  // namespace
}  // namespace devio::test
