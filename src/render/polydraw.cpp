// Edge walker of the flat fill. The left chain walks the corners forward from the top
// corner, the right chain backward; each section between two corners gets its x at the
// first scanline it covers (pre-stepped from the upper corner) and its x step per
// scanline. Spans go to the edge buffer, and the kernel blends them all in one call.
#include "render/polydraw.h"

#include <cstddef>

#include "render/polydrwa.h"

namespace __tmap {
static uint8_t* dst;
static int32_t dst_pitch;
}  // namespace __tmap

namespace {

// Edge-walk state of the face being filled.
const vec3bx* start_vtx;
const vec3bx* end_vtx;
const vec3bx* max_vtx;
const vec3bx* left_vtx;
const vec3bx* right_vtx;
int32_t left_height, right_height;
int32_t left_x, right_x;
int32_t left_dxdy, right_dxdy;

edge_buffer_t edgebuf[POLYDRAW_MAX_ROWS];

// The first whole pixel row or column at or after a 16.16 value.
inline int32_t ceil16(int32_t a) { return static_cast<int32_t>((static_cast<int64_t>(a) + 0xFFFF) >> 16); }

// One scanline down an edge, wrapping like the 32-bit register it stands for.
inline int32_t step_x(int32_t x, int32_t dxdy) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(dxdy));
}

// x step per scanline of the section from p to n, which covers `height` (> 0) scanlines,
// and x at the first of them. A one-scanline section may be a small fraction of a pixel
// high: dividing 2^30 by its height first keeps the quotient in range. When the step
// still does not fit 32 bits (a nearly horizontal edge a few units high), the one x the
// section needs is taken straight from the edge instead of from a wrapped step.
void section_setup(const vec3bx* p, const vec3bx* n, int32_t height, int32_t* x, int32_t* dxdy) {
    int64_t dy = static_cast<int64_t>(n->y) - p->y;
    int64_t dx = static_cast<int64_t>(n->x) - p->x;
    int64_t step;
    if (height > 1)
        step = dx * 65536 / dy;
    else
        step = (dx * ((int64_t{1} << 30) / dy)) >> 14;
    int64_t prestep = (static_cast<int64_t>(ceil16(p->y)) << 16) - p->y;
    if (step > INT32_MAX || step < INT32_MIN) {
        *dxdy = step > 0 ? INT32_MAX : INT32_MIN;
        *x = static_cast<int32_t>(p->x + prestep * dx / dy);
        return;
    }
    *dxdy = static_cast<int32_t>(step);
    *x = static_cast<int32_t>(p->x + ((prestep * *dxdy) >> 16));
}

void RightSection() {
    const vec3bx* p = right_vtx;
    const vec3bx* n = p == start_vtx ? end_vtx : p - 1;
    right_vtx = n;
    right_height = ceil16(n->y) - ceil16(p->y);
    if (right_height <= 0) return;
    section_setup(p, n, right_height, &right_x, &right_dxdy);
}

void LeftSection() {
    const vec3bx* p = left_vtx;
    const vec3bx* n = p == end_vtx ? start_vtx : p + 1;
    left_vtx = n;
    left_height = ceil16(n->y) - ceil16(p->y);
    if (left_height <= 0) return;
    section_setup(p, n, left_height, &left_x, &left_dxdy);
}

// Moves a chain on to its next section that covers a scanline; false when the chain has
// reached the bottom corner first.
bool next_right_section() {
    while (right_height <= 0) {
        if (right_vtx == max_vtx) return false;
        RightSection();
    }
    return true;
}

bool next_left_section() {
    while (left_height <= 0) {
        if (left_vtx == max_vtx) return false;
        LeftSection();
    }
    return true;
}

}  // namespace

void tmap_init(uint8_t* dst, int width, int height, int pitch) {
    (void)width;
    (void)height;
    __tmap::dst = dst;
    __tmap::dst_pitch = pitch;
}

void facedraw_flat(const facelist_t& face) {
    start_vtx = &face.v[0];
    end_vtx = &face.v[2];

    const vec3bx* top = start_vtx;
    max_vtx = start_vtx;
    for (const vec3bx* c = start_vtx + 1; c <= end_vtx; ++c) {
        if (c->y < top->y)
            top = c;
        else if (c->y > max_vtx->y)
            max_vtx = c;
    }
    if (top == max_vtx) return;

    // One span per scanline: a taller face would not fit the edge buffer.
    const int32_t first_row = ceil16(top->y);
    if (static_cast<int64_t>(ceil16(max_vtx->y)) - first_row > POLYDRAW_MAX_ROWS) return;

    left_vtx = right_vtx = top;
    left_height = right_height = 0;
    if (!next_right_section() || !next_left_section()) return;

    const int32_t pitch = __tmap::dst_pitch;
    uint8_t* line = __tmap::dst + static_cast<ptrdiff_t>(first_row) * pitch;
    int spans = 0;
    for (;;) {
        int32_t xl = ceil16(left_x);
        int32_t xr = ceil16(right_x);
        if (xr - xl > 0) edgebuf[spans++] = edge_buffer_t{line + xl, xr - xl};
        line += pitch;

        if (--right_height > 0)
            right_x = step_x(right_x, right_dxdy);
        else if (!next_right_section())
            break;
        if (--left_height > 0)
            left_x = step_x(left_x, left_dxdy);
        else if (!next_left_section())
            break;
    }
    if (spans > 0) edge_draw_flat_avg_a(static_cast<uint32_t>(face.color) * 0x01010101u, edgebuf, spans);
}
