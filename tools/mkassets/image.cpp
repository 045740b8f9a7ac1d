/*
 * Builds the output pictures byte by byte and writes them to disk. The BMP writer assembles the
 * whole file in memory with put16 and put32 and hands it over in one write, while the PNG writer
 * feeds libpng one converted row at a time. sheet_put composes indexed pictures into a true-colour
 * sheet. A failed write may leave a partial file behind.
 */
#include "image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// The vector must already reach past the bytes stored, as it is not grown. 0x1234 is stored as 34
// 12; higher bits are dropped, which put32 relies on for its low half.
void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    put16(v, at, x);
    put16(v, at + 2, x >> 16);
}

namespace {

bool write_all(const std::string& path, const void* data, size_t size, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    // Buffered data may reach the disk only at the close, so its result counts too. The close
    // comes first in the expression so that it also happens after a short write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) *error = path + ": write failed";
    return ok;
}

}  // namespace

bool write_bmp8(const std::string& path, const image8_t& image, const palette_t& palette,
                std::string* error) {
    const uint32_t info_size = 40, table = 256 * 4;
    // BMP rows are padded to multiples of 4 bytes: a width of 10 takes 12.
    const uint32_t stride = (uint32_t(image.width) + 3) / 4 * 4;
    const uint32_t offset = 14 + info_size + table;
    // Starting from zeros settles the padding and the header fields not set below, among them
    // compression, where 0 means uncompressed. The pixels begin at 14 + 40 + 1024 = 1078.
    std::vector<uint8_t> f(offset + size_t(stride) * image.height, 0);
    put16(f, 0, 0x4D42);
    put32(f, 2, uint32_t(f.size()));
    put32(f, 10, offset);
    put32(f, 14, info_size);
    put32(f, 18, uint32_t(image.width));
    put32(f, 22, uint32_t(image.height));
    put16(f, 26, 1);
    put16(f, 28, 8);
    put32(f, 34, stride * uint32_t(image.height));
    put32(f, 38, 2835);  // 72 dots per inch
    put32(f, 42, 2835);
    put32(f, 46, 256);
    for (int i = 0; i < 256; ++i) put32(f, 14 + info_size + 4 * size_t(i), palette[size_t(i)] & 0xFFFFFF);
    // The positive height in the header promises the bottom row first, so file row 0 takes the
    // last image row.
    for (int row = 0; row < image.height; ++row)
        std::memcpy(&f[offset + size_t(row) * stride], &image.pixels[size_t(image.height - 1 - row) * image.width],
                    size_t(image.width));
    return write_all(path, f.data(), f.size(), error);
}

namespace {

// The libpng calls, apart so that its error jump skips no destructor.
bool png_rows(png_structp png, png_infop info, FILE* f, const rgb_image_t& image, uint8_t* row) {
    // libpng returns here when a call below fails.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(image.width), uint32_t(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            uint32_t c = image.pixels[size_t(y) * image.width + x];
            row[x * 3] = uint8_t(c >> 16);
            row[x * 3 + 1] = uint8_t(c >> 8);
            row[x * 3 + 2] = uint8_t(c);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool write_png(const std::string& path, const rgb_image_t& image, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> row(size_t(image.width) * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && png_rows(png, info, f, image, row.data());
    // Also reached when creating either structure failed, so both pointers are tested.
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    ok = std::fclose(f) == 0 && ok;
    if (!ok) *error = path + ": PNG write failed";
    return ok;
}

void sheet_put(rgb_image_t& sheet, const image8_t& image, const palette_t& palette, int x, int y,
               int scale, int transparent) {
    for (int j = 0; j < image.height; ++j)
        for (int i = 0; i < image.width; ++i) {
            uint8_t v = image.at(i, j);
            if (int(v) == transparent) continue;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx) {
                    // Blocks are clipped to the sheet. With x = 10 and scale 3, column 2 covers
                    // sheet columns 16-18.
                    int px = x + i * scale + dx, py = y + j * scale + dy;
                    if (px >= 0 && py >= 0 && px < sheet.width && py < sheet.height) sheet.at(px, py) = palette[v];
                }
        }
}
