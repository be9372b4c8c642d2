#pragma once
// PNG files of 8-bit RGB pixels for the tools that draw the documentation's pictures, written by
// Debian's libpng (as tools/app_icon writes the icons).
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace png {

// Writes width x height pixels, row by row, from 0xRRGGBB words. Returns false when libpng cannot
// write the file (or the pixels are fewer than the size says).
inline bool write_rgb(const std::string& path, unsigned width, unsigned height,
                      const std::vector<std::uint32_t>& pixels) {
    if (pixels.size() < static_cast<std::size_t>(width) * height) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(pixels.size() * 3);
    for (std::uint32_t p : pixels) {
        bytes.push_back(static_cast<std::uint8_t>(p >> 16));
        bytes.push_back(static_cast<std::uint8_t>(p >> 8));
        bytes.push_back(static_cast<std::uint8_t>(p));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

} // namespace png
