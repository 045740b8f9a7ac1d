// OPM modules as tests, benchmarks and fuzz targets build them: a module's parts in memory
// made into its image, and the real decoder playing an image on the current virtual PC
// into a per-tick trace read off the recording bus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/opmplay.h"

// A module's timer divisor and its 19 streams: 0 the control stream, 1 + c channel c's.
// Fresh, the control stream runs 64 one-tick frames and ends, and every channel is silent.
struct opm_module_t {
    uint16_t divisor = 19886;
    std::vector<uint8_t> stream[19];

    opm_module_t();
    std::vector<uint8_t>& channel(int c) { return stream[c + 1]; }
    // The header, the table of stream sizes and the streams, as a module file holds them.
    std::vector<uint8_t> image() const;
};

// The decoder playing a module loaded in place (as the player does) through esfm_out at
// base 0x220 on the current machine, whose bus records while it plays.
struct opm_tracer_t {
    std::vector<uint8_t> image;
    opmplay_context_t ctx;
    opmplay_io_t io;

    opm_tracer_t();
    ~opm_tracer_t();
    // Puts esfm_out at the base with fast writes and the bus recording (after machine_init),
    // then opmplay_init, opmplay_load_header and opmplay_load_module: 0 or the loader's
    // error.
    int load(const std::vector<uint8_t>& module_image);
    // The chip writes since the last call, "RRR VV" each.
    std::vector<std::string> chip_writes();
    // `ticks` ticks as opmtool dump prints them: "T RRR VV", then "T end" or "T error".
    std::vector<std::string> play(int ticks);
};
