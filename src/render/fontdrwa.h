// Glyph kernels: `height` rows of `width` groups of four pixels from interleaved
// pixel/mask words onto an 8-bit destination at any alignment. After each row the
// destination steps by dst_skip bytes and the source by src_skip words. Called by
// fontdraw only.
#pragma once

#include <cstdint>

// D = (D & mask) | (pixels & colour).
void fontdrwa_glyph_mask(uint8_t* dst, const uint32_t* src, int width, int height,
                         int dst_skip, int src_skip, uint32_t colour);
// D = D + (pixels & colour), one 32-bit addition.
void fontdrwa_glyph_add(uint8_t* dst, const uint32_t* src, int width, int height,
                        int dst_skip, int src_skip, uint32_t colour);
