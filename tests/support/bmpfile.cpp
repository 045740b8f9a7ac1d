/*
 * Turns a layout and top-row-first pixels into BMP bytes, and manages the folder such files go
 * into. bmp8_file fills in a layout for bmp_make, and put_bmp passes the result to write_file at a
 * path from file(). The folder lives as long as its temp_folder_t, so paths handed out must not be
 * used after that object is destroyed.
 */
#include "support/bmpfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

std::vector<uint8_t> bmp_make(const bmp_layout_t& s, const std::vector<uint8_t>& image) {
    const uint32_t rows = uint32_t(s.height < 0 ? -s.height : s.height);
    // Rows round up to a multiple of four: width 5 gives (5 + 3) / 4 * 4 = 8 bytes, or 5 when
    // unpadded.
    const uint32_t stride = s.pad_rows ? (uint32_t(s.width) + 3) / 4 * 4 : uint32_t(s.width);
    const uint32_t offset = 14 + s.info_size + 4 * s.palette_entries;
    // The zero fill supplies the row padding, the header fields not set below and the colour
    // entries beyond s.palette.
    std::vector<uint8_t> f(offset + size_t(stride) * rows, 0);
    put16(f, 0, s.type);
    put32(f, 2, uint32_t(f.size()));
    put32(f, 10, offset);
    put32(f, 14, s.info_size);
    put32(f, 18, uint32_t(s.width));
    put32(f, 22, uint32_t(s.height));
    put16(f, 26, s.planes);
    put16(f, 28, s.bits);
    put32(f, 30, s.compression);
    put32(f, 34, stride * rows);
    put32(f, 46, s.clr_used);
    for (uint32_t i = 0; i < s.palette_entries && i < s.palette.size(); ++i)
        put32(f, 14 + s.info_size + 4 * i, s.palette[i]);
    for (uint32_t r = 0; r < rows; ++r) {
        // With 3 rows and a positive height, file row 0 takes image row 2.
        uint32_t image_row = s.height < 0 ? r : rows - 1 - r;  // bottom-up files start at the bottom
        std::memcpy(&f[offset + size_t(r) * stride], &image[size_t(image_row) * s.width], size_t(s.width));
    }
    return f;
}

std::vector<uint8_t> bmp8_file(int width, int rows, const std::vector<uint8_t>& pixels) {
    bmp_layout_t layout;
    layout.width = width;
    layout.height = rows;
    for (uint32_t i = 0; i < 256; ++i) layout.palette.push_back(i * 0x010101u);
    return bmp_make(layout, pixels);
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed after a short write too; a
    // failed final flush also counts as failure.
    return std::fclose(f) == 0 && ok;
}

temp_folder_t::temp_folder_t(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora_" + tag + "_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkdtemp replaces the X's in place, hence the writable, null-terminated copy. On failure
    // path_ stays empty and the destructor removes nothing.
    if (mkdtemp(buf.data())) path_ = buf.data();
}

temp_folder_t::~temp_folder_t() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string temp_folder_t::file(const std::string& name) const {
    const std::filesystem::path full = std::filesystem::path(path_) / name;
    std::error_code ignored;
    std::filesystem::create_directories(full.parent_path(), ignored);
    return full.string();
}

bool temp_folder_t::put_bmp(const std::string& name, int width, int rows,
                            const std::vector<uint8_t>& pixels) const {
    return write_file(file(name), bmp8_file(width, rows, pixels));
}
