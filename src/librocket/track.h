// Keyframed tracks: one animation parameter as a list of keys on a grid of rows, each key
// with the interpolation towards the next one. The intro evaluates about 25 tracks per
// frame through Rocket (librocket/rocket); tracks are loaded by librocket/device.
#pragma once

#include <cstdint>

enum key_type {
    key_step = 0,        // hold the value until the next key
    key_linear = 1,
    key_smoothstep = 2,  // 3t^2 - 2t^3
    key_quadratic = 3,   // t^2
};

// One key, in memory.
struct track_key {
    int32_t row;
    float value;
    uint8_t type;  // key_type of the stretch from this key to the next
};

struct sync_track {
    char* name;        // owned copy of the track's name
    track_key* keys;   // ascending rows, distinct (owned; null when there are none)
    int32_t num_keys;
};

// Binary search for the key at `row`: its index, or -(insertion index) - 1 when no key
// sits there. The track's keys must be in ascending row order.
int sync_find_key(const sync_track* t, int row);

// The track's value at a fractional row: the first key's value before it, the last key's
// at and after it, the interpolation of the key at or before `row` in between; 0.0 for a
// track without keys (or none at all) and for a stretch whose key type is unknown. Called
// by Rocket::getTrack every intro frame.
double sync_get_val(const sync_track* t, double row);
