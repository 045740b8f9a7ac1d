// Glyph drawing and mask generation, four pixels per 32-bit word, no test on any pixel.
#include "render/fontdrwa.h"

#include "render/fontdraw.h"
#include "render/word32.h"

void fontdrwa_glyph_mask(uint8_t* dst, const uint32_t* src, int width, int height,
                         int dst_skip, int src_skip, uint32_t colour) {
    for (; height > 0; --height, dst += dst_skip, src += src_skip)
        for (int n = width; n > 0; --n, dst += 4, src += 2)
            store32(dst, (load32(dst) & src[1]) | (src[0] & colour));
}

void fontdrwa_glyph_add(uint8_t* dst, const uint32_t* src, int width, int height,
                        int dst_skip, int src_skip, uint32_t colour) {
    for (; height > 0; --height, dst += dst_skip, src += src_skip)
        for (int n = width; n > 0; --n, dst += 4, src += 2)
            store32(dst, load32(dst) + (src[0] & colour));
}

void font_generate_mask(uint32_t* dst, const uint8_t* src, int groups) {
    for (; groups > 0; --groups, src += 4, dst += 2) {
        uint32_t p = load32(src);
        // Bit 7 of each byte set where that pixel is not 0, without a carry between bytes.
        uint32_t opaque = (((p & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | p) & 0x80808080u;
        dst[0] = p;
        dst[1] = ~((opaque >> 7) * 0xFFu);
    }
}
