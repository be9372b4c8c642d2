// Draws the program's icon (desktop_icon.h) at build time, as PNG files through Debian's
// libpng:
//
//     app_icon DIR NAME      DIR/<size>x<size>/apps/NAME.png for every size of the Linux icon theme
//     app_icon --ico FILE    the Windows icon file: 16, 24, 32 and 48 pixels as 32-bit bitmaps with
//                            their transparency mask, 256 pixels as PNG (the form Windows keeps its
//                            large icons in)
//
// It uses nothing of the game but the art, so that a build for another platform can compile it for
// the machine that builds.
#include "desktop_icon.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::array<unsigned, 6> THEME_SIZES = {16, 32, 48, 64, 128, 256};
constexpr std::array<unsigned, 5> WINDOWS_SIZES = {16, 24, 32, 48, 256};

constexpr bool theme_sizes_are_whole_scales() {
    for (unsigned size : THEME_SIZES) {
        if (size % DESKTOP_ICON_ART_SIZE != 0) {
            return false;
        }
    }
    return true;
}
static_assert(theme_sizes_are_whole_scales(), "the icon theme shows the art scaled by whole pixels only");

using Bytes = std::vector<std::uint8_t>;

// The icon at `size` as RGBA bytes, top row first.
Bytes rgba_of(unsigned size) {
    Bytes rgba;
    rgba.reserve(std::size_t{size} * size * 4);
    for (unsigned y = 0; y < size; ++y) {
        for (unsigned x = 0; x < size; ++x) {
            const std::uint32_t argb = desktop_icon_pixel(size, x, y);
            for (const unsigned shift : {16u, 8u, 0u, 24u}) {
                rgba.push_back(static_cast<std::uint8_t>(argb >> shift));
            }
        }
    }
    return rgba;
}

void append_to(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Encodes size x size RGBA rows as an 8-bit RGBA PNG appended to `out`; false when libpng fails.
// libpng reports its errors by jumping back to the setjmp here, so this frame holds nothing that
// needs destroying.
bool png_encode(png_bytepp rows, unsigned size, Bytes* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, append_to, nullptr);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The icon at `size` as a PNG; false when libpng fails.
bool png_of(unsigned size, Bytes& out) {
    Bytes rgba = rgba_of(size);
    std::vector<png_bytep> rows(size);
    for (unsigned y = 0; y < size; ++y) {
        rows[y] = rgba.data() + std::size_t{y} * size * 4;
    }
    return png_encode(rows.data(), size, &out);
}

void put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFFu);
    put16(out, value >> 16);
}

// The icon at `size` as an icon file's bitmap: a BITMAPINFOHEADER whose height counts the colour
// rows and the mask rows, the BGRA rows bottom row first, then the 1-bit mask (1: transparent), each
// mask row padded to 32 bits.
Bytes bitmap_of(unsigned size) {
    Bytes out;
    const std::uint32_t mask_row = (size + 31) / 32 * 4;
    put32(out, 40);
    put32(out, size);
    put32(out, 2 * size);
    put16(out, 1);  // planes
    put16(out, 32); // bits per pixel
    put32(out, 0);  // no compression
    put32(out, size * size * 4 + mask_row * size);
    for (int i = 0; i < 4; ++i) {
        put32(out, 0); // resolution and palette: unused
    }
    for (unsigned row = size; row-- > 0;) {
        for (unsigned x = 0; x < size; ++x) {
            put32(out, desktop_icon_pixel(size, x, row)); // little-endian ARGB is B, G, R, A
        }
    }
    for (unsigned row = size; row-- > 0;) {
        Bytes bits(mask_row, 0);
        for (unsigned x = 0; x < size; ++x) {
            if ((desktop_icon_pixel(size, x, row) >> 24) == 0) {
                bits[x / 8] = static_cast<std::uint8_t>(bits[x / 8] | (0x80u >> (x % 8)));
            }
        }
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

bool write_file(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

int write_theme(const std::string& dir, const std::string& name) {
    for (unsigned size : THEME_SIZES) {
        const std::string apps_dir = dir + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        const std::string path = apps_dir + "/" + name + ".png";
        std::error_code ignored; // a directory that cannot be made shows as a file that cannot be written
        std::filesystem::create_directories(apps_dir, ignored);
        Bytes png;
        if (!png_of(size, png) || !write_file(path, png)) {
            std::fprintf(stderr, "app_icon: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// An icon file: the directory (reserved 0, type 1, count), one 16-byte entry per image (a width or
// height of 256 is written as 0), then the images.
int write_ico(const std::string& path) {
    std::vector<Bytes> images;
    for (unsigned size : WINDOWS_SIZES) {
        Bytes image;
        if (size < 256) {
            image = bitmap_of(size);
        } else if (!png_of(size, image)) {
            std::fprintf(stderr, "app_icon: cannot encode the %u-pixel icon\n", size);
            return 1;
        }
        images.push_back(std::move(image));
    }
    Bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto side = static_cast<std::uint8_t>(WINDOWS_SIZES[i] % 256);
        out.push_back(side);
        out.push_back(side);
        out.push_back(0); // no palette
        out.push_back(0);
        put16(out, 1);  // planes
        put16(out, 32); // bits per pixel
        put32(out, static_cast<std::uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images) {
        out.insert(out.end(), image.begin(), image.end());
    }
    if (!write_file(path, out)) {
        std::fprintf(stderr, "app_icon: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--ico") {
        return write_ico(argv[2]);
    }
    if (argc == 3) {
        return write_theme(argv[1], argv[2]);
    }
    std::fprintf(stderr, "usage: app_icon DIR NAME | app_icon --ico FILE\n");
    return 2;
}
