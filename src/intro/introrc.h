// Resources loaded before graphics start, and the intro's post-effects.
//
// common_resources: the two fonts, the record icon and the overlay tile grid, shared by the
// intro and the menu and kept until the program ends. intro_resources: the darkening mask
// and the overlay tile sheet, released after the intro. Both are loaded by start-up in text
// mode (their messages go to the console) and used by the scenes in the foreground only.
//
// The post-effects work on the indices of the intro's 8-bit 320 x 200 picture, whose
// palette is a brightness ramp: adding brightens, subtracting darkens, halving dims. Every
// per-pixel step is done on 32-bit words of four pixels, without a test on any pixel.
#pragma once

#include <cstdint>

#include "pixmora/surface.h"
#include "render/fontdraw.h"

namespace common_resources {

constexpr int OVERGRID_BYTES = 506;

extern font_info_t bigfont;     // bigfont.bmp: the menu's scroller
extern font_info_t smallfont;   // smalfont.bmp: menu texts, intro credits, tick counter
extern pxm_surface* rec_sprite;  // rec.bmp, 8 x 8, rows packed
extern uint8_t* overgrid;        // OVERGRID_BYTES tile numbers; the intro uses 20 x 12

// Loads all four. 0 on success; 1 after printing the first failure ("can't load
// texture!", "can't allocate memory!", a wrong icon size, or a font that cannot be
// loaded). Called once by start-up before the scenes' init; a second call replaces what
// the first loaded.
int init();

}  // namespace common_resources

namespace intro_resources {

constexpr int TILE_SIDE = 16;  // overlay tiles are 16 x 16, stacked top to bottom

extern pxm_surface* alpha_overlay;  // alpha.bmp, 320 x 200: subtracted from the picture
extern pxm_surface* dot_overlay;    // overlay.bmp: tile n (from 1) at byte (n - 1) * 256

// Loads alpha.bmp, then overlay.bmp. 0 on success; 1 after printing the first failure,
// with what was loaded before it kept for done(). Called by start-up unless the intro is
// switched off.
int init();
// Destroys both surfaces (each when present). After the intro.
void done();
// Tiles in the loaded sheet (0 when none is loaded).
int tile_count();

}  // namespace intro_resources

// One picture row of the glitch effect.
struct glist_t {
    int32_t latch;  // non-zero: this row's shift becomes the current one
    int32_t shift;  // the row's blur averages words 4 x shift bytes apart
};

constexpr int GLITCH_ROWS = 200;

// State of the tile pattern generator.
extern int32_t myseed;

// One step of the generator on myseed (xorshift, then a multiply); returns the new state.
uint32_t myrand();

// Fills cols x rows grid bytes with tile numbers for time t (seconds): clears them, seeds
// the generator with trunc(freq x t), then draws `count` random rectangles whose cells
// each get a tile 1 ... max + 1 (a max below 0 counts as 0). The last column and row are
// never covered. Mode 1 is the only pattern; any other mode leaves the grid clear.
// Returns 0. Once per intro frame.
int overlay_trendwhore(float t, uint8_t* grid, unsigned cols, unsigned rows, int mode, int max,
                       int freq, int count);

// Directional blur of one row: for 2 x width - 8 x shift bytes from row - 3 x shift, each
// word becomes the average (low bits dropped) of itself and the word 4 x shift bytes
// further on. It reaches into the bytes before and after the row: the caller provides
// them (0 <= shift < width / 4 moves anything; a larger shift does nothing).
void dirblur(uint8_t* row, int width, int shift);

// Regenerates `list` (GLITCH_ROWS entries) from the shared rand() and smears rows 1-198
// of s sideways by it: runs of 1 ... seg + 1 rows, shifts below dist with bit 1 cleared.
// Nothing for dist <= 0 or a surface smaller than the intro's (a seg below 0 counts as 0).
void glitch(pxm_surface* s, glist_t* list, int dist, int seg);

// Halves every pixel of every odd row (whole groups of eight pixels).
void interlace(pxm_surface* s);

// All post-effects on the intro picture s, in order: the mask, the overlay tiles of
// common_resources::overgrid (numbers beyond the sheet are skipped), the glitch when
// dist > 0, the interlace, the record icon blinking every 0.6 s of t, the corner
// brackets and the player's tick count at the bottom right. Returns 0; 1, drawing
// nothing, when s is not an 8-bit surface of at least 320 x 200 with rows at least 320
// bytes apart or the resources are not loaded. Once per intro frame.
int do_overlay(pxm_surface* s, glist_t* list, int dist, int seg, float t);
