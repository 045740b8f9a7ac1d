#include "support/bmpfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

std::vector<uint8_t> bmp8_file(int width, int rows, const std::vector<uint8_t>& pixels) {
    const size_t stride = (size_t(width) + 3) / 4 * 4;
    const uint32_t offset = 14 + 40 + 256 * 4;
    std::vector<uint8_t> f(offset + stride * size_t(rows), 0);
    auto put32 = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(f.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(rows));
    f[26] = 1;
    f[28] = 8;
    for (uint32_t i = 0; i < 256; ++i) put32(54 + 4 * i, i * 0x010101u);
    for (int r = 0; r < rows; ++r)
        std::memcpy(&f[offset + size_t(rows - 1 - r) * stride], &pixels[size_t(r) * width], size_t(width));
    return f;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

temp_folder_t::temp_folder_t(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora_" + tag + "_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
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
