// The intro's sync tracks as editable text, their binary files, and the way back.
//
// Source format: "track NAME" starts a track; each following line "ROW VALUE [TYPE]" is a
// key (ROW a whole row number, 24 rows a second; VALUE a decimal number; TYPE one of step,
// linear, smoothstep, quadratic, the interpolation towards the next key, step if left
// out). Rows must rise. A word starting with "#" begins a note to the end of the line.
// Every track the intro reads (atmta::track_names) must be there, and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diag.h"

struct key_src_t {
    int32_t row;
    float value;
    uint8_t type;
    int line;  // in the source, for messages
};

struct track_src_t {
    std::string name;
    int line = 0;
    std::vector<key_src_t> keys;
};

// Parses track text; `label` names it in messages. False when diag got an error.
bool tracks_parse(const std::string& text, const std::string& label, std::vector<track_src_t>* tracks,
                  diag_t* diag);
// The same for a file.
bool tracks_read(const std::string& path, std::vector<track_src_t>* tracks, diag_t* diag);

// The bytes of a track file: the key count, then row, value and type of each key.
std::string track_file_bytes(const track_src_t& track);
// The file name of a track under tracks/: its name's hash as "%08X.trk".
std::string track_file_name(const std::string& name);

// Prints the track file at `path` as source text (through the program's own reader),
// naming the track when its file name is the hash of one of the intro's. False with an
// error in diag when the file cannot be read.
bool track_print(const std::string& path, std::string* text, diag_t* diag);
