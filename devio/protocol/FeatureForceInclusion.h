#pragma once
// Base of the per-feature force-inclusion objects (IFeatureForceInclusion0000,
// ...). A feature header defines one such object in every unit that includes
// it; its constructor lives in the feature's own unit, so using the header
// links that unit, and with it the feature's registration, into a static
// program.

#include <atomic>

namespace devio {

class FeatureForceInclusion {
protected:
    // Logs "Devio: Feature<digits> included" once per process (guarded by logged).
    FeatureForceInclusion(std::atomic<bool>& logged, const char* digits, const char* tag, const char* function);
};

}  // namespace devio
