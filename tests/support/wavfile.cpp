/*
 * Reads a whole WAV file into memory and unpacks its little-endian header and samples from fixed
 * offsets; a missing file reads as empty and fails the length test.
 */
#include "support/wavfile.h"

#include <fstream>
#include <iterator>

bool read_wav(const std::string& path, wav_t* w) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 44 || std::string(d.begin(), d.begin() + 4) != "RIFF" ||
        std::string(d.begin() + 8, d.begin() + 16) != "WAVEfmt " || std::string(d.begin() + 36, d.begin() + 40) != "data")
        return false;
    auto u32 = [&](size_t at) { return uint32_t(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24); };
    w->channels = uint16_t(d[22] | d[23] << 8);
    w->rate = u32(24);
    w->bits = uint16_t(d[34] | d[35] << 8);
    const uint32_t size = u32(40);
    // Both sizes must agree exactly: 1000 data bytes need a RIFF size of 1036 and a file of 1044
    // bytes.
    if (u32(4) != 36 + size || d.size() != 44 + size) return false;
    w->samples.resize(size / 2);
    for (size_t i = 0; i < w->samples.size(); i++) w->samples[i] = int16_t(d[44 + 2 * i] | d[45 + 2 * i] << 8);
    return true;
}
