// Row kernels of the rectangle fill and blits: one read and one write per destination
// word, no test on any pixel.
#include "render/rectdrwa.h"

#include "render/word32.h"

void rectdrwa_fill_add(uint8_t* dst, uint32_t value, int groups) {
    for (; groups > 0; --groups, dst += 4) store32(dst, load32(dst) + value);
}

void rectdrwa_blit_add(uint8_t* dst, const uint8_t* src, int groups) {
    for (; groups > 0; --groups, dst += 4, src += 4) store32(dst, load32(dst) + load32(src));
}

void rectdrwa_blit_subs(uint8_t* dst, const uint8_t* src, int groups) {
    for (; groups > 0; --groups, dst += 4, src += 4) {
        // Bit 7 forced on in every byte, so a source byte of at most 127 borrows from it
        // and never from the neighbour; whether it survived tells the sign.
        uint32_t t = (load32(dst) | 0x80808080u) - load32(src);
        uint32_t m = ((t & 0x80808080u) >> 7) + 0x7F7F7F7Fu;
        m = (m ^ 0x7F7F7F7Fu) & 0x7F7F7F7Fu;
        store32(dst, t & m);
    }
}

void rectdrwa_blit_mask(uint8_t* dst, const uint8_t* src, int groups) {
    for (; groups > 0; --groups, dst += 4, src += 8)
        store32(dst, (load32(dst) & load32(src + 4)) | load32(src));
}
