#pragma once
// The dialog's way into the device library in the product: every call goes
// to the process's facade.

#include "app/IDevioAccess.h"

namespace devio {
class CDevio;
}

namespace r88app {

class CDevioAccess : public IDevioAccess {
public:
    // The process's facade by default.
    CDevioAccess();
    explicit CDevioAccess(devio::CDevio& facade);

    bool config_set(unsigned item, bool value) override;
    std::shared_ptr<devio::IDeviceManager> deviceManager() override;
    std::vector<std::shared_ptr<devio::IDevice>> devices() override;
    void call_event_from_runloop() override;

private:
    devio::CDevio& facade_;
};

}  // namespace r88app
