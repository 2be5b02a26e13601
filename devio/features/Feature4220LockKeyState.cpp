/*
 * Reads the lock key state with function 0 and turns each notification into a
 * Report::onLockKeyChange event. The event carries the first notification byte widened to 16 bits.
 */
#include "devio/features/Feature4220LockKeyState.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature4220LockKeyState, 4220);

bool Feature4220LockKeyState::GetLockState(std::uint16_t* lockStates) {
    std::vector<Byte> r;
    if (!requests().request(0, {}, r, 1, "GetLockState")) return false;
    // Only the first reply byte is used, so the upper eight bits of lockStates are always zero.
    if (lockStates != nullptr) *lockStates = r[0];
    xLogPrint(requests().className(), 2, requests().qualified("GetLockState").c_str(),
              "Feature4220LockKeyState::GetLockState(*lockStates = %d)", r[0]);
    return true;
}

void Feature4220LockKeyState::handleFeatureReport(int /*function*/, const std::vector<Byte>& params) {
    // An empty notification sets CommandResponseTooShort and raises nothing.
    if (params.empty()) {
        set_thread_error(CommandResponseTooShort);
        return;
    }
    raise("Report", &Report::onLockKeyChange, "onLockKeyChange", static_cast<std::uint16_t>(params[0]));
}

}  // namespace devio
