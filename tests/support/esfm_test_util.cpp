/*
 * Plays register logs into a vector of samples and reduces samples to a checksum, so that a whole
 * rendering can be compared as one number.
 */
#include "support/esfm_test_util.h"

#include <gtest/gtest.h>

std::vector<int16_t> play_log_text(const std::string& text) {
    reglog_t log;
    std::string error;
    std::vector<int16_t> out;
    EXPECT_TRUE(reglog_parse(text, "test.log", &log, &error)) << error;
    reglog_play(
        log,
        [](void* ctx, const int16_t* s, size_t frames) {
            auto* v = static_cast<std::vector<int16_t>*>(ctx);
            // A frame is two samples, so 2 * frames values are appended.
            v->insert(v->end(), s, s + 2 * frames);
        },
        &out);
    return out;
}

uint32_t crc32_samples(const std::vector<int16_t>& stereo) {
    uint32_t crc = 0xFFFFFFFF;
    for (int16_t s : stereo) {
        const uint8_t bytes[2] = {uint8_t(uint16_t(s) & 0xFF), uint8_t(uint16_t(s) >> 8)};
        for (uint8_t b : bytes) {
            crc ^= b;
            // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, which applies
            // the polynomial without a branch.
            for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return crc ^ 0xFFFFFFFF;
}
