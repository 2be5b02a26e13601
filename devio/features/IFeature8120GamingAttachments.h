#pragma once
/// \file
/// 0x8120: attachments of a gaming device. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature8120GamingAttachments, 0x8120,
    Event(Report, onAttachmentChanged), Fn(0), Fn(1), Fn(2));

}  // namespace devio
