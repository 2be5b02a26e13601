#pragma once
/// \file
/// Configuration change (0x0020): the 16-bit cookie by which this library
/// claims a device's settings.

#include "devio/Export.h"

namespace devio {

class DEVIO_API IFeature0020ConfigChange {
public:
    static constexpr int kFeatureId = 0x0020;

    // Another program on the host wrote the cookie.
    class ConfigReport {
    public:
        virtual void onCookieSet(unsigned int /*swid*/, unsigned short /*cookie*/) {}
        virtual ~ConfigReport() = default;
    };

    virtual ~IFeature0020ConfigChange() = default;

    virtual bool GetCookie(unsigned short* cookie) = 0;
    virtual bool SetCookie(unsigned short cookie) = 0;
};

}  // namespace devio
