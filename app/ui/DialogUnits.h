#pragma once
// Dialog units to pixels for a dialog font: horizontal units are a quarter of
// the font's average character width, vertical units an eighth of its height.

#include "app/DialogTemplate.h"

namespace r88app {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

class DialogUnits {
public:
    // averageCharWidth and charHeight in pixels, both at least 1.
    DialogUnits(int averageCharWidth, int charHeight);

    // The average width from the advance of the 52 letters A-Z and a-z,
    // rounded as the classic dialog manager does.
    static int averageWidthFromLetters(int advanceOf52Letters);

    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
    PixelRect toPixels(const ControlLayout& layout) const;
    // The client area of template 102.
    PixelRect dialogClientArea() const;

private:
    int baseX_;
    int baseY_;
};

}  // namespace r88app
