// Fuzzes the track-file reader: the input is written as the file of one track under a data
// folder of this process and loaded through sync_get_track, as the intro loads it. The
// track must hold exactly the keys the file backs (never more than the count or the limit
// allow), each as stored, and must evaluate at any row, including rows far outside it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "librocket/device.h"
#include "librocket/track.h"
#include "machine/machine.h"

namespace {

const char* const NAME = "kaleido#angle";

std::string& track_path() {
    static std::string path;
    return path;
}

bool write_file(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(track_path().c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

int32_t le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora_rocket_fuzz_" + std::to_string(getpid());
    mkdir(root.c_str(), 0700);
    mkdir((root + "/tracks").c_str(), 0700);
    char file[16];
    std::snprintf(file, sizeof file, "%08X.trk", unsigned(sync_name_hash(NAME)));
    track_path() = root + "/tracks/" + file;
    machine_options_t options;
    options.data_dir = root;
    machine_init(options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!write_file(data, size)) return 0;
    sync_device* d = sync_create_device("tracks\\");
    if (!d) std::abort();
    sync_track* t = sync_get_track(d, NAME);
    if (!t || std::strcmp(t->name, NAME) != 0) std::abort();

    int64_t expected = 0;
    if (size >= 4) {
        int64_t count = le32(data);
        int64_t backed = int64_t((size - 4) / 9);
        expected = count <= 0 ? 0 : std::min(std::min(count, backed), int64_t(SYNC_MAX_KEYS));
    }
    if (t->num_keys != expected) std::abort();
    for (int32_t i = 0; i < t->num_keys; ++i) {
        const uint8_t* raw = data + 4 + 9 * size_t(i);
        uint32_t bits;
        std::memcpy(&bits, &t->keys[i].value, 4);
        if (t->keys[i].row != le32(raw) || bits != uint32_t(le32(raw + 4)) || t->keys[i].type != raw[8])
            std::abort();
    }

    const double rows[] = {-1e12, -0.5, 0.0, 0.4 * 1919, 1e12, std::nan("")};
    for (double row : rows) (void)sync_get_val(t, row);
    for (int32_t i = 0; i < t->num_keys && i < 64; ++i) {
        (void)sync_get_val(t, t->keys[i].row);
        (void)sync_get_val(t, t->keys[i].row + 0.5);
    }
    if (sync_get_track(d, NAME) != t || d->num_tracks != 1) std::abort();
    sync_destroy_device(d);
    return 0;
}
