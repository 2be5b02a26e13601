/*
 * Enters Feature1BC0ReportHIDUsages in the feature registry under number 1BC0.
 */
#include "devio/features/Feature1BC0ReportHIDUsages.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1BC0ReportHIDUsages, 1BC0);

}  // namespace devio
