// Fuzzes the LZ4 frame unpacker with whole files read through a stdio stream. With bit 0
// of the first byte set, the rest is given a valid frame header (FLG from byte 1, content
// size from bytes 2-3) so that short runs reach the block decoder without a seed corpus;
// otherwise the rest is the file as it stands. Frames that declare more than 16 MiB of
// content are skipped: their buffer alone is beyond the fuzzer's memory limit.
//
// Long run, in a fuzz build (clang, -DVELMORA_FUZZ=ON), with the unpacker's messages off:
//   build-fuzz/bin/unlz4_fuzz -max_total_time=3600 -jobs=4 -close_fd_mask=2 corpus_dir
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "music/unlz4.h"

namespace {

constexpr uint64_t CONTENT_LIMIT = 16u << 20;

uint64_t declared_content(const std::vector<uint8_t>& f) {
    if (f.size() < 14 || f[0] != 0x04 || f[1] != 0x22 || f[2] != 0x4D || f[3] != 0x18 || !(f[4] & 0x08)) return 0;
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = v << 8 | f[6 + i];
    return v & 0xFFFFFFFFu;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> file;
    if ((data[0] & 1) && size >= 4) {
        file = {0x04, 0x22, 0x4D, 0x18, uint8_t((data[1] & 0x3F) | 0x48), 0x40, data[2], data[3], 0, 0, 0, 0, 0, 0, 0};
        file.insert(file.end(), data + 4, data + size);
    } else {
        file.assign(data + 1, data + size);
    }
    if (file.empty() || declared_content(file) > CONTENT_LIMIT) return 0;

    FILE* f = fmemopen(file.data(), file.size(), "rb");
    if (!f) return 0;
    static unlz4_context_t ctx;
    ctx.file = f;
    if (unlz4_decompress(&ctx) == 0) free(ctx.out);
    fclose(f);
    return 0;
}
