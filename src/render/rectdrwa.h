// One row of each rectangle kernel: `groups` groups of four 8-bit pixels, handled as one
// little-endian 32-bit word each (leftmost pixel in the lowest byte), at any alignment.
// Called by the rectangle walkers of rectdraw only.
#pragma once

#include <cstdint>

// d = d + value, a plain 32-bit addition: a byte's carry goes into the pixel to its right.
void rectdrwa_fill_add(uint8_t* dst, uint32_t value, int groups);
// d = d + s, as above; the source is packed, 4 bytes per group.
void rectdrwa_blit_add(uint8_t* dst, const uint8_t* src, int groups);
// d = max(d - s, 0) per byte for 7-bit pixels; a destination byte of 128 or more loses
// its top bit. The source is packed, 4 bytes per group.
void rectdrwa_blit_subs(uint8_t* dst, const uint8_t* src, int groups);
// d = (d & mask) | pixels; the source interleaves a pixel word and a mask word per group.
void rectdrwa_blit_mask(uint8_t* dst, const uint8_t* src, int groups);
