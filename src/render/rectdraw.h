// Rectangle fill and blits on 8-bit surfaces, four pixels at a time: an additive fill, an
// additive blit, a saturating subtractive blit and a masked blit. The palettes are ramps,
// so adding or subtracting moves along them (brightening, darkening, glow).
//
// All take the destination's top-left pixel (any alignment), the width in groups of four
// pixels and the height in rows, and the bytes to add to the destination after each row
// (normally pitch - 4 x width); the blits also take the source and its skip (normally 0
// for a packed source). A width or height below 1 draws nothing. Nothing is clipped.
// Called by the menu (frame lines, icons, logo, the tunnel's dark spot) and the intro's
// overlays, in the foreground; never from an interrupt.
#pragma once

#include <cstdint>

// d = d + value per group, one 32-bit addition: 0x18181818 adds 24 to all four pixels,
// 0x00000018 only to the leftmost. A byte that overflows carries into its right
// neighbour within the group; callers keep sums below 256.
void rect_fill_add(uint8_t* dst, uint32_t value, int width, int height, int dst_skip);
// d = d + s per group, as above; the source advances 4 bytes per group.
void rect_blit_add(uint8_t* dst, const uint8_t* src, int width, int height, int dst_skip,
                   int src_skip);
// max(d - s, 0) per pixel for 7-bit images (pixels 0-127); a destination pixel of 128 or
// more comes out as (d - s) & 0x7F when d - s >= 128, else 0.
void rect_blit_subs(uint8_t* dst, const uint8_t* src, int width, int height, int dst_skip,
                    int src_skip);
// d = (d & mask) | pixels; the source holds a pixel word then a mask word per group (mask
// byte 0xFF: the destination shows through), 8 bytes per group, as font_generate_mask
// makes it.
void rect_blit_mask(uint8_t* dst, const uint8_t* src, int width, int height, int dst_skip,
                    int src_skip);
