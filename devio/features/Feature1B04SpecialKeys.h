#pragma once
// The newest special-keys feature: controls, key notifications, diversion
// with remapping, and raw motion while a diverted control is held. A change
// set while the device is away is replayed at its next connection; another
// program's change becomes OnKeyDiverted.

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/features/IFeature1B04SpecialKeys.h"
#include "devio/protocol/PendingChanges.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature1B04SpecialKeys : public Feature,
                               public IFeature1B04SpecialKeys,
                               public Producer<IFeature1B04SpecialKeys::KeyReport>,
                               public Producer<IFeature1B04SpecialKeys::RawXYReport> {
public:
    struct Change {
        std::uint16_t control = 0;
        Byte reporting = 0;
        std::uint16_t remap = 0;
    };

    Feature1B04SpecialKeys(Byte index, std::weak_ptr<IDevice> device);

    bool GetCount(int* count) override;
    bool GetCtrlIdInfo(int index, int* ctrlId, int* secondId, unsigned char* flags, int* value5, int* value6,
                       unsigned char* value7, unsigned char* value8) override;
    bool GetCtrlIdReporting(int ctrlId, unsigned char* reporting, int* remap) override;
    bool SetCtrlIdReporting(int ctrlId, unsigned char reporting, int remap) override;
    // The setter without the queue: fails with NotConnected while the device is away.
    bool SetCtrlIdReportingNow(int ctrlId, unsigned char reporting, int remap);
    std::vector<Change> pendingChanges() const { return pending_.queued(); }

    bool write_pending_changes(bool deviceConfigured) override;
    // fn 0: the controls held down; fn 1: raw motion.
    void handleFeatureReport(int function, const std::vector<Byte>& params) override;
    void handleUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>& params) override;

private:
    bool send(const Change& change);

    PendingChanges<Change> pending_;
};

}  // namespace devio
