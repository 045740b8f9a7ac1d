// Contact sheets: what each picture looks like in the program, at twice its size.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets.h"
#include "intro/atmta.h"
#include "intro/introrc.h"
#include "machine/machine.h"
#include "music/player.h"
#include "librocket/track.h"
#include "pictures.h"
#include "render/fontdraw.h"
#include "render/fonts.h"

namespace {

// An 8-bit drawing buffer with room on the right for the font code's overruns.
struct surface8_t {
    int width, height, pitch;
    std::vector<uint8_t> px;
    surface8_t(int w, int h, uint8_t fill) : width(w), height(h), pitch(w + 64), px(size_t(w + 64) * (h + 16), fill) {}
    image8_t visible() const {
        image8_t out(width, height);
        for (int y = 0; y < height; ++y) std::memcpy(&out.at(0, y), &px[size_t(y) * pitch], size_t(width));
        return out;
    }
};

bool save(const std::string& path, const rgb_image_t& sheet, diag_t* diag) {
    std::string error;
    if (!write_png(path, sheet, &error)) diag->error(path, error);
    return error.empty();
}

image8_t halved(const image8_t& img) {
    image8_t out = img;
    for (uint8_t& v : out.pixels) v >>= 1;
    return out;
}

// The intro's picture at one point: a flat ramp value with the mask subtracted.
image8_t masked(const image8_t& alpha, int base) {
    image8_t out(alpha.width, alpha.height);
    for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = uint8_t(std::max(0, base - alpha.pixels[i]));
    return out;
}

bool load_font(const std::string& path, const font_descriptor_t* table, font_info_t* font, diag_t* diag) {
    if (font_load(font, table, path.c_str(), 32) == 0) return true;
    diag->error(path, "the font loader refuses it");
    return false;
}

void fonts_sheet(const std::string& dir, const std::string& out_dir, const assets_t& a, diag_t* diag) {
    font_info_t big{}, small{};
    if (!load_font(out_dir + "/bigfont.bmp", bigfont_desc, &big, diag) ||
        !load_font(out_dir + "/smalfont.bmp", smallfont_desc, &small, diag))
        return;
    // Every glyph drawn through the font code over a strip of the tunnel as the menu shows
    // it, then the atlases themselves.
    surface8_t s(320, 200, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) s.px[size_t(y) * s.pitch + x] = uint8_t(a.tex2.at(x % 256, (y * 3) % 256) >> 1);
    const char* big_lines[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "0123456789 !#$()+,-./:;=?@\\_|",
                               "Welcome to VELMORA... L, D + ESC!"};
    int y = 18;
    for (const char* line : big_lines) {
        font_draw_string(s.px.data(), &big, line, 6, y, s.pitch, 0xFFFFFFFF);
        y += 17;
    }
    std::string all;
    for (int c = 33; c < 127; ++c) all += char(c);
    y += 2;
    for (size_t at = 0; at < all.size(); at += 47) {
        font_draw_string(s.px.data(), &small, all.substr(at, 47).c_str(), 6, y, s.pitch, 0xFFFFFFFF);
        y += 10;
    }
    font_draw_string(s.px.data(), &small, "neon circuit    1:15/3:20    free memory: dpmi 15360 kb", 6, y, s.pitch,
                     0xFFFFFFFF);
    y += 10;
    font_draw_string(s.px.data(), &small, "first light  (the playing song pulses)", 6, y, s.pitch, 0x6F6F6F6F);
    y += 10;
    font_draw_string_add(s.px.data(), &small, ".credits type out additively, colour 0x20", 6, y, s.pitch, 0x20202020);
    font_free(&big);
    font_free(&small);

    const int W = 2 * 320 + 2 * 16 + 2 * 8 + 40;
    rgb_image_t sheet(W, 2 * 905 > 400 ? 2 * 905 + 20 : 420, 0x101018);
    sheet_put(sheet, s.visible(), a.menu, 0, 0, 2);
    sheet_put(sheet, a.bigfont, a.menu, 2 * 320 + 16, 10, 2);
    sheet_put(sheet, a.smalfont, a.menu, 2 * 320 + 16 + 2 * 16 + 16, 10, 2);
    save(dir + "/fonts.png", sheet, diag);
}

void pictures_sheets(const std::string& dir, const assets_t& a, diag_t* diag) {
    {
        rgb_image_t sheet(512, 512, 0);
        sheet_put(sheet, halved(a.tex2), a.menu, 0, 0, 2);
        save(dir + "/tex2.png", sheet, diag);
    }
    {
        rgb_image_t sheet(512, 512, 0);
        sheet_put(sheet, a.kaleido, a.intro, 0, 0, 2);
        save(dir + "/kaleido.png", sheet, diag);
    }
    {
        // The logo over the tunnel's dark and bright parts, as the menu shows it.
        rgb_image_t sheet(512, 2 * 41 * 3 + 16, 0);
        image8_t back(256, 41);
        for (int row = 0; row < 3; ++row) {
            for (int y = 0; y < 41; ++y)
                for (int x = 0; x < 256; ++x)
                    back.at(x, y) = row == 0 ? 0 : row == 1 ? uint8_t(a.tex2.at(x, y + 100) >> 1) : 100;
            sheet_put(sheet, back, a.menu, 0, row * (82 + 8), 2);
            sheet_put(sheet, a.logo, a.menu, 0, row * (82 + 8), 2, 0);
        }
        save(dir + "/logo.png", sheet, diag);
    }
    {
        rgb_image_t sheet(640, 400, 0);
        sheet_put(sheet, masked(a.alpha, 90), a.intro, 0, 0, 2);
        save(dir + "/alpha.png", sheet, diag);
    }
    {
        // Every tile added to a mid ramp value, eight to a row, at four times its size.
        const int tiles = a.overlay.height / 16;
        rgb_image_t sheet(8 * 72, ((tiles + 7) / 8) * 72, 0x101018);
        for (int t = 0; t < tiles; ++t) {
            image8_t tile(16, 16);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) tile.at(x, y) = uint8_t(40 + a.overlay.at(x, 16 * t + y));
            sheet_put(sheet, tile, a.intro, (t % 8) * 72 + 4, (t / 8) * 72 + 4, 4);
        }
        save(dir + "/overlay.png", sheet, diag);
    }
    {
        // The record icon and the three play-mode icons at 8x, added to a dark, a middle
        // and a bright part of the ramp and to the tunnel.
        rgb_image_t sheet(4 * 80, 4 * 80, 0x101018);
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) {
                image8_t icon(8, 8);
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        int add = k == 0 ? a.rec.at(x, y) : a.playmode.at(x, 8 * (k - 1) + y);
                        int back = row == 0 ? 8 : row == 1 ? 40 : row == 2 ? 70 : a.tex2.at(x + 40 * k, y + 60) >> 1;
                        icon.at(x, y) = uint8_t(back + add);
                    }
                sheet_put(sheet, icon, a.menu, k * 80 + 8, row * 80 + 8, 8);
            }
        save(dir + "/icons.png", sheet, diag);
    }
}

// Every track over the intro's 768 rows: one band each, the section changes every 192 rows
// marked, the value scaled to the band.
void tracks_sheet(const std::string& dir, const std::string& out_dir, const assets_t& a, diag_t* diag) {
    font_info_t small{};
    if (!load_font(out_dir + "/smalfont.bmp", smallfont_desc, &small, diag)) return;
    const int band = 34, left = 150, rows = 768;
    const int n = int(a.tracks.size());
    surface8_t s(left + rows + 8, n * band + 4, 0);
    for (int k = 0; k < n; ++k) {
        const track_src_t& src = a.tracks[size_t(k)];
        std::vector<track_key> keys;
        for (const key_src_t& key : src.keys) keys.push_back({key.row, key.value, key.type});
        sync_track t{const_cast<char*>(src.name.c_str()), keys.data(), int32_t(keys.size())};
        double lo = 1e30, hi = -1e30;
        std::vector<double> v(rows);
        for (int r = 0; r < rows; ++r) {
            v[size_t(r)] = sync_get_val(&t, r);
            lo = std::min(lo, v[size_t(r)]);
            hi = std::max(hi, v[size_t(r)]);
        }
        const int top = k * band + 4, bottom = top + band - 6;
        for (int x = 0; x < rows; ++x) {
            for (int y = top; y <= bottom; ++y)
                s.px[size_t(y) * s.pitch + left + x] = x % 192 == 0 ? 40 : (x % 48 == 0 ? 14 : 6);
        }
        for (int x = 0; x < rows; ++x) {
            double u = hi > lo ? (v[size_t(x)] - lo) / (hi - lo) : 0.5;
            int y = bottom - int(std::lround(u * (bottom - top)));
            s.px[size_t(y) * s.pitch + left + x] = 255;
        }
        char label[96];
        font_draw_string(s.px.data(), &small, src.name.c_str(), 4, top + 9, s.pitch, 0xFFFFFFFF);
        std::snprintf(label, sizeof label, "%.4g .. %.4g", lo, hi);
        font_draw_string(s.px.data(), &small, label, 4, top + 20, s.pitch, 0x60606060);
    }
    font_free(&small);
    rgb_image_t sheet(s.width, s.height, 0);
    sheet_put(sheet, s.visible(), a.menu, 0, 0, 1);
    save(dir + "/tracks.png", sheet, diag);
}

// The intro itself at the moments that matter, drawn by the intro's own frame code from
// the files just written: the calm start, each section change and crash, snares, the roll
// and the fade to white. Four frames to a row, at their own size.
void intro_sheet(const std::string& dir, const std::string& out_dir, diag_t* diag) {
    static const uint32_t TICKS[] = {0,   40,  150, 330, 479,  482,  640,  900,  959,  962,
                                     1200, 1439, 1442, 1470, 1560, 1650, 1800, 1860, 1890, 1919};
    const int count = int(sizeof TICKS / sizeof TICKS[0]), columns = 4;
    machine_options_t options;
    options.data_dir = out_dir;
    machine_init(options);
    if (common_resources::init() != 0 || intro_resources::init() != 0 || atmta::init() != 0) {
        diag->error(out_dir, "the intro cannot start from these files");
        return;
    }
    rgb_image_t sheet(columns * 324, ((count + columns - 1) / columns) * 204, 0x101018);
    for (int k = 0; k < count; ++k) {
        player_ctx.opm.frame = TICKS[k];
        atmta::draw_frame(TICKS[k]);
        const pxm_surface* s = atmta::back0;
        palette_t colours{};
        for (int i = 0; i < 256; ++i) {
            const argb32& e = s->palette->data[i];
            colours[size_t(i)] = uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b;
        }
        image8_t frame(320, 200);
        for (int y = 0; y < 200; ++y) std::memcpy(&frame.at(0, y), s->data + size_t(y) * s->pitch, 320);
        sheet_put(sheet, frame, colours, (k % columns) * 324 + 2, (k / columns) * 204 + 2, 1);
    }
    atmta::done();
    intro_resources::done();
    save(dir + "/intro.png", sheet, diag);
}

}  // namespace

bool assets_preview(const std::string& dir, const std::string& out_dir, const assets_t& a, diag_t* diag) {
    const size_t errors = diag->errors.size();
    fonts_sheet(dir, out_dir, a, diag);
    pictures_sheets(dir, a, diag);
    tracks_sheet(dir, out_dir, a, diag);
    intro_sheet(dir, out_dir, diag);
    return diag->errors.size() == errors;
}
