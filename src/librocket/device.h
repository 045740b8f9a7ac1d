// The set of tracks of one directory, each loaded from its own file on first request.
// A track file (little-endian, no header): the key count n (int32), then n keys of 9
// bytes each: row (int32), value (IEEE single), interpolation type (uint8). Its name is
// the device's base followed by the track name's hash as "%08X.trk", which fits DOS 8.3.
//
// Track files are outside input. A count larger than the file holds, or a file that ends
// inside a key, gives the keys actually read; a count of zero or less, or a file too short
// for the count, gives none; at most SYNC_MAX_KEYS keys are read, whatever the count says,
// and memory grows only with keys actually read. Keys are taken in file order, unsorted
// and unchecked. A missing file is an empty track (0.0 at every row).
// Everything here runs in text mode, during the intro's init; nothing from an interrupt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "librocket/track.h"

// Longest encoded base and longest track path, in characters.
constexpr int SYNC_PATH_MAX = 143;
// Most keys a track file gives: 45 minutes of keys on every row at 24 rows per second.
constexpr int32_t SYNC_MAX_KEYS = 65536;

struct sync_device {
    char* base;  // encoded path prefix of the track files (owned)
    sync_track** tracks;  // the tracks created so far (owned)
    int32_t num_tracks;
    // File access with the standard stream signatures; dos_fopen, fread and fclose.
    FILE* (*io_open)(const char* filename, const char* mode);
    size_t (*io_read)(void* ptr, size_t size, size_t count, FILE* stream);
    int (*io_close)(FILE* stream);
};

// The 31-bit hash of a track name: h = k + (h << 6) + (h << 16) - h over its bytes
// (unsigned, modulo 2^32), then AND 0x7FFFFFFF. Names the file and keys Rocket's map.
uint32_t sync_name_hash(const char* name);

// A device for the track files under `base` (a DOS path prefix such as "tracks\").
// Letters, digits, '.', '\' and '_' of base are kept, every other byte becomes '-' and
// two upper-case hex digits, up to SYNC_PATH_MAX characters. Null when base is null or
// starts with '/', or when memory runs out.
sync_device* sync_create_device(const char* base);
// Frees the device and every track it created.
void sync_destroy_device(sync_device* d);

// The file path of a track: base (at most SYNC_PATH_MAX characters) and "%08X.trk", cut
// at SYNC_PATH_MAX characters. The text lives in a buffer that the next call overwrites.
const char* sync_track_path(const char* base, const char* name);

// The track called `name` (exact, case-sensitive), created and loaded from its file on the
// first request. Null when d or name is null or memory runs out.
sync_track* sync_get_track(sync_device* d, const char* name);
