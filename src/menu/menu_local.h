// What the menu's files share: the surface geometry, the tunnel, the widgets, the keys
// and the frame. The public face of the menu is menu/menu.h; tests also drive these.
#pragma once

#include <cstdint>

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

}  // namespace menu
