// The depth sort: order of keys (descending, ties as the exact quicksort leaves them),
// the links through `next`, the head, and the draw pass over the linked faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "render/3dsort.h"
#include "render/linedraw.h"
#include "render/mesh.h"
#include "render/polydraw.h"

namespace {

struct lists_t {
    std::vector<facelist_t> faces;
    std::vector<zdata_t> keys;
};

lists_t lists_with_depths(const std::vector<int32_t>& z) {
    lists_t l;
    for (size_t i = 0; i < z.size(); ++i) {
        facelist_t f{};
        f.color = static_cast<int32_t>(i);
        l.faces.push_back(f);
        l.keys.push_back(zdata_t{static_cast<int32_t>(i), z[i]});
    }
    return l;
}

// Face indices in drawing order, walking `next` from the head.
std::vector<int> drawing_order(const lists_t& l, int head) {
    std::vector<int> order;
    if (head < 0) return order;
    for (const facelist_t* f = &l.faces[head]; f && order.size() <= l.faces.size(); f = f->next)
        order.push_back(static_cast<int>(f - l.faces.data()));
    return order;
}

struct order_case_t {
    const char* what;
    std::vector<int32_t> z;      // key of face i
    std::vector<int> expected;   // face indices, farthest first
};

TEST(Zsort, DrawingOrders) {
    const order_case_t cases[] = {
        {"one key", {7}, {0}},
        {"keys 5, 9, 9, 1: the first-queued 9 first", {5, 9, 9, 1}, {1, 2, 0, 3}},
        {"ten keys: insertion only, ties keep their order",
         {3, 7, 3, 7, 3, 7, 3, 7, 3, 7},
         {1, 3, 5, 7, 9, 0, 2, 4, 6, 8}},
        // Eleven keys go through the median-of-three partition, which moves ties:
        // pivot 3 (from position 5 by way of 9), then [0, 5] and [7, 10] by insertion.
        {"eleven keys: the partition reorders ties",
         {3, 7, 3, 7, 3, 7, 3, 7, 3, 7, 3},
         {5, 1, 3, 7, 9, 8, 0, 4, 2, 6, 10}},
        {"negative depths", {-5, 0, -1, 3}, {3, 1, 2, 0}},
    };
    for (const order_case_t& c : cases) {
        lists_t l = lists_with_depths(c.z);
        int head = zsort(l.faces, l.keys);
        EXPECT_EQ(head, c.expected.front()) << c.what;
        EXPECT_EQ(drawing_order(l, head), c.expected) << c.what;
        EXPECT_EQ(l.faces[c.expected.back()].next, nullptr) << c.what;
    }
}

TEST(Zsort, EmptyListLinksNothing) {
    lists_t l;
    EXPECT_EQ(zsort(l.faces, l.keys), -1);
}

TEST(Zsort, ManyKeysComeOutDescendingAsAPermutation) {
    std::mt19937 rng(1234);
    for (int size : {11, 12, 50, 321, 2000}) {
        std::vector<int32_t> z(size);
        for (int32_t& v : z) v = static_cast<int32_t>(rng() % 40) - 20;  // many ties
        lists_t l = lists_with_depths(z);
        std::vector<int> order = drawing_order(l, zsort(l.faces, l.keys));
        ASSERT_EQ(order.size(), static_cast<size_t>(size));
        for (size_t q = 1; q < order.size(); ++q) EXPECT_GE(z[order[q - 1]], z[order[q]]);
        std::sort(order.begin(), order.end());
        for (int i = 0; i < size; ++i) EXPECT_EQ(order[i], i);
    }
}

TEST(Zsort, SortedAndReversedInputs) {
    for (bool ascending : {true, false}) {
        std::vector<int32_t> z(5000);
        for (int i = 0; i < 5000; ++i) z[i] = ascending ? i : 5000 - i;
        lists_t l = lists_with_depths(z);
        std::vector<int> order = drawing_order(l, zsort(l.faces, l.keys));
        ASSERT_EQ(order.size(), 5000u);
        for (int q = 0; q < 5000; ++q) EXPECT_EQ(order[q], ascending ? 4999 - q : q);
    }
}

// ---- The draw pass ------------------------------------------------------------------------

constexpr int PITCH = 64;
constexpr int ROWS = 48;

facelist_t square_half(int x0, int y0, int size, uint32_t flags, int colour) {
    // Counter-clockwise on screen: top-left, bottom-left, bottom-right.
    facelist_t f{};
    f.v[0] = vec3bx{x0 << 16, y0 << 16};
    f.v[1] = vec3bx{x0 << 16, (y0 + size) << 16};
    f.v[2] = vec3bx{(x0 + size) << 16, (y0 + size) << 16};
    f.flags = flags;
    f.color = colour;
    return f;
}

TEST(ZsortDraw, FillsTypeThreeFacesAndDrawsEdgesOnlyWithBit17) {
    std::vector<uint8_t> pixels(PITCH * ROWS, 100);
    tmap_init(pixels.data(), PITCH, ROWS, PITCH);
    linedraw_calc_pitch_table(PITCH);

    lists_t l;
    l.faces.push_back(square_half(2, 2, 10, 0x03000000, 20));   // fill only
    l.faces.push_back(square_half(20, 2, 10, 0x03020000, 20));  // fill and edges
    l.faces.push_back(square_half(2, 20, 10, 0x02020000, 20));  // another type: skipped
    l.keys = {{0, 3}, {1, 2}, {2, 1}};
    int head = zsort(l.faces, l.keys);
    zsort_draw(l.faces, head, pixels.data(), PITCH, 7, LINEDRAW_MODE_SET);

    auto at = [&](int x, int y) { return int(pixels[y * PITCH + x]); };
    // Inside the first face: blended (100 / 2 + 20 / 2), no edge colour anywhere on it.
    EXPECT_EQ(at(3, 10), 60);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_NE(at(x, y), 7) << x << "," << y;
    // The second face's left edge (a row-stepping line at x = 20) is drawn over its fill.
    for (int y = 2; y < 12; ++y) EXPECT_EQ(at(20, y), 7) << y;
    // Its bottom edge runs from (20, 12) to (30, 12) but is a column-stepping line, so row
    // 12 (the face's last row is 11) carries the edge colour.
    for (int x = 20; x < 30; ++x) EXPECT_EQ(at(x, 12), 7) << x;
    // The third face is untouched.
    for (int y = 18; y < 34; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(at(x, y), 100) << x << "," << y;
}

TEST(ZsortDraw, EmptyHeadDrawsNothing) {
    std::vector<uint8_t> pixels(PITCH * ROWS, 100);
    tmap_init(pixels.data(), PITCH, ROWS, PITCH);
    lists_t l;
    zsort_draw(l.faces, zsort(l.faces, l.keys), pixels.data(), PITCH, 7, LINEDRAW_MODE_SET);
    for (uint8_t p : pixels) ASSERT_EQ(p, 100);
}

// Translucent faces drawn back to front: the nearer face's colour weighs more.
TEST(ZsortDraw, FartherFaceIsDrawnFirst) {
    std::vector<uint8_t> pixels(PITCH * ROWS, 0);
    tmap_init(pixels.data(), PITCH, ROWS, PITCH);
    lists_t l;
    l.faces.push_back(square_half(2, 2, 10, 0x03000000, 100));  // near
    l.faces.push_back(square_half(2, 2, 10, 0x03000000, 20));   // far
    l.keys = {{0, 10}, {1, 90}};
    zsort_draw(l.faces, zsort(l.faces, l.keys), pixels.data(), PITCH, 0, LINEDRAW_MODE_SET);
    EXPECT_EQ(pixels[10 * PITCH + 3], (0 / 2 + 20 / 2) / 2 + 100 / 2);
}

}  // namespace
