#pragma once
/// \file
/// 0x1F1F through its second class: the same operations and events as the
/// firmware properties interface, so either interface reaches the one object
/// the device makes for the number.

#include "devio/Export.h"
#include "devio/features/IFeature1F1FFirmwareProperties.h"

namespace devio {

class DEVIO_API IFeature1F1FFirmwareProperty : public IFeature1F1FFirmwareProperties {};

}  // namespace devio
