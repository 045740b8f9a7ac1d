/*
 * Writes one picture through libpng, repacking each 32-bit pixel into three bytes a row at a time.
 * libpng reports errors by jumping back to the setjmp point, which clears ok and falls through to
 * the shared cleanup. A failure after the file was created leaves a partial file behind.
 */
#include "frontends/headless/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

bool png_write_rgb(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height,
                   std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Built before setjmp, so an error jump never skips its construction or its release.
    std::vector<uint8_t> row(size_t(width) * 3);
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    if (ok) {
        png_init_io(png, f);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; ++y) {
            const uint32_t* p = pixels + size_t(y) * width;
            for (uint32_t x = 0; x < width; ++x) {
                // 0x00336699 becomes the bytes 33 66 99.
                row[3 * x] = uint8_t(p[x] >> 16);
                row[3 * x + 1] = uint8_t(p[x] >> 8);
                row[3 * x + 2] = uint8_t(p[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    // Accepts null pointers, so it also serves when creating either structure failed.
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) ok = false;
    if (!ok) *error = "cannot write " + path;
    return ok;
}
