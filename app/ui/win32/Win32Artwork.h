#pragma once
// The dialog's pictures, drawn in code as the Qt window's are: icon 128 (the
// application icon) at any size, and icon 1007 (the product picture).

#include <windows.h>

#include <cstdint>
#include <vector>

namespace r88app {

class Win32Artwork {
public:
    static HICON applicationIcon(int size);
    // dpi: the display's dots per inch; the picture keeps its size on screen
    // (96 is 100 %).
    static HICON productPicture(int dpi);

    // Premultiplied BGRA pixels, rows top down; what the icons are made of.
    static std::vector<std::uint32_t> applicationPixels(int size);
    static std::vector<std::uint32_t> productPixels(int width, int height);

private:
    static HICON iconFrom(const std::vector<std::uint32_t>& pixels, int width, int height);
};

}  // namespace r88app
