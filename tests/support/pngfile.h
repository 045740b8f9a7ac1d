// PNG pictures for the picture tests. Indexed ones (8-bit pixels with a 256-entry palette)
// are both the exact pixel values and something to look at; RGB ones are frames as the
// display's capture writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct png_picture_t {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;    // width x height, top row first
    std::vector<uint32_t> palette;  // 256 entries, 0x00RRGGBB
};

// A palette whose entry i is the grey level min(255, 2 i), for pictures whose values are
// ramp positions.
std::vector<uint32_t> png_grey_palette();
// Writes the picture; false when that fails.
bool png_write(const std::string& path, const png_picture_t& picture);
// Reads an 8-bit indexed PNG; false when the file is missing or of another kind.
bool png_read(const std::string& path, png_picture_t* picture);

struct png_rgb_t {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
};

// Reads an 8-bit RGB PNG; false when the file is missing or of another kind.
bool png_read_rgb(const std::string& path, png_rgb_t* picture);
