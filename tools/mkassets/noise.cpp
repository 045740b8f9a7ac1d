/*
 * Computes repeatable gradient noise: lattice corners are hashed to directions, their
 * contributions blended, and fbm_tiled sums several such layers. No state is kept between calls.
 */
#include "noise.h"

#include <cmath>

namespace {

uint32_t hash3(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double corner(int ix, int iy, int period, uint32_t seed, double dx, double dy) {
    // The double remainder also wraps negative cells: -1 with period 4 becomes 3. Opposite edges
    // thus share gradients, which makes the noise tile.
    uint32_t h = hash3(uint32_t(((ix % period) + period) % period), uint32_t(((iy % period) + period) % period), seed);
    double a = (h & 0xFFFF) * (2.0 * M_PI / 65536.0);
    return std::cos(a) * dx + std::sin(a) * dy;
}

}  // namespace

double noise_tiled(double x, double y, int period, uint32_t seed) {
    // floor, not truncation, keeps the fraction in 0-1 for negative input: -0.25 lies in cell -1
    // at 0.75.
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    double fx = x - ix, fy = y - iy;
    double n00 = corner(ix, iy, period, seed, fx, fy);
    double n10 = corner(ix + 1, iy, period, seed, fx - 1, fy);
    double n01 = corner(ix, iy + 1, period, seed, fx, fy - 1);
    double n11 = corner(ix + 1, iy + 1, period, seed, fx - 1, fy - 1);
    double u = fade(fx), v = fade(fy);
    double a = n00 + (n10 - n00) * u, b = n01 + (n11 - n01) * u;
    return (a + (b - a) * v) * 1.41421356;
}

double fbm_tiled(double px, double py, int size, int cells, int octaves, double gain, uint32_t seed) {
    double sum = 0, weight = 1, total = 0;
    for (int o = 0; o < octaves; ++o) {
        double scale = double(cells) / size;
        sum += weight * noise_tiled(px * scale, py * scale, cells, seed + uint32_t(o) * 101u);
        total += weight;
        weight *= gain;
        // The next call's period doubles with the scale, so each octave still tiles.
        cells *= 2;
    }
    return sum / total;
}
