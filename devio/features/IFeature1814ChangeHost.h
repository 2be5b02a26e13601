#pragma once
/// \file
/// 0x1814: the host a multi-host device talks to.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1814ChangeHost, 0x1814,
    Event(CookieChange, onCookieChange), Plain(GetHostInfo, 0), Set(SetCurrentHost, 1), Plain(GetCookies, 2),
    Plain(SetCookie, 3));

}  // namespace devio
