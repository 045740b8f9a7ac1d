// Track files: name encoding, the device's track list and the bounded key reader.
#include "librocket/device.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr size_t KEY_BYTES = 9;
constexpr int32_t FIRST_CAPACITY = 64;

// The ranges are spelled out, so the result does not depend on the locale. '-' is not among them:
// it becomes "-2D", so a '-' in the encoded text always starts an escape.
bool kept_as_is(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '\\' || c == '_';
}

char* copy_text(const char* s) {
    size_t n = std::strlen(s) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, s, n);
    return copy;
}

// Compares whole names, not hashes, so two names with equal hashes stay separate entries here.
int find_track(const sync_device* d, const char* name) {
    for (int32_t i = 0; i < d->num_tracks; ++i)
        if (std::strcmp(d->tracks[i]->name, name) == 0) return i;
    return -1;
}

// Each byte is widened to unsigned before its shift, so a high top byte never shifts into a sign
// bit. Bytes 01 02 00 00 give 513; four FF bytes give -1.
int32_t le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Reads the key count and then key by key, growing the array only for keys that arrived:
// a count the file does not back costs nothing. A failed allocation keeps the keys so far.
void load_keys(sync_device* d, sync_track* t, FILE* f) {
    uint8_t raw[KEY_BYTES];
    if (d->io_read(raw, 1, 4, f) != 4) return;
    int32_t count = le32(raw);
    if (count <= 0) return;
    if (count > SYNC_MAX_KEYS) count = SYNC_MAX_KEYS;

    int32_t capacity = 0;
    // With an item size of 1 the read returns a byte count, so a partial key shows up as less than
    // 9 and ends the loop before anything is stored.
    while (t->num_keys < count && d->io_read(raw, 1, KEY_BYTES, f) == KEY_BYTES) {
        if (t->num_keys == capacity) {
            // Doubles from 64 but never past count: for 100 keys the array holds 64, then 100. The
            // cap on count also keeps the doubling far from overflow.
            int32_t grown = capacity ? capacity * 2 : FIRST_CAPACITY;
            if (grown > count) grown = count;
            // The result goes into a separate pointer because a failed realloc leaves the old
            // block alive, still owned by t->keys.
            void* keys = std::realloc(t->keys, size_t(grown) * sizeof(track_key));
            if (!keys) return;
            t->keys = static_cast<track_key*>(keys);
            capacity = grown;
        }
        track_key& k = t->keys[t->num_keys++];
        k.row = le32(raw);
        uint32_t bits = uint32_t(le32(raw + 4));
        // Copies the bit pattern rather than converting the number: 0x3F800000 becomes 1.0.
        std::memcpy(&k.value, &bits, sizeof k.value);
        k.type = raw[8];
    }
}

}  // namespace

uint32_t sync_name_hash(const char* name) {
    uint32_t h = 0;
    // The shifts amount to h * 65599 + byte. "ab" gives 97 * 65599 + 98 = 0x00611841.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        h = *p + (h << 6) + (h << 16) - h;
    return h & 0x7FFFFFFF;
}

sync_device* sync_create_device(const char* base) {
    if (!base || base[0] == '/') return nullptr;

    char encoded[SYNC_PATH_MAX + 1];
    int len = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(base); *p; ++p) {
        if (kept_as_is(*p)) {
            if (len + 1 > SYNC_PATH_MAX) break;
            encoded[len++] = char(*p);
        } else {
            // An escape is written whole or not at all: at len 140 it just fits, at 141 the loop
            // stops and the rest of base is dropped. "a b" becomes "a-20b".
            if (len + 3 > SYNC_PATH_MAX) break;
            static const char hex[] = "0123456789ABCDEF";
            encoded[len++] = '-';
            encoded[len++] = hex[*p >> 4];
            encoded[len++] = hex[*p & 15];
        }
    }
    encoded[len] = '\0';

    sync_device* d = static_cast<sync_device*>(std::malloc(sizeof(sync_device)));
    if (!d) return nullptr;
    d->base = copy_text(encoded);
    if (!d->base) {
        std::free(d);
        return nullptr;
    }
    d->tracks = nullptr;
    d->num_tracks = 0;
    d->io_open = dos_fopen;
    d->io_read = std::fread;
    d->io_close = std::fclose;
    return d;
}

// Track pointers handed out by sync_get_track are dead after this.
void sync_destroy_device(sync_device* d) {
    if (!d) return;
    for (int32_t i = 0; i < d->num_tracks; ++i) {
        std::free(d->tracks[i]->name);
        std::free(d->tracks[i]->keys);
        std::free(d->tracks[i]);
    }
    std::free(d->tracks);
    std::free(d->base);
    std::free(d);
}

const char* sync_track_path(const char* base, const char* name) {
    static char path[SYNC_PATH_MAX + 1];
    char file[16];
    std::snprintf(file, sizeof file, "%08X.trk", unsigned(sync_name_hash(name ? name : "")));
    // Base first, then as much of the file name as still fits: a long base cuts the name.
    size_t n = 0;
    for (const char* c = base ? base : ""; *c && n < size_t(SYNC_PATH_MAX); ++c) path[n++] = *c;
    for (const char* c = file; *c && n < size_t(SYNC_PATH_MAX); ++c) path[n++] = *c;
    path[n] = 0;
    return path;
}

sync_track* sync_get_track(sync_device* d, const char* name) {
    if (!d || !name) return nullptr;
    int found = find_track(d, name);
    if (found >= 0) return d->tracks[found];

    assert(find_track(d, name) < 0);
    sync_track* t = static_cast<sync_track*>(std::malloc(sizeof(sync_track)));
    if (!t) return nullptr;
    t->name = copy_text(name);
    t->keys = nullptr;
    t->num_keys = 0;
    void* tracks = std::realloc(d->tracks, size_t(d->num_tracks + 1) * sizeof(sync_track*));
    // Both allocations are checked together. If only the name failed, realloc may already have
    // moved the array, so the device must take the new pointer; num_tracks stays unchanged.
    if (!t->name || !tracks) {
        std::free(t->name);
        std::free(t);
        if (tracks) d->tracks = static_cast<sync_track**>(tracks);
        return nullptr;
    }
    d->tracks = static_cast<sync_track**>(tracks);
    // Listed before loading, so a track whose file is missing is found next time and the file is
    // not tried again. Growing the list moves only pointers; the tracks themselves stay put.
    d->tracks[d->num_tracks++] = t;

    if (FILE* f = d->io_open(sync_track_path(d->base, name), "rb")) {
        load_keys(d, t, f);
        d->io_close(f);
    }
    return t;
}
