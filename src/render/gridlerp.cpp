// The cell filler steps u and v together in one packed word. u takes the top 16 bits, so
// its integer part wraps off the top of the word; v takes the low 16 bits, with 32 spare
// bits above it that swallow its wraps (at most seven along one cell row, as the word is
// repacked for every row). One 64-bit addition then steps both coordinates, fraction and
// wrapped integer, exactly as two separate 16-bit counters would, and the texel offset is
// v's integer byte where it already sits plus u's integer byte shifted down.
// (Two 8.8 coordinates fill 32 bits on their own, so a 32-bit word leaves no room for a
// separating bit and one coordinate's wrap would leak into the other.)
#include "render/gridlerp.h"

#include "render/word32.h"

namespace {

constexpr int CELL_SHIFT = 3;  // log2 of GRID_CELL

uint64_t pack(uint32_t u, uint32_t v) { return uint64_t(u & 0xFFFF) << 48 | (v & 0xFFFF); }

uint32_t texel_offset(uint64_t w) { return uint32_t(w >> 56) | (uint32_t(w) & 0xFF00); }

// The 32-bit difference a - b, arithmetically shifted down by a cell side.
uint32_t step_of(uint32_t a, uint32_t b) { return uint32_t(int32_t(a - b) >> CELL_SHIFT); }

// The texel at w, moved to byte `lane` of a destination word; w steps on.
inline uint32_t texel(const uint8_t* texture, uint64_t& w, uint64_t step, int lane) {
    const uint32_t t = texture[texel_offset(w)];
    w += step;
    return t << (8 * lane);
}

// Eight texels from w on, stored as two destination words.
inline void texel_row(uint8_t* dst, const uint8_t* texture, uint64_t w, uint64_t step) {
    uint32_t a = texel(texture, w, step, 0);
    a |= texel(texture, w, step, 1);
    a |= texel(texture, w, step, 2);
    a |= texel(texture, w, step, 3);
    uint32_t b = texel(texture, w, step, 0);
    b |= texel(texture, w, step, 1);
    b |= texel(texture, w, step, 2);
    b |= texel(texture, w, step, 3);
    store32(dst, a);
    store32(dst + 4, b);
}

void fill_cell(uint8_t* dst, const grid_t* top, const grid_t* bottom, const uint8_t* texture) {
    uint32_t lu = uint32_t(top[0].u), lv = uint32_t(top[0].v);
    uint32_t ru = uint32_t(top[1].u), rv = uint32_t(top[1].v);
    const uint32_t dlu = step_of(uint32_t(bottom[0].u), lu), dlv = step_of(uint32_t(bottom[0].v), lv);
    const uint32_t dru = step_of(uint32_t(bottom[1].u), ru), drv = step_of(uint32_t(bottom[1].v), rv);
    for (int y = 0; y < GRID_CELL; ++y, dst += GRID_DST_PITCH) {
        texel_row(dst, texture, pack(lu, lv), pack(step_of(ru, lu), step_of(rv, lv)));
        lu += dlu, lv += dlv, ru += dru, rv += drv;
    }
}

}  // namespace

void _grid_tmap_8(uint8_t* dst, const grid_t* grid, const uint8_t* texture, int rows) {
    for (int r = 0; r < rows; ++r) {
        const grid_t* top = grid + GRID_COLS * r;
        uint8_t* cells = dst + GRID_CELL * GRID_DST_PITCH * r;
        for (int k = 0; k < GRID_CELLS_X; ++k)
            fill_cell(cells + GRID_CELL * k, top + k, top + k + GRID_COLS, texture);
    }
}
