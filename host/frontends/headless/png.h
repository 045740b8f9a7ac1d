// PNG files of the display's frames, written with libpng.
#pragma once

#include <cstdint>
#include <string>

// Writes `width` x `height` pixels 0x00RRGGBB, top row first, as an 8-bit RGB PNG. False
// with a message naming the file.
bool png_write_rgb(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height,
                   std::string* error);
