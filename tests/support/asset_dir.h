// Game data directories built for a test: a fresh folder under /tmp (removed again by the
// destructor), files written into it, and character sheets with a known pattern of colours.
#pragma once
#include "support/bmp_write.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace assetdir {

class TempDir {
  public:
    // `tag` becomes part of the folder's name (it may hold any character but a slash).
    explicit TempDir(const std::string& tag = "velmora-assets") {
        std::string name = "/tmp/" + tag + "-XXXXXX";
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr) {
            path_ = buffer.data();
        }
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Writes `bytes` to the relative path, making the folders on the way.
    bool put(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
        std::filesystem::path target = *this / relative;
        std::error_code ignored;
        std::filesystem::create_directories(target.parent_path(), ignored);
        return bmp::write_file(target.string(), bytes);
    }
    bool put(const std::string& relative, const bmp::Image& image) const { return put(relative, bmp::encode(image)); }
    bool put_text(const std::string& relative, const std::string& text) const {
        return put(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

  private:
    std::string path_;
};

// Sheet pixel (x, y) as 0xRRGGBB, through the palette for palette images.
inline std::uint32_t colour_at(const bmp::Image& image, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
    return image.bits <= 8 ? image.palette[p] : p & 0xFFFFFFu;
}

// A sheet whose pixels are black at scattered places and otherwise differ from their neighbours;
// `seed` tells two sheets apart. True-colour sheets also hold pixels of red 1, green 0, blue 0 (the
// smallest colour that is not black). Palette sheets use every index; index 0 is black.
inline bmp::Image sheet(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint32_t seed = 0,
                        bool top_down = false) {
    bmp::Image image{.width = width, .height = height, .bits = bits, .palette = {}, .pixels = {}, .top_down = top_down};
    const std::uint32_t entries = bits <= 8 ? 1u << bits : 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        image.palette.push_back(i == 0 ? 0u
                                       : (((i * 37u + seed * 11u) & 0xFFu) << 16) | ((i * 5u) & 0xFFu) << 8 | 0x80u);
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t k = x * 7u + y * 13u + seed;
            std::uint32_t p = 0;
            if (entries != 0) {
                p = k % entries;
            } else if (k % 11u == 0) {
                p = 0; // black
            } else if (x % 16u == 3u) {
                p = 0x010000u;
            } else {
                p = ((x * 5u + 1u + seed) & 0xFFu) << 16 | ((y * 7u) & 0xFFu) << 8 | (((x ^ y) * 3u + seed) & 0xFFu);
                p |= p == 0 ? 0x010000u : 0u;
            }
            image.pixels.push_back(p);
        }
    }
    return image;
}

} // namespace assetdir
