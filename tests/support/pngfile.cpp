/*
 * Writes 8-bit palette PNGs and reads back palette or RGB ones through libpng. Both readers share
 * read_whole, which opens, decodes and cleans up, while a callback checks the format and copies
 * the pixels out. libpng reports errors by jumping back to the setjmp point, where the structures
 * and the file are released and false is returned. Pixels are stored top row first without
 * padding, and colours as 0x00RRGGBB.
 */
#include "support/pngfile.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

// Brightness doubles and then saturates: entry 100 is 0xC8C8C8, and entries from 128 up are white.
std::vector<uint32_t> png_grey_palette() {
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = std::min<uint32_t>(255, 2 * i) * 0x010101u;
    return palette;
}

bool png_write(const std::string& path, const png_picture_t& picture) {
    // Checked before opening, so a picture of the wrong size doesn't truncate an existing file.
    if (picture.pixels.size() != size_t(picture.width) * picture.height || picture.palette.size() != 256) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // f, png and info are set before this point and not changed after it, so they still hold their
    // values after a jump. The jump runs no destructors, so keep objects that own memory out of
    // the code below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = picture.palette[size_t(i)];
        colours[i] = png_color{png_byte(c >> 16), png_byte(c >> 8), png_byte(c)};
    }
    // The header and palette must be set before png_write_info, which writes them out ahead of the
    // rows.
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, picture.pixels.data() + size_t(y) * picture.width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A failed flush on closing counts as a failed write.
    return std::fclose(f) == 0;
}

namespace {

// Reads a whole PNG and hands it to take(png, info), whose answer is the result.
template <typename take_t>
bool read_whole(const std::string& path, take_t take) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    // No transforms are asked for, so the callback sees the file's own colour type and depth. The
    // decoded rows belong to info, so take must copy what it needs before the structures are
    // destroyed.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    const bool ok = take(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

}  // namespace

bool png_read(const std::string& path, png_picture_t* picture) {
    return read_whole(path, [picture](png_structp png, png_infop info) {
        png_colorp colours = nullptr;
        int count = 0;
        // Other formats are refused before *picture is touched.
        if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8 ||
            png_get_PLTE(png, info, &colours, &count) == 0)
            return false;
        picture->width = int(png_get_image_width(png, info));
        picture->height = int(png_get_image_height(png, info));
        png_bytepp rows = png_get_rows(png, info);
        picture->pixels.resize(size_t(picture->width) * picture->height);
        for (int y = 0; y < picture->height; ++y)
            std::copy(rows[y], rows[y] + picture->width, picture->pixels.data() + size_t(y) * picture->width);
        // A PNG palette may hold fewer than 256 colours; with 16, entries 16 to 255 stay black.
        picture->palette.assign(256, 0);
        for (int i = 0; i < count && i < 256; ++i)
            picture->palette[size_t(i)] = uint32_t(colours[i].red) << 16 | uint32_t(colours[i].green) << 8 | colours[i].blue;
        return true;
    });
}

bool png_read_rgb(const std::string& path, png_rgb_t* picture) {
    return read_whole(path, [picture](png_structp png, png_infop info) {
        // RGB with an alpha channel is a different colour type and is refused, which guarantees
        // the three bytes per pixel used below.
        if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) return false;
        picture->width = int(png_get_image_width(png, info));
        picture->height = int(png_get_image_height(png, info));
        png_bytepp rows = png_get_rows(png, info);
        picture->pixels.resize(size_t(picture->width) * picture->height);
        for (int y = 0; y < picture->height; ++y)
            for (int x = 0; x < picture->width; ++x) {
                // Pixel 2 starts at byte 6; bytes 12 34 56 (hex) become 0x123456.
                const png_bytep p = rows[y] + 3 * x;
                picture->pixels[size_t(y) * picture->width + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        return true;
    });
}
