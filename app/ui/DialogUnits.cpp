/*
 * Converts dialog units to pixels from a font's average character width and height, rounding to
 * nearest as MulDiv does.
 */
#include "app/ui/DialogUnits.h"

#include <algorithm>

namespace r88app {

namespace {

// units * base / divisor, rounded to nearest like MulDiv.
int scale(int units, int base, int divisor) {
    const long long product = static_cast<long long>(units) * base;
    const long long half = divisor / 2;
    // Rounds halves away from zero: 3 units at base 7 over 4 is 21/4 = 5.25, giving (21+2)/4 = 5;
    // -3 units gives -5.
    return static_cast<int>(product >= 0 ? (product + half) / divisor : -((-product + half) / divisor));
}

}  // namespace

DialogUnits::DialogUnits(int averageCharWidth, int charHeight)
    : baseX_(std::max(1, averageCharWidth)), baseY_(std::max(1, charHeight)) {}

int DialogUnits::averageWidthFromLetters(int advanceOf52Letters) {
    // Halves with rounding: an advance of 390 gives 390/26 = 15, then (15+1)/2 = 8, so 7.5 rounds
    // up.
    return std::max(1, (advanceOf52Letters / 26 + 1) / 2);
}

int DialogUnits::toPixelsX(int units) const { return scale(units, baseX_, 4); }

int DialogUnits::toPixelsY(int units) const { return scale(units, baseY_, 8); }

PixelRect DialogUnits::toPixels(const ControlLayout& layout) const {
    return PixelRect{toPixelsX(layout.x), toPixelsY(layout.y), toPixelsX(layout.width), toPixelsY(layout.height)};
}

PixelRect DialogUnits::dialogClientArea() const {
    return PixelRect{0, 0, toPixelsX(kDialogWidth), toPixelsY(kDialogHeight)};
}

}  // namespace r88app
