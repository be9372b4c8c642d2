#include "app/assets.h"

#include "app/app.h"
#include "app/icon.h"

#include <sys/stat.h>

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
    std::va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    char* text = nullptr;
    if (length >= 0) {
        text = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    }
    if (text == nullptr) {
        va_end(args);
        fatal_error("Out of memory while building a path of %d characters", length);
    }
    std::vsnprintf(text, static_cast<std::size_t>(length) + 1, format, args);
    va_end(args);
    return text;
}

char* asset_image_path(const char* prefix, bool ogph, const char* name, const char* ext) {
    return ogph ? asset_format("%sogph/%s.%s", prefix, name, ext) : asset_format("%s%s.%s", prefix, name, ext);
}

// Only regular files are opened: opening a FIFO (or a device) named like an image would block the
// program for good, and a directory is no image either.
static bool regular_file(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool assets_locate(const char* base) {
    for (const AssetProbe& probe : ASSET_PROBES) {
        char* path = asset_format(probe.format, base);
        std::FILE* file = regular_file(path) ? std::fopen(path, "rb") : nullptr;
        if (file == nullptr) {
            std::free(path);
            continue;
        }
        std::fclose(file);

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

bool bmp_header_usable(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t info_start = 14;
    if (count < info_start + 4 || bytes[0] != 'B' || bytes[1] != 'M') {
        return false;
    }
    const std::uint32_t info_size = read_le32(bytes + info_start);
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (info_size == 12) {
        if (count < info_start + 8) {
            return false;
        }
        width = read_le16(bytes + info_start + 4);
        height = read_le16(bytes + info_start + 6);
    } else if (info_size >= 40) {
        if (count < info_start + 12) {
            return false;
        }
        width = static_cast<std::int32_t>(read_le32(bytes + info_start + 4));
        height = static_cast<std::int32_t>(read_le32(bytes + info_start + 8));
        if (height < 0) {
            height = -height; // top-down rows
        }
    } else {
        return false;
    }
    return image_size_usable(width, height);
}

// One attempt: the image at `path`, or null when the file is missing, not a regular file, no BMP
// data or declares a size the program cannot use. The header is read from the very stream that is
// then loaded, so that the size checked is the size loaded.
static SDL_Surface* image_try(const char* path) {
    if (!regular_file(path)) {
        return nullptr;
    }
    SDL_RWops* stream = SDL_RWFromFile(path, "rb");
    if (stream == nullptr) {
        return nullptr;
    }
    std::uint8_t header[BMP_HEADER_PROBE] = {};
    const int count = SDL_RWread(stream, header, 1, sizeof header);
    if (count < 0 || !bmp_header_usable(header, static_cast<std::size_t>(count)) ||
        SDL_RWseek(stream, 0, RW_SEEK_SET) != 0) {
        SDL_RWclose(stream);
        return nullptr;
    }
    return SDL_LoadBMP_RW(stream, 1);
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
