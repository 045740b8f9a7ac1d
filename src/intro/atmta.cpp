// The kaleidoscope intro: init, the frame's steps in their fixed order, and the loop.
#include "intro/atmta.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "music/player.h"
#include "pixmora/convert.h"
#include "pixmora/framebuf.h"
#include "platform/platform.h"
#include "render/bmpload.h"
#include "render/palerp.h"

namespace atmta {

Rocket* rocket;
pxm_surface* back0;
pxm_palette* pal;
uint8_t* texture;
grid_t* gr;
glist_t glist[GLITCH_ROWS];

const char* const bottom_text[CREDIT_LINES] = {
#include "texts/credits.inc"
};

const char* const track_names[TRACK_COUNT] = {
    "kaleido#rotConstVel", "kaleido#rotSinSwing", "kaleido#rotSinVel", "kaleido#angle",
    "kaleido#pow", "kaleido#scale", "kaleido#subdiv", "kaleido#dispSpeedX",
    "kaleido#dispSwingX", "kaleido#dispSpeedY", "kaleido#dispSwingY", "kaleido#dispConstX",
    "kaleido#dispConstY", "text#startline", "text#line", "text#char", "kaleido#fadeout",
    "kaleido#fadeout_step", "overlay#max", "overlay#freq", "overlay#count", "glitch#dist",
    "glitch#seg",
};

}  // namespace atmta

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int PICTURE_W = 320, PICTURE_H = 200;
constexpr int TEXTURE_SIDE = 256;
constexpr int RAMP = 128, PALETTE = 256;
constexpr int GRID_CELL_ROWS = GRID_ROWS - 1;
constexpr uint32_t TEXT_COLOUR = 0x20202020;
constexpr int TEXT_X = 8, TEXT_BASELINE = 192, LINE_HEIGHT = 8;
constexpr int GLITCH_MAX_DIST = 80;  // 4 x shift stays below the 320-pixel width

double track(const char* name, double t) { return atmta::rocket ? atmta::rocket->getTrack(name, t) : 0.0; }

// A track value as an int, truncated toward zero and kept inside int32 (NaN gives 0).
int track_int(const char* name, double t) {
    const double v = track(name, t);
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int(v);
}

// Rounded to the nearest integer, ties to even, kept inside int32 (NaN gives 0). Only the
// low 16 bits of a vertex count, so the far ends are as good as any.
int32_t round_to_int32(double v) {
    if (!(v == v)) return 0;
    v = std::nearbyint(v);
    if (v >= 2147483648.0) return INT32_MAX;
    if (v < -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

constexpr argb32 rgb(uint32_t c) { return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0}; }

// The vertices' screen positions in polar form. They never change, so the arctangent and
// the logarithm of the squared distance are worked out once; the power, fold, sine and
// cosine follow the tracks every frame.
struct polar_t {
    double angle, log_distance2;
};

const polar_t* vertex_polar() {
    static polar_t table[GRID_VERTICES];
    static bool made = false;
    if (!made) {
        // One grid step is 8 pixels: x from -0.25 and y from -0.15625, in float steps of
        // 0.0125 (neither reaches 0 together, so no distance is 0). The column coordinate
        // is the arctangent's first argument.
        float y = -0.15625f;
        for (int j = 0; j < GRID_ROWS; ++j, y += 0.0125f) {
            float x = -0.25f;
            for (int i = 0; i < GRID_COLS; ++i, x += 0.0125f)
                table[j * GRID_COLS + i] = {std::atan2(double(x), double(y)),
                                            std::log(double(x) * x + double(y) * y)};
        }
        made = true;
    }
    return table;
}

// The remainder of x / y with the sign of x, as fmod gives it (to within rounding): a
// division and a truncation instead of fmod's exact long division. An infinite y leaves
// x; a NaN or zero y gives NaN.
double remainder_toward_zero(double x, double y) {
    const double n = std::trunc(x / y);
    return n == 0.0 ? x : x - n * y;
}

void release() {
    atmta::done();
    delete atmta::rocket;
    atmta::rocket = nullptr;
    delete atmta::pal;
    atmta::pal = nullptr;
    delete[] atmta::texture;
    atmta::texture = nullptr;
}

int load_texture() {
    BITMAPV5HEADER header;
    if (bmp_load8_header("kaleido.bmp", &header)) {
        std::printf("can't load texture!\n");
        return 1;
    }
    if (header.bV5Width != TEXTURE_SIDE || (header.bV5Height != TEXTURE_SIDE && header.bV5Height != -TEXTURE_SIDE)) {
        std::printf("dimensions must be 256x256!\n");
        return 1;
    }
    atmta::texture = new (std::nothrow) uint8_t[TEXTURE_SIDE * TEXTURE_SIDE];
    if (!atmta::texture) return 1;
    if (bmp_load8_data("kaleido.bmp", &header, atmta::texture, nullptr, -1, 0)) {
        std::printf("can't load texture!\n");
        return 1;
    }
    return 0;
}

// The master palette into the picture's, faded by the fade tracks: kind 1 towards white,
// 2 towards black, the amount clamped to 0 ... 1 (1 shows the picture).
void fade_palette(double t) {
    pxm_palette* shown = atmta::back0->palette;
    std::memcpy(shown->data, atmta::pal->data, PALETTE * sizeof(argb32));
    const int kind = track_int("kaleido#fadeout", t);
    double step = track("kaleido#fadeout_step", t);
    step = step > 1.0 ? 1.0 : step > 0.0 ? step : 0.0;
    const int amount = int(step * 255.0);
    if (kind == 2) pal_fade(shown, shown, rgb(0x000000), amount, 0, PALETTE);
    if (kind == 1) pal_fade(shown, shown, rgb(0xFFFFFF), amount, 0, PALETTE);
}

}  // namespace

namespace atmta {

int init() {
    release();
    rocket = new (std::nothrow) Rocket(24.0f);
    if (!rocket) return 1;
    rocket->open("tracks\\");

    back0 = new (std::nothrow) pxm_surface;
    if (!back0 || pxm_surface_create(back0, PICTURE_W, PICTURE_H, GRID_DST_PITCH, PXM_FORMAT_INDEX8, 1, 0) ||
        !back0->palette || back0->palette->count < uint32_t(PALETTE))
        return 1;

    pal = new (std::nothrow) pxm_palette(PALETTE, 32);
    if (!pal || !pal->data) return 1;
    pal_calc(pal, rgb(0x000810), rgb(0xE0F4FF), vec3f{1.0f, 0.8f, 0.8f}, 0, RAMP, false);
    // Additive effects that run past the ramp stay at its brightest colour; 255 is black.
    for (int i = RAMP; i < PALETTE - 1; ++i) pal->data[i] = pal->data[RAMP - 1];

    gr = new (std::nothrow) grid_t[GRID_VERTICES]();
    if (!gr) return 1;
    if (load_texture()) return 1;

    for (const char* name : track_names) rocket->getTrack(name, 0.0);
    vertex_polar();
    return 0;
}

void run() {
    if (!back0) return;
    while (!kbhit()) {
        const uint32_t ticks = player_ctx.opm.frame;
        if (ticks >= END_TICK) break;
        player_service();
        if (rocket->isRemote()) rocket->update(ticks * (1.0 / 60.0));
        draw_frame(ticks);
        pxm_update(back0, PXM_UPDATE_VSYNC | PXM_UPDATE_PALETTE);
        pxm_flip(PXM_FLIP_VSYNC);
    }
    if (kbhit() && getch() == 0 && kbhit()) getch();
}

void done() {
    delete back0;
    back0 = nullptr;
    delete[] gr;
    gr = nullptr;
}

void drawgrid(grid_t* grid, float t) {
    const double td = t;
    const double spin = track("kaleido#rotSinVel", td) * td;
    const double rho = track("kaleido#rotConstVel", td) * td +
                       track("kaleido#rotSinSwing", td) * std::sin(spin) * std::cos(spin * 0.3);
    const float cos_rho = float(std::cos(rho)), sin_rho = float(std::sin(rho));
    const double turn = track("kaleido#angle", td) * PI;
    const double power = track("kaleido#pow", td) * 0.5;
    const double scale = track("kaleido#scale", td) * 65536.0;
    const float sector = float(PI / (track("kaleido#subdiv", td) + 0.00001));
    // The fold works in double: with few sectors the sector is some 10^5 radians wide,
    // and a float sum would lose the angle itself.
    const double half = sector * 0.5;
    // Both drifts take their constant part from the X track.
    const double drift = track("kaleido#dispConstX", td);
    const double du = (std::cos(td * track("kaleido#dispSpeedX", td)) * track("kaleido#dispSwingX", td) + drift) * 256.0;
    const double dv = (std::sin(td * track("kaleido#dispSpeedY", td)) * track("kaleido#dispSwingY", td) + drift) * 256.0;

    const polar_t* polar = vertex_polar();
    for (int n = 0; n < GRID_VERTICES; ++n) {
        const double a = polar[n].angle + turn;
        // distance^(2 x power): the exponent of the squared distance's logarithm.
        const double r = double(std::exp(float(polar[n].log_distance2 * power))) * scale;
        // Fold the angle into one mirrored sector.
        const float b = float(std::fabs(remainder_toward_zero(std::fabs(a) + half, sector) - half));
        const double p = r * double(std::cos(b)), q = r * double(std::sin(b));
        grid[n].u = round_to_int32(p * cos_rho - q * sin_rho + du);
        grid[n].v = round_to_int32(q * cos_rho + p * sin_rho + dv);
    }
}

void draw_bottom_text(pxm_surface* s, float t) {
    const font_info_t* font = &common_resources::smallfont;
    if (!s || !s->data || !font->bitmap) return;
    const double td = t;
    // Lines a ... b - 1 are done and line b is being typed; out-of-range values are held
    // to the six lines there are.
    const int b = std::clamp(track_int("text#line", td), 0, CREDIT_LINES - 1);
    const int a = std::clamp(track_int("text#startline", td), 0, b);
    const int typed = std::max(track_int("text#char", td), 0);
    uint8_t* p = s->data;
    const int pitch = int(s->pitch);

    int y = TEXT_BASELINE - LINE_HEIGHT * (b - a);
    for (int i = a; i < b; ++i, y += LINE_HEIGHT)
        font_draw_string_add(p, font, bottom_text[i], TEXT_X, y, pitch, TEXT_COLOUR);
    const char* line = bottom_text[b];
    const int shown = int(std::min<size_t>(std::strlen(line), size_t(typed)));
    int x = TEXT_X;
    for (int k = 0; k < shown; ++k) x += font_draw_char_add(p, font, line[k], x, TEXT_BASELINE, pitch, TEXT_COLOUR);
    if (std::fmod(td, 0.5) < 0.2) font_draw_char_add(p, font, '_', x, TEXT_BASELINE, pitch, TEXT_COLOUR);
}

void draw_frame(uint32_t ticks) {
    if (!back0 || !pal || !gr || !texture) return;
    const double t = ticks * (1.0 / 60.0);
    const float tf = float(t);
    const int max = std::clamp(track_int("overlay#max", t), 0, std::max(intro_resources::tile_count() - 1, 0));
    const int freq = track_int("overlay#freq", t);
    const int count = track_int("overlay#count", t);
    const int dist = std::clamp(track_int("glitch#dist", t), 0, GLITCH_MAX_DIST);
    const int seg = std::max(track_int("glitch#seg", t), 0);

    pxm_memset(back0->data, 0, back0->pitch * back0->height);
    fade_palette(t);
    overlay_trendwhore(tf, common_resources::overgrid, 20, 12, 1, max, freq, count);
    drawgrid(gr, tf);
    _grid_tmap_8(back0->data, gr, texture, GRID_CELL_ROWS);
    do_overlay(back0, glist, dist, seg, tf);
    draw_bottom_text(back0, tf);
}

}  // namespace atmta
