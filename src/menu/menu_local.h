// What the menu's files share: the surface geometry, the tunnel, the widgets, the keys
// and the frame. The public face of the menu is menu/menu.h; tests also drive these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixmora/surface.h"
#include "render/3dsort.h"
#include "render/fontdraw.h"
#include "render/mesh.h"

namespace menu {

constexpr int SURFACE_WIDTH = 320, SURFACE_HEIGHT = 200;
// 64 bytes of every row are never shown: small overruns land there.
constexpr int SURFACE_PITCH = 384;

// ---- Tunnel (tunnel.cpp) ------------------------------------------------------------------
constexpr int MOVETAB_COLUMNS = 320, MOVETAB_ROWS = 100;  // row i serves screen row 2 i
constexpr int MOVETAB_ENTRIES = MOVETAB_COLUMNS * MOVETAB_ROWS;
constexpr int TEXTURE_BYTES = 2 * 256 * 256;  // the texture, then the same again
constexpr int SPOT_SIZE = 32;

// Entries (v << 8) | u: u the angle, v the depth coordinate.
extern uint16_t movetab[MOVETAB_ENTRIES];
extern uint16_t movetab_tiled[MOVETAB_ENTRIES];
extern uint8_t texture[TEXTURE_BYTES];
extern uint8_t fixup_hole[SPOT_SIZE][SPOT_SIZE];

// The whole tunnel set-up, once before the frame loop: fills `table` (movetab) and
// movetab_tiled, loads tex2.bmp into texture and builds fixup_hole. A texture that cannot
// be read or is not 256 x 256 is reported and leaves texture and fixup_hole all zero.
void make_movetab(uint16_t* table);
// The texture offset at time value T (seconds x 1024).
uint32_t movetab_offset(int32_t T);
// Draws the tunnel for frame time t (seconds) into the menu surface's pixels and, unless
// potato, darkens its centre with the spot.
void draw_movetab(uint8_t* pixels, double t);

// ---- State (menu.cpp) ----------------------------------------------------------------------
constexpr int ICON_BYTES = 64;  // one 8 x 8 icon, rows packed
constexpr int LOGO_WIDTH = 256, LOGO_HEIGHT = 41;
// logo.bmp's own colours 224-247 go into the palette; the pulse reaches 224-246.
constexpr int LOGO_FIRST_COLOUR = 224, LOGO_COLOURS = 24, LOGO_PULSED_COLOURS = 23;
constexpr float FOV = 120.0f;  // the sphere's focal length in pixels

extern pxm_surface surf;  // 320 x 200, 8-bit indexed, SURFACE_PITCH
extern pxm_palette pal;   // the master palette, copied into surf's palette every frame
extern mesh_t mesh;       // the deformed sphere
extern std::vector<facelist_t> mesh_flist;
extern std::vector<zdata_t> mesh_zmap;
extern uint8_t rec_sprite[ICON_BYTES];           // rec.bmp
extern uint8_t playmode_sprite[3 * ICON_BYTES];  // playmode.bmp: the icons of modes 0, 1, 2
extern uint32_t logo_bitmap_masked[LOGO_WIDTH * LOGO_HEIGHT / 4 * 2];  // pixel and mask words
extern scroller_t scroller_desc;                 // the big font over the scroll text
extern int32_t to_fadeout;                       // Esc presses so far
extern bool show_cpu_time, show_debug_info;

// What menu::run keeps from frame to frame: the frame's time t and its length dt, the
// previous frame's time, the menu's start, when the last frame was shown, the fade level
// (255 at start) and whether the loop goes on. Seconds on the library's clock.
struct run_state_t {
    double t, dt, t_prev, t_start, t_flip;
    float level;
    bool running;
};

// The loop's set-up at clock time `now`: the user's volume from the mixer, the line and
// fill tables for the surface, the tunnel.
void run_setup(run_state_t* s, double now);
// One frame at clock time t, everything but the debug lines and the presentation: the
// player's view and the level values, one key, the palette and its fades, the tunnel, the
// widgets, the sphere, the song list, the logo, the scroller, the CPU-time display.
void draw_frame(run_state_t* s, double t);

// The sphere's rotation at time t (row-major, no translation), and its placement: the
// mesh transformed by 70 x rotation at ORIGIN and projected. `r` gets the rotation.
void sphere_rotation(double t, float r[16]);
void place_sphere(double t, float r[16]);

// The two debug lines: free memory (DPMI's largest extended block, DOS's largest
// conventional block) and the timer mode; the frame time, the delay option and the loops
// left. format_debug only writes them; print_debug draws them at rows 170 and 179.
constexpr size_t DEBUG_LINE = 128;
void format_debug(char line1[DEBUG_LINE], char line2[DEBUG_LINE], float frame_seconds);
void print_debug(uint8_t* pixels, int pitch, float frame_seconds);

// ---- Widgets (widgets.cpp) ------------------------------------------------------------------
constexpr int VU_BARS = 72;  // one per operator: 4 x channel + operator
// Pairs (offset from the baseline, length), rebuilt every frame.
extern int32_t vu_bars[VU_BARS][2];

// The level values from the player's view (after player_update_view), drawing one number
// per bar from the shared rand().
void update_vu_bars();
// Bar k (of count) at x = 16 + 4 k, up from row 196 - offset, length / 2 rows, `add` added
// to three pixels of four.
void draw_bars(uint8_t* pixels, int count, int add);
// The corner brackets and the lines beside the time and below the list.
void draw_frame_lines(uint8_t* pixels);
// The record icon blinking (not in potato mode) and the play mode's icon.
void draw_icons(uint8_t* pixels, double t);
// The ring of 72 level lines around (240, 105), turning with t.
void draw_level_lines(uint8_t* pixels, double t);
// The progress line's end in 16.16 for a position and a module length in ticks: from 20.0
// to 149.0 over the song, kept at the end for a position past it.
int32_t progress_end(uint32_t frame, int32_t length);
// "m:ss/m:ss", elapsed and total, for ticks of 1193181 / divisor seconds.
void format_time(char* text, size_t size, uint32_t frame, int32_t length, uint32_t divisor);
// The progress line and the time of the song playing.
void draw_progress(uint8_t* pixels);
// The song list: the playing title pulsing, the cursor swaying at the selected one.
void draw_module_selector(uint8_t* pixels, double t);
void draw_logo(uint8_t* pixels);
// Scroller pixels for a frame of dt seconds on a display of frame_time seconds: 2 per
// display period, so the text keeps its speed when frames are dropped.
int scroller_step(double dt, float frame_time);
// Draws the scroller and moves it on by the frame's step.
void draw_scroller(uint8_t* pixels, double dt);

// ---- Keys (controls.cpp) --------------------------------------------------------------------
// Reads at most one key and acts on it. Once per frame.
void handle_keyboard();

}  // namespace menu
