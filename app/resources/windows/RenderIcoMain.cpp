// Build-time tool: writes the application icon as a Windows .ico file, drawn
// by the window's own artwork at every size of the desktop icon set.
//   r88vanta-render-ico <file.ico>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/ui/win32/Win32Artwork.h"

namespace {

// The sizes the Linux icon set is rendered at (QtArtwork::applicationIconSizes).
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One icon image: a 32-bit DIB (BITMAPINFOHEADER, rows bottom up, height
// doubled for the mask), then the 1-bit AND mask. Icon files carry straight
// alpha; the artwork's pixels are premultiplied.
std::string dibImage(int size) {
    const std::vector<std::uint32_t> pixels = r88app::Win32Artwork::applicationPixels(size);
    const std::uint32_t maskStride = ((static_cast<std::uint32_t>(size) + 31) / 32) * 4;
    const std::uint32_t colourBytes = static_cast<std::uint32_t>(size * size) * 4;
    const std::uint32_t maskBytes = maskStride * static_cast<std::uint32_t>(size);
    std::string out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size * 2));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // BI_RGB
    put32(out, colourBytes + maskBytes);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    std::string mask(maskBytes, '\0');
    for (int row = size - 1; row >= 0; --row) {
        const int maskRow = size - 1 - row;
        for (int x = 0; x < size; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(row * size + x)];
            const std::uint32_t a = p >> 24;
            const auto straight = [a](std::uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
            out += static_cast<char>(straight(p & 0xFF));
            out += static_cast<char>(straight((p >> 8) & 0xFF));
            out += static_cast<char>(straight((p >> 16) & 0xFF));
            out += static_cast<char>(a);
            if (a == 0) mask[maskRow * maskStride + static_cast<std::uint32_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        }
    }
    return out + mask;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: r88vanta-render-ico <file.ico>\n";
        return 2;
    }
    constexpr std::uint32_t count = sizeof kSizes / sizeof kSizes[0];
    std::string header;
    std::string images;
    put16(header, 0);
    put16(header, 1);  // an icon, not a cursor
    put16(header, count);
    std::uint32_t offset = 6 + 16 * count;
    for (int size : kSizes) {
        const std::string image = dibImage(size);
        header += static_cast<char>(size >= 256 ? 0 : size);  // 0 stands for 256
        header += static_cast<char>(size >= 256 ? 0 : size);
        header += '\0';  // no palette
        header += '\0';
        put16(header, 1);
        put16(header, 32);
        put32(header, static_cast<std::uint32_t>(image.size()));
        put32(header, offset);
        offset += static_cast<std::uint32_t>(image.size());
        images += image;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << header << images;
    file.close();
    if (!file) {
        std::cerr << "r88vanta-render-ico: cannot write " << argv[1] << "\n";
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
