// Rectangle walkers: one row kernel per row, then the caller's skips.
#include "render/rectdraw.h"

#include "render/rectdrwa.h"

void rect_fill_add(uint8_t* dst, uint32_t value, int width, int height, int dst_skip) {
    if (width < 1) return;
    for (; height > 0; --height) {
        rectdrwa_fill_add(dst, value, width);
        // The kernel advances only its own copy of dst, so the row's bytes are added here with the
        // skip: pitch 384 and width 10 need a skip of 344.
        dst += 4 * width + dst_skip;
    }
}

void rect_blit_add(uint8_t* dst, const uint8_t* src, int width, int height, int dst_skip,
                   int src_skip) {
    if (width < 1) return;
    for (; height > 0; --height) {
        rectdrwa_blit_add(dst, src, width);
        dst += 4 * width + dst_skip;
        src += 4 * width + src_skip;
    }
}

void rect_blit_subs(uint8_t* dst, const uint8_t* src, int width, int height, int dst_skip,
                    int src_skip) {
    if (width < 1) return;
    for (; height > 0; --height) {
        rectdrwa_blit_subs(dst, src, width);
        // The skip is signed: with pitch 384 and width 10, -424 moves up one row.
        dst += 4 * width + dst_skip;
        src += 4 * width + src_skip;
    }
}

void rect_blit_mask(uint8_t* dst, const uint8_t* src, int width, int height, int dst_skip,
                    int src_skip) {
    if (width < 1) return;
    for (; height > 0; --height) {
        rectdrwa_blit_mask(dst, src, width);
        dst += 4 * width + dst_skip;
        // The source interleaves pixel and mask words, so width 10 moves src by 80 bytes but dst
        // by 40, before the skips.
        src += 8 * width + src_skip;
    }
}
