// Small 8-bit BMP files for tests and benchmarks, written the way a paint program stores
// them (bottom row first, rows padded to four bytes, a 40-byte header and a grey colour
// table), and a throw-away data folder that DOS names can be pointed at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file bytes of a `width` x `rows` picture given top row first.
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
