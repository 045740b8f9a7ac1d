/*
 * Generates the menu's pictures and mesh and writes them into a temporary folder, on top of the
 * files that intro_data::put_common supplies. Pixel values are functions of position, as in
 * intro_data. put_menu stops at the first failed write and leaves the earlier files in place.
 */
#include "support/menudata.h"

#include "meshgen.h"
#include "support/introdata.h"

namespace menu_data {

// The modes use separate ranges, 20 to 23, 40 to 43 and 60 to 63; mode 1 at (3, 2) gives 40 + 5 %
// 4 = 41.
uint8_t playmode_at(int mode, int x, int y) { return uint8_t(20 * (mode + 1) + (x + y) % 4); }

std::vector<uint8_t> playmode_pixels() {
    std::vector<uint8_t> p(8 * 24);
    for (int m = 0; m < 3; ++m)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) p[(8 * m + y) * 8 + x] = playmode_at(m, x, y);
    return p;
}

// Every third diagonal is 0 and the rest lies in 224 to 247, so a hole can't be mistaken for a
// drawn pixel: (9, 1) gives 224 + 2 = 226.
uint8_t logo_at(int x, int y) { return (x + y) % 3 == 0 ? 0 : uint8_t(224 + (x / 8 + y) % 24); }

std::vector<uint8_t> logo_pixels() {
    std::vector<uint8_t> p(256 * 41);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 256; ++x) p[y * 256 + x] = logo_at(x, y);
    return p;
}

// Entry 100 is red 300 % 256 = 44, green 500 % 256 = 244 and blue 155, or 0x2CF49B.
uint32_t logo_colour(int i) { return uint32_t(i * 3 % 256) << 16 | uint32_t(i * 5 % 256) << 8 | uint32_t(255 - i); }

// The sum wraps at 256: (100, 50) gives 700 + 650 + 156 = 1506, stored as 226.
uint8_t texel_at(int u, int v) { return uint8_t(u * 7 + v * 13 + (u * v >> 5)); }

std::vector<uint8_t> texture_pixels() {
    std::vector<uint8_t> p(65536);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) p[v * 256 + u] = texel_at(u, v);
    return p;
}

bool put_menu(const temp_folder_t& folder) {
    // put_bmp writes a grey colour table, so the logo goes through bmp_make with its own.
    bmp_layout_t logo;
    logo.width = 256;
    logo.height = 41;
    for (int i = 0; i < 256; ++i) logo.palette.push_back(logo_colour(i));
    const std::string obj = icosphere_obj(2);
    return intro_data::put_common(folder) && folder.put_bmp("playmode.bmp", 8, 24, playmode_pixels()) &&
           write_file(folder.file("logo.bmp"), bmp_make(logo, logo_pixels())) &&
           folder.put_bmp("tex2.bmp", 256, 256, texture_pixels()) &&
           write_file(folder.file("ico320.obj"), std::vector<uint8_t>(obj.begin(), obj.end()));
}

}  // namespace menu_data
