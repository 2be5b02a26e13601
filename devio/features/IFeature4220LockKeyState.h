#pragma once
/// \file
/// 0x4220: the state of the lock keys (caps lock and the like), one bit per
/// key, read on request and announced by the device when it changes.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature4220LockKeyState, 0x4220,
    TypedEvent(Report, onLockKeyChange, std::uint16_t),
    // fn 0.
    Op(bool GetLockState(std::uint16_t* lockStates)));

}  // namespace devio
