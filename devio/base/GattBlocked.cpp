/*
 * Keeps the process-wide GATT-blocked switch in one atomic flag that any thread may read or set.
 */
#include "devio/base/GattBlocked.h"

#include <atomic>

namespace devio {

namespace {
constinit std::atomic<bool> g_gatt_blocked{false};
}  // namespace

bool gatt_blocked() { return g_gatt_blocked.load(); }

void set_gatt_blocked(bool blocked) { g_gatt_blocked.store(blocked); }

}  // namespace devio
