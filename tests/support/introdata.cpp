/*
 * Generates the intro's pictures and tracks and writes them into a temporary folder. Each picture
 * except the font atlases has values computed from position alone, so an expected pixel can be
 * worked out without reading a file back. The *_pixels functions fill buffers top row first, which
 * is the order put_bmp takes, and the put_* functions store them under fixed names. Within a put_*
 * function the first failed write stops the rest, and files already written stay.
 */
#include "support/introdata.h"

#include <algorithm>
#include <cstring>

#include "librocket/device.h"
#include "render/fonts.h"
#include "tracks.h"

namespace intro_data {

std::vector<uint8_t> rec_pixels() {
    std::vector<uint8_t> p(64);
    for (int i = 0; i < 64; ++i) p[i] = uint8_t(10 + i);
    return p;
}

// Values stay within 0 to 39; (10, 4) gives (30 + 20) % 40 = 10.
uint8_t alpha_at(int x, int y) { return uint8_t((x * 3 + y * 5) % 40); }

std::vector<uint8_t> alpha_pixels() {
    std::vector<uint8_t> p(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) p[y * 320 + x] = alpha_at(x, y);
    return p;
}

// Tile n owns the four values 4n to 4n + 3, so no two tiles share a value while n is at most 63.
// Tile 2 at (3, 1) gives 8 + 5 % 4 = 9.
uint8_t tile_at(int n, int x, int y) { return uint8_t(4 * n + (x + 2 * y) % 4); }

std::vector<uint8_t> sheet_pixels(int tiles) {
    std::vector<uint8_t> p(16 * 16 * size_t(tiles));
    // Tiles count from 1 but are stacked from row 0, so tile 2 fills rows 16 to 31.
    for (int n = 1; n <= tiles; ++n)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) p[((n - 1) * 16 + y) * 16 + x] = tile_at(n, x, y);
    return p;
}

// The product term keeps the pattern from being a plain slope, and the result stays below 128:
// (10, 2) gives 50 + 6 + 20 % 7 = 62.
uint8_t texel_at(int u, int v) { return uint8_t((u * 5 + v * 3 + (u * v) % 7) % 128); }

std::vector<uint8_t> texture_pixels() {
    std::vector<uint8_t> p(65536);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) p[v * 256 + u] = texel_at(u, v);
    return p;
}

std::vector<uint8_t> atlas_pixels(const font_descriptor_t* glyphs, int strip, int rows) {
    std::vector<uint8_t> p(size_t(strip) * rows, 0);
    // Glyph offsets count in rows of half the strip's width: strip 16 has a pitch of 8, so offset
    // 40 means row 5. The rows argument must reach the last row of the lowest glyph.
    const int pitch = strip / 4 * 2;
    for (int i = 0; i < FONT_GLYPH_COUNT; ++i) {
        const font_descriptor_t& g = glyphs[i];
        if (g.width == 0 || g.height == 0) continue;
        const int first = g.offset / pitch;
        // The advance can exceed the glyph's 4 * width columns; the fill stops at whichever is
        // smaller.
        const int columns = std::min<int>(g.advance, 4 * g.width);
        for (int r = first; r < first + g.height; ++r)
            for (int c = 0; c < columns; ++c) p[size_t(r) * strip + c] = 0xFF;
    }
    return p;
}

bool put_common(const temp_folder_t& folder) {
    return folder.put_bmp("rec.bmp", 8, 8, rec_pixels()) &&
           folder.put_bmp("bigfont.bmp", 16, 905, atlas_pixels(bigfont_desc, 16, 905)) &&
           folder.put_bmp("smalfont.bmp", 8, 583, atlas_pixels(smallfont_desc, 8, 583));
}

bool put_intro(const temp_folder_t& folder, int tiles) {
    return folder.put_bmp("alpha.bmp", 320, 200, alpha_pixels()) &&
           folder.put_bmp("overlay.bmp", 16, 16 * tiles, sheet_pixels(tiles));
}

bool put_texture(const temp_folder_t& folder) { return folder.put_bmp("kaleido.bmp", 256, 256, texture_pixels()); }

std::vector<uint8_t> track_bytes(const std::vector<track_key_t>& keys) {
    track_src_t track;
    for (const track_key_t& k : keys) track.keys.push_back({k.row, k.value, k.type, 0});
    const std::string bytes = track_file_bytes(track);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool put_track(const temp_folder_t& folder, const char* name, const std::vector<track_key_t>& keys) {
    // file() makes the folders on the way, so tracks/ need not exist beforehand.
    return write_file(folder.file(std::string("tracks/") + sync_track_path("", name)), track_bytes(keys));
}

}  // namespace intro_data
