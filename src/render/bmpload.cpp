// Uncompressed 8-bit BMP reader. Every read goes through one file cursor that refuses a
// short item. The data call checks the caller's header record again before writing a
// byte, because the caller sized its buffer from that record and from nothing else.
#include "render/bmpload.h"

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr uint16_t BMP_TYPE = 0x4D42;  // "BM"
constexpr uint32_t INFO_HEADER_MIN = 40;  // the 12-byte OS/2 core header has other fields
constexpr uint32_t FILE_HEADER_SIZE = 14;
constexpr uint32_t V5_HEADER_SIZE = 124;
constexpr uint32_t PALETTE_MAX = 256;
constexpr uint64_t POSITION_MAX = 0x7FFFFFFF;  // what a 32-bit fseek can reach

// An open data file, closed on every way out.
struct bmp_file_t {
    FILE* f;
    explicit bmp_file_t(const char* name) : f(dos_fopen(name, "rb")) {}
    ~bmp_file_t() {
        if (f) std::fclose(f);
    }
    bmp_file_t(const bmp_file_t&) = delete;
    bmp_file_t& operator=(const bmp_file_t&) = delete;

    bool read(void* dst, size_t size) { return std::fread(dst, size, 1, f) == 1; }
    bool seek_to(uint64_t pos) {
        return pos <= POSITION_MAX && std::fseek(f, static_cast<long>(pos), SEEK_SET) == 0;
    }
    bool skip(uint32_t size) { return size == 0 || std::fseek(f, static_cast<long>(size), SEEK_CUR) == 0; }
};

uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The 14-byte file header: "BM", and a pixel data offset within the stated file size.
bool read_file_header(bmp_file_t& file, uint32_t* data_offset) {
    uint8_t raw[FILE_HEADER_SIZE];
    if (!file.read(raw, sizeof raw)) return false;
    uint16_t type = static_cast<uint16_t>(raw[0] | (raw[1] << 8));
    uint32_t file_size = le32(raw + 2);
    *data_offset = le32(raw + 10);
    return type == BMP_TYPE && *data_offset <= file_size;
}

// What both calls accept: an uncompressed 8-bit image whose information header has the
// 40-byte layout or a later one, with sides the caller can size a buffer for.
bool header_usable(const BITMAPV5HEADER& h) {
    return h.bV5Size >= INFO_HEADER_MIN && h.bV5Width > 0 && h.bV5Width <= BMP_MAX_SIDE &&
           h.bV5Height >= -BMP_MAX_SIDE && h.bV5Height <= BMP_MAX_SIDE && h.bV5Planes == 1 &&
           h.bV5BitCount == 8 && h.bV5Compression == 0;
}

uint32_t palette_entries(const BITMAPV5HEADER& h) {
    if (h.bV5Size < V5_HEADER_SIZE || h.bV5ClrUsed == 0 || h.bV5ClrUsed > PALETTE_MAX)
        return PALETTE_MAX;
    return h.bV5ClrUsed;
}

}  // namespace

int bmp_load8_header(const char* filename, BITMAPV5HEADER* header) {
    if (!header) return 1;
    std::memset(header, 0, sizeof *header);
    if (!filename) return 1;
    bmp_file_t file(filename);
    if (!file.f) return 1;

    uint32_t data_offset;
    if (!read_file_header(file, &data_offset)) return 1;
    uint8_t size_field[4];
    if (!file.read(size_field, sizeof size_field) || !file.seek_to(FILE_HEADER_SIZE)) return 1;
    uint8_t raw[V5_HEADER_SIZE];
    if (!file.read(raw, sizeof raw)) return 1;
    std::memcpy(header, raw, sizeof raw);
    return header_usable(*header) ? 0 : 1;
}

int bmp_load8_data(const char* filename, BITMAPV5HEADER* header, uint8_t* pixels,
                   uint32_t* palette, int flip, unsigned pitch) {
    if (!header || !filename || !pixels || !header_usable(*header)) return 1;
    const uint32_t width = static_cast<uint32_t>(header->bV5Width);
    if (pitch != 0 && pitch < width) return 1;  // rows would overlap past the buffer's end
    bmp_file_t file(filename);
    if (!file.f) return 1;

    uint32_t data_offset;
    if (!read_file_header(file, &data_offset)) return 1;
    if (!file.seek_to(uint64_t(FILE_HEADER_SIZE) + header->bV5Size)) return 1;

    if (palette) {
        uint32_t entries = palette_entries(*header);
        size_t got = std::fread(palette, 4, entries, file.f);
        if (std::ferror(file.f)) return 1;
        // A file that ends inside its colour table leaves no stale entries behind.
        std::memset(palette + got, 0, (entries - got) * 4);
    }

    if (!file.seek_to(data_offset)) return 1;
    const bool top_down = header->bV5Height < 0;
    const uint32_t rows = static_cast<uint32_t>(top_down ? -header->bV5Height : header->bV5Height);
    const size_t row_step = pitch ? pitch : width;
    const uint32_t padding = (4 - width % 4) % 4;
    const bool reverse = (flip ^ (top_down ? -1 : 0)) != 0;
    for (uint32_t i = 0; i < rows; ++i) {
        uint32_t row = reverse ? rows - 1 - i : i;
        if (!file.read(pixels + row * row_step, width) || !file.skip(padding)) return 1;
    }

    if (top_down) header->bV5Height = static_cast<int32_t>(rows);
    return 0;
}
