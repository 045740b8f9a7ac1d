// 8-bit indexed pictures as mkassets makes them, and the two file formats it writes: the
// uncompressed 8-bit BMP the program reads, and PNG for the contact sheets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A colour table: 0x00RRGGBB words, as the program's palettes hold them.
typedef std::array<uint32_t, 256> palette_t;

struct image8_t {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // top row first, width bytes a row

    image8_t() = default;
    image8_t(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint8_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// A true-colour picture for the contact sheets, 0x00RRGGBB a pixel.
struct rgb_image_t {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    rgb_image_t() = default;
    rgb_image_t(int w, int h, uint32_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
};

// Little-endian stores into a file being built.
void put16(std::vector<uint8_t>& v, size_t at, uint32_t x);
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x);

// Writes an 8-bit BMP (40-byte information header, 256 colour entries, bottom row first).
// False with *error set when the file cannot be written.
bool write_bmp8(const std::string& path, const image8_t& image, const palette_t& palette,
                std::string* error);

// Writes an RGB PNG. False with *error set when it cannot be written.
bool write_png(const std::string& path, const rgb_image_t& image, std::string* error);

// Draws `image` through `palette` into `sheet` at (x, y), each pixel as a scale x scale
// block. Pixels for which `transparent` holds an index >= 0 equal to them are skipped.
void sheet_put(rgb_image_t& sheet, const image8_t& image, const palette_t& palette, int x, int y,
               int scale, int transparent = -1);
