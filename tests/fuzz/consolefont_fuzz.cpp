// The console font file is outside input: any bytes parse into 256 glyphs or are refused
// with a reason, without reading outside them.
//
// Long run: build-fuzz/bin/consolefont_fuzz -max_total_time=3600 tests/fuzz/corpus/consolefont
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/vga/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);  // exactly `size` bytes: overreads are caught
    consolefont_t font;
    std::string error;
    if (!consolefont_parse(copy.data(), copy.size(), &font, &error) && error.empty()) std::abort();
    return 0;
}
