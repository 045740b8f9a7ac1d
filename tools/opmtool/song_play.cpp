// The song driver: plays every channel tick by tick along the song's timeline (cells,
// effects, slides, vibrato, keys), computes its operators' registers and writes those that
// change. Channels never interact: each follows a walk of the order list of its own, row
// by row, so nothing of the song's length is held. The song plays twice: the first time
// checks it and finds where each channel ends up (what the loop point must write again so
// the second pass sounds like the first), the second time gives the writes, tick by tick
// in channel order, to the sink.
#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include "devices/esfm/synth.h"
#include "song_local.h"

namespace {

constexpr int kChannels = 18;

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
double clamp_d(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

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
    const song_t* song = nullptr;
    const song_options_t* options = nullptr;
    song_diag_t* diag = nullptr;
    int channel = 0;
    int forced_pan = -1;  // an echo's pan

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

    void note_on(const song_app_t& a, int note, bool use_pt) {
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

    void apply(const song_app_t& a) {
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
        const song_fx_t* pt = song_find_fx(c, FX_PORTA_TO);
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

    std::vector<std::pair<uint16_t, uint8_t>> w;  // a tick's writes, reused

    // The writes of tick t into `out`: the registers whose values differ from the shadow.
    void emit(uint32_t t, bool key_now, std::vector<reglog_write_t>* out) {
        w.clear();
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
            out->push_back({t, x.first, x.second});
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

    // ---- The rows this channel plays and what happens at which tick ----

    // Where the rows come from: the channel itself, or for an echo the channel at the
    // root of its chain, later and quieter; an echo of an echo defined after it has none.
    song_walk_t walk;
    int source = 0;
    uint32_t delay = 0;
    int volume = 0;
    bool silent = false;
    bool walk_started = false, walk_done = false;
    uint32_t total = 0;
    int64_t loop_tick = -1;

    // Rows taken from the walk whose cells, retriggers and key-offs are still to come,
    // and the ticks at which a note starts.
    enum act_kind_t { ACT_APPLY, ACT_RETRIG, ACT_KEYOFF };
    struct act_t {
        uint32_t tick;
        act_kind_t kind;
        uint64_t app;
    };
    std::deque<song_app_t> apps;
    uint64_t apps_base = 0;
    std::deque<act_t> acts;
    std::deque<uint32_t> note_ticks;
    bool loop_note = false;  // a note starts at the loop tick
    bool have_next = false;
    song_app_t next_app;
    int last_note = -1;

    // The next row of this channel from the walk; false after its last.
    bool fetch(song_app_t* a) {
        if (silent || walk_done)
            return false;
        for (;;) {
            const bool more = walk_started ? song_walk_next(&walk) : song_walk_start(&walk, song, *options, nullptr);
            walk_started = true;
            if (!more)
                return false;
            if (!song_walk_cell(&walk, source, a))
                continue;
            a->row_start += delay;
            a->cell.vol_offset += volume;
            // What an echo would play after the song's end is dropped.
            return a->row_start < total;
        }
    }

    // A row's cell, retriggers and key-off as acts at their ticks.
    void schedule(const song_app_t& a) {
        const song_cell_t& c = a.cell;
        uint32_t nd = 0;
        if (const song_fx_t* f = song_find_fx(c, FX_NOTE_DELAY)) {
            nd = uint32_t(f->a);
            if (nd >= a.row_len) {
                diag->error(f->pos, "a note delay of " + std::to_string(nd) + " ticks does not fit a row of " +
                                        std::to_string(a.row_len));
                return;
            }
        }
        const uint32_t t = a.row_start + nd;
        if (t >= total)
            return;
        apps.push_back(a);
        const uint64_t index = apps_base + apps.size() - 1;
        std::vector<act_t> row{{t, ACT_APPLY, index}};
        std::vector<uint32_t> notes;
        if (c.note >= 0 && !song_find_fx(c, FX_PORTA_TO))
            notes.push_back(t);
        if (const song_fx_t* f = song_find_fx(c, FX_RETRIGGER)) {
            for (uint32_t r = t + uint32_t(f->a); r < a.row_start + a.row_len && r < total; r += uint32_t(f->a)) {
                row.push_back({r, ACT_RETRIG, index});
                notes.push_back(r);
            }
        }
        if (const song_fx_t* f = song_find_fx(c, FX_KEY_OFF)) {
            uint32_t k = a.row_start + uint32_t(f->a);
            if (uint32_t(f->a) >= a.row_len)
                diag->error(f->pos, "a key-off after " + std::to_string(uint32_t(f->a)) +
                                        " ticks does not fit a row of " + std::to_string(a.row_len));
            else if (k < total)
                row.push_back({k, ACT_KEYOFF, index});
        }
        std::stable_sort(row.begin(), row.end(), [](const act_t& x, const act_t& y) { return x.tick < y.tick; });
        acts.insert(acts.end(), row.begin(), row.end());
        for (uint32_t n : notes) {
            note_ticks.push_back(n);
            if (int64_t(n) == loop_tick)
                loop_note = true;
        }
    }

    // Every row that starts by tick `t` scheduled: acts never lie before their row.
    void schedule_through(uint32_t t) {
        for (;;) {
            if (!have_next) {
                if (!fetch(&next_app)) {
                    walk_done = true;
                    return;
                }
                have_next = true;
            }
            if (next_app.row_start > t)
                return;
            schedule(next_app);
            have_next = false;
        }
    }

    bool note_at(uint32_t t) const {
        for (uint32_t n : note_ticks) {
            if (n == t)
                return true;
            if (n > t)
                return false;
        }
        return false;
    }

    // Plays tick t: its acts, then its writes into `out`.
    void play_tick(uint32_t t, std::vector<reglog_write_t>* out) {
        if (t > 0)
            advance();
        schedule_through(t + 1);
        while (!acts.empty() && acts.front().tick == t) {
            const act_t act = acts.front();
            acts.pop_front();
            const song_app_t& a = apps[size_t(act.app - apps_base)];
            switch (act.kind) {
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
        // Rows no act waits for any more.
        while (!apps.empty() && (acts.empty() || acts.front().app > apps_base)) {
            apps.pop_front();
            apps_base++;
        }
        while (!note_ticks.empty() && note_ticks.front() < t)
            note_ticks.pop_front();
        if (int64_t(t) == loop_tick) {
            std::copy(shadow, shadow + 32, loop_regs);
            loop_key = shadow_key;
        }
        // A new attack needs the key released for a tick first.
        bool next_starts = note_at(t + 1) || (t + 1 == total && loop_tick >= 0 && loop_note);
        bool key_now = key && !(next_starts && !note_at(t));
        emit(t, key_now, out);
    }

    // Writes at the loop tick that bring the chip from the song's end (end_regs, end_key:
    // where the first time through left it) back to the state the first pass had there;
    // they come before the tick's own writes, which they leave alone.
    void refresh_loop(const uint8_t end_regs[32], bool end_key, std::vector<reglog_write_t>* out) const {
        bool key_written = false;
        std::set<uint16_t> written;
        for (const reglog_write_t& x : *out) {
            written.insert(x.reg);
            if (x.reg >= 0x240)
                key_written = true;
        }
        std::vector<std::pair<uint16_t, uint8_t>> extra;
        for (int r = 0; r < 32; r++) {
            uint16_t reg = uint16_t(channel * 32 + r);
            if (end_regs[r] != loop_regs[r] && !written.count(reg))
                extra.push_back({reg, loop_regs[r]});
        }
        if (end_key != loop_key && !key_written)
            append_key(extra, loop_key);
        std::vector<reglog_write_t> ins;
        for (auto& x : extra)
            ins.push_back({uint32_t(loop_tick), x.first, x.second});
        out->insert(out->begin(), ins.begin(), ins.end());
    }
};

// The song's length and loop tick, from a walk that checks every row on the way. False
// when it has no order list, starts past it, grows too long or has no rows.
bool measure(const song_t* song, const song_options_t& options, song_diag_t* diag, song_walk_t* walk,
             uint32_t* total, int64_t* loop_tick) {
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
    bool more = song_walk_start(walk, song, options, diag);
    while (more)
        more = song_walk_next(walk);
    if (walk->too_long)
        return false;
    *total = walk->tick;
    if (*total == 0) {
        diag->error(song->order[0].pos, "the song has no rows");
        return false;
    }
    *loop_tick = walk->loop_tick < int64_t(*total) ? walk->loop_tick : -1;
    return true;
}

// Echo channels play their source's rows later and quieter; a chain of echoes adds up.
// An echo defined before the echo it repeats finds it still silent.
void place_echoes(const song_t* song, const song_walk_t& walk, song_diag_t* diag,
                  std::vector<channel_player_t>& players) {
    std::vector<int> echo_index(kChannels, -1);
    for (size_t k = 0; k < song->echoes.size(); k++) {
        const song_echo_t& e = song->echoes[k];
        if (walk.has_rows[e.channel]) {
            diag->error(walk.rows_pos[e.channel], "channel " + std::to_string(e.channel) +
                                                      " is an echo and cannot play tracks of its own");
            continue;
        }
        channel_player_t& p = players[e.channel];
        const channel_player_t& src = players[e.source];
        p.forced_pan = e.pan;
        p.source = src.source;
        p.delay = src.delay + uint32_t(e.delay);
        p.volume = src.volume + e.volume;
        p.silent = src.silent || (echo_index[e.source] < 0 && !walk.has_rows[e.source]);
        echo_index[e.channel] = int(k);
    }
}

}  // namespace

bool song_play(song_t* song, const song_options_t& options, const reglog_sink_t& sink, song_diag_t* diag) {
    song_walk_t checked;
    uint32_t total = 0;
    int64_t loop_tick = -1;
    if (!measure(song, options, diag, &checked, &total, &loop_tick))
        return true;
    std::vector<channel_player_t> players(kChannels);
    for (int ch = 0; ch < kChannels; ch++) {
        players[ch].channel = ch;
        players[ch].source = ch;
    }
    place_echoes(song, checked, diag, players);
    if (diag->errors)
        return true;
    auto set_up = [&](channel_player_t& p, song_diag_t* d) {
        p.song = song;
        p.options = &options;
        p.diag = d;
        p.total = total;
        p.loop_tick = loop_tick;
    };
    // The first time through: the checks, and where each channel ends.
    std::vector<channel_player_t> second = players;
    uint8_t end_regs[kChannels][32];
    bool end_key[kChannels];
    std::vector<reglog_write_t> scratch;
    for (int ch = 0; ch < kChannels; ch++) {
        channel_player_t& p = players[ch];
        set_up(p, diag);
        for (uint32_t t = 0; t < total; t++) {
            scratch.clear();
            p.play_tick(t, &scratch);
        }
        std::copy(p.shadow, p.shadow + 32, end_regs[ch]);
        end_key[ch] = p.shadow_key;
    }
    players.clear();
    if (diag->errors)
        return true;
    // The second time: the writes.
    song_diag_t quiet = *diag;
    quiet.out = nullptr;
    for (channel_player_t& p : second)
        set_up(p, &quiet);
    if (!sink.header(sink.ctx, reglog_rate_of(song->rate), loop_tick, total))
        return false;
    std::vector<reglog_write_t> out;
    for (uint32_t t = 0; t < total; t++) {
        for (int ch = 0; ch < kChannels; ch++) {
            out.clear();
            channel_player_t& p = second[ch];
            p.play_tick(t, &out);
            if (int64_t(t) == loop_tick)
                p.refresh_loop(end_regs[ch], end_key[ch], &out);
            for (const reglog_write_t& w : out)
                if (!sink.write(sink.ctx, w))
                    return false;
        }
    }
    return true;
}
