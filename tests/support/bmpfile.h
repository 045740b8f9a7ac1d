// Small 8-bit BMP files for tests and benchmarks, and a throw-away data folder that DOS
// names can be pointed at. bmp8_file writes a picture the way a paint program stores it
// (bottom row first, rows padded to four bytes, a 40-byte header and a grey colour
// table); bmp_make lets every header field a reader checks be set, so odd and broken
// files are one field away from a good one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"  // put16, put32

struct bmp_layout_t {
    int32_t width = 8;
    int32_t height = 8;  // negative: the file stores the top row first
    uint32_t info_size = 40;
    uint16_t planes = 1;
    uint16_t bits = 8;
    uint32_t compression = 0;
    uint32_t clr_used = 0;
    uint32_t palette_entries = 256;  // colour-table entries actually written
    uint16_t type = 0x4D42;
    bool pad_rows = true;
    // Colour-table words as stored (0x00RRGGBB); entries past its end are written as 0.
    std::vector<uint32_t> palette;
};

// The file's bytes. `image` holds the picture top row first, width x |height| bytes.
std::vector<uint8_t> bmp_make(const bmp_layout_t& layout, const std::vector<uint8_t>& image);

// The file bytes of a `width` x `rows` picture given top row first, grey colour table.
std::vector<uint8_t> bmp8_file(int width, int rows, const std::vector<uint8_t>& pixels);

// Writes bytes to a host file; false when that fails.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh empty folder under the test temporary directory, removed with everything in it
// when the object goes.
class temp_folder_t {
public:
    explicit temp_folder_t(const std::string& tag);
    ~temp_folder_t();
    temp_folder_t(const temp_folder_t&) = delete;
    temp_folder_t& operator=(const temp_folder_t&) = delete;

    const std::string& path() const { return path_; }
    // path()/name, with any folders on the way made.
    std::string file(const std::string& name) const;
    // Writes an 8-bit BMP at path()/name; false when that fails.
    bool put_bmp(const std::string& name, int width, int rows, const std::vector<uint8_t>& pixels) const;

private:
    std::string path_;
};
