// The song driver: lays the order list out as rows and ticks, then plays every channel tick
// by tick (cells, effects, slides, vibrato, keys), computes its operators' registers and
// writes those that change. Channels never interact, so each is played on its own and the
// writes are merged tick by tick in channel order.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "devices/esfm/synth.h"
#include "song_local.h"

namespace {

constexpr int kChannels = 18;

// One row of one channel as it plays: the cell and what its reference did to it.
struct app_t {
    uint32_t row_start = 0, row_len = 0;
    song_cell_t cell;
    int transpose = 0;
};

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
double clamp_d(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

const song_fx_t* find_fx(const song_cell_t& c, song_fx_kind_t k) {
    const song_fx_t* found = nullptr;
    for (const song_fx_t& f : c.fx)
        if (f.kind == k)
            found = &f;
    return found;
}

// The chip's frequency multiple of each MULT value, times two (MULT 0 is one half).
const int kMult2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// FNUM and BLOCK for the frequency an operator with this MULT is to sound at: the smallest
// block that holds it, so FNUM is finest. Returns false when it had to be clamped.
bool freq_to_fnum(double hz, int mult, int* fnum, int* block) {
    double x = hz * 1048576.0 / (ESFM_RATE * kMult2[mult] / 2.0);
    for (int b = 0; b < 8; b++) {
        long f = std::lround(x / double(1 << b));
        if (f <= 1023) {
            *fnum = int(f);
            *block = b;
            return f >= 1 || hz <= 0;
        }
    }
    *fnum = 1023;
    *block = 7;
    return false;
}

struct channel_player_t {
    const song_t* song;
    song_diag_t* diag;
    int channel;
    int forced_pan = -1;  // an echo's pan

    // The channel's writes in tick order.
    struct write_t {
        uint32_t tick;
        uint16_t reg;
        uint8_t value;
    };
    std::vector<write_t> out;
    uint8_t shadow[32] = {};
    bool shadow_key = false;
    uint8_t loop_regs[32] = {};
    bool loop_key = false;

    // Driver state.
    const song_instrument_t* inst = nullptr;
    const song_instrument_t* pending = nullptr;
    int pending_vol_offset = 0;
    bool key = false, cut = false, sounding = false;
    double pitch = 0, target = 0, porta = 0, pt_speed = 0;
    bool pt_active = false;
    double vol = 63, vol_slide = 0;
    int pan = PAN_INSTRUMENT;
    double tl[4] = {}, tl_slide[4] = {};
    bool tl_set[4] = {};
    std::vector<int> arp;
    uint32_t arp_pos = 0;
    bool fx_vib = false;
    double fx_vib_rate = 0, fx_vib_depth = 0, fx_vib_phase = 0, ins_vib_phase = 0;
    uint32_t since_key = 0;
    song_pos_t note_pos;
    std::set<std::tuple<int, int, int>> warned;

    void note_on(const app_t& a, int note, bool use_pt) {
        if (pending) {
            inst = pending;
            pending = nullptr;
            vol = clamp_int(inst->volume + pending_vol_offset, 0, 63);
            for (int o = 0; o < 4; o++) {
                tl_set[o] = false;
                tl_slide[o] = 0;
            }
        }
        if (!inst) {
            diag->error(a.cell.pos, "a note on channel " + std::to_string(channel) +
                                        " before any instrument (give it @name)");
            return;
        }
        double p = note + a.transpose;
        note_pos = a.cell.pos;
        if (use_pt && sounding) {
            target = p;
            pt_active = true;
            return;
        }
        pitch = p;
        pt_active = false;
        porta = 0;
        vol_slide = 0;
        key = true;
        cut = false;
        sounding = true;
        since_key = 0;
        arp_pos = 0;
        ins_vib_phase = 0;
    }

    void apply(const app_t& a) {
        const song_cell_t& c = a.cell;
        if (!c.inst.empty()) {
            auto it = song->instruments.find(c.inst);
            if (it == song->instruments.end()) {
                diag->error(c.pos, "unknown instrument '" + c.inst + "'");
            } else if (it->second.state == 2) {
                pending = &it->second;
                pending_vol_offset = c.vol_offset;
            }
        }
        const song_fx_t* pt = find_fx(c, FX_PORTA_TO);
        if (pt)
            pt_speed = pt->a;
        if (c.note >= 0)
            note_on(a, c.note, pt != nullptr);
        else if (c.note == NOTE_OFF || c.note == NOTE_CUT) {
            key = false;
            sounding = false;  // a slide to a note after this starts it afresh
            cut = c.note == NOTE_CUT;
        }
        for (const song_fx_t& f : c.fx) {
            switch (f.kind) {
            case FX_VOLUME:
                vol = clamp_int(int(f.a) + c.vol_offset, 0, 63);
                break;
            case FX_VOLSLIDE:
                vol_slide = f.a;
                break;
            case FX_ARP:
                arp = f.arp;
                arp_pos = 0;
                break;
            case FX_PORTA_UP:
                porta = f.a;
                break;
            case FX_PORTA_DOWN:
                porta = -f.a;
                break;
            case FX_VIBRATO:
                if (f.a == 0) {
                    fx_vib = false;
                } else {
                    if (!fx_vib)
                        fx_vib_phase = 0;
                    fx_vib = true;
                    fx_vib_rate = f.a;
                    fx_vib_depth = f.b;
                }
                break;
            case FX_PAN:
                pan = int(f.a);
                break;
            case FX_TL:
                tl[f.op] = f.b;
                tl_set[f.op] = true;
                break;
            case FX_TL_SLIDE:
                tl_slide[f.op] = f.b;
                break;
            default:
                break;
            }
        }
    }

    // What the effects do between one tick and the next.
    void advance() {
        vol = clamp_d(vol + vol_slide, 0, 63);
        pitch += porta;
        if (pt_active) {
            if (std::fabs(target - pitch) <= pt_speed) {
                pitch = target;
                pt_active = false;
            } else {
                pitch += target > pitch ? pt_speed : -pt_speed;
            }
        }
        if (inst) {
            for (int o = 0; o < 4; o++) {
                if (tl_slide[o] != 0) {
                    double base = tl_set[o] ? tl[o] : inst->op[o].tl;
                    tl[o] = clamp_d(base + tl_slide[o], 0, 63);
                    tl_set[o] = true;
                }
            }
            if (since_key >= uint32_t(inst->vib_delay))
                ins_vib_phase += inst->vib_rate / song->rate;
        }
        arp_pos++;
        if (fx_vib)
            fx_vib_phase += fx_vib_rate / song->rate;
        since_key++;
    }

    // The note with its pitch effects, in semitones (fixed operators ignore it).
    double current_pitch() const {
        double p = pitch;
        if (!arp.empty())
            p += arp[arp_pos % arp.size()];
        if (fx_vib)
            p += fx_vib_depth * std::sin(2 * M_PI * fx_vib_phase);
        else if (inst->vib_depth > 0 && since_key >= uint32_t(inst->vib_delay))
            p += inst->vib_depth * std::sin(2 * M_PI * ins_vib_phase);
        return p;
    }

    // The instrument's pitch envelope, which every operator follows (a kick's drop).
    double envelope_pitch() const {
        if (inst->pitch.empty())
            return 0;
        return inst->pitch[std::min<size_t>(since_key, inst->pitch.size() - 1)];
    }

    void compute(uint8_t regs[32]) {
        const double env = envelope_pitch();
        const double note_hz = 440.0 * std::pow(2.0, (current_pitch() + env - 57.0) / 12.0);
        const double fixed_scale = std::pow(2.0, env / 12.0);
        const int volume = int(std::lround(vol));
        const int p_mode = forced_pan >= 0 ? forced_pan : pan;
        for (int o = 0; o < 4; o++) {
            const song_op_t& op = inst->op[o];
            // MULT multiplies a note-following operator's frequency; a fixed one sounds at its Hz.
            double hz = op.fixed > 0 ? op.fixed * fixed_scale
                                     : note_hz * op.ratio * std::pow(2.0, op.detune / 1200.0) * kMult2[op.mult] / 2.0;
            int fnum, block;
            if (!freq_to_fnum(hz, op.mult, &fnum, &block) && !op_dead(o)) {
                auto key_pos = std::make_tuple(note_pos.file, note_pos.line, note_pos.col);
                if (warned.insert(key_pos).second)
                    diag->warning(note_pos, "operator " + std::to_string(o) + " of '" + inst->name + "' at " +
                                                std::to_string(int(std::lround(hz))) +
                                                " Hz is outside what the chip can play; clamped");
            }
            int level = int(std::lround(tl_set[o] ? tl[o] : op.tl));
            if (op.out > 0)
                level += 63 - volume;
            level = clamp_int(level, 0, 63);
            int left = op.left, right = op.right;
            if (p_mode == PAN_LEFT) {
                left = 1;
                right = 0;
            } else if (p_mode == PAN_RIGHT) {
                left = 0;
                right = 1;
            } else if (p_mode == PAN_CENTRE) {
                left = right = 1;
            }
            uint8_t* r = regs + 8 * o;
            r[0] = uint8_t(op.trm << 7 | op.vib << 6 | op.egt << 5 | op.ksr << 4 | op.mult);
            r[1] = uint8_t(op.ksl << 6 | level);
            r[2] = uint8_t(op.ar << 4 | op.dr);
            r[3] = uint8_t(op.sl << 4 | op.rr);
            r[4] = uint8_t(fnum & 0xFF);
            r[5] = uint8_t(op.delay << 5 | block << 2 | fnum >> 8);
            r[6] = uint8_t(op.trmd << 7 | op.vibd << 6 | right << 5 | left << 4 | op.mod << 1);
            r[7] = uint8_t((cut ? 0 : op.out) << 5 | op.noise << 3 | op.wave);
        }
    }

    // Whether operator o can be heard at all: through its own output, by modulating the
    // next operator, or as the phase source of op3's hi-hat and cymbal noise.
    bool op_dead(int o) const {
        const song_op_t* op = inst->op;
        if (op[3].noise == 3 && op[3].mod > 0 && op[3].out > 0)
            return false;
        bool live = op[3].out > 0;
        for (int k = 3; k > o; k--) {
            bool feeds = op[k].mod > 0 || (k == 3 && op[3].noise >= 2);
            live = op[k - 1].out > 0 || (feeds && live);
        }
        return !live;
    }

    void emit(uint32_t t, bool key_now) {
        std::vector<std::pair<uint16_t, uint8_t>> w;
        if (inst) {
            uint8_t regs[32];
            compute(regs);
            for (int r = 0; r < 32; r++) {
                // An operator nobody hears keeps its old settings; only its output is muted.
                if ((r & 7) != 7 && op_dead(r >> 3))
                    continue;
                if (regs[r] != shadow[r]) {
                    shadow[r] = regs[r];
                    w.push_back({uint16_t(channel * 32 + r), regs[r]});
                }
            }
        }
        if (key_now != shadow_key) {
            shadow_key = key_now;
            append_key(w, key_now);
        }
        for (auto& x : w)
            out.push_back({t, x.first, x.second});
    }

    void append_key(std::vector<std::pair<uint16_t, uint8_t>>& w, bool on) const {
        if (channel < 16) {
            w.push_back({uint16_t(0x240 + channel), uint8_t(on)});
        } else {
            uint16_t reg = channel == 16 ? 0x250 : 0x252;
            w.push_back({reg, uint8_t(on)});
            w.push_back({uint16_t(reg + 1), uint8_t(on)});
        }
    }

    void play(const std::vector<app_t>& apps, uint32_t total, int64_t loop_tick) {
        // What happens at which tick: cells, retriggers, key-offs.
        enum { ACT_APPLY, ACT_RETRIG, ACT_KEYOFF };
        std::multimap<uint32_t, std::pair<int, size_t>> acts;
        std::set<uint32_t> note_ticks;
        for (size_t i = 0; i < apps.size(); i++) {
            const app_t& a = apps[i];
            const song_cell_t& c = a.cell;
            uint32_t nd = 0;
            if (const song_fx_t* f = find_fx(c, FX_NOTE_DELAY)) {
                nd = uint32_t(f->a);
                if (nd >= a.row_len) {
                    diag->error(f->pos, "a note delay of " + std::to_string(nd) + " ticks does not fit a row of " +
                                            std::to_string(a.row_len));
                    continue;
                }
            }
            uint32_t t = a.row_start + nd;
            if (t >= total)
                continue;
            acts.insert({t, {ACT_APPLY, i}});
            bool starts = c.note >= 0 && !find_fx(c, FX_PORTA_TO);
            if (starts)
                note_ticks.insert(t);
            if (const song_fx_t* f = find_fx(c, FX_RETRIGGER)) {
                for (uint32_t r = t + uint32_t(f->a); r < a.row_start + a.row_len && r < total; r += uint32_t(f->a)) {
                    acts.insert({r, {ACT_RETRIG, i}});
                    note_ticks.insert(r);
                }
            }
            if (const song_fx_t* f = find_fx(c, FX_KEY_OFF)) {
                uint32_t k = a.row_start + uint32_t(f->a);
                if (uint32_t(f->a) >= a.row_len)
                    diag->error(f->pos, "a key-off after " + std::to_string(uint32_t(f->a)) +
                                            " ticks does not fit a row of " + std::to_string(a.row_len));
                else if (k < total)
                    acts.insert({k, {ACT_KEYOFF, i}});
            }
        }
        int last_note = -1;
        auto it = acts.begin();
        for (uint32_t t = 0; t < total; t++) {
            if (t > 0)
                advance();
            for (; it != acts.end() && it->first == t; ++it) {
                const app_t& a = apps[it->second.second];
                switch (it->second.first) {
                case ACT_APPLY:
                    apply(a);
                    if (a.cell.note >= 0)
                        last_note = a.cell.note;
                    break;
                case ACT_RETRIG:
                    if (last_note >= 0 && inst)
                        note_on(a, last_note, false);
                    break;
                case ACT_KEYOFF:
                    key = false;
                    sounding = false;
                    break;
                }
            }
            if (int64_t(t) == loop_tick) {
                std::copy(shadow, shadow + 32, loop_regs);
                loop_key = shadow_key;
            }
            // A new attack needs the key released for a tick first.
            bool next_starts = note_ticks.count(t + 1) ||
                               (t + 1 == total && loop_tick >= 0 && note_ticks.count(uint32_t(loop_tick)));
            bool key_now = key && !(next_starts && !note_ticks.count(t));
            emit(t, key_now);
        }
    }

    // Writes at the loop tick that bring the chip from the song's end back to the state the
    // first pass had there.
    void refresh_loop(uint32_t loop_tick) {
        auto at = std::lower_bound(out.begin(), out.end(), loop_tick,
                                   [](const write_t& w, uint32_t t) { return w.tick < t; });
        std::vector<std::pair<uint16_t, uint8_t>> extra;
        bool key_written = false;
        std::set<uint16_t> written;
        for (auto x = at; x != out.end() && x->tick == loop_tick; ++x) {
            written.insert(x->reg);
            if (x->reg >= 0x240)
                key_written = true;
        }
        for (int r = 0; r < 32; r++) {
            uint16_t reg = uint16_t(channel * 32 + r);
            if (shadow[r] != loop_regs[r] && !written.count(reg))
                extra.push_back({reg, loop_regs[r]});
        }
        if (shadow_key != loop_key && !key_written)
            append_key(extra, loop_key);
        std::vector<write_t> ins;
        for (auto& x : extra)
            ins.push_back({loop_tick, x.first, x.second});
        out.insert(at, ins.begin(), ins.end());
    }
};

// The song laid out as row applications per channel: every order position's pattern at
// its ticks, the loop point and the length.
struct layout_t {
    std::vector<std::vector<app_t>> apps = std::vector<std::vector<app_t>>(kChannels);
    std::vector<bool> has_rows = std::vector<bool>(kChannels, false);
    std::vector<song_pos_t> rows_pos = std::vector<song_pos_t>(kChannels);  // a line that gave rows
    uint32_t total = 0;
    int64_t loop_tick = -1;
};

bool check_order(const song_t* song, const song_options_t& options, song_diag_t* diag) {
    if (!song->have_order || song->order.empty()) {
        song_pos_t p;
        p.line = 1;
        p.col = 1;
        diag->error(p, "the song has no order list ('order PATTERN ...')");
        return false;
    }
    if (options.from < 0 || size_t(options.from) >= song->order.size()) {
        diag->error(song->order[0].pos, "--from " + std::to_string(options.from) + " is past the order list's " +
                                            std::to_string(song->order.size()) + " positions");
        return false;
    }
    return true;
}

// Rows per beat at a tempo in beats per minute, 1 to 255.
int bpm_speed(const song_t* song, double bpm) {
    return int(std::max(1L, std::min(255L, std::lround(song->rate * 60.0 / (bpm * song->beat)))));
}

// One pattern's rows per channel: its lines' track references one after the other, each
// row with the reference's transposition, volume offset and instrument, and its pan on the
// first row. Cut to the pattern's length, with an error, where they are longer.
std::vector<std::vector<app_t>> pattern_rows(const song_t* song, const song_pattern_t& pat, song_diag_t* diag,
                                             layout_t* layout, size_t* nrows) {
    std::vector<std::vector<app_t>> cells(kChannels);
    size_t longest = 0;
    for (const song_pattern_line_t& line : pat.lines) {
        std::vector<app_t>& seq = cells[line.channel];
        for (const song_trackref_t& ref : line.refs) {
            auto tit = song->tracks.find(ref.name);
            if (tit == song->tracks.end()) {
                diag->error(ref.pos, "unknown track '" + ref.name + "'");
                continue;
            }
            const std::vector<song_cell_t>& rows = tit->second.rows;
            for (size_t r = 0; r < rows.size(); r++) {
                app_t a;
                a.cell = rows[r];
                a.transpose = ref.transpose;
                a.cell.vol_offset += ref.vol_offset;
                if (!ref.inst.empty() && (!a.cell.inst.empty() || r == 0))
                    a.cell.inst = ref.inst;
                if (ref.pan >= 0 && r == 0) {
                    song_fx_t f;
                    f.kind = FX_PAN;
                    f.a = ref.pan;
                    f.pos = ref.pos;
                    a.cell.fx.insert(a.cell.fx.begin(), f);
                }
                seq.push_back(a);
            }
        }
        longest = std::max(longest, seq.size());
        layout->has_rows[line.channel] = true;
        layout->rows_pos[line.channel] = line.pos;
    }
    *nrows = pat.rows > 0 ? size_t(pat.rows) : longest;
    for (const song_pattern_line_t& line : pat.lines) {
        std::vector<app_t>& seq = cells[line.channel];
        if (seq.size() > *nrows) {
            diag->error(line.pos, "channel " + std::to_string(line.channel) + "'s tracks have " +
                                      std::to_string(seq.size()) + " rows, more than pattern '" + pat.name +
                                      "' has (" + std::to_string(*nrows) + ")");
            seq.resize(*nrows);
        }
    }
    return cells;
}

// Tempo changes act from the row that holds them, for all channels.
void row_tempo(const song_t* song, const std::vector<std::vector<app_t>>& cells, size_t r, int speed[2]) {
    for (int ch = 0; ch < kChannels; ch++) {
        if (cells[ch].empty())
            continue;
        const song_cell_t& c = cells[ch][r % cells[ch].size()].cell;
        if (const song_fx_t* f = find_fx(c, FX_SPEED)) {
            speed[0] = int(f->a);
            speed[1] = int(f->b);
        }
        if (const song_fx_t* f = find_fx(c, FX_BPM)) {
            speed[0] = bpm_speed(song, f->a);
            speed[1] = 0;
        }
    }
}

// Every order position from options.from on, each pattern's rows at their ticks; a
// channel whose tracks are shorter than the pattern repeats them. False when the song
// grows too long.
bool lay_out(const song_t* song, const song_options_t& options, song_diag_t* diag, layout_t* layout) {
    int speed[2] = {song->speed[0], song->speed[1]};
    if (song->bpm > 0) {
        speed[0] = bpm_speed(song, song->bpm);
        speed[1] = 0;
    }
    uint32_t tick = 0;
    for (size_t oi = size_t(options.from); oi < song->order.size(); oi++) {
        const song_order_t& o = song->order[oi];
        if (int(oi) == song->loop || (song->loop >= 0 && song->loop < options.from && int(oi) == options.from))
            layout->loop_tick = tick;
        auto pit = song->patterns.find(o.pattern);
        if (pit == song->patterns.end()) {
            diag->error(o.pos, "unknown pattern '" + o.pattern + "'");
            continue;
        }
        size_t nrows = 0;
        const std::vector<std::vector<app_t>> cells = pattern_rows(song, pit->second, diag, layout, &nrows);
        for (size_t r = 0; r < nrows; r++) {
            row_tempo(song, cells, r, speed);
            uint32_t len = uint32_t(speed[1] > 0 ? speed[r % 2] : speed[0]);
            for (int ch = 0; ch < kChannels; ch++) {
                if (cells[ch].empty())
                    continue;
                app_t a = cells[ch][r % cells[ch].size()];
                a.row_start = tick;
                a.row_len = len;
                layout->apps[ch].push_back(a);
            }
            tick += len;
            if (tick > options.max_ticks) {
                diag->error(o.pos, "the song is longer than " + std::to_string(options.max_ticks) + " ticks");
                return false;
            }
        }
    }
    layout->total = tick;
    if (tick == 0) {
        diag->error(song->order[0].pos, "the song has no rows");
        return false;
    }
    if (layout->loop_tick >= int64_t(tick))
        layout->loop_tick = -1;
    return true;
}

// Echo channels play their source's rows later and quieter, without its tempo changes.
// Returns each channel's forced pan (-1: none).
std::vector<int> add_echoes(const song_t* song, song_diag_t* diag, layout_t* layout) {
    std::vector<int> forced_pan(kChannels, -1);
    for (const song_echo_t& e : song->echoes) {
        if (layout->has_rows[e.channel]) {
            diag->error(layout->rows_pos[e.channel], "channel " + std::to_string(e.channel) +
                                                         " is an echo and cannot play tracks of its own");
            continue;
        }
        forced_pan[e.channel] = e.pan;
        for (const app_t& src : layout->apps[e.source]) {
            app_t a = src;
            a.row_start += uint32_t(e.delay);
            a.cell.vol_offset += e.volume;
            a.cell.fx.erase(std::remove_if(a.cell.fx.begin(), a.cell.fx.end(),
                                           [](const song_fx_t& f) { return f.kind == FX_SPEED || f.kind == FX_BPM; }),
                            a.cell.fx.end());
            if (a.row_start < layout->total)
                layout->apps[e.channel].push_back(a);
        }
    }
    return forced_pan;
}

// The channels' writes merged tick by tick, in channel order within a tick.
void merge_writes(const std::vector<channel_player_t>& players, reglog_t* log) {
    std::vector<size_t> next(kChannels, 0);
    size_t count = 0;
    for (const channel_player_t& p : players)
        count += p.out.size();
    log->writes.reserve(count);
    while (log->writes.size() < count) {
        uint32_t t = UINT32_MAX;
        for (int ch = 0; ch < kChannels; ch++)
            if (next[ch] < players[ch].out.size())
                t = std::min(t, players[ch].out[next[ch]].tick);
        for (int ch = 0; ch < kChannels; ch++) {
            const std::vector<channel_player_t::write_t>& o = players[ch].out;
            for (; next[ch] < o.size() && o[next[ch]].tick == t; next[ch]++)
                log->writes.push_back({t, o[next[ch]].reg, o[next[ch]].value});
        }
    }
}

}  // namespace

void song_play(song_t* song, const song_options_t& options, reglog_t* log, song_diag_t* diag) {
    if (!check_order(song, options, diag))
        return;
    layout_t layout;
    if (!lay_out(song, options, diag, &layout))
        return;
    const std::vector<int> forced_pan = add_echoes(song, diag, &layout);
    if (diag->errors)
        return;
    std::vector<channel_player_t> players(kChannels);
    for (int ch = 0; ch < kChannels; ch++) {
        channel_player_t& p = players[ch];
        p.song = song;
        p.diag = diag;
        p.channel = ch;
        p.forced_pan = forced_pan[ch];
        p.play(layout.apps[ch], layout.total, layout.loop_tick);
        if (layout.loop_tick >= 0)
            p.refresh_loop(uint32_t(layout.loop_tick));
    }
    *log = reglog_t();
    log->rate = reglog_rate_of(song->rate);
    log->end = layout.total;
    log->loop = layout.loop_tick;
    merge_writes(players, log);
}
