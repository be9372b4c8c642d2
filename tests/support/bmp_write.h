// A dependency-free writer of Windows BMP files for tests, fuzz seeds and fixtures: 1, 4 and 8-bit
// palette images and 24 and 32-bit true-colour images, stored bottom-up (the usual order) or
// top-down, 16 and 32-bit images with colour masks (bitfields), under the 40-byte information header
// or its 108 and 124-byte successors, plus bare headers that declare any size (hostile inputs for
// loaders).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bmp {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 24;            // 1, 4 or 8 (palette), 24 or 32 (true colour)
    std::vector<std::uint32_t> palette; // 0xRRGGBB entries, palette images only
    std::vector<std::uint32_t> pixels;  // width * height, top row first: palette indices, 0xRRGGBB,
                                        // or 0xAARRGGBB at 32 bits (the fourth byte is stored as given)
    bool top_down = false;              // rows stored top row first, declared with a negative height
    std::uint32_t header_size = 40;     // the information header: 40, or 108 and 124 (the later kinds)
    // Red, green and blue masks, and alpha (0 for none), for a bitfields image of 16 or 32 bits: each
    // pixel's 0xRRGGBB is scaled into them, the alpha mask set in full. Empty for the other kinds.
    std::vector<std::uint32_t> masks = {};
};

// 0xRRGGBB scaled into `masks` (see Image::masks).
inline std::uint32_t masked(std::uint32_t rgb, const std::vector<std::uint32_t>& masks) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < masks.size() && i < 4; ++i) {
        const std::uint32_t mask = masks[i];
        if (mask == 0) {
            continue;
        }
        if (i == 3) {
            value |= mask;
            continue;
        }
        int shift = 0;
        while (((mask >> shift) & 1u) == 0) {
            ++shift;
        }
        const std::uint32_t top = mask >> shift;
        const std::uint32_t channel = (rgb >> (16 - 8 * i)) & 0xFFu;
        value |= ((channel * top + 127u) / 255u) << shift;
    }
    return value;
}

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFFu);
    put16(out, value >> 16);
}

inline std::uint32_t row_bytes(std::uint32_t width, std::uint16_t bits) {
    return (width * bits + 31u) / 32u * 4u;
}

// The 14-byte file header and a 40-byte information header (no compression). `height` is stored as
// given: negative for top-down rows.
inline std::vector<std::uint8_t> headers(std::int32_t width, std::int32_t height, std::uint16_t bits,
                                         std::uint32_t palette_entries, std::uint32_t pixel_bytes) {
    const std::uint32_t offset = 14 + 40 + 4 * palette_entries;
    std::vector<std::uint8_t> out = {'B', 'M'};
    put32(out, offset + pixel_bytes); // file size
    put32(out, 0);                    // reserved
    put32(out, offset);               // pixel data offset
    put32(out, 40);                   // information header size
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1); // planes
    put16(out, bits);
    put32(out, 0); // BI_RGB
    put32(out, pixel_bytes);
    put32(out, 2835); // 72 dpi
    put32(out, 2835);
    put32(out, palette_entries);
    put32(out, 0); // all colours important
    return out;
}

// The whole file for `image`.
inline std::vector<std::uint8_t> encode(const Image& image) {
    const bool indexed = image.bits <= 8;
    const bool bitfields = !image.masks.empty();
    const std::uint32_t palette_entries = indexed ? static_cast<std::uint32_t>(image.palette.size()) : 0;
    const std::uint32_t stride = row_bytes(image.width, image.bits);
    const std::int32_t height = static_cast<std::int32_t>(image.height);
    std::vector<std::uint8_t> out = headers(static_cast<std::int32_t>(image.width), image.top_down ? -height : height,
                                            image.bits, palette_entries, stride * image.height);
    // A later information header or colour masks: the fields past the 40 bytes, and the offsets moved.
    const std::uint32_t masks_after = bitfields && image.header_size == 40 ? 12u : 0u; // three masks
    if (image.header_size > 40 || bitfields) {
        const std::uint32_t offset = 14 + image.header_size + masks_after + 4 * palette_entries;
        std::vector<std::uint8_t> fixed;
        put32(fixed, offset + stride * image.height);
        std::copy(fixed.begin(), fixed.end(), out.begin() + 2);
        fixed.clear();
        put32(fixed, offset);
        put32(fixed, image.header_size);
        std::copy(fixed.begin(), fixed.end(), out.begin() + 10);
        if (bitfields) {
            out[30] = 3; // BI_BITFIELDS
        }
        // The later headers hold four masks; after the 40-byte one, three follow it.
        const std::uint32_t mask_fields = image.header_size > 40 ? 4u : 3u;
        for (std::uint32_t i = 0; i < mask_fields; ++i) {
            put32(out, i < image.masks.size() ? image.masks[i] : 0);
        }
        if (image.header_size > 40) {
            out.insert(out.end(), {'B', 'G', 'R', 's'}); // sRGB
            out.insert(out.end(), 36 + 12, 0);           // endpoints and gammas, unused for sRGB
        }
        if (image.header_size > 108) {
            put32(out, 4);                // LCS_GM_IMAGES
            out.insert(out.end(), 12, 0); // no profile, reserved
        }
    }
    for (std::uint32_t i = 0; i < palette_entries; ++i) {
        const std::uint32_t c = image.palette[i];
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c >> 16));
        out.push_back(0);
    }
    for (std::uint32_t n = 0; n < image.height; ++n) {
        const std::uint32_t y = image.top_down ? n : image.height - 1 - n;
        std::vector<std::uint8_t> row(stride, 0);
        for (std::uint32_t x = 0; x < image.width; ++x) {
            std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
            if (indexed) {
                const std::uint32_t bit = x * image.bits;
                const std::uint32_t shift = 8u - image.bits - bit % 8u;
                row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (p << shift));
            } else {
                if (bitfields) {
                    p = masked(p, image.masks);
                }
                const std::uint32_t bytes = image.bits / 8u;
                for (std::uint32_t b = 0; b < bytes; ++b) {
                    row[x * bytes + b] = static_cast<std::uint8_t>(p >> (8 * b));
                }
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Only the headers of an uncompressed image: declares width x height at `bits` without any pixel
// data, so a loader that trusts the header allocates for the declared size and then fails.
inline std::vector<std::uint8_t> header_only(std::int32_t width, std::int32_t height, std::uint16_t bits) {
    return headers(width, height, bits, 0, 0);
}

// The 14-byte file header and the 12-byte core header (16-bit sizes), without pixel data.
inline std::vector<std::uint8_t> core_header_only(std::uint16_t width, std::uint16_t height, std::uint16_t bits) {
    std::vector<std::uint8_t> out = {'B', 'M'};
    put32(out, 26);
    put32(out, 0);
    put32(out, 26);
    put32(out, 12);
    put16(out, width);
    put16(out, height);
    put16(out, 1);
    put16(out, bits);
    return out;
}

inline bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    // An empty file is written with no call: fwrite may not be handed the null data of an empty vector.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline bool write(const std::string& path, const Image& image) {
    return write_file(path, encode(image));
}

} // namespace bmp
