// Fuzzes the BMP reader with whole files: the header call, then the data call into
// buffers sized exactly as a caller sizes them (so any write past them is caught), for
// both row orders, packed and wider pitches, with and without the colour table. The data
// call is also given a record taken from the input itself, as a caller holding a record
// that does not belong to the file would. An input whose first byte is odd describes a
// file instead of being one (sides, header size, colour count, offsets, truncation), so
// that short runs reach the pixel rows without a seed corpus.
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

uint32_t take(const uint8_t*& p, const uint8_t* end, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p < end ? *p++ : 0) << (8 * i);
    return v;
}

void put(std::vector<uint8_t>& f, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes && at + i < f.size(); ++i) f[at + i] = uint8_t(v >> (8 * i));
}

// A file built from a description: mostly well-formed, with every size under control of
// the input; the input's remaining bytes are the colour table and pixel rows.
std::vector<uint8_t> described_file(const uint8_t* p, const uint8_t* end) {
    static const uint32_t INFO_SIZES[8] = {40, 124, 108, 56, 52, 12, 39, 200};
    const int32_t width = int16_t(take(p, end, 2));
    const int32_t height = int16_t(take(p, end, 2));
    const uint32_t flags = take(p, end, 1);
    const uint32_t info_size = INFO_SIZES[flags & 7];
    const uint32_t bits = flags & 0x08 ? 24 : 8;
    const uint32_t compression = flags & 0x10 ? 1 : 0;
    const uint32_t clr_used = take(p, end, 2);
    const uint32_t entries = take(p, end, 2) % 300;
    const int32_t offset_delta = int8_t(take(p, end, 1));
    const uint32_t cut = take(p, end, 2);

    const uint32_t offset = uint32_t(int32_t(14 + info_size + 4 * entries) + offset_delta);
    std::vector<uint8_t> f(14 + info_size + 4 * entries, 0);
    f.insert(f.end(), p, end);
    put(f, 0, 0x4D42, 2);
    put(f, 2, uint32_t(f.size()), 4);
    put(f, 10, offset, 4);
    put(f, 14, info_size, 4);
    put(f, 18, uint32_t(width), 4);
    put(f, 22, uint32_t(height), 4);
    put(f, 26, 1, 2);
    put(f, 28, bits, 2);
    put(f, 30, compression, 4);
    put(f, 46, clr_used, 4);
    if (cut < f.size()) f.resize(f.size() - cut);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> described;
    if (size > 0 && (data[0] & 1)) {
        described = described_file(data + 1, data + size);
        data = described.data();
        size = described.size();
    }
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
