#pragma once
// The terminal front end inside this host's stop handling: Ctrl+C and the
// like end the run through the normal way out of main(), even while the
// dialog's thread waits on a device. Made before the application object, so
// that a stop asked for while it starts is not lost.

#include <memory>

#include "app/ui/IModalFrontEnd.h"
#include "app/ui/console/ConsoleFrontEnd.h"

namespace r88app {

class ConsoleSession : public IModalFrontEnd {
public:
    explicit ConsoleSession(ConsoleFrontEnd::Settings settings);
    ~ConsoleSession() override;

    bool runModal(CR88VANTA_DFUDlg& dialog) override;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace r88app
