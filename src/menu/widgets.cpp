// The menu's two-dimensional elements: the level values from the chip's operators and the
// bars and ring they drive, the corner brackets, the icons, the progress line and time,
// the song list, the logo and the scroller.
#include <cmath>
#include <cstdio>

#include "app/mainprops.h"
#include "app/rtlib.h"
#include "intro/introrc.h"
#include "menu/menu_local.h"
#include "music/player.h"
#include "render/fontdraw.h"
#include "render/linedraw.h"
#include "render/rectdraw.h"
#include "render/vector.h"

namespace menu {

int32_t vu_bars[VU_BARS][2];

namespace {

constexpr int PITCH = SURFACE_PITCH;

uint8_t* at(uint8_t* pixels, int x, int y) { return pixels + y * PITCH + x; }

// The PIT's input clock: a module's tick lasts timer_divisor of its periods.
constexpr uint32_t PIT_HZ = 1193181;

// The progress line runs along row 155 from x = 20.0; 129 pixels is its full length.
constexpr int32_t PROGRESS_START = 20 << 16;
constexpr int32_t PROGRESS_ROW = 155 << 16;
constexpr uint32_t PROGRESS_STEP = 264192;  // 129 x 65536 / 32: per tick, for length / 32
constexpr uint64_t PROGRESS_LENGTH = uint64_t(129) << 16;

// Ring of level lines around the sphere.
constexpr double RING_X = 240.0, RING_Y = 105.0;
constexpr float RING_STEP = 0.0872664600610733f;  // 5 degrees: 72 lines make one turn

// The song list: titles from x = 20 on rows 10 pixels apart, cut where the list ends.
constexpr int LIST_X = 20, LIST_Y = 56, LIST_ROW = 10, LIST_RIGHT = 140;

}  // namespace

void update_vu_bars() {
    for (int ch = 0; ch < 18; ++ch) {
        const int32_t e = player_ctx.bar[ch].level;
        for (int op = 0; op < 4; ++op) {
            int32_t* bar = vu_bars[4 * ch + op];
            const int32_t r = rt_rand() & 15;
            bar[0] = ((2 * player_ctx.mean_level * r) >> 4) + (e > 0 ? e >> 2 : 0);
            int32_t v = player_ctx.op_level[ch][op] + e - 12;
            if (v < 0) v = 0;
            bar[1] = v - (v >> 3);
        }
    }
}

void draw_bars(uint8_t* pixels, int count, int add) {
    // Three pixels of every four: a one-pixel gap between bars.
    const uint32_t value = uint32_t(add) * 0x00010101u;
    for (int k = 0; k < count; ++k) {
        const int h = vu_bars[k][1] >> 1;
        if (h <= 0) continue;
        const int bottom = 196 - vu_bars[k][0];
        rect_fill_add(at(pixels, 16 + 4 * k, bottom - h + 1), value, 1, h, PITCH - 4);
    }
}

void draw_frame_lines(uint8_t* pixels) {
    struct run_t {
        int x, y, groups, rows;
        uint32_t value;
    };
    // Horizontal runs add to whole groups, vertical runs to the leftmost pixel of a group.
    static const run_t RUNS[] = {
        {4, 4, 4, 1, 0x18181818},    {4, 5, 1, 15, 0x00000018},     // top left
        {300, 4, 3, 1, 0x18181818},  {312, 4, 1, 1, 0x00181818},    // top right
        {315, 4, 1, 16, 0x00000018},
        {153, 142, 1, 13, 0x00000010}, {152, 142, 1, 1, 0x00000010},  // beside the time
        {140, 142, 3, 1, 0x10101010},
        {15, 148, 1, 13, 0x0000000A}, {16, 160, 3, 1, 0x0A0A0A0A},   // below the list
    };
    for (const run_t& r : RUNS)
        rect_fill_add(at(pixels, r.x, r.y), r.value, r.groups, r.rows, PITCH - 4 * r.groups);
}

void draw_icons(uint8_t* pixels, double t) {
    // The record icon is on for 0.3 s of every 0.6 s.
    if (!_mainprops.potato && std::fmod(t, 0.6) < 0.3)
        rect_blit_add(at(pixels, 296, 12), rec_sprite, 2, 8, PITCH - 8, 0);
    rect_blit_add(at(pixels, 12, 11), playmode_sprite + ICON_BYTES * player_ctx.play_mode, 2, 8,
                  PITCH - 8, 0);
}

void draw_level_lines(uint8_t* pixels, double t) {
    const double g = 1.0 + 0.1 * std::sin(1.4 * t);
    float phi = float(0.1 * t);
    const int mode = _mainprops.potato ? LINEDRAW_MODE_ADD : LINEDRAW_MODE_AA_ADD;
    for (int k = 0; k < VU_BARS; ++k, phi += RING_STEP) {
        const double r0 = vu_bars[k][0] + 32;
        const double r1 = (0.5 * (vu_bars[k][0] + vu_bars[k][1]) + 36.0) * g;
        const double c = std::cos(phi), s = std::sin(phi);
        vec2i p0 = {int32_t((r0 * c + RING_X) * 65536.0), int32_t((r0 * s + RING_Y) * 65536.0)};
        vec2i p1 = {int32_t((r1 * c + RING_X) * 65536.0), int32_t((r1 * s + RING_Y) * 65536.0)};
        if (lineclip(&p0, &p1, 319 << 16, 199 << 16) != 0) continue;
        const vec2x a = {p0.x, p0.y}, b = {p1.x, p1.y};
        linedraw_subpixel(pixels, PITCH, &a, &b, 32, mode);
    }
}

int32_t progress_end(uint32_t frame, int32_t length) {
    if (length <= 0) return PROGRESS_START;
    // A position past the end (a decoder left with nothing to play keeps counting) is
    // drawn as the end.
    const uint64_t played = frame < uint32_t(length) ? frame : uint32_t(length);
    const uint32_t per_32 = uint32_t(length) >> 5;
    // Modules shorter than 32 ticks have no length / 32: their line is the plain fraction.
    const uint64_t run = per_32 ? played * PROGRESS_STEP / per_32 : played * PROGRESS_LENGTH / uint32_t(length);
    return PROGRESS_START + int32_t(run);
}

void format_time(char* text, size_t size, uint32_t frame, int32_t length, uint32_t divisor) {
    // No module is loaded while the divisor is 0 (a song whose load failed).
    const uint32_t rate = divisor ? PIT_HZ / divisor : 0;
    const uint32_t cur = rate ? frame / rate : 0;
    const uint32_t tot = rate && length > 0 ? uint32_t(length) / rate : 0;
    std::snprintf(text, size, "%01d:%02d/%01d:%02d", int(cur / 60), int(cur % 60), int(tot / 60),
                  int(tot % 60));
}

void draw_progress(uint8_t* pixels) {
    const uint32_t divisor = player_ctx.opm.header.timer_divisor;
    const vec2x from = {PROGRESS_START, PROGRESS_ROW};
    const vec2x to = {divisor ? progress_end(player_ctx.opm.frame, player_ctx.length) : PROGRESS_START,
                      PROGRESS_ROW};
    linedraw_subpixel(pixels, PITCH, &from, &to, 48, LINEDRAW_MODE_ADD);
    char text[40];
    format_time(text, sizeof text, player_ctx.opm.frame, player_ctx.length, divisor);
    font_draw_string(pixels, &common_resources::smallfont, text, 104, 152, PITCH, 0xFFFFFFFFu);
}

void draw_module_selector(uint8_t* pixels, double t) {
    const font_info_t* font = &common_resources::smallfont;
    // A ramp entry swinging between 99 and 131 for the song playing.
    const uint32_t pulse = uint32_t(127 - int32_t(std::sin(5.5 * t) * 16.0 + 12.0)) & 255;
    for (int i = 0; i < PLAYER_MODULES; ++i) {
        const int y = LIST_Y + LIST_ROW * i;
        const uint32_t colour = i == player_ctx.current ? pulse * 0x01010101u : 0xFFFFFFFFu;
        int pen = LIST_X;
        for (const char* c = modulelist[i].title; *c; ++c) {
            const char one[2] = {*c, 0};
            if (pen + font_get_length(font, one) > LIST_RIGHT) break;
            pen += font_draw_char(pixels, font, *c, pen, y, PITCH, colour);
        }
        if (i == player_ctx.selected)
            font_draw_char(pixels, font, '>', int(std::sin(3.0 * t) * 1.5 + 11.0), y, PITCH, 0xFFFFFFFFu);
    }
}

void draw_logo(uint8_t* pixels) {
    rect_blit_mask(at(pixels, 32, 3), reinterpret_cast<const uint8_t*>(logo_bitmap_masked),
                   LOGO_WIDTH / 4, LOGO_HEIGHT, PITCH - LOGO_WIDTH, 0);
}

int scroller_step(double dt, float frame_time) {
    const double ft = frame_time;
    // Without a measured display period every frame counts as one.
    if (!(ft > 0.0) || std::fabs(dt - ft) < 0.4 * ft) return 2;
    return int(2.0 * dt / ft);
}

void draw_scroller(uint8_t* pixels, double dt) {
    scroller_draw(&scroller_desc, pixels, 0, 193, SURFACE_WIDTH, PITCH, 0xFFFFFFFFu);
    scroller_advance(&scroller_desc, scroller_step(dt, _mainprops.frame_time));
}

}  // namespace menu
