#pragma once
// The first special-keys feature: the controls and their key notifications.

#include <memory>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/features/IFeature1B00SpecialKeys.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature1B00SpecialKeys : public Feature,
                               public IFeature1B00SpecialKeys,
                               public Producer<IFeature1B00SpecialKeys::KeyReport> {
public:
    Feature1B00SpecialKeys(Byte index, std::weak_ptr<IDevice> device);

    bool GetCount(int* count) override;
    bool GetCtrlIdInfo(int index, int* ctrlId, int* secondId, unsigned char* flags) override;

    // Any function: the controls held down.
    void handleFeatureReport(int function, const std::vector<Byte>& params) override;
};

}  // namespace devio
