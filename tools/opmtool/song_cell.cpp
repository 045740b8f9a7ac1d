// The words of a track's rows: notes (c4, C#4, Eb3, ., off, cut) and effects with their
// values checked.
#include <cctype>
#include <cmath>

#include "song_local.h"

namespace {

// Reads the words of a track's rows. A note word becomes a semitone number or a marker for none,
// off or cut. An effect word is cut into its leading letters and the rest: the letters pick a row
// of kEffectForms, fx_args checks how many values there are and parses them, and a switch checks
// their ranges, often through whole. A failed check reports at the word's position and returns
// false, and the effect may be partly filled by then.
bool fx_args(const std::string& args, const song_pos_t& pos, const std::string& name, size_t lo, size_t hi,
             std::vector<double>* out, song_diag_t* diag) {
    out->clear();
    if (args.empty()) {
        if (lo == 0)
            return true;
        diag->error(pos, "effect '" + name + "' needs a value");
        return false;
    }
    std::vector<std::string> parts = song_split(args, ',');
    if (parts.size() < lo || parts.size() > hi) {
        diag->error(pos, "effect '" + name + "' takes " +
                              (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
                              " values separated by ','");
        return false;
    }
    for (const std::string& p : parts) {
        double v;
        if (!song_parse_number(p, &v)) {
            diag->error(pos, "'" + p + "' is not a number in effect '" + name + "'");
            return false;
        }
        out->push_back(v);
    }
    return true;
}

bool whole(double v, double lo, double hi, const song_pos_t& pos, const std::string& what, song_diag_t* diag) {
    // Comparing with the floor refuses fractions such as 3.5; both limits are themselves allowed.
    if (v != std::floor(v) || v < lo || v > hi) {
        diag->error(pos, what + " must be a whole number from " + std::to_string(int(lo)) + " to " +
                              std::to_string(int(hi)));
        return false;
    }
    return true;
}

}  // namespace

// The last effect of the kind wins when a cell has several; null when it has none. The result
// points into c.fx and holds only while that vector is unchanged.
const song_fx_t* song_find_fx(const song_cell_t& c, song_fx_kind_t k) {
    const song_fx_t* found = nullptr;
    for (const song_fx_t& f : c.fx)
        if (f.kind == k)
            found = &f;
    return found;
}

// A note is its pitch within the octave plus 12 times the octave: "C#4" is 0 + 1 + 48 = 49. On
// failure *note is left alone.
bool song_parse_note(const std::string& s, const song_pos_t& pos, int* note, song_diag_t* diag) {
    std::string l = song_lower(s);
    if (l == ".") {
        *note = NOTE_NONE;
        return true;
    }
    if (l == "off" || l == "==") {
        *note = NOTE_OFF;
        return true;
    }
    if (l == "cut" || l == "^^") {
        *note = NOTE_CUT;
        return true;
    }
    // Semitones above C. The table starts at a, but octaves start at c, which is why a and b have
    // the highest values.
    static const int kPitch[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    if (l.size() < 2 || l[0] < 'a' || l[0] > 'g') {
        diag->error(pos, "expected a note (c4, C#4, Eb3, .), off, cut, found '" + s + "'");
        return false;
    }
    int n = kPitch[l[0] - 'a'];
    size_t i = 1;
    if (l[i] == '#') {
        n++;
        i++;
    } else if (l[i] == 'b' && i + 1 < l.size()) {
        // A 'b' here is a flat only if something follows it, so "eb3" is 3 + 36 = 39 and a bare
        // "eb" fails at the octave.
        n--;
        i++;
    } else if (l[i] == '-') {
        // The dash only fills the place of an accidental: "c-4" is the same note as "c4".
        i++;
    }
    // The length test comes first, so l[i] is read only when it is the last character.
    if (i + 1 != l.size() || l[i] < '0' || l[i] > '8') {
        diag->error(pos, "a note's octave is one digit from 0 to 8, in '" + s + "'");
        return false;
    }
    n += 12 * (l[i] - '0');
    // Accidentals can step over either edge: "cb0" gives -1 and "b#8" gives 108. Inside the range
    // they cross octaves freely, "cb4" being 47 like "b3".
    if (n < 0 || n > 107) {
        diag->error(pos, "note '" + s + "' is outside C-0 to B-8");
        return false;
    }
    *note = n;
    return true;
}

bool song_parse_fx(const std::string& s, const song_pos_t& pos, song_fx_t* fx, song_diag_t* diag) {
    size_t i = 0;
    // The cast matters because isalpha is undefined for negative char values. "vib5,0.3" is cut
    // into "vib" and "5,0.3".
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
        i++;
    std::string name = song_lower(s.substr(0, i)), args = s.substr(i);
    std::vector<double> v;
    fx->pos = pos;
    // The pan words carry their setting in the last letter and take no values, so they are settled
    // before the table is searched.
    if (name == "panl" || name == "panr" || name == "panc" || name == "pani") {
        if (!args.empty()) {
            diag->error(pos, "unexpected '" + args + "' after " + name);
            return false;
        }
        fx->kind = FX_PAN;
        fx->a = name == "panl" ? PAN_LEFT : name == "panr" ? PAN_RIGHT : name == "panc" ? PAN_CENTRE : PAN_INSTRUMENT;
        return true;
    }
    // Each effect's name and how many arguments it takes.
    struct effect_form_t {
        const char* name;
        song_fx_kind_t kind;
        size_t lo, hi;
    };
    static const effect_form_t kEffectForms[] = {
        {"v", FX_VOLUME, 1, 1},        {"vs", FX_VOLSLIDE, 1, 1},  {"arp", FX_ARP, 1, 7},
        {"pu", FX_PORTA_UP, 1, 1},     {"pd", FX_PORTA_DOWN, 1, 1}, {"pt", FX_PORTA_TO, 1, 1},
        {"vib", FX_VIBRATO, 1, 2},     {"nd", FX_NOTE_DELAY, 1, 1}, {"rt", FX_RETRIGGER, 1, 1},
        {"ko", FX_KEY_OFF, 1, 1},      {"tl", FX_TL, 2, 2},         {"ts", FX_TL_SLIDE, 2, 2},
        {"spd", FX_SPEED, 1, 2},       {"bpm", FX_BPM, 1, 1},
    };
    const effect_form_t* form = nullptr;
    // Whole names are compared, so "v" does not catch "vs" or "vib".
    for (const effect_form_t& f : kEffectForms)
        if (name == f.name)
            form = &f;
    if (!form) {
        diag->error(pos, "unknown effect '" + s + "'");
        return false;
    }
    if (!fx_args(args, pos, name, form->lo, form->hi, &v, diag))
        return false;
    fx->kind = form->kind;
    // Every form asks for at least one value, so v[0] exists. A second speed must be 1 or more, so
    // b = 0 after "spd6" means that none was given.
    fx->a = v[0];
    fx->b = v.size() > 1 ? v[1] : 0;
    switch (form->kind) {
    case FX_VOLUME:
        return whole(v[0], 0, 63, pos, "the volume", diag);
    case FX_VOLSLIDE:
        return true;
    case FX_ARP:
        // "arp0" succeeds with no steps added, while other values get a leading 0 for the note
        // itself: "arp4,7" adds 0, 4, 7. Steps are appended, so fx->arp has to be empty on entry.
        if (v.size() == 1 && v[0] == 0)
            return true;
        for (double x : v)
            if (!whole(x, -48, 48, pos, "an arpeggio step", diag))
                return false;
        fx->arp.push_back(0);
        for (double x : v)
            fx->arp.push_back(int(x));
        return true;
    case FX_PORTA_UP:
    case FX_PORTA_DOWN:
    case FX_PORTA_TO:
        // Fractions are allowed here, for slides slower than a semitone per tick.
        if (v[0] < 0 || v[0] > 96) {
            diag->error(pos, "a portamento speed is semitones per tick from 0 to 96");
            return false;
        }
        return true;
    case FX_VIBRATO:
        if (v.size() == 1 && v[0] == 0)
            return true;
        // The table lets one value through for the sake of "vib0"; any other single value, such as
        // "vib5", is refused here.
        if (v.size() != 2 || v[0] < 0 || v[0] > 100 || v[1] < 0 || v[1] > 24) {
            diag->error(pos, "vibrato is vibR,D: R Hz (0-100), D semitones (0-24), or vib0");
            return false;
        }
        return true;
    case FX_NOTE_DELAY:
        return whole(v[0], 0, 255, pos, "a note delay", diag);
    case FX_RETRIGGER:
        return whole(v[0], 2, 255, pos, "a retrigger interval", diag);
    case FX_KEY_OFF:
        return whole(v[0], 0, 255, pos, "a key-off delay", diag);
    case FX_TL:
        fx->op = int(v[0]);
        return whole(v[0], 0, 3, pos, "the operator", diag) && whole(v[1], 0, 63, pos, "the TL", diag);
    case FX_TL_SLIDE:
        fx->op = int(v[0]);
        // Only the operator is checked; the slide amount in b may be any number, negative or
        // fractional.
        return whole(v[0], 0, 3, pos, "the operator", diag);
    case FX_SPEED:
        return whole(v[0], 1, 255, pos, "the speed", diag) && (v.size() < 2 || whole(v[1], 1, 255, pos, "the speed", diag));
    case FX_BPM:
        // Fractions such as 125.5 pass; zero does not.
        if (v[0] <= 0 || v[0] > 10000) {
            diag->error(pos, "bpm must be a positive number");
            return false;
        }
        return true;
    default:
        return true;
    }
}
