#include "app/assets.h"

#include "app/fatal.h"
#include "app/format.h"
#include "app/icon.h"
#include "app/image_file.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

char* asset_base = nullptr;
bool asset_ogph = false;

static_assert(IMAGE_EXTENSIONS[std::size(IMAGE_EXTENSIONS) - 1] == nullptr, "the extension list ends in null");

// Each probe's prefix is the base followed by the format's text after "%s", up to and including the
// slash that precedes the marker's own name.
static constexpr bool probe_well_formed(const AssetProbe& probe) {
    const char* f = probe.format;
    if (f[0] != '%' || f[1] != 's') {
        return false;
    }
    std::size_t length = 0;
    while (f[2 + length] != '\0') {
        ++length;
    }
    return probe.prefix_tail > 0 && probe.prefix_tail < length && f[2 + probe.prefix_tail - 1] == '/';
}
static_assert(probe_well_formed(ASSET_PROBES[0]) && probe_well_formed(ASSET_PROBES[1]) &&
                  probe_well_formed(ASSET_PROBES[2]),
              "every probe cuts its path right after a slash");

char* asset_format(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int length = 0;
    char* text = format_new(length, format, args);
    va_end(args);
    if (text == nullptr) {
        fatal_error("Out of memory while building a path of %d characters", length);
    }
    return text;
}

char* asset_image_path(const char* prefix, bool ogph, const char* name, const char* ext) {
    return ogph ? asset_format("%sogph/%s.%s", prefix, name, ext) : asset_format("%s%s.%s", prefix, name, ext);
}

bool assets_locate(const char* base) {
    for (const AssetProbe& probe : ASSET_PROBES) {
        char* path = asset_format(probe.format, base);
        // The marker is opened and closed again, never read; only a regular file counts.
        if (!file_is_regular(path)) {
            std::free(path);
            continue;
        }

        path[std::strlen(base) + probe.prefix_tail] = '\0';
        if (asset_base != nullptr && std::strcmp(asset_base, path) == 0) {
            std::free(path);
            return true;
        }
        std::free(asset_base);
        asset_base = path;
        asset_ogph = probe.ogph;
        icon_frames_load();
        return true;
    }
    return false;
}

static std::uint32_t read_le16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

static std::uint32_t read_le32(const std::uint8_t* p) {
    return read_le16(p) | read_le16(p + 2) << 16;
}

bool bmp_header_read(const std::uint8_t* bytes, std::size_t count, BmpHeader& header) {
    constexpr std::size_t info_start = 14;
    if (count < info_start + 4 || bytes[0] != 'B' || bytes[1] != 'M') {
        return false;
    }
    const std::uint32_t info_size = read_le32(bytes + info_start);
    if (info_size == 12) {
        if (count < info_start + 12) {
            return false;
        }
        header.width = read_le16(bytes + info_start + 4);
        header.height = read_le16(bytes + info_start + 6);
        header.bits = read_le16(bytes + info_start + 10);
    } else if (info_size >= 40) {
        if (count < info_start + 16) {
            return false;
        }
        header.width = static_cast<std::int32_t>(read_le32(bytes + info_start + 4));
        header.height = static_cast<std::int32_t>(read_le32(bytes + info_start + 8));
        if (header.height < 0) {
            header.height = -header.height; // top-down rows
        }
        header.bits = read_le16(bytes + info_start + 14);
    } else {
        return false;
    }
    return true;
}

bool bmp_header_usable(const std::uint8_t* bytes, std::size_t count) {
    BmpHeader header{};
    if (!bmp_header_read(bytes, count, header) || !image_size_usable(header.width, header.height)) {
        return false;
    }
    return image_load_cost(static_cast<std::uint64_t>(header.width), static_cast<std::uint64_t>(header.height),
                           header.bits, count) <= IMAGE_MEMORY_BUDGET;
}

static_assert(IMAGE_MEMORY_BUDGET <= INT_MAX, "SDL reads memory streams of int sizes");

// One attempt: the image at `path`, or null when the file is missing, not a regular file, no BMP
// data, or declares a size the program cannot use or whose load would exceed the memory budget.
// The file is opened and read once; its header is checked in those bytes, and SDL decodes those
// same bytes, so that what is checked is what is decoded.
static SDL_Surface* image_try(const char* path) {
    FileBytes file = file_read(path, IMAGE_MEMORY_BUDGET);
    SDL_Surface* image = nullptr;
    if (file.bytes != nullptr && bmp_header_usable(file.bytes, file.count)) {
        image = SDL_LoadBMP_RW(SDL_RWFromConstMem(file.bytes, static_cast<int>(file.count)), 1);
    }
    file_release(file);
    return image;
}

SDL_Surface* image_load(const char* name) {
    if (asset_base == nullptr) {
        fatal_error("Cannot load the image \"%s\": no game data directory has been located", name);
    }
    char* path = nullptr;
    for (const char* const* ext = IMAGE_EXTENSIONS; *ext != nullptr; ++ext) {
        std::free(path);
        path = asset_image_path(asset_base, asset_ogph, name, *ext);
        if (SDL_Surface* image = image_try(path)) {
            std::free(path);
            return image;
        }
    }
    fatal_error("%s", path);
}
