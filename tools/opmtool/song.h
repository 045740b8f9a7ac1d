// The song compiler: reads a song (docs/song-format.md), plays it through a tracker-style
// driver tick by tick and produces the register log of every chip write that changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reglog.h"

// What a song may be: its length, and what the reader takes in. Past a limit the song is
// refused with an error; tests set small limits.
struct song_options_t {
    int from = 0;                      // first position of the order list to play
    uint32_t max_ticks = 1u << 26;     // longer songs are refused (about 13 days at 60 Hz)
    uint64_t max_file_bytes = 1u << 20;   // the song file, and each file it includes
    uint64_t max_total_bytes = 4u << 20;  // all of them together, an include read twice twice
    uint32_t max_includes = 256;          // include directives followed, at any depth, in all
    uint32_t max_rows = 1u << 20;         // rows of all tracks together (one track: 65536)
    uint32_t max_order = 65536;           // positions of the order list, repeats counted
};

// Diagnostics, each "file:line:column: error: text" or "...: warning: text", in order.
typedef std::vector<std::string> song_messages_t;

// Compiles the song in file `path` (includes are read relative to the including file).
// False when there was an error; warnings alone leave it true. Called by opmtool build and
// the tests.
bool song_compile_file(const std::string& path, const song_options_t& options, reglog_t* log,
                       song_messages_t* messages);

// The same for a song held in memory; `name` stands for its file name in messages and as
// the base of relative includes.
bool song_compile_text(const std::string& text, const std::string& name,
                       const song_options_t& options, reglog_t* log, song_messages_t* messages);

// Compiles the song in file `path` into `sink` as it plays, so that none of the song's
// length is held (opmtool build). The song is checked whole before the sink hears of it:
// after an error it gets nothing. False when there was an error or the sink stopped.
bool song_compile_file_to(const std::string& path, const song_options_t& options, const reglog_sink_t& sink,
                          song_messages_t* messages);
