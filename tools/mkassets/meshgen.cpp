/*
 * Generates a sphere mesh by repeatedly splitting an icosahedron's triangles and pushing the new
 * corners out to radius 1. The vertex list only grows, so indices stay valid from level to level,
 * while the face list is replaced at each one. Winding is settled at the end, as the text is
 * written.
 */
#include "meshgen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

struct point_t {
    double x, y, z;
};

// The point must not be the origin, whose length of 0 cannot be divided by.
point_t unit(point_t p) {
    double l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return {p.x / l, p.y / l, p.z / l};
}

}  // namespace

std::string icosphere_obj(int levels) {
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<point_t> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                              {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (point_t& p : v) p = unit(p);
    std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11},
                                         {1, 5, 9}, {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                         {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9},
                                         {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    for (int level = 0; level < levels; ++level) {
        // Remembers each edge's midpoint so that the two triangles sharing it use one vertex.
        // Without it the counts would not go 12, 42, 162.
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            // Neighbours walk a shared edge in opposite directions, so the key is sorted.
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = middle.find(key);
            if (it != middle.end()) return it->second;
            v.push_back(unit({(v[a].x + v[b].x) / 2, (v[a].y + v[b].y) / 2, (v[a].z + v[b].z) / 2}));
            return middle[key] = int(v.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (const auto& tri : f) {
            int a = mid(tri[0], tri[1]), b = mid(tri[1], tri[2]), c = mid(tri[2], tri[0]);
            next.push_back({tri[0], a, c});
            next.push_back({tri[1], b, a});
            next.push_back({tri[2], c, b});
            // Three corner triangles and this middle one replace each face: 20, 80, 320.
            next.push_back({a, b, c});
        }
        f = next;
    }
    std::string obj = "# icosphere: " + std::to_string(v.size()) + " vertices, " + std::to_string(f.size()) + " faces\n";
    char line[96];
    for (const point_t& p : v) {
        // Nine significant digits are enough to restore a float exactly.
        std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", p.x, p.y, p.z);
        obj += line;
    }
    for (auto tri : f) {
        // Outward normal (p1 - p0) x (p2 - p0) means counter-clockwise seen from outside.
        const point_t &p0 = v[tri[0]], &p1 = v[tri[1]], &p2 = v[tri[2]];
        point_t e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        point_t n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        if (n.x * p0.x + n.y * p0.y + n.z * p0.z < 0) std::swap(tri[1], tri[2]);
        // OBJ counts vertices from 1.
        std::snprintf(line, sizeof line, "f %d %d %d\n", tri[0] + 1, tri[1] + 1, tri[2] + 1);
        obj += line;
    }
    return obj;
}
