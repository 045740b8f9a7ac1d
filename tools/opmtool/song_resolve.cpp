// Instruments resolved: each one's base instrument first, then its own field settings,
// every field checked against its range.
#include "song_local.h"

namespace {

// One whole-number operator field: its name in a setting, the member it is stored in, and the
// lowest and highest value accepted, both included.
struct field_t {
    const char* name;
    int song_op_t::*member;
    int lo, hi;
};

// The pointer to member lets one lookup check and store all of these. pan, which sets two members,
// and the fractional ratio, detune and fixed are handled before the table is searched. The limits
// also keep each value inside its bits of the register byte, and mult within the player's 16-entry
// multiple table.
const field_t kIntFields[] = {
    {"mult", &song_op_t::mult, 0, 15}, {"ksr", &song_op_t::ksr, 0, 1},     {"egt", &song_op_t::egt, 0, 1},
    {"vib", &song_op_t::vib, 0, 1},    {"trm", &song_op_t::trm, 0, 1},     {"vibd", &song_op_t::vibd, 0, 1},
    {"trmd", &song_op_t::trmd, 0, 1},  {"ksl", &song_op_t::ksl, 0, 3},     {"tl", &song_op_t::tl, 0, 63},
    {"ar", &song_op_t::ar, 0, 15},     {"dr", &song_op_t::dr, 0, 15},      {"sl", &song_op_t::sl, 0, 15},
    {"rr", &song_op_t::rr, 0, 15},     {"delay", &song_op_t::delay, 0, 7}, {"mod", &song_op_t::mod, 0, 7},
    {"out", &song_op_t::out, 0, 7},    {"noise", &song_op_t::noise, 0, 3}, {"wave", &song_op_t::wave, 0, 7},
};

// Stops at the first operator that refuses the value, so a setting naming several operators gives
// one error, not four. Operators already changed stay changed, but the error count makes resolve()
// mark the whole instrument failed.
void apply_setting(song_instrument_t& ins, const song_setting_t& s, song_diag_t* diag) {
    for (int o = 0; o < 4; o++) {
        // Bit o selects operator o: a mask of 9 (binary 1001) sets op0 and op3.
        if (!(s.op_mask & (1 << o)))
            continue;
        song_op_t& op = ins.op[o];
        if (s.field == "pan") {
            std::string v = song_lower(s.value);
            if (v == "lr" || v == "rl" || v == "c") {
                op.left = op.right = 1;
            } else if (v == "l") {
                op.left = 1;
                op.right = 0;
            } else if (v == "r") {
                op.left = 0;
                op.right = 1;
            } else if (v == "off") {
                op.left = op.right = 0;
            } else {
                diag->error(s.pos, "pan is lr, l, r or off, not '" + s.value + "'");
                return;
            }
            continue;
        }
        if (s.field == "ratio" || s.field == "detune" || s.field == "fixed") {
            double v;
            if (!song_parse_number(s.value, &v)) {
                diag->error(s.pos, s.field + " needs a number, not '" + s.value + "'");
                return;
            }
            if (s.field == "ratio") {
                if (v <= 0 || v > 64) {
                    diag->error(s.pos, "ratio must be above 0 and at most 64");
                    return;
                }
                op.ratio = v;
            } else if (s.field == "detune") {
                if (v < -2400 || v > 2400) {
                    diag->error(s.pos, "detune is at most 2400 cents either way");
                    return;
                }
                op.detune = v;
            } else {
                if (v <= 0 || v > 100000) {
                    diag->error(s.pos, "fixed is a frequency in Hz above 0");
                    return;
                }
                // A value above 0 is what makes the player use this frequency instead of the
                // note's.
                op.fixed = v;
            }
            continue;
        }
        const field_t* f = nullptr;
        for (const field_t& k : kIntFields)
            if (s.field == k.name)
                f = &k;
        if (!f) {
            diag->error(s.pos, "unknown operator field '" + s.field + "'");
            return;
        }
        long v;
        if (!song_parse_int(s.value, &v) || v < f->lo || v > f->hi) {
            diag->error(s.pos, s.field + " must be a whole number from " + std::to_string(f->lo) + " to " +
                                   std::to_string(f->hi) + ", not '" + s.value + "'");
            return;
        }
        // The table admits 6 and 7 for out, so they get this more helpful message instead of the
        // range error.
        if (s.field == "out" && v > 5) {
            diag->error(s.pos, "out=" + std::to_string(v) +
                                   ": a module plays at most OUT 5 (the decoder lowers OUT by two steps); "
                                   "use out=5 and mix with tl");
            return;
        }
        // Zero passes on every operator, so noise=0 can be given to all four at once.
        if (s.field == "noise" && v != 0 && o != 3) {
            diag->error(s.pos, "noise works only on op3");
            return;
        }
        op.*(f->member) = int(v);
    }
}

// Depth first: the base is finished before anything is copied from it. State 1 marks an instrument
// in progress, 2 resolved and 3 failed, so each is worked out once however many others build on
// it.
bool resolve(song_t* song, song_instrument_t& ins, song_diag_t* diag) {
    if (ins.state == 2)
        return true;
    // Its error has already been reported; instruments based on it fail without another.
    if (ins.state == 3)
        return false;
    // Meeting an unfinished instrument means the chain of bases came back round. With A based on B
    // and B on A, resolving A reaches A again here, and both end in state 3.
    if (ins.state == 1) {
        diag->error(ins.base_pos, "instrument '" + ins.name + "' is its own base");
        ins.state = 3;
        return false;
    }
    ins.state = 1;
    song_instrument_t resolved_base;
    if (!ins.base.empty()) {
        auto it = song->instruments.find(ins.base);
        if (it == song->instruments.end()) {
            diag->error(ins.base_pos, "unknown instrument '" + ins.base + "'");
            ins.state = 3;
            return false;
        }
        if (!resolve(song, it->second, diag)) {
            ins.state = 3;
            return false;
        }
        const song_instrument_t& b = it->second;
        // Operators are copied whole before the settings run, so a setting replaces single fields
        // of the base. Volume, vibrato and pitch are inherited only where the instrument has none
        // of its own, vibrato's three values together.
        for (int o = 0; o < 4; o++)
            ins.op[o] = b.op[o];
        if (!ins.has_volume)
            ins.volume = b.volume;
        if (!ins.has_vibrato) {
            ins.vib_rate = b.vib_rate;
            ins.vib_depth = b.vib_depth;
            ins.vib_delay = b.vib_delay;
        }
        if (!ins.has_pitch)
            ins.pitch = b.pitch;
    }
    // The count covers the whole song, so only its growth from here tells whether this
    // instrument's settings failed. The loop carries on after a bad setting to report the others
    // too.
    int before = diag->errors;
    for (const song_setting_t& s : ins.settings)
        apply_setting(ins, s, diag);
    ins.state = diag->errors == before ? 2 : 3;
    return ins.state == 2;
}

}  // namespace

// Map order does not matter, since a base is resolved on demand. Failures show in diag and in each
// instrument's state.
void song_resolve_instruments(song_t* song, song_diag_t* diag) {
    for (auto& kv : song->instruments)
        resolve(song, kv.second, diag);
}
