// Fuzzes the LZ4 frame unpacker with whole files read through a stdio stream. With bit 0
// of the first byte set, the rest is given a valid frame header (FLG from byte 1, content
// size from bytes 2-3, or with bit 1 also set that many bytes either side of the largest
// content a frame may declare) so that short runs reach the block decoder and the limit
// without a seed corpus; otherwise the rest is the file as it stands. The corpus holds
// frames whose output reaches the limit (a legacy frame filling its buffer, a frame
// declaring exactly the limit).
//
// Long run, in a fuzz build (clang, -DVELMORA_FUZZ=ON), with the unpacker's messages off:
//   build-fuzz/bin/unlz4_fuzz -max_total_time=3600 -jobs=4 -close_fd_mask=2 corpus_dir
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "music/unlz4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> file;
    if ((data[0] & 1) && size >= 4) {
        uint32_t content = uint32_t(data[2]) | uint32_t(data[3]) << 8;
        if (data[0] & 2) content = uint32_t(int64_t(UNLZ4_MAX_CONTENT) + int16_t(content));
        file = {0x04, 0x22, 0x4D, 0x18, uint8_t((data[1] & 0x3F) | 0x48), 0x40};
        for (int i = 0; i < 8; i++) file.push_back(i < 4 ? uint8_t(content >> (8 * i)) : 0);
        file.push_back(0);
        file.insert(file.end(), data + 4, data + size);
    } else {
        file.assign(data + 1, data + size);
    }
    if (file.empty()) return 0;

    FILE* f = fmemopen(file.data(), file.size(), "rb");
    if (!f) return 0;
    static unlz4_context_t ctx;
    ctx.file = f;
    if (unlz4_decompress(&ctx) == 0) {
        if (ctx.out_size > UNLZ4_MAX_CONTENT + 1024u) std::abort();
        free(ctx.out);
    }
    fclose(f);
    return 0;
}
