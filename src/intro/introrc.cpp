// Resource loading for both scenes, and the intro's post-effects.
#include "intro/introrc.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/rtlib.h"
#include "music/player.h"
#include "render/bmpload.h"
#include "render/fonts.h"
#include "render/rectdraw.h"
#include "render/word32.h"

namespace {

constexpr int PICTURE_W = 320, PICTURE_H = 200;
constexpr int TILE_BYTES = intro_resources::TILE_SIDE * intro_resources::TILE_SIDE;
constexpr int TILE_COLS = 20, TILE_ROWS = 12;
constexpr int REC_SIDE = 8;
constexpr int REC_X = 296, REC_Y = 12;
constexpr uint32_t TEXT_COLOUR = 0x20202020;
constexpr int COUNTER_RIGHT = 312, COUNTER_BASELINE = 192;

const char* const NO_TEXTURE = "can't load texture!\n";
const char* const NO_MEMORY = "can't allocate memory!\n";

// What a picture's size must be for the code that reads it; `message` is printed when
// it is not.
struct picture_shape_t {
    bool (*fits)(int32_t width, int32_t height);
    const char* message;
};

// Reads an 8-bit BMP into a new packed surface of the image's size (rows top-down, no
// palette) stored in *out. Prints the failure and returns 1; a surface made before the
// failure stays in *out for its owner to destroy.
int load_picture(const char* filename, const picture_shape_t& shape, pxm_surface** out) {
    BITMAPV5HEADER header;
    if (bmp_load8_header(filename, &header)) {
        std::printf("%s", NO_TEXTURE);
        return 1;
    }
    const int32_t width = header.bV5Width;
    const int32_t height = header.bV5Height < 0 ? -header.bV5Height : header.bV5Height;
    if (!shape.fits(width, height)) {
        std::printf("%s", shape.message);
        return 1;
    }
    pxm_surface* s = new (std::nothrow) pxm_surface;
    if (!s) {
        std::printf("%s", NO_MEMORY);
        return 1;
    }
    *out = s;
    if (pxm_surface_create(s, uint32_t(width), uint32_t(height), PXM_FORMAT_INDEX8, 1, 0)) {
        std::printf("%s", NO_MEMORY);
        return 1;
    }
    if (bmp_load8_data(filename, &header, s->data, nullptr, -1, 0)) {
        std::printf("%s", NO_TEXTURE);
        return 1;
    }
    return 0;
}

void destroy(pxm_surface** s) {
    delete *s;
    *s = nullptr;
}

const picture_shape_t REC_SHAPE = {
    [](int32_t w, int32_t h) { return w == REC_SIDE && h == REC_SIDE; },
    "rec.bmp must be 8x8!\n"};
const picture_shape_t ALPHA_SHAPE = {
    [](int32_t w, int32_t h) { return w == PICTURE_W && h == PICTURE_H; },
    "alpha.bmp must be 320x200!\n"};
const picture_shape_t SHEET_SHAPE = {
    [](int32_t w, int32_t h) {
        return w == intro_resources::TILE_SIDE && h >= intro_resources::TILE_SIDE &&
               h % intro_resources::TILE_SIDE == 0;
    },
    "overlay.bmp must be a column of whole 16x16 tiles!\n"};

int load_font(font_info_t* font, const font_descriptor_t* glyphs, const char* filename) {
    if (font_load(font, glyphs, filename, 32) == 0) return 0;
    std::printf("can't load font %s!\n", filename);
    return 1;
}

// The picture the post-effects assume: the intro's 320 x 200 8-bit surface (or a larger
// one). The row blur reaches into the bytes after a row and the next row's first bytes,
// which stay inside the surface only when rows are at least 320 bytes apart.
bool picture_fits(const pxm_surface* s) {
    return s && s->data && s->bpp == 8 && s->width >= uint32_t(PICTURE_W) &&
           s->height >= uint32_t(PICTURE_H) && s->pitch >= s->width;
}

// A float product truncated toward zero, kept inside int32 (NaN gives 0).
int32_t trunc_to_int32(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

void draw_brackets(uint8_t* p, int pitch) {
    struct run_t {
        int x, y, groups, rows;
        uint32_t value;
    };
    // Horizontal runs add to whole groups; vertical runs to the leftmost pixel of a group.
    // The bottom runs sit one row lower and the bottom-right vertical one column further
    // out than mirror images of the top and left runs would.
    constexpr uint32_t ALL = 0x18181818, FIRST = 0x00000018, FIRST_THREE = 0x00181818;
    static const run_t RUNS[] = {
        {4, 4, 4, 1, ALL},     {4, 5, 1, 15, FIRST},    // top left
        {300, 4, 3, 1, ALL},   {312, 4, 1, 1, FIRST_THREE},
        {315, 4, 1, 16, FIRST},                          // top right
        {300, 196, 4, 1, ALL}, {316, 180, 1, 17, FIRST},  // bottom right
        {4, 196, 4, 1, ALL},   {4, 180, 1, 16, FIRST},    // bottom left
    };
    for (const run_t& r : RUNS)
        rect_fill_add(p + r.y * pitch + r.x, r.value, r.groups, r.rows, pitch - 4 * r.groups);
}

void draw_tick_counter(uint8_t* p, int pitch) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", unsigned(player_ctx.opm.frame));
    const font_info_t* font = &common_resources::smallfont;
    const int w = font_get_length(font, text);
    font_draw_string(p, font, text, COUNTER_RIGHT - w, COUNTER_BASELINE, pitch, TEXT_COLOUR);
}

}  // namespace

// ---- Common resources -------------------------------------------------------------------

namespace common_resources {

font_info_t bigfont;
font_info_t smallfont;
pxm_surface* rec_sprite;
uint8_t* overgrid;

int init() {
    destroy(&rec_sprite);
    delete[] overgrid;
    overgrid = nullptr;
    font_free(&bigfont);
    font_free(&smallfont);

    if (load_picture("rec.bmp", REC_SHAPE, &rec_sprite)) return 1;
    overgrid = new (std::nothrow) uint8_t[OVERGRID_BYTES]();
    if (!overgrid) {
        std::printf("%s", NO_MEMORY);
        return 1;
    }
    // A font that did not load would be drawn through a missing bitmap later, so it is a
    // failure like any other picture.
    if (load_font(&bigfont, bigfont_desc, "bigfont.bmp")) return 1;
    if (load_font(&smallfont, smallfont_desc, "smalfont.bmp")) return 1;
    return 0;
}

}  // namespace common_resources

// ---- Intro resources --------------------------------------------------------------------

namespace intro_resources {

pxm_surface* alpha_overlay;
pxm_surface* dot_overlay;

int init() {
    done();
    if (load_picture("alpha.bmp", ALPHA_SHAPE, &alpha_overlay)) return 1;
    if (load_picture("overlay.bmp", SHEET_SHAPE, &dot_overlay)) return 1;
    return 0;
}

void done() {
    destroy(&alpha_overlay);
    destroy(&dot_overlay);
}

int tile_count() {
    return dot_overlay && dot_overlay->data ? int(dot_overlay->height) / TILE_SIDE : 0;
}

}  // namespace intro_resources

// ---- Tile pattern -----------------------------------------------------------------------

int32_t myseed;

uint32_t myrand() {
    uint32_t x = uint32_t(myseed);
    x ^= x >> 6;
    x ^= x << 12;
    x ^= x >> 15;
    x *= 0xB5ED7441u;
    myseed = int32_t(x);
    return x;
}

int overlay_trendwhore(float t, uint8_t* grid, unsigned cols, unsigned rows, int mode, int max,
                       int freq, int count) {
    if (!grid || cols == 0 || rows == 0) return 0;
    std::memset(grid, 0, size_t(cols) * rows);
    if (mode != 1) return 0;
    // The pattern holds for 1/freq of a second, then jumps.
    myseed = trunc_to_int32(float(freq) * t);
    const uint32_t tiles = uint32_t(max < 0 ? 0 : max) + 1;
    for (int n = 0; n < count; ++n) {
        const uint32_t x0 = myrand() % cols;
        const uint32_t y0 = myrand() % rows;
        const uint32_t x1 = x0 + myrand() % (cols - x0);
        const uint32_t y1 = y0 + myrand() % (rows - y0);
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) grid[y * cols + x] = uint8_t(myrand() % tiles + 1);
    }
    return 0;
}

// ---- Glitch and interlace ---------------------------------------------------------------

void dirblur(uint8_t* row, int width, int shift) {
    const int words = (width - 4 * shift) / 2;
    uint8_t* dst = row - 3 * shift;
    const uint8_t* src = row + shift;
    // Both low bits dropped, the byte sums are even: halving the whole word's sum (with
    // the top byte's carry kept) halves each byte without a borrow between them.
    for (int j = 0; j < words; ++j, dst += 4, src += 4)
        store32(dst, uint32_t((uint64_t(load32(src) & 0xFEFEFEFEu) + (load32(dst) & 0xFEFEFEFEu)) >> 1));
}

void glitch(pxm_surface* s, glist_t* list, int dist, int seg) {
    if (dist <= 0 || !list || !picture_fits(s)) return;
    if (seg < 0) seg = 0;
    if (seg == INT32_MAX) --seg;
    rt_rand();
    int run = 1;
    for (int i = 0; i < GLITCH_ROWS; ++i) {
        if (i == 0 || i % run == 0) {
            run = rt_rand() % (seg + 1) + 1;
            list[i].latch = rt_rand() & 1;
            list[i].shift = (rt_rand() % dist) & ~2;
        } else {
            list[i] = list[i - 1];
        }
    }
    glist_t current = list[0];
    for (int k = 1; k < GLITCH_ROWS - 1; ++k) {
        if (list[k - 1].latch) current = list[k - 1];
        dirblur(s->data + size_t(k) * s->pitch, PICTURE_W, current.shift);
    }
}

void interlace(pxm_surface* s) {
    if (!s || !s->data) return;
    const uint32_t words = s->width / 8 * 2;
    for (uint32_t y = 1; y < s->height / 2 * 2; y += 2) {
        uint8_t* p = s->data + size_t(y) * s->pitch;
        for (uint32_t i = 0; i < words; ++i, p += 4) store32(p, (load32(p) >> 1) & 0x7F7F7F7Fu);
    }
}

// ---- All post-effects -------------------------------------------------------------------

int do_overlay(pxm_surface* s, glist_t* list, int dist, int seg, float t) {
    using namespace intro_resources;
    const pxm_surface* rec = common_resources::rec_sprite;
    if (!picture_fits(s) || !alpha_overlay || !alpha_overlay->data || tile_count() == 0 ||
        !rec || !rec->data || !common_resources::overgrid || !common_resources::smallfont.bitmap)
        return 1;
    uint8_t* p = s->data;
    const int pitch = int(s->pitch);

    rect_blit_subs(p, alpha_overlay->data, PICTURE_W / 4, PICTURE_H, pitch - PICTURE_W, 0);

    const int tiles = tile_count();
    for (int r = 0; r < TILE_ROWS; ++r)
        for (int q = 0; q < TILE_COLS; ++q) {
            const int n = common_resources::overgrid[TILE_COLS * r + q];
            if (n < 1 || n > tiles) continue;
            rect_blit_add(p + TILE_SIDE * (r * pitch + q), dot_overlay->data + (n - 1) * TILE_BYTES,
                          TILE_SIDE / 4, TILE_SIDE, pitch - TILE_SIDE, 0);
        }

    if (dist > 0) glitch(s, list, dist, seg);
    interlace(s);

    if (std::fmod(double(t), 0.6) < 0.3)
        rect_blit_add(p + REC_Y * pitch + REC_X, rec->data, REC_SIDE / 4, REC_SIDE,
                      pitch - REC_SIDE, 0);
    draw_brackets(p, pitch);
    draw_tick_counter(p, pitch);
    return 0;
}
