// Helpers of the toolchain tests: play a module through the real decoder and collect its
// register writes as a log, and build logs to pack.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reglog.h"

// Plays `module` (an OPM image) through opmplay in place for its whole length, recording
// every esfm_out write with the tick it was sent in. Also plays the part after the loop
// point a second time into `second_pass` (writes with the ticks of the first pass) when it
// is given. False with a message when the module does not load or a tick fails.
bool tc_decode(const std::vector<uint8_t>& module, reglog_t* log, std::string* error,
               std::vector<reglog_write_t>* second_pass = nullptr);

// The writes of `log` at or after `tick`.
std::vector<reglog_write_t> tc_writes_from(const reglog_t& log, uint32_t tick);

// A random log the format can hold: all 18 channels, every opcode kind, OUT up to 5, split
// keys on channels 16 and 17, and repeated sections (copied with their timing, some
// nested) so the back-reference search has work to do.
reglog_t tc_random_log(std::mt19937& rng, uint32_t ticks, bool with_loop);

// Runs a command line, returning its exit status; its output goes to `output`.
int tc_run(const std::string& command, std::string* output);
