// Small value types shared by the renderer and the scenes, and the fixed-point rules.
// All are plain aggregates, copied by value. Matrices are float[16], row-major, applied
// to column vectors (x, y, z, 1); the fourth row is ignored.
#pragma once

#include <cstdint>
#include <cstring>

struct vec2i { int32_t x, y; };
struct vec2f { float x, y; };
struct vec2x { int32_t x, y; };   // 16.16 fixed point
struct vec3f { float x, y, z; };
struct vec4f { float x, y, z, w; };
struct vec3bx { int32_t x, y; };  // 16.16 screen vertex for the rasteriser, y down

// Subtraction keeps the left operand's w (a mesh vertex's index rides along).
inline vec4f operator-(const vec4f& a, const vec4f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w};
}

inline vec4f cross(const vec4f& a, const vec4f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, a.w};
}

inline float dot(const vec4f& a, const vec4f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Point (and direction) transform; w is copied unchanged.
inline vec4f transform(const float* m, const vec4f& v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3],
            m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
            m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11], v.w};
}

// Magic constants of the add-and-store conversion: adding 1.5 * 2^(52 - f) in double
// leaves v * 2^f, rounded to nearest even, in the low 32 bits of the mantissa, without
// touching the rounding mode.
extern const float __fadd_magic_32_0;
extern const float __fadd_magic_24_8;
extern const float __fadd_magic_16_16;
extern const float __fadd_magic_8_24;

inline int32_t fadd_convert(double v, float magic) {
    double sum = v + static_cast<double>(magic);
    uint64_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// v * 65536 rounded to nearest, ties to even (valid for |v| < 32768).
inline int32_t to_fixed16(float v) { return fadd_convert(v, __fadd_magic_16_16); }
// v rounded to the nearest integer, ties to even.
inline int32_t to_int_round(float v) { return fadd_convert(v, __fadd_magic_32_0); }

// One Newton step from the magic-constant guess (about 0.2 % accurate, used as is).
inline float rsqrt(float x) {
    int32_t i;
    std::memcpy(&i, &x, sizeof i);
    int32_t guess = 0x5F375A86 - (i >> 1);
    float y;
    std::memcpy(&y, &guess, sizeof y);
    return y * (1.5f - 0.5f * x * y * y);
}

inline void normalize(vec4f& v) {
    float k = rsqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v.x *= k;
    v.y *= k;
    v.z *= k;
}
