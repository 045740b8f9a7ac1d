// The kaleidoscope intro. A 256 x 256 texture is mapped onto the screen through a
// kaleidoscope (polar form, angle folded into mirrored sectors, radius raised to a power,
// rotated and drifted), evaluated on a 41 x 26 vertex grid and interpolated in 8 x 8
// cells; then come the post-effects, the typed credits and a palette fade. Every
// parameter is read from a sync track at the music's position, so any frame can be drawn
// for any position: the intro keeps no state between frames.
//
// Start-up calls init in text mode (after the intro resources), then run and done once
// the graphics mode is set, unless the intro is switched off. Foreground only.
#pragma once

#include <cstdint>

#include "intro/introrc.h"
#include "librocket/rocket.h"
#include "pixmora/surface.h"
#include "render/gridlerp.h"

namespace atmta {

constexpr uint32_t END_TICK = 1920;  // the intro's length in player ticks (32 s at 60 Hz)
constexpr int CREDIT_LINES = 6;

extern Rocket* rocket;         // tracks from "tracks\", 24 rows per second
extern pxm_surface* back0;     // the picture: 320 x 200, 8-bit, rows 512 bytes apart
extern pxm_palette* pal;       // the master palette: a 128-entry ramp, then its last colour
extern uint8_t* texture;       // kaleido.bmp, 256 x 256, top row first
extern grid_t* gr;             // GRID_VERTICES vertices
extern glist_t glist[GLITCH_ROWS];
extern const char* const bottom_text[CREDIT_LINES];  // the credits lines

// The names of every track the intro reads, in the order init loads them.
constexpr int TRACK_COUNT = 23;
extern const char* const track_names[TRACK_COUNT];

// Opens the tracks, makes the picture, palette and grid, reads kaleido.bmp and loads every
// track. 0 on success; 1 after "can't load texture!" or "dimensions must be 256x256!", or
// silently when memory runs out. A missing track file is no error (the track is 0).
int init();
// Plays the intro from the player's position, one frame per display refresh, until the
// position reaches END_TICK or a key is pressed; a key still waiting then is read and
// dropped (both codes of an extended key), so the menu does not see it. Graphics mode.
void run();
// Destroys the picture and frees the grid. The texture, palette and tracks stay.
void done();

// Draws the frame of player position `ticks` (t = ticks / 60 s) into back0 and its
// palette: everything but the presentation. Called by run once per frame.
void draw_frame(uint32_t ticks);
// Computes every grid vertex for time t from the kaleidoscope tracks.
void drawgrid(grid_t* grid, float t);
// Draws the credits for time t: the finished lines scrolled up above the one being typed,
// which sits at baseline 192, and a cursor blinking 0.2 s of every 0.5 s.
void draw_bottom_text(pxm_surface* s, float t);

}  // namespace atmta
