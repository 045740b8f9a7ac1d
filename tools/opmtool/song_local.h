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
    song_messages_t* out = nullptr;  // null: errors are counted, nothing is said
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

// The last effect of kind k on a cell (later ones win), or null.
const song_fx_t* song_find_fx(const song_cell_t& c, song_fx_kind_t k);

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

// One row of one channel as it plays: the cell and what its reference did to it.
struct song_app_t {
    uint32_t row_start = 0, row_len = 0;
    song_cell_t cell;
    int transpose = 0;
};

// The order list walked row by row from options.from (song_walk.cpp): every pattern's rows
// at their ticks, with the tempo their cells set. It holds one pattern's cursors at a time,
// never the song's rows. A walk with a diag checks the song as it goes (unknown patterns
// and tracks, lines longer than their pattern, the length); without one it is quiet.
struct song_walk_t {
    const song_t* song = nullptr;
    const song_options_t* options = nullptr;
    song_diag_t* diag = nullptr;
    size_t next_order = 0;  // the order position to enter after this pattern
    const song_pattern_t* pattern = nullptr;
    size_t rows = 0, row = 0;
    uint32_t tick = 0;  // where the current row starts
    uint32_t len = 0;   // its ticks
    int speed[2] = {6, 0};
    int64_t loop_tick = -1;  // where the loop's order position starts, once passed
    bool too_long = false;
    bool has_rows[18] = {};  // a channel had a line in a played pattern ...
    song_pos_t rows_pos[18];  // ... this one, the last
    // Each channel's line in the pattern: its track references' rows one after the
    // other, repeated to fill the pattern, and where the current row lies in them.
    struct line_t {
        std::vector<std::pair<const song_track_t*, const song_trackref_t*>> refs;
        size_t rows = 0;
        size_t at = 0, ref = 0, ref_row = 0;
    } line[18];
};

// Starts a walk at the first row (false when the song has none).
bool song_walk_start(song_walk_t* w, const song_t* song, const song_options_t& options, song_diag_t* diag);
// Moves to the next row; false after the last one, or when the song grows longer than
// options.max_ticks (too_long, with an error when the walk has a diag).
bool song_walk_next(song_walk_t* w);
// The cell channel ch plays in the current row, with its reference's transposition,
// volume offset, instrument and pan; false when the channel has none there.
bool song_walk_cell(const song_walk_t* w, int ch, song_app_t* app);

// Plays the parsed song: its header, then every write in order, to `sink`. False when
// the sink stopped it (errors go to diag).
bool song_play(song_t* song, const song_options_t& options, const reglog_sink_t& sink, song_diag_t* diag);
