// Palette ramp and fade arithmetic, in the float and integer steps the scenes' colours
// were tuned with.
#include "render/palerp.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double BYTE_TO_UNIT = 0.00392156862745098;  // 1 / 255

// Truncates instead of rounding, so 0.5 gives 127. Only the upper end is clamped: c must not be
// negative.
uint8_t unit_to_byte(float c) {
    if (c >= 1.0f) c = 1.0f;
    return static_cast<uint8_t>(static_cast<int>(c * 255.0));
}

// The weights sum to 255 but the shift divides by 256, so even amount 255 loses a little: 255
// comes out as 254.
uint8_t mix(uint8_t src, uint8_t colour, int amount) {
    return static_cast<uint8_t>((src * amount + colour * (255 - amount)) >> 8);
}

// The part of first ... first + count - 1 that lies inside a palette of `size` entries.
void clamp_range(uint32_t size, int first, int count, int64_t* begin, int64_t* end) {
    *begin = std::max<int64_t>(first, 0);
    *end = std::min<int64_t>(int64_t(first) + std::max(count, 0), size);
}

}  // namespace

void pal_calc(pxm_palette* pal, argb32 from, argb32 to, vec3f gamma, int first, int count,
              bool /*flag*/) {
    if (!pal || !pal->data || count <= 0) return;
    const float r0 = float(from.r * BYTE_TO_UNIT), g0 = float(from.g * BYTE_TO_UNIT),
                b0 = float(from.b * BYTE_TO_UNIT);
    const float r1 = float(to.r * BYTE_TO_UNIT), g1 = float(to.g * BYTE_TO_UNIT),
                b1 = float(to.b * BYTE_TO_UNIT);
    const double step = 1.0 / count;
    float t = 0.0f;
    // t is a running sum rounded to float at each step; computing i / count directly could differ
    // in the last bits and change a truncated byte.
    for (int i = 0; i < count; ++i, t = float(t + step)) {
        float r = float(std::pow(double(r0 + t * (r1 - r0)), double(gamma.x)));
        float g = float(std::pow(double(g0 + t * (g1 - g0)), double(gamma.y)));
        float b = float(std::pow(double(b0 + t * (b1 - b0)), double(gamma.z)));
        // Bright entries drift towards white.
        double m = std::max({0.3 * r, 0.5 * g, 0.2 * b});
        // The same lift goes to all three channels, after gamma: full white has m = 0.5 and h =
        // 0.05, and unit_to_byte cuts the resulting 1.05 back to 1.
        double h = 0.2 * m * m;
        r = float(r + h);
        g = float(g + h);
        b = float(b + h);
        // Entries outside the palette are skipped but still use up their ramp step: first -2 with
        // count 4 writes entries 0 and 1 with steps 2 and 3. The 64-bit sum cannot overflow.
        int64_t index = int64_t(first) + i;
        if (index < 0 || index >= int64_t(pal->count)) continue;
        argb32& e = pal->data[index];
        e.r = unit_to_byte(r);
        e.g = unit_to_byte(g);
        e.b = unit_to_byte(b);
    }
}

void pal_fade(pxm_palette* dst, const pxm_palette* src, argb32 colour, int amount, int first,
              int count) {
    if (!dst || !src || !dst->data || !src->data) return;
    amount = std::clamp(amount, 0, 255);
    int64_t begin, end;
    // The smaller palette bounds both accesses; a range wholly outside it leaves begin >= end, and
    // the loop does not run.
    clamp_range(std::min(dst->count, src->count), first, count, &begin, &end);
    for (int64_t j = begin; j < end; ++j) {
        const argb32 s = src->data[j];
        argb32& d = dst->data[j];
        d.r = mix(s.r, colour.r, amount);
        d.g = mix(s.g, colour.g, amount);
        d.b = mix(s.b, colour.b, amount);
    }
}
