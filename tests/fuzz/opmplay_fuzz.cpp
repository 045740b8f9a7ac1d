// Fuzzes the OPM loader and decoder: load a module, then play a bounded number of ticks,
// ticking on past ends and errors as the player does, with the length walk and a volume
// offset thrown in. Input: byte 0 selects the way in, bytes 1-2 the tick count (up to
// 4095), the rest is the module. With bit 0 of byte 0 set the rest is not a whole image
// but 19 stream sizes (one byte each) and the stream bytes, wrapped in a valid header,
// so that short runs reach the decoder without a seed corpus. Bit 1 loads through the
// copying reader (every stream in its own allocation, so a read past a stream's end is
// caught), otherwise in place from an image allocated to its exact size.
//
// Long run, in a fuzz build (clang, -DVELMORA_FUZZ=ON):
//   build-fuzz/bin/opmplay_fuzz -max_total_time=3600 -jobs=4 corpus_dir
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/mainprops.h"
#include "machine/machine.h"
#include "music/esfmout.h"
#include "music/opmplay.h"
#include "support/opmimage.h"

namespace {

std::vector<uint8_t> wrap_streams(const uint8_t* data, size_t size) {
    opm_module_t m;
    m.divisor = 0x4DAE;
    const size_t table = size < 19 ? size : 19;
    const uint8_t* body = data + table;
    size_t left = size - table;
    for (size_t k = 0; k < 19; k++) {
        const size_t want = k < table ? data[k] : 0;
        // What is left over belongs to the last stream.
        const size_t take = k == 18 ? left : want < left ? want : left;
        m.stream[k].assign(body, body + take);
        body += take;
        left -= take;
    }
    return m.image();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    machine_options_t o;
    o.card_base = 0;  // the bus swallows the writes: only the decoder is under test
    machine_init(o);
    mainprops_reset();
    _mainprops.fast = true;
    esfm_set_baseport(0x220);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    const uint32_t ticks = (uint32_t(data[1]) | uint32_t(data[2]) << 8) & 0x0FFF;
    std::vector<uint8_t> img = (mode & 1) ? wrap_streams(data + 3, size - 3) : std::vector<uint8_t>(data + 3, data + size);
    // An exact-size copy, so ASan sees any read past the image's end.
    uint8_t* image = static_cast<uint8_t*>(malloc(img.size() ? img.size() : 1));
    memcpy(image, img.data(), img.size());

    static opmplay_context_t ctx;
    opmplay_io_t io = {(mode & 2) ? uint32_t(OPMPLAY_IO_MEMORY) : uint32_t(OPMPLAY_IO_MEMORY_INPLACE), image,
                       uint32_t(img.size()), 0, nullptr, nullptr};
    opmplay_init(&ctx);
    if (opmplay_load_header(&ctx, &io) == 0) opmplay_load_module(&ctx, &io);
    if (mode & 4) {
        int loop = 0;
        opmplay_get_length(&ctx, &loop);
    }
    if (mode & 8) opmplay_set_volume(&ctx, int32_t(mode >> 4) - 4);
    for (uint32_t t = 0; t < ticks; t++) opmplay_tick(&ctx);
    opmplay_free(&ctx);
    free(image);
    return 0;
}
