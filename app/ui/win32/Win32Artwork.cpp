/*
 * Draws the application icon and the product picture in software on a Canvas of 32-bit pixels,
 * then wraps the pixels in an HICON. Each shape is an inside test over real coordinates.
 * Canvas::fill samples every pixel 4x4 and blends the shade in by the covered fraction, so later
 * fills lie over earlier ones. iconFrom copies the finished pixels into a top-down 32-bit DIB
 * section. The public calls only choose the size: square for the icon, and scaled by dpi/96 for
 * the product picture.
 */
#include "app/ui/win32/Win32Artwork.h"

#include <algorithm>
#include <cmath>

#include "app/DialogTemplate.h"

namespace r88app {

namespace {

// Channels range over 0..255 and are held as doubles, so mix can interpolate them and rounding
// happens only in blend.
struct Colour {
    double r, g, b;
};

const Colour kBody{0x24, 0x27, 0x2e};
const Colour kBodyLight{0x4a, 0x50, 0x5c};
const Colour kAccent{0xe0, 0x3a, 0x3e};
const Colour kBadge{0x1c, 0x6e, 0xd4};
const Colour kWhite{0xff, 0xff, 0xff};

class Canvas {
public:
    // Every pixel starts at zero, which means fully transparent.
    Canvas(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height)) {}

    // Paints colour over the pixel at alpha (0..1), premultiplied.
    void blend(int x, int y, const Colour& c, double alpha) {
        // Points off the canvas are dropped, so a shape may extend past the edges.
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0) return;
        std::uint32_t& p = pixels_[static_cast<std::size_t>(y * width_ + x)];
        const auto channel = [&](int shift, double value) {
            const double old = (p >> shift) & 0xFF;
            // Example: a value of 200 at alpha 0.5 over a transparent pixel gives lround(100) =
            // 100, and the alpha channel becomes lround(127.5) = 128.
            return static_cast<std::uint32_t>(std::lround(value * alpha + old * (1 - alpha))) << shift;
        };
        // Alpha moves toward 255 by the same fraction that the colour moves toward c, so each
        // colour channel stays premultiplied by alpha.
        p = channel(24, 255) | channel(16, c.r) | channel(8, c.g) | channel(0, c.b);
    }

    // Fills where inside(x, y) holds, sampling 4x4 points per pixel for soft edges.
    template <typename Inside, typename Shade>
    void fill(Inside inside, Shade shade, double alpha = 1.0) {
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy) {
                    // The sample points sit at offsets 0.125, 0.375, 0.625 and 0.875 within the
                    // pixel on each axis.
                    for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
                }
                // Coverage scales alpha: 12 hits out of 16 at alpha 1 blend at 0.75.
                if (hits > 0) blend(x, y, shade(x, y), alpha * hits / 16.0);
            }
        }
    }

    // Returns a copy of the pixels.
    std::vector<std::uint32_t> pixels() const { return pixels_; }

private:
    int width_, height_;
    std::vector<std::uint32_t> pixels_;
};

Colour mix(const Colour& a, const Colour& b, double t) {
    // t is clamped, so any point beyond the box's far corner takes colour b exactly.
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A mouse seen from above in the box (left, top, w, h).
void drawMouse(Canvas& canvas, double left, double top, double w, double h) {
    const double cx = left + w / 2;
    const double cy = top + h / 2;
    const auto body = [=](double x, double y) {
        const double dx = (x - cx) / (w / 2);
        const double dy = (y - cy) / (h / 2);
        return dx * dx + dy * dy <= 1.0;
    };
    // The gradient runs from kBodyLight at the box's top-left to kBody at its bottom-right, using
    // the average of the x and y fractions.
    canvas.fill(body, [=](int x, int y) { return mix(kBodyLight, kBody, ((x - left) / w + (y - top) / h) / 2); });
    // The line is at least one pixel wide, so it stays visible on small icons.
    const double line = std::max(1.0, w / 32);
    canvas.fill([=](double x, double y) { return std::abs(x - cx) <= line / 2 && y >= top + h * 0.02 && y <= top + h * 0.38; },
                [](int, int) { return Colour{0x10, 0x11, 0x14}; });
    canvas.fill([=](double x, double y) {
        return std::abs(x - cx) <= w * 0.06 && y >= top + h * 0.12 && y <= top + h * 0.30;
    }, [](int, int) { return kAccent; });
    const double strip = std::max(1.0, w / 14);
    canvas.fill([=](double x, double y) {
        const double dx = (x - cx) / (w * 0.3);
        // The arc sags: at dx = 0 the strip's centre is at top + 0.875h, and at dx = ±1 it rises
        // to top + 0.8h.
        const double curve = top + h * 0.8 + h * 0.15 * (1 - dx * dx) / 2;
        return std::abs(dx) <= 1.0 && std::abs(y - curve) <= strip / 2;
    }, [](int, int) { return kAccent; });
}

}  // namespace

std::vector<std::uint32_t> Win32Artwork::applicationPixels(int size) {
    Canvas canvas(size, size);
    // For size 32: margin 2.56, and the mouse is 26.88 tall and 17.74 wide with its left edge at
    // 7.13, so it is centred on 16.
    const double margin = size * 0.08;
    const double height = size - 2 * margin;
    drawMouse(canvas, size / 2.0 - height * 0.33, margin, height * 0.66, height);
    // A badge with an arrow: the update.
    const double badge = size * 0.42;
    // The badge centre is placed half a badge plus a fifth of the margin in from the bottom-right
    // corner, so the circle ends just inside the edges.
    const double bx = size - badge / 2 - margin * 0.2;
    const double by = size - badge / 2 - margin * 0.2;
    canvas.fill([=](double x, double y) { return std::hypot(x - bx, y - by) <= badge / 2; },
                [](int, int) { return kBadge; });
    const double a = badge * 0.28;
    canvas.fill([=](double x, double y) {
        // The head is a triangle whose half-width grows from 0 at by - a to a at by, so it points
        // up; the stem below it is 0.8a wide.
        const bool head = y >= by - a && y <= by && std::abs(x - bx) <= (y - (by - a));
        const bool stem = y >= by && y <= by + a && std::abs(x - bx) <= a * 0.4;
        return head || stem;
    }, [](int, int) { return kWhite; });
    return canvas.pixels();
}

std::vector<std::uint32_t> Win32Artwork::productPixels(int width, int height) {
    Canvas canvas(width, height);
    // A soft shadow, then the mouse.
    canvas.fill([=](double x, double y) {
        // The shadow is an ellipse centred at 86 % of the height and 0.78 of the width across,
        // painted black at alpha 0.3.
        const double dx = (x - width * 0.5) / (width * 0.39);
        const double dy = (y - height * 0.86) / (height * 0.12);
        return dx * dx + dy * dy <= 1.0;
    }, [](int, int) { return Colour{0, 0, 0}; }, 0.3);
    // The mouse box is 0.6 of the height wide and centred on width/2.
    drawMouse(canvas, width * 0.5 - height * 0.3, height * 0.04, height * 0.6, height * 0.86);
    return canvas.pixels();
}

HICON Win32Artwork::iconFrom(const std::vector<std::uint32_t>& pixels, int width, int height) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = width;
    // A negative height makes the rows run top down, the same row order Canvas uses, so the pixels
    // can be copied unchanged.
    header.bV5Height = -height;  // top down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    // bits has room for width*height pixels, so pixels must hold exactly that many, as both pixel
    // functions make it.
    std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
    // CreateIconIndirect requires a mask; with a 32-bit colour bitmap carrying alpha, the alpha
    // channel decides transparency.
    HBITMAP mask = ::CreateBitmap(width, height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(colour);
    ::DeleteObject(mask);
    return icon;
}

HICON Win32Artwork::applicationIcon(int size) { return iconFrom(applicationPixels(size), size, size); }

HICON Win32Artwork::productPicture(int dpi) {
    // A dpi of zero or below falls back to 96; at 144 dpi, MulDiv scales each side by 1.5 with
    // rounding.
    const int scale = dpi > 0 ? dpi : 96;
    const int width = ::MulDiv(kProductPictureWidth, scale, 96);
    const int height = ::MulDiv(kProductPictureHeight, scale, 96);
    return iconFrom(productPixels(width, height), width, height);
}

}  // namespace r88app
