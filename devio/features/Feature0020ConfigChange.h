/*
 * Declares the configuration change feature, which reads and writes the device's 16-bit cookie
 * and, as a Producer of ConfigReport, passes cookie changes arriving as unexpected responses on to
 * its subscribers.
 */
#pragma once
// The configuration change feature of a Tavro 2.0 device.

#include <memory>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/features/IFeature0020ConfigChange.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature0020ConfigChange : public Feature,
                                public IFeature0020ConfigChange,
                                public Producer<IFeature0020ConfigChange::ConfigReport> {
public:
    Feature0020ConfigChange(Byte index, std::weak_ptr<IDevice> device);

    bool GetCookie(unsigned short* cookie) override;
    bool SetCookie(unsigned short cookie) override;

    void handleUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>& params) override;
};

}  // namespace devio
