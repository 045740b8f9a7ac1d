// The OPM encoder: turns a register log into a module (control stream plus one stream per
// channel, with shortest delays, key events and back-references over whole frames) that the
// decoder plays back write for write. It takes the writes as they come and keeps only what
// a back-reference can still reach, so its memory follows the module's size, not the log's
// length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "music/unlz4.h"
#include "reglog.h"

// Figures of one encoding, for opmtool pack -v and the benchmark.
struct opmpack_stats_t {
    uint32_t frames = 0;       // channel frames in the log
    uint32_t literal = 0;      // frames written out
    uint32_t refs = 0;         // back-references
    uint32_t ref_frames = 0;   // frames played through back-references (outermost ones)
    uint32_t max_depth = 0;    // deepest nesting used
};

// How hard the back-reference search works, and how large the module may grow. The
// defaults are what opmtool uses.
struct opmpack_options_t {
    int max_candidates = 1024;  // earlier positions tried for each frame
    bool try_lazy = true;       // also parse with a lazy step, keep the shorter stream
    bool refs = true;           // false: no back-references at all (for comparisons)
    uint64_t max_module = UNLZ4_MAX_CONTENT;  // bytes: what the player holds
};

// The timer divisor of a module at `rate` ticks per second: round(OPMPLAY_PIT_HZ / rate),
// clamped to 1..65535.
uint16_t opmpack_divisor(double rate);
// Whether a module can play at `rate`: false with why in *error when its divisor would
// be above 65535 (slower than 18.2068 ticks per second).
bool opmpack_rate_fits(const reglog_rate_t& rate, std::string* error);
// The other way: the tick rate of a module with `divisor`, OPMPLAY_PIT_HZ / divisor in
// millionths (opmtool dump --header), from which opmpack_divisor gives `divisor` back.
reglog_rate_t opmpack_rate(uint16_t divisor);

// Encodes `log` into `module`. False with `error` naming the tick and register of the first
// write the format cannot hold (a register outside the channels, a key value other than 0/1,
// OUT 6 or 7, a write out of channel order, a lone half of a split key), a rate too slow
// for the timer, or a module larger than options.max_module. Called by opmtool pack, the
// tests and the benchmark.
bool opmpack_encode(const reglog_t& log, std::vector<uint8_t>* module, std::string* error,
                    const opmpack_options_t& options = opmpack_options_t(),
                    opmpack_stats_t* stats = nullptr);

// The same for writes that arrive one by one (opmtool build, as the song plays): begin with
// the log's rate, loop tick (-1 for none) and end tick, write every write in log order,
// finish. Each call is false with `error` set as opmpack_encode would set it; after that
// the encoding is over.
struct opmpack_state_t;
struct opmpack_encoder_t {
    opmpack_encoder_t();
    ~opmpack_encoder_t();
    std::unique_ptr<opmpack_state_t> state;
};
bool opmpack_begin(opmpack_encoder_t* encoder, const reglog_rate_t& rate, int64_t loop, uint32_t end,
                   std::string* error, const opmpack_options_t& options = opmpack_options_t());
bool opmpack_write(opmpack_encoder_t* encoder, const reglog_write_t& write, std::string* error);
bool opmpack_finish(opmpack_encoder_t* encoder, std::vector<uint8_t>* module, std::string* error,
                    opmpack_stats_t* stats = nullptr);
// Frames, units and frame kinds the encoder holds at the moment: bounded by its look-ahead
// and reach, however many writes it has taken (tests).
size_t opmpack_held(const opmpack_encoder_t* encoder);
