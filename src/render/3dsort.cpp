// Depth sort of the face records and the draw pass over the sorted list.
//
// The sort is a quicksort with a median-of-three pivot and insertion sort for ranges of
// at most ten keys; its exact steps decide the order of faces with equal keys, which
// shows through the translucent fills, so they are kept as they are.
#include "render/3dsort.h"

#include <utility>

#include "render/linedraw.h"
#include "render/mesh.h"
#include "render/polydraw.h"

namespace {

constexpr int INSERTION_MAX = 10;  // ranges of at most this many keys are insertion-sorted

// Descending z; a key moves left only past strictly smaller ones, so equal keys keep
// their order.
void insertion_sort(zdata_t* key, int lo, int hi) {
    for (int p = lo + 1; p <= hi; ++p) {
        zdata_t t = key[p];
        int q = p;
        for (; q > lo && key[q - 1].z < t.z; --q) key[q] = key[q - 1];
        key[q] = t;
    }
}

void quicksort(zdata_t* key, int lo, int hi) {
    // The two parts of a partition are independent, so sorting the smaller one first by
    // recursion and the larger one by looping gives the same result with a stack of
    // logarithmic depth.
    while (hi - lo >= INSERTION_MAX) {
        int mid = (lo + hi) / 2;
        if (key[mid].z > key[lo].z) std::swap(key[mid], key[lo]);
        if (key[hi].z > key[lo].z) std::swap(key[hi], key[lo]);
        if (key[hi].z > key[mid].z) std::swap(key[hi], key[mid]);
        std::swap(key[mid], key[hi - 1]);
        const zdata_t pivot = key[hi - 1];

        // key[lo] is at least the pivot and key[hi - 1] is the pivot: both scans stop
        // inside the range.
        int i = lo;
        int j = hi - 1;
        for (;;) {
            while (key[++i].z > pivot.z) {
            }
            while (pivot.z > key[--j].z) {
            }
            if (i >= j) break;
            std::swap(key[i], key[j]);
        }
        std::swap(key[i], key[hi - 1]);

        if (i - lo < hi - i) {
            quicksort(key, lo, i - 1);
            lo = i + 1;
        } else {
            quicksort(key, i + 1, hi);
            hi = i - 1;
        }
    }
    insertion_sort(key, lo, hi);
}

void draw_edge(uint8_t* dst, int pitch, const vec3bx& a, const vec3bx& b, int colour, int mode) {
    vec2x p0{a.x, a.y};
    vec2x p1{b.x, b.y};
    linedraw_subpixel(dst, pitch, &p0, &p1, colour, mode);
}

}  // namespace

int zsort(std::vector<facelist_t>& faces, std::vector<zdata_t>& keys) {
    if (keys.empty()) return -1;
    const int count = static_cast<int>(keys.size());
    quicksort(keys.data(), 0, count - 1);
    for (int q = 0; q < count - 1; ++q) faces[keys[q].index].next = &faces[keys[q + 1].index];
    faces[keys[count - 1].index].next = nullptr;
    return keys[0].index;
}

void zsort_draw(const std::vector<facelist_t>& faces, int head, uint8_t* dst, int pitch,
                int edge_colour, int line_mode) {
    if (head < 0) return;
    for (const facelist_t* f = &faces[head]; f; f = f->next) {
        if ((f->flags >> MESH_TYPE_SHIFT) != MESH_TYPE_FLAT) continue;
        facedraw_flat(*f);
        if (f->flags & MESH_FLAG_EDGES) {
            draw_edge(dst, pitch, f->v[0], f->v[1], edge_colour, line_mode);
            draw_edge(dst, pitch, f->v[1], f->v[2], edge_colour, line_mode);
            draw_edge(dst, pitch, f->v[2], f->v[0], edge_colour, line_mode);
        }
    }
}
