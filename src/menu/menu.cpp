// The menu scene: its state, init, and the frame's steps in their fixed order.
#include "menu/menu.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/mainprops.h"
#include "intro/introrc.h"
#include "menu/menu_local.h"
#include "music/esfmdetect.h"
#include "music/player.h"
#include "pixmora/framebuf.h"
#include "pixmora/timer.h"
#include "platform/platform.h"
#include "render/bmpload.h"
#include "render/fontdraw.h"
#include "render/linedraw.h"
#include "render/palerp.h"
#include "render/polydraw.h"

namespace menu {

pxm_surface surf;
pxm_palette pal(256, 32);
mesh_t mesh;
std::vector<facelist_t> mesh_flist;
std::vector<zdata_t> mesh_zmap;
uint8_t rec_sprite[ICON_BYTES];
uint8_t playmode_sprite[3 * ICON_BYTES];
uint32_t logo_bitmap_masked[LOGO_WIDTH * LOGO_HEIGHT / 4 * 2];
scroller_t scroller_desc;
int32_t to_fadeout;
bool show_cpu_time, show_debug_info;

static const char scroll_text[] =
#include "texts/scroll_text.inc"
;

namespace {

const char* const NO_TEXTURE = "can't load texture!\n";

constexpr vec3f CPOW = {1.0f, 0.8f, 0.75f};             // the ramp's channel exponents
constexpr vec4f ORIGIN = {145.0f, 5.0f, 250.0f, 0.0f};  // the sphere's centre in view space
constexpr float SPHERE_SCALE = 70.0f;
constexpr uint32_t MESH_FLAGS = MESH_TYPE_FLAT << MESH_TYPE_SHIFT | MESH_FLAG_EDGES | MESH_FLAG_BOTH_SIDES;
constexpr int LIST_CAPACITY = 16;

argb32 rgb(uint32_t v) { return argb32{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0}; }

void build_palette() {
    pal_calc(&pal, rgb(0x001020), rgb(0xC1F4FF), CPOW, 0, 128, false);
    for (int i = 128; i < 208; ++i) pal.data[i] = pal.data[127];  // additive overlays saturate
    for (int i = 208; i < 253; ++i) pal.data[i] = rgb(0);
    pal.data[253] = rgb(0x040404);
    pal.data[254] = rgb(0xD0E0F0);
    pal.data[255] = rgb(0xFFFFFF);
}

// The lumpy sphere: each coordinate swells and shrinks with an angle of the others.
void deform_mesh() {
    for (vec4f& v : mesh.vertices) {
        const double x = v.x, y = v.y, z = v.z;
        const double ax = std::atan2(y, z), ay = std::atan2(x, z), az = std::atan2(y, x);
        v.x = float(x * (1.0 + 0.3 * std::sin(1.5 * ax)));
        v.y = float(y * (1.0 + 0.3 * std::sin(ay)));
        v.z = float(z * (1.0 + 0.4 * std::sin(1.5 * az)));
    }
}

// Reads an 8-bit picture of exactly width x height into `pixels`, top row first, rows
// packed, with its colour table into `palette` when given. False after the message: the
// arrays are sized for these pictures, so another size is refused before any pixel is read.
bool load_picture(const char* name, int width, int height, uint8_t* pixels, uint32_t* palette) {
    BITMAPV5HEADER header;
    if (bmp_load8_header(name, &header) || header.bV5Width != width ||
        (header.bV5Height != height && header.bV5Height != -height) ||
        bmp_load8_data(name, &header, pixels, palette, -1, unsigned(width))) {
        std::printf("%s", NO_TEXTURE);
        return false;
    }
    return true;
}

bool load_logo() {
    std::vector<uint8_t> pixels(LOGO_WIDTH * LOGO_HEIGHT);
    uint32_t colours[256];
    if (!load_picture("logo.bmp", LOGO_WIDTH, LOGO_HEIGHT, pixels.data(), colours)) return false;
    font_generate_mask(logo_bitmap_masked, pixels.data(), LOGO_WIDTH * LOGO_HEIGHT / 4);
    for (int i = LOGO_FIRST_COLOUR; i < LOGO_FIRST_COLOUR + LOGO_COLOURS; ++i) {
        pal.data[i].r = uint8_t(colours[i] >> 16);
        pal.data[i].g = uint8_t(colours[i] >> 8);
        pal.data[i].b = uint8_t(colours[i]);
    }
    return true;
}

}  // namespace

int init() {
    if (!surf.data &&
        (pxm_surface_create(&surf, SURFACE_WIDTH, SURFACE_HEIGHT, SURFACE_PITCH, PXM_FORMAT_INDEX8, 1, 0) ||
         !surf.palette)) {
        std::printf("can't allocate memory!\n");
        return 1;
    }
    build_palette();
    mesh_load(mesh, "ico320.obj");
    std::printf("a");
    std::fflush(stdout);
    mesh.flags = MESH_FLAGS;
    deform_mesh();
    mesh_calc_nomals(mesh);
    mesh_flist.clear();
    mesh_zmap.clear();
    mesh_flist.reserve(LIST_CAPACITY);
    mesh_zmap.reserve(LIST_CAPACITY);
    scroller_desc.font = &common_resources::bigfont;
    scroller_desc.text = scroll_text;
    scroller_init(&scroller_desc);
    if (!load_picture("rec.bmp", 8, 8, rec_sprite, nullptr)) return 1;
    if (!load_picture("playmode.bmp", 8, 24, playmode_sprite, nullptr)) return 1;
    if (!load_logo()) return 1;
    to_fadeout = 0;
    show_cpu_time = show_debug_info = false;
    return 0;
}

void done() {}

void sphere_rotation(double t, float r[16]) {
    const double X = 0.9 * t, Y = 0.95 * t, Z = 0.3 * t;
    const double cX = std::cos(X), sX = std::sin(X), cY = std::cos(Y), sY = std::sin(Y);
    const double cZ = std::cos(Z), sZ = std::sin(Z);
    const double m[9] = {cY * cZ,
                         -cY * sZ,
                         -sY,
                         cX * sZ - sX * sY * cZ,
                         cX * cZ + sX * sY * sZ,
                         -sX * cY,
                         sX * sZ + cX * sY * cZ,
                         sX * cZ - cX * sY * sZ,
                         cX * cY};
    std::memset(r, 0, 16 * sizeof(float));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r[4 * row + col] = float(m[3 * row + col]);
    r[15] = 1.0f;
}

void place_sphere(double t, float r[16]) {
    sphere_rotation(t, r);
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = SPHERE_SCALE * r[i];
    m[3] = ORIGIN.x;
    m[7] = ORIGIN.y;
    m[11] = ORIGIN.z;
    m[15] = 1.0f;
    mesh_transform(mesh, m);
    mesh_project(mesh, FOV, SURFACE_WIDTH, SURFACE_HEIGHT);
}

namespace {

// A DOS call through the extender; false when the call could not be made at all.
bool dos_int21(_dpmi_rmregs* rm) {
    dpmi_regs_t r{};
    r.eax = 0x0300;
    r.ebx = 0x21;
    r.es_edi = rm;
    return !dpmi_int31(&r);
}

// Paragraphs in DOS's largest free conventional block: a request for 0xFFFF of them fails
// and says how many there are.
uint32_t largest_dos_block() {
    _dpmi_rmregs rm{};
    rm.eax = 0x4800;
    rm.ebx = 0xFFFF;
    if (!dos_int21(&rm)) return 0;
    const uint32_t paragraphs = rm.ebx & 0xFFFF;
    if (!(rm.flags & 1)) {
        // Granted after all: that much is free, and it goes back at once.
        const uint16_t segment = uint16_t(rm.eax);
        rm = _dpmi_rmregs{};
        rm.eax = 0x4900;
        rm.es = segment;
        dos_int21(&rm);
    }
    return paragraphs;
}

// Bytes in the largest free extended block: the first field of DPMI's information.
uint32_t largest_dpmi_block() {
    uint32_t info[12] = {};
    dpmi_regs_t r{};
    r.eax = 0x0500;
    r.es_edi = info;
    return dpmi_int31(&r) ? 0 : info[0];
}

}  // namespace

void format_debug(char line1[DEBUG_LINE], char line2[DEBUG_LINE], float frame_seconds) {
    std::snprintf(line1, DEBUG_LINE, "free memory: dpmi %d kb, low %d kb | timer mode: %s",
                  int(largest_dpmi_block() >> 10), int(largest_dos_block() >> 6),
                  _mainprops.use_irq0 ? "IRQ0" : "RTC");
    std::snprintf(line2, DEBUG_LINE, "frame time: %.2f ms, ESFM delays: %s, lc %d",
                  double(frame_seconds) * 1000.0, _mainprops.fast ? "no" : "yes", int(player_ctx.loops_left));
}

void print_debug(uint8_t* pixels, int pitch, float frame_seconds) {
    char line1[DEBUG_LINE], line2[DEBUG_LINE];
    format_debug(line1, line2, frame_seconds);
    font_draw_string(pixels, &common_resources::smallfont, line1, 0, 170, pitch, 0xFFFFFFFFu);
    font_draw_string(pixels, &common_resources::smallfont, line2, 0, 179, pitch, 0xFFFFFFFFu);
}

void run_setup(run_state_t* s, double now) {
    player_ctx.volume = int32_t(esfm_get_volume());
    linedraw_calc_pitch_table(SURFACE_PITCH);
    tmap_init(surf.data, SURFACE_WIDTH, SURFACE_HEIGHT, SURFACE_PITCH);
    make_movetab(movetab);
    s->t_start = s->t_prev = s->t_flip = now;
    s->t = now;
    s->dt = 0.0;
    s->level = 255.0f;
    s->running = true;
}

namespace {

// Step: the master palette, the logo's pulse, and the fade of the moment.
void prepare_palette(run_state_t* s) {
    pxm_palette* out = surf.palette;
    std::memcpy(out->data, pal.data, 256 * sizeof(argb32));
    pal_fade(out, out, rgb(0xD0D0F0), int(std::sin(8.0 * s->t) * 32.0 + 192.0), LOGO_FIRST_COLOUR,
             LOGO_PULSED_COLOURS);
    if (to_fadeout == 1) {
        // Leaving: picture and music fade out together over about two seconds.
        float level = float(s->level - 128.0 * s->dt);
        if (level < 0.0f) level = 0.0f;
        if (level > 255.0f) level = 255.0f;
        s->level = level;
        if (level == 0.0f) s->running = false;
        pal_fade(out, out, rgb(0x000000), int(level), 0, 256);
        esfm_set_volume(uint32_t(int(level)) >> 4);
    } else if (to_fadeout >= 2) {
        s->running = false;
    } else if (s->t - s->t_start < 1.0) {
        double a = 255.0 * (s->t - s->t_start);
        if (a < 0.0) a = 0.0;
        if (a > 255.0) a = 255.0;
        pal_fade(out, out, rgb(0xFFFFFF), int(a), 0, 256);
    }
    if (show_cpu_time) out->data[0] = rgb(0x808080);
}

// The widgets behind the sphere, back to front.
void draw_widgets(uint8_t* pixels, double t) {
    draw_bars(pixels, VU_BARS, 16);
    draw_frame_lines(pixels);
    draw_icons(pixels, t);
    if (!_mainprops.potato) linedraw_calc_aa_table(32, 0);
    draw_level_lines(pixels, t);
    draw_progress(pixels);
}

// Face records of the placed sphere, lit from the sphere towards the viewer: faces take
// ramp entries 0-120 by the cube of their facing.
void shade_sphere(const float r[16]) {
    vec4f light = {-ORIGIN.x, -ORIGIN.y, -ORIGIN.z, 0.0f};
    normalize(light);
    mesh_draw(mesh_flist, mesh_zmap, mesh, r, 0, 120, light, 3.0f);
}

// The faces back to front, filled translucently, with their edges.
void draw_sphere(uint8_t* pixels) {
    if (!_mainprops.potato) linedraw_calc_aa_table(24, 0);
    const int head = zsort(mesh_flist, mesh_zmap);
    zsort_draw(mesh_flist, head, pixels, SURFACE_PITCH, 15,
               _mainprops.potato ? LINEDRAW_MODE_ADD_CAP : LINEDRAW_MODE_AA_ADD_CAP);
}

}  // namespace

void draw_frame(run_state_t* s, double t) {
    s->t = t;
    s->dt = t - s->t_prev;
    s->t_prev = t;
    uint8_t* pixels = surf.data;

    player_update_view();
    update_vu_bars();
    handle_keyboard();
    prepare_palette(s);

    mesh_flist.clear();
    mesh_zmap.clear();
    float r[16];
    place_sphere(t, r);

    draw_movetab(pixels, t);
    draw_widgets(pixels, t);
    shade_sphere(r);
    draw_module_selector(pixels, t);
    draw_logo(pixels);
    draw_sphere(pixels);
    draw_scroller(pixels, s->dt);

    // The CPU-time display: entry 0 goes black again now that the frame is computed. The
    // last palette upload left the DAC's write index at 0.
    if (show_cpu_time)
        for (int i = 0; i < 3; ++i) outp(0x3C9, 0);
}

void run() {
    run_state_t s;
    run_setup(&s, pxm_getfloat());
    do {
        player_service();
        draw_frame(&s, pxm_getfloat());
        // The time spent on this frame, without the wait for the display.
        if (show_debug_info) print_debug(surf.data, SURFACE_PITCH, float(pxm_getfloat() - s.t_flip));
        pxm_update(&surf, PXM_UPDATE_VSYNC | PXM_UPDATE_PALETTE);
        pxm_flip(PXM_FLIP_VSYNC);
        s.t_flip = pxm_getfloat();
    } while (s.running);
}

}  // namespace menu
