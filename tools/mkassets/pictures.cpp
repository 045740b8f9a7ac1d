// The picture procedures. Each builds its picture in floating point on a canvas whose
// drawing wraps round the edges (the textures tile), from seeded randomness and tiling
// noise, and quantizes it to the value range its scene expects.
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "noise.h"
#include "textart.h"

namespace {

// A picture in floating point while it is composed; wrap() makes it tile.
struct canvas_t {
    int width, height;
    std::vector<double> v;
    canvas_t(int w, int h, double fill = 0) : width(w), height(h), v(size_t(w) * h, fill) {}
    double& at(int x, int y) { return v[size_t(y) * width + x]; }
    double& wrap(int x, int y) { return at(((x % width) + width) % width, ((y % height) + height) % height); }

    image8_t quantized(double lo, double hi) const {
        image8_t out(width, height);
        for (size_t i = 0; i < v.size(); ++i) out.pixels[i] = uint8_t(std::lround(std::clamp(v[i], lo, hi)));
        return out;
    }
};

double smoothstep(double a, double b, double x) {
    double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
    double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Paints a shape into every pixel of its box (x0, y0)-(x1, y1), wrapping round the
// canvas's edges so that the picture tiles: `shape(px, py, old)` gets the pixel's centre in
// the shape's own, unwrapped coordinates and returns the pixel's new value.
void stamp(canvas_t& c, double x0, double y0, double x1, double y1,
           const std::function<double(double px, double py, double old)>& shape) {
    for (int y = int(std::floor(y0)); y <= int(std::ceil(y1)); ++y)
        for (int x = int(std::floor(x0)); x <= int(std::ceil(x1)); ++x) {
            double& d = c.wrap(x, y);
            d = shape(x + 0.5, y + 0.5, d);
        }
}

// Coverage of a pixel by a shape edge at signed distance d (negative inside), one pixel wide.
double coverage(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

double mix(double a, double b, double t) { return a + (b - a) * t; }

// ---- the tunnel: a circuit board ---------------------------------------------------------

constexpr int BOARD = 256, NODE = 8, NODES = BOARD / NODE;

struct board_t {
    std::vector<uint8_t> used = std::vector<uint8_t>(NODES * NODES, 0);
    uint8_t& node(int i, int j) { return used[size_t(((j % NODES) + NODES) % NODES) * NODES + ((i % NODES) + NODES) % NODES]; }
};

struct path_t {
    std::vector<std::pair<int, int>> nodes;
};

const int DIRS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// A bus of `lanes` parallel traces from (i, j) heading `dir`, turning by 45 degrees now and
// then, until it runs into something or has its length.
std::vector<path_t> route_bus(board_t& b, rng_t& rng, int i, int j, int dir, int lanes, int length) {
    const int side_i = DIRS[(dir + 2) % 8][0], side_j = DIRS[(dir + 2) % 8][1];
    std::vector<path_t> paths(static_cast<size_t>(lanes));
    for (int k = 0; k < lanes; ++k) {
        if (b.node(i + k * side_i, j + k * side_j)) return {};
    }
    for (int k = 0; k < lanes; ++k) {
        paths[size_t(k)].nodes.push_back({i + k * side_i, j + k * side_j});
        b.node(i + k * side_i, j + k * side_j) = 1;
    }
    int straight = 0;
    for (int step = 0; step < length; ++step) {
        int d = dir;
        if (straight >= 2 && rng.range(0, 9) < 3) d = (dir + (rng.range(0, 1) ? 1 : 7)) % 8;
        bool free = true;
        for (const path_t& p : paths) {
            auto [pi, pj] = p.nodes.back();
            if (b.node(pi + DIRS[d][0], pj + DIRS[d][1])) free = false;
        }
        if (!free) break;
        for (path_t& p : paths) {
            auto [pi, pj] = p.nodes.back();
            p.nodes.push_back({pi + DIRS[d][0], pj + DIRS[d][1]});
            b.node(pi + DIRS[d][0], pj + DIRS[d][1]) = 1;
        }
        straight = d == dir ? straight + 1 : 0;
        dir = d;
    }
    return paths;
}

// Calls draw(ax, ay, bx, by) for each straight piece of a trace, in pixels.
void for_each_segment(const path_t& p, const std::function<void(double, double, double, double)>& draw) {
    for (size_t k = 1; k < p.nodes.size(); ++k)
        draw(p.nodes[k - 1].first * NODE + 4, p.nodes[k - 1].second * NODE + 4, p.nodes[k].first * NODE + 4,
             p.nodes[k].second * NODE + 4);
}

// The shadow of a trace, one pixel down and right; all shadows go down before any copper,
// so that no joint is darkened by the next segment's shadow.
void draw_trace_shadow(canvas_t& c, const path_t& p) {
    for_each_segment(p, [&](double ax, double ay, double bx, double by) {
        stamp(c, std::min(ax, bx) - 4, std::min(ay, by) - 4, std::max(ax, bx) + 5, std::max(ay, by) + 5,
              [&](double px, double py, double old) {
                  return old - 16 * coverage(segment_distance(px - 1, py - 1, ax, ay, bx, by) - 1.8);
              });
    });
}

// The copper, with a bright crest along its middle.
void draw_trace(canvas_t& c, const path_t& p) {
    for_each_segment(p, [&](double ax, double ay, double bx, double by) {
        stamp(c, std::min(ax, bx) - 3, std::min(ay, by) - 3, std::max(ax, bx) + 3, std::max(ay, by) + 3,
              [&](double px, double py, double old) {
                  double d = segment_distance(px, py, ax, ay, bx, by);
                  double copper = d < 0.7 ? 196 : 146 - 18 * (d - 0.7);
                  return std::max(old, mix(old, copper, coverage(d - 1.6)));
              });
    });
}

void draw_pad(canvas_t& c, double cx, double cy, double outer, double inner) {
    stamp(c, cx - outer - 2, cy - outer - 2, cx + outer + 3, cy + outer + 3, [&](double px, double py, double old) {
        double r = std::hypot(px - cx, py - cy), rs = std::hypot(px - cx - 1, py - cy - 1);
        old -= 18 * coverage(rs - outer - 0.3);
        double ring = 186 - 12 * std::fabs(r - (outer + inner) / 2);
        old = mix(old, ring, coverage(r - outer));
        return mix(old, 10, coverage(r - inner));
    });
}

void draw_chip(canvas_t& c, rng_t& rng, int i0, int j0, int wn, int hn) {
    const double x0 = i0 * NODE + 1, y0 = j0 * NODE + 1, x1 = (i0 + wn) * NODE - 1, y1 = (j0 + hn) * NODE - 1;
    // Pins on the long sides, one per node, under the body's edge.
    for (int k = 0; k < wn; ++k) {
        double px = (i0 + k) * NODE + 4;
        for (double py : {y0 - 2.5, y1 + 2.5})
            stamp(c, px - 2, py - 3, px + 2, py + 3, [&](double x, double y, double old) {
                double d = std::max(std::fabs(x - px) - 1.3, std::fabs(y - py) - 2.6);
                return mix(old, 164, coverage(d));
            });
    }
    const uint32_t seed = rng.next();
    stamp(c, x0 - 1, y0 - 1, x1 + 2, y1 + 2, [&](double x, double y, double old) {
        double d = std::max(std::max(x0 - x, x - x1), std::max(y0 - y, y - y1));
        if (d > 1.5) return old;
        if (d > 0.0) return old - 20 * coverage(std::max(x0 - x + 1.5, y0 - y + 1.5));  // shadow below and right
        double body = 22 + 5 * noise_tiled(x * 0.35, y * 0.35, 1 << 20, seed);
        if (x < x0 + 1 || y < y0 + 1) body = 74;  // lit edge
        if (x > x1 - 1 || y > y1 - 1) body = 9;
        double mark = std::hypot(x - (x0 + 4), y - (y0 + 4));
        if (mark < 1.6) body = 58;
        return body;
    });
}

// ---- the kaleidoscope: beads and shards on marble -----------------------------------------

constexpr int TEX = 256;

void draw_bead(canvas_t& c, double cx, double cy, double r) {
    const double lx = -0.45, ly = -0.6, lz = 0.66;  // light from the top left, in front
    stamp(c, cx - r - 2, cy - r - 2, cx + r + 3, cy + r + 3, [&](double px, double py, double old) {
        double dx = (px - cx) / r, dy = (py - cy) / r;
        double q = dx * dx + dy * dy;
        double dist = std::sqrt(q) * r;
        // Dark rim a pixel wide outside the bead, the glass inside.
        old = mix(old, 4, coverage(dist - r - 1.2));
        if (q >= 1.0) return mix(old, 4, coverage(dist - r));
        double nz = std::sqrt(1 - q);
        // The light's reflection towards the viewer, and the light that came through the
        // glass, brightest on the far side.
        double lit = dx * lx + dy * ly + nz * lz;
        double spec = std::pow(std::max(0.0, 2 * lit * nz - lz), 24.0);
        double through = std::pow(std::max(0.0, -(dx * lx + dy * ly)) * (1 - nz), 1.5);
        double edge = std::pow(1 - nz, 3);  // glass brightens towards its edge
        double glass = 8 + 44 * std::max(0.0, lit) + 80 * through + 60 * edge + 127 * spec;
        return mix(old, glass, coverage(dist - r));
    });
}

// A glass ring: a torus seen from above, lit like the beads.
void draw_ring_bead(canvas_t& c, double cx, double cy, double r) {
    const double tube = std::max(1.6, r * 0.3), mid = r - tube;
    const double lx = -0.45, ly = -0.6, lz = 0.66;
    stamp(c, cx - r - 2, cy - r - 2, cx + r + 3, cy + r + 3, [&](double px, double py, double old) {
        double dist = std::hypot(px - cx, py - cy);
        double off = dist - mid;  // across the tube
        old = mix(old, 4, coverage(std::fabs(off) - tube - 1.2));
        if (std::fabs(off) >= tube) return old;
        double t = off / tube, nz = std::sqrt(1 - t * t);
        double nx = dist > 0 ? t * (px - cx) / dist : 0, ny = dist > 0 ? t * (py - cy) / dist : 0;
        double lit = nx * lx + ny * ly + nz * lz;
        double spec = std::pow(std::max(0.0, 2 * lit * nz - lz), 20.0);
        double glass = 16 + 70 * std::max(0.0, lit) + 90 * spec;
        return mix(old, glass, coverage(std::fabs(off) - tube));
    });
}

void draw_shard(canvas_t& c, rng_t& rng, double cx, double cy, double size) {
    double px[3], py[3];
    double a = rng.unit() * 2 * M_PI;
    for (int k = 0; k < 3; ++k) {
        double ang = a + k * 2.1 + (rng.unit() - 0.5) * 0.9;
        double rad = size * (0.5 + rng.unit() * 0.7);
        px[k] = cx + std::cos(ang) * rad;
        py[k] = cy + std::sin(ang) * rad;
    }
    double tone = 40 + rng.unit() * 70;
    double x0 = std::min({px[0], px[1], px[2]}), x1 = std::max({px[0], px[1], px[2]});
    double y0 = std::min({py[0], py[1], py[2]}), y1 = std::max({py[0], py[1], py[2]});
    stamp(c, x0 - 2, y0 - 2, x1 + 2, y1 + 2, [&](double x, double y, double old) {
        // Signed distance to the triangle's edges (negative inside), and a facet split at
        // the centre so each shard has a lit and a shaded half.
        double d = -1e9;
        double ccw = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]) > 0 ? 1 : -1;
        for (int k = 0; k < 3; ++k) {
            double ex = px[(k + 1) % 3] - px[k], ey = py[(k + 1) % 3] - py[k];
            double len = std::hypot(ex, ey);
            double side = ccw * ((x - px[k]) * ey - (y - py[k]) * ex) / len;
            d = std::max(d, side);
        }
        double facet = ((x - cx) * 0.7 - (y - cy) * 0.7) > 0 ? tone : tone * 0.55;
        double v = d > -1.2 ? 124 : facet;  // bright edges
        return mix(old, v, coverage(d));
    });
}

// ---- overlay tiles -------------------------------------------------------------------------

typedef std::function<double(int x, int y)> tile_fn;

std::vector<tile_fn> tile_designs() {
    auto ring = [](double x, double y, double r, double w) { return std::fabs(std::hypot(x - 7.5, y - 7.5) - r) < w; };
    auto on = [](bool b) { return b ? 1.0 : 0.0; };
    return {
        [=](int x, int y) { return on(x % 4 == 1 && y % 4 == 1); },                         // sparse dots
        [=](int x, int y) { return on((x + y) % 2 == 0 && y % 2 == 0); },                   // fine dots
        [=](int x, int y) { return on(x % 8 < 2 && y % 8 < 2); },                           // big dots
        [=](int x, int y) { return on((x % 8 == 3 && y % 8 > 0 && y % 8 < 6) || (y % 8 == 3 && x % 8 > 0 && x % 8 < 6)); },  // crosses
        [=](int x, int y) { return on((x % 8 == y % 8 || x % 8 == 6 - y % 8) && x % 8 < 7 && y % 8 < 7); },  // x marks
        [=](int x, int y) { return on((x + y) % 4 == 0); },                                 // hatch /
        [=](int x, int y) { return on((x - y + 16) % 4 == 0); },                            // hatch backslash
        [=](int x, int y) { return on((x + y) % 6 == 0 || (x - y + 18) % 6 == 0); },        // cross-hatch
        [=](int, int y) { return on(y % 2 == 0); },                                         // scan lines
        [=](int x, int) { return on(x % 3 == 0); },                                         // columns
        [=](int x, int y) { return on(((x / 2) + (y / 2)) % 2 == 0); },                     // fine checks
        [=](int x, int y) { return on(((x / 4) + (y / 4)) % 2 == 0); },                     // checks
        [=](int x, int y) { return on(ring(x, y, 6, 0.8)); },                               // ring
        [=](int x, int y) { return std::max(0.0, 1 - std::hypot(x - 7.5, y - 7.5) / 8); },  // glow
        [=](int x, int y) { return on((x < 2 || x > 13 || y < 2 || y > 13) && (std::min(x, 15 - x) + std::min(y, 15 - y)) < 7 && (x < 6 || x > 9) && (y < 6 || y > 9)); },  // corner marks
        [=](int x, int y) { return on(x == 1 || x == 14 || y == 1 || y == 14); },           // frame
        [=](int x, int y) { return on((x >= 6 && x <= 9) || (y >= 6 && y <= 9)); },         // big plus
        [=](int x, int y) { return on(std::abs(y - 7.5) < 1 + (x < 8 ? 0 : 7.5 - (x - 8)) && x > 1 && x < 15 && (x >= 8 || std::abs(y - 7.5) < 1.5)); },  // arrow
        [=](int x, int y) { return on(std::abs(x % 8 - 3.5) + std::abs(y % 8 - 3.5) < 3); },  // diamonds
        [=](int, int y) { return y / 15.0; },                                               // fade down
        [=](int x, int y) { static const int B[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}; return on(B[y % 4][x % 4] < x); },  // dither ramp
        [=](int x, int y) { double r = 0.8 + (x / 4) * 0.45; return on(std::hypot(x % 4 - 1.5, y % 4 - 1.5) < r * 0.75); },  // halftone
        [=](int, int y) { return on(y % 4 < 2); },                                          // thick lines
        [=](int x, int y) { uint32_t h = uint32_t(x * 73856093u ^ y * 19349663u); h ^= h >> 13; h *= 0x5bd1e995u; return on((h >> 24) < 40); },  // sparkle
        [=](int x, int y) { return on((y + std::abs(x % 8 - 4)) % 8 == 0); },               // chevrons
        [=](int x, int y) { int bit = ((x / 4) * 5 + (y / 4) * 3) % 7 < 3; int cx = x % 4, cy = y % 4; return on(cx < 3 && cy < 3 && (bit ? (cx == 1) : (cx != 1 || cy != 1))); },  // bits
        [=](int x, int y) { return on(x % 5 == 0 || y % 5 == 0); },                         // grid
        [=](int x, int y) { int d = std::max(std::abs(2 * x - 15), std::abs(2 * y - 15)); return on((d / 2) % 3 == 0); },  // squares
        [=](int x, int y) { return on(y == 7 + int(std::lround(3 * std::sin(x * M_PI / 4)))); },  // wave
        [=](int x, int y) { return on((y % 4 == 0) || ((x + (y / 4 % 2) * 4) % 8 == 0)); },  // bricks
        [=](int x, int y) { return on(x % 16 == y || x % 16 == 15 - y); },                  // big x
        [=](int, int) { return 0.4; },                                                      // flash
    };
}

// ---- the logo ---------------------------------------------------------------------------------

struct stroke_t {
    double ax, ay, bx, by;
};

// A letter as strokes in a box of width w and height 1 (y down), and a bowl or ring shape
// when `ring` is set: a rounded rectangle outline from (rx0, ry0) to (rx1, ry1).
struct letter_t {
    double w;
    std::vector<stroke_t> strokes;
    bool ring = false;
    double rx0 = 0, ry0 = 0, rx1 = 0, ry1 = 0, rcut = -1;  // ring drawn only where x >= rcut
};

double rounded_box_outline(double x, double y, double x0, double y0, double x1, double y1, double r) {
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
    double qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
    return std::fabs(outside);
}

}  // namespace

image8_t picture_tunnel() {
    canvas_t c(BOARD, BOARD);
    for (int y = 0; y < BOARD; ++y)
        for (int x = 0; x < BOARD; ++x) {
            double cloud = fbm_tiled(x, y, BOARD, 4, 5, 0.55, 11);
            double weave = 0.5 + 0.5 * std::sin((x + y) * M_PI / 2) * std::sin((x - y) * M_PI / 2);
            c.at(x, y) = 30 + 12 * cloud + 5 * weave;
        }

    rng_t rng(2024);
    board_t b;
    struct chip_t {
        int i, j, w, h;
    };
    std::vector<chip_t> chips;
    for (int tries = 0; chips.size() < 5 && tries < 200; ++tries) {
        chip_t ch{rng.range(0, NODES - 1), rng.range(0, NODES - 1), rng.range(4, 8), rng.range(2, 4)};
        bool free = true;
        for (int j = -2; j < ch.h + 2; ++j)
            for (int i = -1; i < ch.w + 1; ++i)
                if (b.node(ch.i + i, ch.j + j)) free = false;
        if (!free) continue;
        for (int j = -1; j < ch.h + 1; ++j)
            for (int i = 0; i < ch.w; ++i) b.node(ch.i + i, ch.j + j) = 1;
        chips.push_back(ch);
    }

    std::vector<path_t> traces;
    auto add = [&](std::vector<path_t> bus) {
        for (path_t& p : bus)
            if (p.nodes.size() > 1) traces.push_back(p);
    };
    // Every chip's pins lead away from it; most bend off after a few nodes.
    for (const chip_t& ch : chips)
        for (int k = 0; k < ch.w; ++k) {
            if (rng.range(0, 5) == 0) continue;
            add(route_bus(b, rng, ch.i + k, ch.j - 2, 6, 1, rng.range(3, 12)));
            add(route_bus(b, rng, ch.i + k, ch.j + ch.h + 1, 2, 1, rng.range(3, 12)));
        }
    for (int k = 0; k < 70; ++k) {
        // One draw after another, in a fixed order.
        const int length = rng.range(4, 20);
        const int lanes = rng.range(1, 4);
        const int turn = rng.range(0, 3) * 2;
        const int dir = turn + rng.range(0, 9) / 8;
        const int j = rng.range(0, NODES - 1);
        const int i = rng.range(0, NODES - 1);
        add(route_bus(b, rng, i, j, dir, lanes, length));
    }

    for (const path_t& p : traces) draw_trace_shadow(c, p);
    for (const path_t& p : traces) draw_trace(c, p);
    for (const path_t& p : traces)
        for (auto end : {p.nodes.front(), p.nodes.back()})
            draw_pad(c, end.first * NODE + 4, end.second * NODE + 4, 3.4, 1.3);
    for (int k = 0; k < 60; ++k) {
        int i = rng.range(0, NODES - 1), j = rng.range(0, NODES - 1);
        if (b.node(i, j)) continue;
        b.node(i, j) = 1;
        draw_pad(c, i * NODE + 4, j * NODE + 4, 2.2, 0.8);
    }
    for (const chip_t& ch : chips) draw_chip(c, rng, ch.i, ch.j, ch.w, ch.h);
    return c.quantized(0, 255);
}

image8_t picture_kaleido() {
    canvas_t c(TEX, TEX);
    for (int y = 0; y < TEX; ++y)
        for (int x = 0; x < TEX; ++x) {
            // Dark veined marble: two sets of thin bright veins bent by noise.
            double warp = fbm_tiled(x, y, TEX, 3, 5, 0.55, 7);
            double vein = std::pow(1 - std::fabs(std::sin(2 * M_PI * 2 * (x + y) / TEX + 5.5 * warp)), 14);
            double warp2 = fbm_tiled(x, y, TEX, 5, 4, 0.5, 9);
            double fine = std::pow(1 - std::fabs(std::sin(2 * M_PI * 3 * (x - y) / TEX + 7 * warp2)), 22);
            double cloud = fbm_tiled(x, y, TEX, 6, 4, 0.5, 21);
            c.at(x, y) = 24 + 14 * cloud + 64 * vein + 36 * fine;
        }
    rng_t rng(77);
    for (int k = 0; k < 22; ++k) {
        // One draw after another, in a fixed order.
        const double size = 7 + rng.unit() * 16;
        const double y = rng.unit() * TEX;
        const double x = rng.unit() * TEX;
        draw_shard(c, rng, x, y, size);
    }
    struct bead_t {
        double x, y, r;
        bool ring;
    };
    std::vector<bead_t> beads;
    for (int tries = 0; beads.size() < 90 && tries < 6000; ++tries) {
        double r = 2.5 + 13 * std::pow(rng.unit(), 2.0);
        double x = rng.unit() * TEX, y = rng.unit() * TEX;
        bool clear = true;
        for (const bead_t& o : beads) {
            double dx = std::fabs(x - o.x), dy = std::fabs(y - o.y);
            dx = std::min(dx, TEX - dx), dy = std::min(dy, TEX - dy);
            if (std::hypot(dx, dy) < r + o.r + 1.5) clear = false;
        }
        if (clear) beads.push_back({x, y, r, r > 6 && rng.range(0, 3) == 0});
    }
    for (const bead_t& bd : beads) {
        if (bd.ring)
            draw_ring_bead(c, bd.x, bd.y, bd.r);
        else
            draw_bead(c, bd.x, bd.y, bd.r);
    }
    // Sparkles: single bright points with a faint cross.
    for (int k = 0; k < 70; ++k) {
        int x = rng.range(0, TEX - 1), y = rng.range(0, TEX - 1);
        c.wrap(x, y) = 127;
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) c.wrap(x + dx, y + dy) = std::max(c.wrap(x + dx, y + dy), 70.0);
    }
    return c.quantized(0, 127);
}

image8_t picture_alpha() {
    canvas_t c(320, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            double dx = (x - 159.5) / 176, dy = (y - 99.5) / 124;
            double vignette = 44 * smoothstep(0.35, 1.35, dx * dx + dy * dy);
            double band = 34 * smoothstep(138, 162, y);  // behind the credits
            uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
            h ^= h >> 15;
            h *= 0x2C1B3C6Du;
            h ^= h >> 12;
            double grain = (h & 7) * 0.5;
            c.at(x, y) = vignette + band + grain;
        }
    return c.quantized(0, 127);
}

image8_t picture_overlay() {
    std::vector<tile_fn> designs = tile_designs();
    image8_t out(16, 16 * OVERLAY_TILES);
    for (int t = 0; t < OVERLAY_TILES; ++t)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                double v = std::clamp(designs[size_t(t)](x, y), 0.0, 1.0);
                out.at(x, 16 * t + y) = uint8_t(std::lround(v * 40));
            }
    return out;
}

image8_t picture_logo(palette_t* palette) {
    const double H = 33;  // letter height in pixels
    const double R = 3.6;  // stroke half width
    std::vector<letter_t> letters;
    auto letter = [&](double w, std::vector<stroke_t> s) {
        letter_t l;
        l.w = w;
        l.strokes = s;
        letters.push_back(l);
        return &letters.back();
    };
    const double t = R / H, b = 1 - R / H;  // the centre lines' top and bottom
    letter(0.95, {{0, t, 0.475, b}, {0.95, t, 0.475, b}});                                        // V
    letter(0.74, {{0, t, 0, b}, {0, t, 0.74, t}, {0, 0.5, 0.6, 0.5}, {0, b, 0.74, b}});           // E
    letter(0.70, {{0, t, 0, b}, {0, b, 0.70, b}});                                               // L
    letter(1.05, {{0, b, 0, t}, {0, t, 0.525, 0.62}, {0.525, 0.62, 1.05, t}, {1.05, t, 1.05, b}}); // M
    letter_t* o = letter(0.92, {});                                                              // O
    o->ring = true, o->rx0 = 0, o->ry0 = t, o->rx1 = 0.92, o->ry1 = b;
    letter_t* r = letter(0.84, {{0, t, 0, b}, {0, t, 0.4, t}, {0, 0.54, 0.4, 0.54}, {0.44, 0.54, 0.84, b}});  // R
    r->ring = true, r->rx0 = -0.4, r->ry0 = t, r->rx1 = 0.84, r->ry1 = 0.54, r->rcut = 0.4;
    letter(0.96, {{0, b, 0.48, t}, {0.48, t, 0.96, b}, {0.2, 0.66, 0.76, 0.66}});               // A

    const double gap = 0.2, slant = 0.16, squeeze = 0.92;  // letters a little narrower than drawn
    double left = 0;  // where the first letter's centre lines start; set below to centre the word

    // Signed distance to the whole word (negative inside), in pixels.
    auto word = [&](double px, double py) {
        double y = (py - 3.0) / H;  // letters from row 3 to row 36
        double x0 = px + slant * (py - 3.0 - H) - left;  // undo the slant: the foot stays put
        double best = 1e9, pen = 0;
        for (const letter_t& l : letters) {
            double x = x0 / (H * squeeze) - pen;
            if (x > -1 && x < l.w + 1) {
                const double sx = H * squeeze;
                for (const stroke_t& s : l.strokes)
                    best = std::min(best, segment_distance(x * sx, y * H, s.ax * sx, s.ay * H, s.bx * sx, s.by * H) - R);
                if (l.ring && x >= l.rcut - 0.01)
                    best = std::min(best, rounded_box_outline(x * sx, y * H, l.rx0 * sx, l.ry0 * H, l.rx1 * sx, l.ry1 * H,
                                                              (l.ry1 - l.ry0) * H * 0.42) - R);
            }
            pen += l.w + gap;
        }
        return best;
    };

    // Centre the word, outline and shadow included, on the picture.
    double lo = 1e9, hi = -1e9;
    for (double py = 0.5; py < 41; py += 1)
        for (double px = -80.5; px < 340; px += 1)
            if (word(px, py) < 1.3 || word(px - 2, py - 2) < 0.6) lo = std::min(lo, px), hi = std::max(hi, px);
    left = std::round((256 - 1 - (hi + lo)) / 2);

    // Chrome: a sky in 224-235 that brightens down to a horizon, a warm ground in 236-246
    // that brightens to the letters' foot; 247 is the outline.
    palette_t& p = *palette;
    p.fill(0);
    auto lerp_rgb = [](uint32_t a, uint32_t b, double u) {
        uint32_t out = 0;
        for (int s = 0; s < 24; s += 8) {
            double ca = (a >> s) & 255, cb = (b >> s) & 255;
            out |= uint32_t(std::lround(ca + (cb - ca) * u)) << s;
        }
        return out;
    };
    for (int i = 0; i < 12; ++i) p[size_t(224 + i)] = lerp_rgb(0x1A2A8C, 0xF0F8FF, std::pow(i / 11.0, 1.4));
    for (int i = 0; i < 11; ++i) p[size_t(236 + i)] = lerp_rgb(0x2A0838, 0xFFC070, std::pow(i / 10.0, 0.9));
    p[247] = 0x02030E;

    image8_t out(256, 41);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 256; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double d = word(px, py);
            if (d < 0) {
                // Bevel: the rim facing the top left catches light, the opposite rim is darker.
                double gx = word(px + 0.5, py) - word(px - 0.5, py), gy = word(px, py + 0.5) - word(px, py - 0.5);
                double facing = -(gx * -0.7 + gy * -0.7);
                double v = (py - 3.0) / H;
                const double horizon = 0.56;
                int index;
                if (v < horizon) {
                    index = 224 + int(std::lround(std::clamp(v / horizon, 0.0, 1.0) * 11));
                    if (d > -1.6) index = std::clamp(index + (facing > 0.2 ? -3 : 3), 224, 235);
                } else {
                    index = 236 + int(std::lround(std::clamp((v - horizon) / (1 - horizon), 0.0, 1.0) * 10));
                    if (d > -1.6) index = std::clamp(index + (facing > 0.2 ? 3 : -3), 236, 246);
                }
                out.at(x, y) = uint8_t(index);
            } else if (d < 1.3 || word(px - 2, py - 2) < 0.6) {
                out.at(x, y) = 247;
            }
        }
    return out;
}

bool picture_icons(const std::string& art_path, image8_t* rec, image8_t* playmode, diag_t* diag) {
    std::vector<art_block_t> blocks;
    if (!art_read(art_path, "icon", &blocks, diag)) return false;
    const char* names[] = {"rec", "repeat", "random", "in-order"};
    const std::string chars = ".:+o#";
    const std::vector<int> values = {0, 12, 24, 40, ICON_MAX_VALUE};
    *rec = image8_t(8, 8);
    *playmode = image8_t(8, 24);
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        const art_block_t* found = nullptr;
        for (const art_block_t& b : blocks)
            if (b.name == names[k]) {
                if (found) diag->error(art_path, b.line, std::string("icon '") + names[k] + "' is drawn twice");
                found = &b;
            }
        if (!found) {
            diag->error(art_path, std::string("icon '") + names[k] + "' is missing");
            ok = false;
            continue;
        }
        std::vector<int> px;
        if (found->rows.size() != 8 || found->rows[0].size() != 8) {
            diag->error(art_path, found->line, std::string("icon '") + names[k] + "' must be 8 x 8 pixels");
            ok = false;
            continue;
        }
        if (!art_pixels(art_path, *found, chars, values, &px, diag)) {
            ok = false;
            continue;
        }
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                uint8_t v = uint8_t(px[size_t(y) * 8 + x]);
                if (k == 0)
                    rec->at(x, y) = v;
                else
                    playmode->at(x, 8 * (k - 1) + y) = v;
            }
    }
    for (const art_block_t& b : blocks)
        if (std::find(std::begin(names), std::end(names), b.name) == std::end(names)) {
            diag->error(art_path, b.line, "'" + b.name + "' is not one of the icons rec, repeat, random, in-order");
            ok = false;
        }
    return ok && diag->ok();
}
