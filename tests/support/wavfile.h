// WAV files as the program and the tools write them (a 44-byte header, 16-bit samples),
// read back whole for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct wav_t {
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    std::vector<int16_t> samples;  // interleaved
};

// False unless the file is such a WAV whose sizes in the header match the file.
bool read_wav(const std::string& path, wav_t* w);
