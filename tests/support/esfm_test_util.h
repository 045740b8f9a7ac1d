// Helpers of the ESFM tests: register logs written as text, played on the core.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "reglog.h"

// Builds the text of a register log, line by line.
struct log_builder_t {
    std::string text;

    explicit log_builder_t(const char* rate) { text = std::string("rate ") + rate + "\n"; }
    void write(uint64_t tick, unsigned reg, unsigned value) {
        char line[48];
        std::snprintf(line, sizeof line, "%llu %03x %02x\n", (unsigned long long)tick, reg, value);
        text += line;
    }
    // "op (c,o) = v0 ... v7": registers 32c + 8o + 0..7 in that order.
    void op(uint64_t tick, int c, int o, const std::vector<unsigned>& v) {
        for (size_t r = 0; r < v.size(); r++) write(tick, unsigned(32 * c + 8 * o + r), v[r]);
    }
    void end(uint64_t tick) { text += std::to_string(tick) + " end\n"; }
};

// Parses and plays a log; fails the calling test on a parse error.
std::vector<int16_t> play_log_text(const std::string& text);

// Standard reflected CRC-32 over the samples as 16-bit little-endian values.
uint32_t crc32_samples(const std::vector<int16_t>& stereo);
