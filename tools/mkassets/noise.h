// Deterministic randomness and tiling noise for the picture procedures. Everything here
// depends only on its arguments, so every build makes the same pictures.
#pragma once

#include <cstdint>

// A small generator for placing things: xorshift with a multiplier, never zero.
struct rng_t {
    uint64_t state;
    explicit rng_t(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint32_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return uint32_t((state * 0x2545F4914F6CDD1Dull) >> 32);
    }
    int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }  // lo..hi
    double unit() { return next() / 4294967296.0; }                                 // [0, 1)
};

// Gradient noise in about [-1, 1] that repeats every `period` lattice cells in x and y;
// (x, y) are in cells.
double noise_tiled(double x, double y, int period, uint32_t seed);

// Octaves of noise_tiled over a picture of `size` pixels that tiles: the first octave has
// `cells` lattice cells across the picture, each next one twice as many at `gain` times
// the weight. Result in about [-1, 1].
double fbm_tiled(double px, double py, int size, int cells, int octaves, double gain, uint32_t seed);
