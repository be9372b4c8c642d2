// A dependency-free PNG writer (one fixed-Huffman deflate block) for screenshots and sheets in docs/.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace png {

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Compresses `in` as one deflate block with the fixed Huffman codes and a greedy LZ77 search over a
// 32 KiB window (3-byte hash chains, bounded): small screenshots of flat colours shrink well.
inline void deflate_fixed(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    std::uint32_t bits = 0;
    int count = 0;
    auto put = [&](std::uint32_t value, int n) { // LSB first
        bits |= value << count;
        count += n;
        while (count >= 8) {
            out.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    auto put_reversed = [&](std::uint32_t code, int n) { // Huffman codes go MSB first
        std::uint32_t r = 0;
        for (int i = 0; i < n; ++i) {
            r = (r << 1) | ((code >> i) & 1u);
        }
        put(r, n);
    };
    auto symbol = [&](std::uint32_t v) {
        if (v < 144) {
            put_reversed(0x30 + v, 8);
        } else if (v < 256) {
            put_reversed(0x190 + v - 144, 9);
        } else if (v < 280) {
            put_reversed(v - 256, 7);
        } else {
            put_reversed(0xC0 + v - 280, 8);
        }
    };
    static const std::uint16_t len_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const std::uint8_t len_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const std::uint16_t dist_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const std::uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    put(1, 1); // final block
    put(1, 2); // fixed Huffman codes
    const std::size_t n = in.size();
    std::vector<std::int64_t> head(1u << 15, -1), prev(n, -1);
    auto hash = [&](std::size_t i) {
        return ((static_cast<unsigned>(in[i]) << 10) ^ (static_cast<unsigned>(in[i + 1]) << 5) ^
                static_cast<unsigned>(in[i + 2])) &
               0x7FFFu;
    };
    std::size_t i = 0;
    while (i < n) {
        std::size_t best_len = 0, best_dist = 0;
        if (i + 2 < n) {
            const auto h = hash(i);
            int chain = 64;
            for (std::int64_t j = head[h]; j >= 0 && chain-- > 0 && i - static_cast<std::size_t>(j) <= 32768;
                 j = prev[static_cast<std::size_t>(j)]) {
                std::size_t len = 0;
                const auto start = static_cast<std::size_t>(j);
                while (len < 258 && i + len < n && in[start + len] == in[i + len]) {
                    ++len;
                }
                if (len > best_len) {
                    best_len = len;
                    best_dist = i - start;
                }
            }
        }
        const std::size_t step = best_len >= 3 ? best_len : 1;
        if (best_len >= 3) {
            int lc = 28;
            while (len_base[lc] > best_len) {
                --lc;
            }
            symbol(257u + static_cast<std::uint32_t>(lc));
            put(static_cast<std::uint32_t>(best_len - len_base[lc]), len_extra[lc]);
            int dc = 29;
            while (dist_base[dc] > best_dist) {
                --dc;
            }
            put_reversed(static_cast<std::uint32_t>(dc), 5);
            put(static_cast<std::uint32_t>(best_dist - dist_base[dc]), dist_extra[dc]);
        } else {
            symbol(in[i]);
        }
        for (std::size_t k = 0; k < step; ++k, ++i) {
            if (i + 2 < n) {
                const auto h = hash(i);
                prev[i] = head[h];
                head[h] = static_cast<std::int64_t>(i);
            }
        }
    }
    symbol(256);
    if (count > 0) {
        out.push_back(static_cast<std::uint8_t>(bits));
    }
}

// Writes 8-bit pixels row by row, RGB from 0xRRGGBB words or, with `alpha`, RGBA from 0xAARRGGBB
// words. Returns false when the file cannot be written.
inline bool write_pixels(const std::string& path, unsigned width, unsigned height,
                         const std::vector<std::uint32_t>& pixels, bool alpha) {
    const unsigned channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(height) * (width * channels + 1));
    for (unsigned y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        for (unsigned x = 0; x < width; ++x) {
            std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            raw.push_back(static_cast<std::uint8_t>(p >> 16));
            raw.push_back(static_cast<std::uint8_t>(p >> 8));
            raw.push_back(static_cast<std::uint8_t>(p));
            if (alpha) {
                raw.push_back(static_cast<std::uint8_t>(p >> 24));
            }
        }
    }
    std::vector<std::uint8_t> z = {0x78, 0x01};
    deflate_fixed(raw, z);
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t c : raw) {
        a = (a + c) % 65521u;
        b = (b + a) % 65521u;
    }
    std::uint32_t adler = (b << 16) | a;
    for (int s = 24; s >= 0; s -= 8) {
        z.push_back(static_cast<std::uint8_t>(adler >> s));
    }

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    auto put32 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int s = 24; s >= 0; s -= 8) {
            v.push_back(static_cast<std::uint8_t>(x >> s));
        }
    };
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& body) {
        std::vector<std::uint8_t> out;
        put32(out, static_cast<std::uint32_t>(body.size()));
        std::vector<std::uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        out.insert(out.end(), typed.begin(), typed.end());
        put32(out, crc32(typed.data(), typed.size()));
        std::fwrite(out.data(), 1, out.size(), f);
    };
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::fwrite(signature, 1, 8, f);
    std::vector<std::uint8_t> header;
    put32(header, width);
    put32(header, height);
    // 8 bits per channel, colour type 6 (RGBA) or 2 (RGB), no interlace
    header.insert(header.end(), {8, static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", z);
    chunk("IEND", {});
    return std::fclose(f) == 0;
}

inline bool write_rgb(const std::string& path, unsigned width, unsigned height,
                      const std::vector<std::uint32_t>& pixels) {
    return write_pixels(path, width, height, pixels, false);
}

inline bool write_rgba(const std::string& path, unsigned width, unsigned height,
                       const std::vector<std::uint32_t>& pixels) {
    return write_pixels(path, width, height, pixels, true);
}

} // namespace png
