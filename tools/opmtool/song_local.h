// The song compiler's internals shared by its reader (song_parse.cpp) and its driver
// (song_play.cpp): the parsed song and the diagnostics collector.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "song.h"

struct song_pos_t {
    int file = 0;  // index into song_diag_t::files
    int line = 0, col = 0;
};

struct song_diag_t {
    std::vector<std::string> files;
    song_messages_t* out = nullptr;
    int errors = 0;
    std::set<std::string> seen;

    void error(const song_pos_t& p, const std::string& text);
    void warning(const song_pos_t& p, const std::string& text);
};

// One operator's fields as the song gives them.
struct song_op_t {
    int mult = 1, ksr = 0, egt = 0, vib = 0, trm = 0, vibd = 0, trmd = 0, ksl = 0, tl = 0;
    int ar = 15, dr = 0, sl = 0, rr = 8, delay = 0, left = 1, right = 1, mod = 0, out = 0;
    int noise = 0, wave = 0;
    double ratio = 1.0, detune = 0.0, fixed = 0.0;  // fixed 0: follows the note
};

// A field setting inside an instrument block, applied on top of the base instrument.
struct song_setting_t {
    int op_mask;  // bit o: operator o
    std::string field, value;
    song_pos_t pos;
};

struct song_instrument_t {
    std::string name, base;
    song_pos_t pos, base_pos;
    std::vector<song_setting_t> settings;
    // Resolved form.
    song_op_t op[4];
    int volume = 63;
    double vib_rate = 0, vib_depth = 0;
    int vib_delay = 0;
    std::vector<double> pitch;
    bool has_volume = false, has_vibrato = false, has_pitch = false;
    int state = 0;  // 0 not resolved, 1 resolving, 2 resolved, 3 failed
};

enum song_fx_kind_t {
    FX_VOLUME, FX_VOLSLIDE, FX_ARP, FX_PORTA_UP, FX_PORTA_DOWN, FX_PORTA_TO, FX_VIBRATO,
    FX_NOTE_DELAY, FX_RETRIGGER, FX_KEY_OFF, FX_PAN, FX_TL, FX_TL_SLIDE, FX_SPEED, FX_BPM,
};

enum song_pan_t { PAN_INSTRUMENT = 0, PAN_LEFT, PAN_RIGHT, PAN_CENTRE };

struct song_fx_t {
    song_fx_kind_t kind;
    double a = 0, b = 0;
    int op = 0;
    std::vector<int> arp;
    song_pos_t pos;
};

enum { NOTE_NONE = -1, NOTE_OFF = -2, NOTE_CUT = -3 };

struct song_cell_t {
    int note = NOTE_NONE;  // 0 = C-0 ... 107 = B-8
    std::string inst;
    std::vector<song_fx_t> fx;
    song_pos_t pos;
    int vol_offset = 0;  // from the track reference or echo
};

struct song_track_t {
    std::string name;
    std::vector<song_cell_t> rows;
    song_pos_t pos;
};

struct song_trackref_t {
    std::string name;
    int transpose = 0;
    std::string inst;
    int vol_offset = 0;
    int pan = -1;  // -1 none, else song_pan_t
    song_pos_t pos;
};

struct song_pattern_line_t {
    int channel;
    std::vector<song_trackref_t> refs;
    song_pos_t pos;
};

struct song_pattern_t {
    std::string name;
    int rows = -1;
    std::vector<song_pattern_line_t> lines;
    song_pos_t pos;
};

struct song_echo_t {
    int channel, source, delay, volume = 0, pan = -1;
    song_pos_t pos;
};

struct song_order_t {
    std::string pattern;
    song_pos_t pos;
};

struct song_t {
    std::string title;
    double rate = 60;
    int speed[2] = {6, 0};  // second 0: no alternation
    int beat = 4;
    double bpm = 0;  // 0: speed as given
    std::map<std::string, song_instrument_t> instruments;
    std::map<std::string, song_track_t> tracks;
    std::map<std::string, song_pattern_t> patterns;
    std::vector<song_echo_t> echoes;
    std::vector<song_order_t> order;
    int loop = -1;  // order index the song loops to
    bool have_order = false;
};

// The reader's words (song_words.cpp).
std::string song_lower(std::string s);
// A name: a letter or '_', then letters, digits and '_'.
bool song_is_name(const std::string& s);
// A whole number with an optional sign, at most 10 characters.
bool song_parse_int(const std::string& s, long* out);
// A decimal number with an optional sign and point.
bool song_parse_number(const std::string& s, double* out);
// The parts of `s` between separators (one part when there is none).
std::vector<std::string> song_split(const std::string& s, char sep);
// The position `offset` columns on.
song_pos_t song_at(song_pos_t p, size_t offset);

// A row's note word into a note number, NOTE_NONE, NOTE_OFF or NOTE_CUT; an effect word
// into its kind and values (song_cell.cpp). False with the error in diag.
bool song_parse_note(const std::string& s, const song_pos_t& pos, int* note, song_diag_t* diag);
bool song_parse_fx(const std::string& s, const song_pos_t& pos, song_fx_t* fx, song_diag_t* diag);

// What the reader has taken in so far, held against the song's limits.
struct song_input_t {
    const song_options_t* options;
    uint64_t bytes = 0;     // of every file read (the song's own included)
    uint32_t includes = 0;  // include directives followed
    uint64_t rows = 0;      // in all tracks
};

// The most effects one row may carry.
constexpr size_t SONG_MAX_ROW_EFFECTS = 16;

// Reads a song from text (and its includes), whose bytes the caller has counted in
// input. Errors go to diag.
void song_parse(const std::string& text, int file, song_input_t* input, song_t* song, song_diag_t* diag);

// Resolves instruments (bases, field ranges); errors go to diag.
void song_resolve_instruments(song_t* song, song_diag_t* diag);

// Plays the parsed song into a log.
void song_play(song_t* song, const song_options_t& options, reglog_t* log, song_diag_t* diag);
