// Register logs: a song as the chip's native register writes, tick by tick, in the text
// form docs/register-log.md describes. This module is the one reader and the one writer of
// that form: opmtool dump and build --log write it, pack and render --log read it, and the
// tests and benchmarks build and play logs with it. It also plays a log on a chip of its
// own, each write at its exact sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Ticks per second as an exact decimal: `digits` with `scale` of them after the point
// (70.086303 is {70086303, 6}).
struct reglog_rate_t {
    uint64_t digits = 60;
    uint32_t scale = 0;
};

struct reglog_write_t {
    uint32_t tick;
    uint16_t reg;  // 0x000-0x7ff
    uint8_t value;

    bool operator==(const reglog_write_t& o) const {
        return tick == o.tick && reg == o.reg && value == o.value;
    }
};

struct reglog_t {
    reglog_rate_t rate;
    uint32_t end = 0;   // length in ticks; no write lies after it
    int64_t loop = -1;  // the tick a module continues from when it repeats, -1 for none
    std::vector<reglog_write_t> writes;  // in file order, ticks never decreasing
};

// Longest log accepted, in samples at 49716 per second (about six hours), and the largest
// tick.
constexpr uint64_t REGLOG_MAX_SAMPLES = (uint64_t(1) << 30) - 1;
constexpr uint32_t REGLOG_MAX_TICK = 0x7FFFFFFF;

// digits / 10^scale, without the zeros that end a fraction (60.000 is 60).
reglog_rate_t reglog_rate_of_digits(uint64_t digits, uint32_t scale);
// The rate nearest to `hz` in millionths (the song compiler's tempo; tests).
reglog_rate_t reglog_rate_of(double hz);
// The rate as a number (the encoder's timer divisor, lengths in seconds).
double reglog_rate_hz(const reglog_rate_t& rate);
// The rate as the rate line writes it ("60", "70.086303").
std::string reglog_rate_text(const reglog_rate_t& rate);

// Parses a log up to its first end line (what follows, a dump that ran on, is not read).
// `name` stands for the file in messages. A log without its rate line (opmtool dump's bare
// trace) is read with `given_rate`, which a log with a rate line refuses. On failure
// returns false with "name:LINE: what" in *error and *log unspecified. Never reads outside
// [text, text + size).
bool reglog_parse(const char* text, size_t size, const std::string& name, reglog_t* log, std::string* error,
                  const reglog_rate_t* given_rate = nullptr);
bool reglog_parse(const std::string& text, const std::string& name, reglog_t* log, std::string* error,
                  const reglog_rate_t* given_rate = nullptr);
// A rate as the rate line writes it (a decimal number above 0, at most the PIT's clock).
bool reglog_parse_rate(const std::string& text, reglog_rate_t* rate);

// The lines of a log, each with its newline: the header (rate, and loop when there is one),
// a write, the end, and the line dump prints after a tick whose stream failed.
std::string reglog_header_lines(const reglog_rate_t& rate, int64_t loop);
std::string reglog_write_line(const reglog_write_t& write);
std::string reglog_end_line(uint32_t tick);
std::string reglog_error_line(uint32_t tick);
// A whole log in that form.
std::string reglog_format(const reglog_t& log);

// A log as it is made, given piece by piece: the header first, then every write in order
// (the song compiler to opmtool build's encoder and --log file). Either call returns false
// to stop the maker.
struct reglog_sink_t {
    void* ctx;
    bool (*header)(void* ctx, const reglog_rate_t& rate, int64_t loop, uint32_t end);
    bool (*write)(void* ctx, const reglog_write_t& write);
};

// The largest log file the readers take: 64 MiB, some two hours of a song that writes
// every channel on every tick (a shipped song's log is about 1.5 MB for three minutes).
constexpr uint64_t REGLOG_MAX_TEXT = 64u << 20;

// Reads a log file whole into `text`, up to `limit` bytes; false with "PATH: why" in
// *error when it cannot be read, is a directory, or is longer.
bool reglog_read_file(const std::string& path, std::string* text, std::string* error,
                      uint64_t limit = REGLOG_MAX_TEXT);

// The number of samples (49716 per second) before the writes of `tick`:
// floor(tick * 49716 / rate + 1/2), exactly. For the end tick, the log's length.
uint64_t reglog_sample_of(const reglog_t& log, uint64_t tick);

// Plays a log on a chip fresh from power-on, put into native mode through its ports before
// sample 0, every write going through the ports as index low, index high, data. Produces
// the log's length in samples, or `max_samples` when that is less (nothing past it is
// synthesised). `emit` receives the output in order, in blocks of at most 4096 frames.
typedef void (*reglog_emit_t)(void* ctx, const int16_t* stereo, size_t frames);
void reglog_play(const reglog_t& log, reglog_emit_t emit, void* ctx, uint64_t max_samples = UINT64_MAX);
