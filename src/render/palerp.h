// Palette ramps and fades. The scenes' 8-bit pixels are positions on a colour ramp, so
// brightening and blending are additions on indices; pal_calc builds such a ramp and
// pal_fade mixes a range of entries towards one colour. Only the red, green and blue
// bytes of an entry are written; its fourth byte is left alone. Entries outside the
// palette's own count are never written. Foreground only.
#pragma once

#include "pixmora/surface.h"
#include "render/vector.h"

// Writes entries first ... first + count - 1 with a ramp from `from` towards `to`, channel
// c at step i being (from + i / count x (to - from)) raised to gamma's exponent for c
// (x red, y green, z blue), then lifted towards white by 0.2 x m^2, m the largest of
// 0.3 R, 0.5 G, 0.2 B; the last entry stops one step short of `to`. `flag` does not
// change the result. The intro and the menu build their ramps with it at init.
void pal_calc(pxm_palette* pal, argb32 from, argb32 to, vec3f gamma, int first, int count,
              bool flag);

// Writes entries first ... first + count - 1 of dst as
// (src x amount + colour x (255 - amount)) >> 8 per channel: amount 255 keeps the source
// (minus the rounding), 0 gives the colour; amounts outside 0-255 count as the nearer
// end. dst may be src. The scenes call it every frame for fades and pulsing colours.
void pal_fade(pxm_palette* dst, const pxm_palette* src, argb32 colour, int amount, int first,
              int count);
