/*
 * Converts sync tracks between editable text and binary track files. tracks_read hands a file's
 * text to tracks_parse, which checks it into track_src_t records; track_file_bytes and
 * track_file_name then give the contents and name of one track's file. track_print goes the other
 * way, loading a binary file through librocket and printing its keys. That path shares the global
 * reading_path with the open hook, so it must be set before the track is requested.
 */
#include "tracks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "intro/atmta.h"
#include "librocket/device.h"
#include "librocket/track.h"


namespace {

// The index of a name is the type byte written to the file, so the order must match librocket's
// key types.
const char* const TYPE_NAMES[4] = {"step", "linear", "smoothstep", "quadratic"};

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Nine digits at most keeps the row within int32_t: 999999999 fits, and longer input is refused
// before stol could throw. A sign is refused as well.
bool parse_row(const std::string& s, int32_t* row) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    *row = int32_t(std::stol(s));
    return true;
}

// The whole word must be used up, so "1.5x" fails. The 1e30 limit keeps the conversion to float in
// range, and isfinite turns away "inf" and "nan", which strtod accepts.
bool parse_value(const std::string& s, float* value) {
    const char* begin = s.c_str();
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    if (end == begin || *end || !std::isfinite(v) || std::fabs(v) > 1e30) return false;
    *value = float(v);
    return true;
}

// Lowest byte first whatever the host's byte order: 258 becomes 02 01 00 00.
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char(uint8_t(v >> (8 * i)));
}

// The shortest decimal that reads back as the same float.
std::string shortest(float v) {
    char text[32];
    // Nine significant digits are enough for any finite float. 0.25 fails with one digit, which
    // prints 0.2, and stops at two.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(v));
        if (std::strtof(text, nullptr) == v) break;
    }
    return text;
}

// Track files are read through the program's reader with its file access pointed at one
// path, so the printed text is what the intro would see.
std::string reading_path;
// The hook gets no context pointer, hence the global. The path the reader asks for is ignored.
FILE* open_reading_path(const char*, const char* mode) { return std::fopen(reading_path.c_str(), mode); }

}  // namespace

bool tracks_parse(const std::string& text, const std::string& label, std::vector<track_src_t>* tracks,
                  diag_t* diag) {
    const size_t errors = diag->errors.size();
    std::istringstream in(text);
    std::string line;
    track_src_t* open = nullptr;
    for (int number = 1; std::getline(in, line); ++number) {
        std::vector<std::string> w = words(line);
        // Cutting w at the note also ends the loop. A '#' inside a word, as in "a#b", starts no
        // note.
        for (size_t i = 0; i < w.size(); ++i)
            if (w[i][0] == '#') w.resize(i);  // a note to the end of the line
        if (w.empty()) continue;
        if (w[0] == "track") {
            if (w.size() != 2) {
                diag->error(label, number, "expected 'track NAME'");
                // Without this the keys that follow would be added to the previous track.
                open = nullptr;
                continue;
            }
            bool known = false;
            for (const char* name : atmta::track_names) known = known || w[1] == name;
            if (!known) diag->error(label, number, "'" + w[1] + "' is not a track of the intro");
            for (const track_src_t& t : *tracks)
                if (t.name == w[1])
                    diag->error(label, number, "track '" + w[1] + "' is given twice (first at line " +
                                                   std::to_string(t.line) + ")");
            // An unknown or repeated track is still opened, so its keys are checked in the same
            // run. The search for repeats comes before the push, or the track would match itself.
            tracks->push_back(track_src_t{w[1], number, {}});
            open = &tracks->back();
            continue;
        }
        if (!open) {
            diag->error(label, number, "expected 'track NAME' before the first key");
            continue;
        }
        key_src_t k{0, 0.0f, key_step, number};
        if (w.size() < 2 || w.size() > 3) {
            diag->error(label, number, "a key is 'ROW VALUE [TYPE]'");
            continue;
        }
        if (!parse_row(w[0], &k.row)) {
            diag->error(label, number, "the row must be a whole number from 0, not '" + w[0] + "'");
            continue;
        }
        if (!parse_value(w[1], &k.value)) {
            diag->error(label, number, "'" + w[1] + "' is not a value");
            continue;
        }
        if (w.size() == 3) {
            int type = -1;
            for (int t = 0; t < 4; ++t)
                if (w[2] == TYPE_NAMES[t]) type = t;
            if (type < 0) {
                diag->error(label, number, "'" + w[2] + "' is not one of step, linear, smoothstep, quadratic");
                continue;
            }
            k.type = uint8_t(type);
        }
        // Compared with the last accepted key, since refused ones are not stored. After row 48
        // another 48 is an error, and 49 is fine.
        if (!open->keys.empty() && k.row <= open->keys.back().row) {
            diag->error(label, number, "row " + std::to_string(k.row) + " must come after row " +
                                           std::to_string(open->keys.back().row));
            continue;
        }
        open->keys.push_back(k);
    }
    // Missing and empty tracks are looked for only when the lines themselves were good; otherwise
    // one misspelled name would be reported as missing too.
    if (diag->errors.size() == errors) {
        for (const char* name : atmta::track_names) {
            bool found = false;
            for (const track_src_t& t : *tracks) found = found || t.name == name;
            if (!found) diag->error(label, std::string("track '") + name + "' is missing");
        }
        for (const track_src_t& t : *tracks)
            if (t.keys.empty()) diag->error(label, t.line, "track '" + t.name + "' has no keys");
    }
    return diag->errors.size() == errors;
}

bool tracks_read(const std::string& path, std::vector<track_src_t>* tracks, diag_t* diag) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        diag->error(path, "cannot be read");
        return false;
    }
    std::ostringstream text;
    // An empty file leaves the text empty, and the parse then reports the missing tracks. Carriage
    // returns kept by binary mode are dropped as white space in words().
    text << in.rdbuf();
    return tracks_parse(text.str(), path, tracks, diag);
}

// Takes 4 bytes plus 9 for each key, without padding, so two keys make 22. A linear key at row 24
// with value 1.0 is 18 00 00 00, 00 00 80 3F, 01.
std::string track_file_bytes(const track_src_t& track) {
    std::string out;
    put32(out, uint32_t(track.keys.size()));
    for (const key_src_t& k : track.keys) {
        uint32_t bits;
        std::memcpy(&bits, &k.value, 4);
        put32(out, uint32_t(k.row));
        put32(out, bits);
        out += char(k.type);
    }
    return out;
}

std::string track_file_name(const std::string& name) {
    // Eight hex digits, ".trk" and the terminator need 13 bytes.
    char file[16];
    std::snprintf(file, sizeof file, "%08X.trk", unsigned(sync_name_hash(name.c_str())));
    return file;
}

bool track_print(const std::string& path, std::string* text, diag_t* diag) {
    // Tried first because a null track further down prints as 0 keys and still counts as success.
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) {
        diag->error(path, "cannot be read");
        return false;
    }
    std::fclose(probe);
    // Without a '/' find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // file name.
    std::string file = path.substr(path.find_last_of('/') + 1);
    std::string name;
    // A hash cannot be turned back into a name, so each known name is hashed and compared with the
    // file's.
    for (const char* known : atmta::track_names)
        if (track_file_name(known) == file) name = known;

    sync_device* d = sync_create_device("");
    if (!d) {
        diag->error(path, "out of memory");
        return false;
    }
    reading_path = path;
    d->io_open = open_reading_path;
    // For an unknown file its own name serves as the track name; the hook opens reading_path
    // either way.
    sync_track* t = sync_get_track(d, name.empty() ? file.c_str() : name.c_str());
    std::ostringstream out;
    out << "# " << file << ": " << (t ? t->num_keys : 0) << " keys\n";
    out << "track " << (name.empty() ? "?" : name) << "\n";
    for (int32_t i = 0; t && i < t->num_keys; ++i) {
        char line[96];
        const track_key& k = t->keys[i];
        // The type comes straight from the file, so it is checked before it indexes TYPE_NAMES.
        const char* type = k.type < 4 ? TYPE_NAMES[k.type] : nullptr;
        const std::string value = shortest(k.value);
        if (type)
            std::snprintf(line, sizeof line, "  %d %s %s\n", k.row, value.c_str(), type);
        else
            std::snprintf(line, sizeof line, "  %d %s # type %d, which evaluates to 0\n", k.row, value.c_str(), k.type);
        out << line;
    }
    // Destroying the device frees its tracks, so t must not be used after this; the text is
    // already in out.
    sync_destroy_device(d);
    *text = out.str();
    return true;
}
