// Line set-up (orientation, slope, pre-step), the per-surface tables and the clipper.
#include "render/linedraw.h"

#include <utility>

#include "render/linedrwa.h"

int32_t _linedraw_pitchtab[256];
uint8_t _linedraw_aa_tab[32];

namespace {

// The first whole pixel at or after a 16.16 value.
inline int64_t ceil16(int32_t v) { return (static_cast<int64_t>(v) + 0xFFFF) >> 16; }

inline int32_t saturate32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// 16.16 slope of the minor axis per major step. Across a single major pixel the major
// span may be a tiny fraction of a pixel, so 2^30 is divided by it first.
int32_t line_slope(int64_t major, int64_t minor, int64_t steps) {
    if (steps == 1) return saturate32(((int64_t{1} << 30) / major * minor) >> 14);
    return saturate32(minor * 65536 / major);
}

// Keeps the carried minor coordinate between the end points' own minor coordinates at
// every step. The pixels of a line lie there geometrically; the truncated slope and
// pre-step can land a unit of 1/65536 outside, which for an end point on row or column 0
// would mean row -1 (or column 65535). The position is monotonic, so checking the first
// and the last step is enough; lines that stay inside are left exactly as computed.
void keep_between_ends(int64_t* pos, int32_t* step, int64_t count, int32_t a, int32_t b) {
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    if (*pos < lo) *pos = lo;
    if (*pos > hi) *pos = hi;
    if (count < 2) return;
    int64_t last = *pos + (count - 1) * *step;
    if (last >= lo && last <= hi) return;
    last = last < lo ? lo : hi;
    *step = static_cast<int32_t>((last - *pos) / (count - 1));
}

// Outcode bits of the clipper.
constexpr int CLIP_LEFT = 1, CLIP_RIGHT = 2, CLIP_TOP = 4, CLIP_BOTTOM = 8;
// Each pass puts the moved point on an edge line; a segment that has not settled after
// this many passes only grazes a corner and is reported outside.
constexpr int CLIP_PASSES = 16;

int outcode(const vec2i& p, int w, int h) {
    return (p.x < 0 ? CLIP_LEFT : 0) | (p.x >= w ? CLIP_RIGHT : 0) | (p.y < 0 ? CLIP_TOP : 0) |
           (p.y >= h ? CLIP_BOTTOM : 0);
}

// base + d1 * d2 / (den + 1e-7), truncated toward zero. The product of the two
// differences is formed exactly in 64 bits (coordinates of 16.16 values need more than
// 32); only differences past 2^31 each, far beyond any surface, go through a double.
int32_t crossing(int32_t base, int64_t d1, int64_t d2, int64_t den) {
    const int64_t limit = int64_t{1} << 31;
    double product;
    if (d1 > -limit && d1 < limit && d2 > -limit && d2 < limit)
        product = static_cast<double>(d1 * d2);
    else
        product = static_cast<double>(d1) * static_cast<double>(d2);
    double v = base + product / (static_cast<double>(den) + 1e-7);
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

void linedraw_calc_pitch_table(int pitch) {
    for (int i = 0; i < 256; ++i) _linedraw_pitchtab[i] = i * pitch;
}

void linedraw_calc_aa_table(int intensity, int negate) {
    for (int i = 0; i < 16; ++i) {
        int hi = (i * intensity * 16) >> 8;
        int first = intensity - hi;
        int second = hi;
        if (negate) {
            first = -first;
            second = -second;
        }
        _linedraw_aa_tab[i] = static_cast<uint8_t>(first);
        _linedraw_aa_tab[16 + i] = static_cast<uint8_t>(second);
    }
}

void linedraw_subpixel(uint8_t* dst, int pitch, const vec2x* a, const vec2x* b, int colour,
                       int mode) {
    if (mode < 0 || mode >= LINEDRAW_MODES) return;
    int64_t nx = ceil16(b->x) - ceil16(a->x);
    int64_t ny = ceil16(b->y) - ceil16(a->y);
    if (nx < 0) nx = -nx;
    if (ny < 0) ny = -ny;

    if (nx > ny) {
        // One column per step.
        if (a->x > b->x) std::swap(a, b);
        const int64_t dx = static_cast<int64_t>(b->x) - a->x;
        const int64_t dy = static_cast<int64_t>(b->y) - a->y;
        int32_t s = line_slope(dx, dy, nx);
        const int64_t column = ceil16(a->x);
        const int64_t f = column * 65536 - a->x;
        int64_t y = a->y + ((f * s) >> 16);
        const int64_t count = ceil16(b->x) - column;
        keep_between_ends(&y, &s, count, a->y, b->y);
        linedraw_proc[16 + mode](dst + column, static_cast<int32_t>(y), s,
                                 static_cast<int32_t>(count), static_cast<uint32_t>(colour), pitch);
    } else {
        // One row per step.
        if (a->y > b->y) std::swap(a, b);
        if (ny == 0) return;
        const int64_t dx = static_cast<int64_t>(b->x) - a->x;
        const int64_t dy = static_cast<int64_t>(b->y) - a->y;
        int32_t s = line_slope(dy, dx, ny);
        const int64_t row = ceil16(a->y);
        const int64_t f = row * 65536 - a->y;
        int64_t x = a->x + ((f * s) >> 16);
        const int64_t count = ceil16(b->y) - row;
        keep_between_ends(&x, &s, count, a->x, b->x);
        linedraw_proc[mode](dst + row * pitch, static_cast<int32_t>(x), s,
                            static_cast<int32_t>(count), static_cast<uint32_t>(colour), pitch);
    }
}

int lineclip(vec2i* a, vec2i* b, int w, int h) {
    if (w <= 0 || h <= 0) return -1;
    for (int pass = 0; pass < CLIP_PASSES; ++pass) {
        const int ca = outcode(*a, w, h);
        const int cb = outcode(*b, w, h);
        if ((ca | cb) == 0) return 0;
        if (ca & cb) return -1;
        vec2i* p = ca ? a : b;
        const int code = ca ? ca : cb;
        if (code & CLIP_LEFT) {
            p->y = crossing(p->y, int64_t{a->y} - b->y, -int64_t{p->x}, int64_t{a->x} - b->x);
            p->x = 0;
        } else if (code & CLIP_RIGHT) {
            p->y = crossing(p->y, int64_t{a->y} - b->y, int64_t{w} - p->x, int64_t{a->x} - b->x);
            p->x = w - 1;
        }
        if (code & CLIP_TOP) {
            p->x = crossing(p->x, int64_t{a->x} - b->x, -int64_t{p->y}, int64_t{a->y} - b->y);
            p->y = 0;
        } else if (code & CLIP_BOTTOM) {
            p->x = crossing(p->x, int64_t{h} - p->y, int64_t{a->x} - b->x, int64_t{a->y} - b->y);
            p->y = h - 1;
        }
    }
    return -1;
}
