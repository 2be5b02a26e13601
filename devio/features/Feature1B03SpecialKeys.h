#pragma once
// The second special-keys feature: controls, key notifications and
// diversion. A diversion set while the device is away is replayed at its
// next connection; another program's diversion becomes OnKeyDiverted.

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/features/IFeature1B03SpecialKeys.h"
#include "devio/protocol/PendingChanges.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature1B03SpecialKeys : public Feature,
                               public IFeature1B03SpecialKeys,
                               public Producer<IFeature1B03SpecialKeys::KeyReport> {
public:
    struct Change {
        std::uint16_t control = 0;
        Byte reporting = 0;
    };

    Feature1B03SpecialKeys(Byte index, std::weak_ptr<IDevice> device);

    bool GetCount(int* count) override;
    bool GetCtrlIdInfo(int index, int* ctrlId, int* secondId, unsigned char* flags) override;
    bool GetCtrlIdReporting(int ctrlId, unsigned char* reporting) override;
    bool SetCtrlIdReporting(int ctrlId, unsigned char reporting) override;
    // The setter without the queue: fails with NotConnected while the device is away.
    bool SetCtrlIdReportingNow(int ctrlId, unsigned char reporting);
    std::vector<Change> pendingChanges() const { return pending_.queued(); }

    bool write_pending_changes(bool deviceConfigured) override;
    void handleFeatureReport(int function, const std::vector<Byte>& params) override;
    void handleUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>& params) override;

private:
    bool send(const Change& change);

    PendingChanges<Change> pending_;
};

}  // namespace devio
