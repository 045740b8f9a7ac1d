// Line kernels. Each is one loop over the steps of a line with the position, step, count
// and colour in locals; the first step is peeled off because modes 10 and 11 treat it
// differently. No kernel looks at a pixel's position or checks a bound.
#include "render/linedrwa.h"

#include <cstddef>

#include "render/linedraw.h"

namespace {

typedef uint8_t (*pixel_op_t)(uint8_t d, uint8_t k);

uint8_t op_set(uint8_t, uint8_t k) { return k; }
uint8_t op_average(uint8_t d, uint8_t k) { return static_cast<uint8_t>((d + k) >> 1); }
uint8_t op_add(uint8_t d, uint8_t k) { return static_cast<uint8_t>(d + k); }
uint8_t op_sub(uint8_t d, uint8_t k) { return static_cast<uint8_t>(d - k); }
uint8_t op_add_sat(uint8_t d, uint8_t k) {
    unsigned s = static_cast<unsigned>(d) + k;
    return static_cast<uint8_t>(s | (0u - (s >> 8)));
}
// Adds k and keeps the sum only when the addition carried out of the byte. With k the
// negated subtrahend this is the saturating subtract: d - w for d >= w, else 0, and 0
// for w = 0, whose negation carries nothing.
uint8_t op_add_keep_carry(uint8_t d, uint8_t k) {
    unsigned s = static_cast<unsigned>(d) + k;
    return static_cast<uint8_t>(s & (0u - (s >> 8)));
}
uint8_t op_sub_sat(uint8_t d, uint8_t k) {
    return op_add_keep_carry(d, static_cast<uint8_t>(0u - k));
}
uint8_t op_add_cap(uint8_t d, uint8_t k) {
    unsigned t = static_cast<uint8_t>(d + k);
    return static_cast<uint8_t>(t < 128 ? t : 127);
}

inline size_t row_offset(uint32_t y) {
    return static_cast<size_t>(_linedraw_pitchtab[static_cast<int32_t>(y) >> 16]);
}
inline unsigned weight_index(uint32_t pos) { return (pos >> 12) & 15; }

template <pixel_op_t FIRST, pixel_op_t REST>
void rows_plain(uint8_t* dst, int32_t pos, int32_t step, int32_t count, uint32_t colour,
                int32_t pitch) {
    const uint8_t k = static_cast<uint8_t>(colour);
    uint32_t x = static_cast<uint32_t>(pos);
    ptrdiff_t row = 0;
    uint8_t* p = dst + (x >> 16);
    *p = FIRST(*p, k);
    for (--count; count > 0; --count) {
        row += pitch;
        x += static_cast<uint32_t>(step);
        p = dst + row + (x >> 16);
        *p = REST(*p, k);
    }
}

template <pixel_op_t FIRST, pixel_op_t REST>
void rows_aa(uint8_t* dst, int32_t pos, int32_t step, int32_t count, uint32_t, int32_t pitch) {
    uint32_t x = static_cast<uint32_t>(pos);
    ptrdiff_t row = 0;
    unsigned i = weight_index(x);
    uint8_t* p = dst + (x >> 16);
    p[0] = FIRST(p[0], _linedraw_aa_tab[i]);
    p[1] = FIRST(p[1], _linedraw_aa_tab[16 + i]);
    for (--count; count > 0; --count) {
        row += pitch;
        x += static_cast<uint32_t>(step);
        i = weight_index(x);
        p = dst + row + (x >> 16);
        p[0] = REST(p[0], _linedraw_aa_tab[i]);
        p[1] = REST(p[1], _linedraw_aa_tab[16 + i]);
    }
}

template <pixel_op_t FIRST, pixel_op_t REST>
void columns_plain(uint8_t* dst, int32_t pos, int32_t step, int32_t count, uint32_t colour,
                   int32_t) {
    const uint8_t k = static_cast<uint8_t>(colour);
    uint32_t y = static_cast<uint32_t>(pos);
    uint8_t* p = dst + row_offset(y);
    *p = FIRST(*p, k);
    for (ptrdiff_t column = 1; column < count; ++column) {
        y += static_cast<uint32_t>(step);
        p = dst + column + row_offset(y);
        *p = REST(*p, k);
    }
}

template <pixel_op_t FIRST, pixel_op_t REST>
void columns_aa(uint8_t* dst, int32_t pos, int32_t step, int32_t count, uint32_t, int32_t pitch) {
    uint32_t y = static_cast<uint32_t>(pos);
    unsigned i = weight_index(y);
    uint8_t* p = dst + row_offset(y);
    p[0] = FIRST(p[0], _linedraw_aa_tab[i]);
    p[pitch] = FIRST(p[pitch], _linedraw_aa_tab[16 + i]);
    for (ptrdiff_t column = 1; column < count; ++column) {
        y += static_cast<uint32_t>(step);
        i = weight_index(y);
        p = dst + column + row_offset(y);
        p[0] = REST(p[0], _linedraw_aa_tab[i]);
        p[pitch] = REST(p[pitch], _linedraw_aa_tab[16 + i]);
    }
}

}  // namespace

const linedraw_kernel_t linedraw_proc[32] = {
    // Row-stepping lines.
    rows_plain<op_set, op_set>,
    rows_plain<op_average, op_average>,
    rows_plain<op_add, op_add>,
    rows_plain<op_sub, op_sub>,
    rows_plain<op_add_sat, op_add_sat>,
    rows_plain<op_sub_sat, op_sub_sat>,
    rows_aa<op_add, op_add>,
    rows_aa<op_add, op_add>,
    rows_aa<op_add_sat, op_add_sat>,
    rows_aa<op_add_keep_carry, op_add_keep_carry>,
    rows_plain<op_add_cap, op_add>,
    rows_aa<op_add_cap, op_add>,
    nullptr, nullptr, nullptr, nullptr,
    // Column-stepping lines: modes 2, 3 and 4 saturate here.
    columns_plain<op_set, op_set>,
    columns_plain<op_average, op_average>,
    columns_plain<op_add_sat, op_add_sat>,
    columns_plain<op_sub_sat, op_sub_sat>,
    columns_aa<op_add_sat, op_add_sat>,
    columns_plain<op_sub_sat, op_sub_sat>,
    columns_aa<op_add, op_add>,
    columns_aa<op_add, op_add>,
    columns_aa<op_add_sat, op_add_sat>,
    columns_aa<op_add_keep_carry, op_add_keep_carry>,
    columns_plain<op_add_cap, op_add>,
    columns_aa<op_add_cap, op_add>,
    nullptr, nullptr, nullptr, nullptr,
};
