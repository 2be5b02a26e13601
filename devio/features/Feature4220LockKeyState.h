#pragma once
// The lock key state feature: the model for a notification that raises an event.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature4220LockKeyState.h"

namespace devio {

class Feature4220LockKeyState : public CatalogueFeature<IFeature4220LockKeyState, IFeature4220LockKeyState::Report> {
public:
    Feature4220LockKeyState(Byte index, std::weak_ptr<IDevice> device)
        : CatalogueFeature("Feature4220LockKeyState", index, std::move(device)) {}

    bool GetLockState(std::uint16_t* lockStates) override;
    // Any function: Report::onLockKeyChange with the first byte.
    void handleFeatureReport(int function, const std::vector<Byte>& params) override;
};

}  // namespace devio
