// Fuzzes the BMP reader with whole files: the header call, then the data call into
// buffers sized exactly as a caller sizes them (so any write past them is caught), for
// both row orders, packed and wider pitches, with and without the colour table. The data
// call is also given a record taken from the input itself, as a caller holding a record
// that does not belong to the file would.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/bmpload.h"

namespace {

constexpr uint64_t BUFFER_LIMIT = 4u << 20;  // larger images are only read up to their header

const std::string& file_path() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/velmora_bmpload_fuzz_" +
               std::to_string(getpid()) + ".bmp";
    }();
    return path;
}

bool write_file(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(file_path().c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The data call as a caller makes it: a buffer of rows x pitch (or width) bytes.
void read_pixels(const BITMAPV5HEADER& header, int flip, unsigned extra_pitch, bool palette) {
    const int64_t width = header.bV5Width;
    const int64_t rows = header.bV5Height < 0 ? -int64_t(header.bV5Height) : header.bV5Height;
    if (width <= 0) return;
    const uint64_t pitch = extra_pitch ? uint64_t(width) + extra_pitch : 0;
    const uint64_t size = uint64_t(pitch ? pitch : width) * uint64_t(rows);
    if (size > BUFFER_LIMIT) return;
    std::vector<uint8_t> pixels(size ? size : 1);
    std::vector<uint32_t> colours(256);
    BITMAPV5HEADER copy = header;
    if (bmp_load8_data(file_path().c_str(), &copy, pixels.data(), palette ? colours.data() : nullptr,
                       flip, unsigned(pitch)) == 0 &&
        copy.bV5Height < 0)
        std::abort();  // a successful read leaves the height positive
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!write_file(data, size)) return 0;
    BITMAPV5HEADER header;
    if (bmp_load8_header(file_path().c_str(), &header) == 0) {
        read_pixels(header, -1, 0, true);
        read_pixels(header, 0, 0, false);
        read_pixels(header, -1, 5, true);
    }
    if (size >= 14 + sizeof(BITMAPV5HEADER)) {
        BITMAPV5HEADER foreign;
        std::memcpy(&foreign, data + size - sizeof foreign, sizeof foreign);
        read_pixels(foreign, -1, 0, true);
        read_pixels(foreign, 1, 3, false);
    }
    return 0;
}
