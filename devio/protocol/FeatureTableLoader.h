#pragma once
// Fills a device's feature table: the root feature (which tells a Tavro 2.0
// device from an older one), single features asked of the root, and the
// whole table through the feature set. Devices behind a receiver also get
// their wireless-status notifications heard once the table has them, and
// again from the new feature object whenever the table is rebuilt.

#include <memory>
#include <mutex>
#include <vector>

#include "devio/base/Byte.h"
#include "devio/base/Subscriber.h"
#include "devio/features/IFeature1D4BWirelessStatus.h"
#include "devio/protocol/FeatureTable.h"
#include "devio/protocol/IDevice.h"
#include "devio/protocol/IDeviceEvents.h"
#include "devio/protocol/ReplyCache.h"

namespace devio {

class DeviceExchange;
class FirmwareCheck;
class IFeature0001FeatureSet;

class FeatureTableLoader {
public:
    // wirelessStatus hears the wireless-status notifications.
    FeatureTableLoader(FeatureTable& table, IDevice& device, IDeviceEvents& events, DeviceExchange& exchange,
                       FirmwareCheck& firmware, const ReplyCache& cache,
                       Subscriber<IFeature1D4BWirelessStatus::Report>& wirelessStatus);
    FeatureTableLoader(const FeatureTableLoader&) = delete;
    FeatureTableLoader& operator=(const FeatureTableLoader&) = delete;

    // retry: ask again even when an earlier attempt found no Tavro 2.0 device.
    bool load_feature_root(bool retry);
    std::shared_ptr<IFeature> load_feature(int featureId, bool useCache);
    bool load_features();
    // From the table, else asked of the root unless the table is complete.
    std::shared_ptr<IFeature> feature_by_id(int featureId);
    // Every feature, enumerating them first when needed.
    std::vector<std::shared_ptr<IFeature>> features();

private:
    std::shared_ptr<IFeature> make_feature(int featureId, Byte index, bool obsolete, bool hidden, bool engineering,
                                           int version);
    bool load_root_feature();
    bool enumerate(IFeature0001FeatureSet& set, int count);
    bool fail_root(const char* log, const char* message);
    void subscribe_wireless_status(const char* fn);

    FeatureTable& table_;
    IDevice& device_;
    IDeviceEvents& events_;
    DeviceExchange& exchange_;
    FirmwareCheck& firmware_;
    const ReplyCache& cache_;
    Subscriber<IFeature1D4BWirelessStatus::Report>& wireless_status_;
    std::mutex wireless_lock_;
    // The 0x1D4B object heard now; a rebuilt table holds another one.
    std::weak_ptr<IFeature1D4BWirelessStatus> wireless_heard_;
};

}  // namespace devio
