// Register logs: the text form of a chip's native register writes over time, as
// `opmtool dump` writes it and `opmtool render --log` and the tests read it.
//
//   rate 70.086303      ticks per second (decimal, fraction allowed)
//   0 240 01            tick (decimal), register (3 hex digits), value (2 hex digits)
//   150 end             the end tick; anything after it is not read
//
// The writes of tick T land after floor(T * 49716 / rate + 1/2) samples, computed
// exactly from the rate's decimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct esfm_log_write_t {
    uint64_t tick;
    uint16_t reg;
    uint8_t value;
};

struct esfm_log_t {
    uint64_t rate_digits = 1;  // the rate's decimal digits as an integer ...
    uint32_t rate_scale = 0;   // ... and how many of them follow the point
    std::vector<esfm_log_write_t> writes;  // in file order, ticks never decreasing
    uint64_t end_tick = 0;
};

// Longest log accepted, in samples (about six hours).
constexpr uint64_t ESFM_LOG_MAX_FRAMES = (uint64_t(1) << 30) - 1;

// Parses a log up to its first end line. On failure returns false with "line N: what" in *error and leaves
// *out unspecified. Never reads outside [text, text + size).
bool esfm_log_parse(const char* text, size_t size, esfm_log_t* out, std::string* error);

// The number of samples before the writes of `tick` (the render length for the end tick).
uint64_t esfm_log_sample_of(const esfm_log_t& log, uint64_t tick);

// Plays a log on a chip fresh from power-on, put into native mode through its ports
// before sample 0, every write going through the ports as index low, index high, data.
// `emit` receives the output in order, in blocks of at most 4096 frames.
typedef void (*esfm_log_emit_t)(void* ctx, const int16_t* stereo, size_t frames);
void esfm_log_play(const esfm_log_t& log, esfm_log_emit_t emit, void* ctx);
