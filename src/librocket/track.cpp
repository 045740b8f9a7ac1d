// Track evaluation: binary search for the key before the row, then that key's
// interpolation towards the next one.
#include "librocket/track.h"

#include <cassert>
#include <climits>
#include <cmath>

namespace {

// floor(row) as a row number; rows beyond the 32-bit range (and NaN) are taken as the
// nearest end, which lies before the first or after the last key of any track.
int floor_row(double row) {
    double f = std::floor(row);
    if (!(f > double(INT_MIN))) return INT_MIN;
    if (f >= double(INT_MAX)) return INT_MAX;
    return int(f);
}

}  // namespace

int sync_find_key(const sync_track* t, int row) {
    int lo = 0, hi = t->num_keys;
    while (lo < hi) {
        int mi = lo + (hi - lo) / 2;
        assert(mi != hi);
        if (t->keys[mi].row < row)
            lo = mi + 1;
        else if (t->keys[mi].row > row)
            hi = mi;
        else
            return mi;
    }
    assert(lo == hi);
    return -lo - 1;
}

double sync_get_val(const sync_track* t, double row) {
    if (!t || t->num_keys <= 0) return 0.0;
    int i = sync_find_key(t, floor_row(row));
    if (i < 0) i = -i - 2;
    if (i < 0) return t->keys[0].value;
    if (i > t->num_keys - 2) return t->keys[t->num_keys - 1].value;

    const track_key& k0 = t->keys[i];
    const track_key& k1 = t->keys[i + 1];
    // Rows widened first: the span of two 32-bit rows may not fit 32 bits.
    double tau = (row - k0.row) / (double(k1.row) - double(k0.row));
    double a = k0.value, d = double(k1.value) - a;
    switch (k0.type) {
    case key_step: return a;
    case key_linear: return a + d * tau;
    case key_smoothstep: return a + d * tau * tau * (3.0 - 2.0 * tau);
    case key_quadratic: return a + d * std::pow(tau, 2.0);
    default: return 0.0;
    }
}
