// OPM encoder. Each channel's writes become frames (the writes of one tick); a frame's bytes
// depend only on itself and the delay before it, so a stream is a parse of its frame list
// into literal frames and back-references. A back-reference replays a run of earlier
// top-level units (literals or references, each counted once by the decoder), so the
// search works on frame ids and unit boundaries and never has to decode anything.
//
// Frames arrive one by one and each channel's parse runs a fixed look-ahead behind them.
// A reference reaches 4095 bytes back, so only the units of the last few reaches are
// kept (verifying a match expands its nested units into frame ids), and frame kinds no
// kept unit or waiting frame uses are forgotten: what stays does not grow with the log.
#include "opmpack.h"

#include "music/opmplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <unordered_map>

namespace {

constexpr uint32_t kMaxDistance = 4095;
constexpr uint32_t kMaxCount = 255;
constexpr uint32_t kMaxDepth = 4;
// Frames a parse looks ahead of its position: a back-reference covers at most this many
// more (a longer repeat takes a second one, three bytes).
constexpr uint64_t kLookahead = 4096;
// Units kept behind the stream's end: a match's first unit lies within one reach and its
// nested units within four more.
constexpr uint64_t kKeepBytes = 6 * 4096;

std::string hex3(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%03x", v & 0xFFFu);
    return b;
}
std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02x", v & 0xFFu);
    return b;
}

void put_delay(std::vector<uint8_t>& out, uint32_t d) {
    if (d >= 1 && d <= 16) {
        out.push_back(uint8_t(0xC0 + d - 1));
    } else if (d <= 4095) {
        out.push_back(uint8_t(0xD0 + (d >> 8)));
        out.push_back(uint8_t(d));
    } else if (d <= 0xFFFF) {
        out.push_back(0xF8);
        out.push_back(uint8_t(d));
        out.push_back(uint8_t(d >> 8));
    } else {
        out.push_back(0xF9);
        for (int k = 0; k < 4; k++)
            out.push_back(uint8_t(d >> (8 * k)));
    }
}

uint32_t delay_size(uint32_t d) {
    if (d >= 1 && d <= 16)
        return 1;
    if (d <= 4095)
        return 2;
    return d <= 0xFFFF ? 3 : 5;
}

// Polynomial hash of frame-id sequences, modulo 2^61 - 1.
constexpr uint64_t kMod = (uint64_t(1) << 61) - 1;
constexpr uint64_t kBase = 0x1F3D5B79A2C4E68Bull % kMod;

uint64_t mulmod(uint64_t a, uint64_t b) {
    unsigned __int128 p = (unsigned __int128)a * b;
    uint64_t lo = uint64_t(p & kMod), hi = uint64_t(p >> 61);
    uint64_t r = lo + hi;
    return r >= kMod ? r - kMod : r;
}

// kBase^n for every range length the look-ahead holds.
const std::vector<uint64_t>& powers() {
    static const std::vector<uint64_t> table = [] {
        std::vector<uint64_t> p(kLookahead + 2, 1);
        for (size_t i = 1; i < p.size(); i++)
            p[i] = mulmod(p[i - 1], kBase);
        return p;
    }();
    return table;
}

// A channel frame as it comes to a stream's parse: its bytes (writes and key events, with
// the frame's end) and the wait after it.
struct frame_in_t {
    uint32_t tick = 0;
    std::vector<uint8_t> body;
    uint32_t delay = 1;          // ticks to the next frame
    bool explicit_delay = false;
    bool loop = false;           // the frame at the loop tick: 0xFA in front
};

// A frame in the look-ahead, with its kind and the running hash and cost before it.
struct frame_t {
    frame_in_t in;
    uint32_t id;
    uint32_t cost;  // bytes as a literal
    uint64_t hash_before, cost_before;
};

// A top-level item of the emitted stream.
struct unit_t {
    uint64_t f0, f1;  // frames [f0, f1) it plays
    uint64_t pos;     // byte offset of its first byte (the 0xFA at the loop frame)
    uint8_t depth;    // 0 literal, else nesting of back-references
    bool ex_first;    // whether the bytes that play frame f0 carry a delay opcode
    uint64_t hash;    // of the frame ids it plays
    uint32_t id;      // a literal's frame id
    uint64_t ref;     // a reference's first unit, and how many it replays
    uint32_t count;
};

struct match_t {
    int64_t saving = 0;
    uint64_t frames = 0, unit = 0;
    uint32_t count = 0;
    uint8_t depth = 0;
};

class stream_encoder_t {
public:
    stream_encoder_t(const opmpack_options_t& opt, bool lazy) : opt_(opt), lazy_(lazy) {}

    // Takes the next frame and parses as far as the look-ahead allows.
    void push(frame_in_t frame) {
        key_.assign(frame.body.begin(), frame.body.end());
        for (int k = 0; k < 4; k++)
            key_.push_back(char(frame.delay >> (8 * k)));
        auto kind = kinds_.find(key_);
        if (kind == kinds_.end())
            kind = kinds_.emplace(key_, kind_t{next_id_++, end_}).first;
        else
            kind->second.last_use = end_;
        frame_t f;
        f.id = kind->second.id;
        f.cost = uint32_t(frame.body.size()) + (frame.loop ? 1 : 0) +
                 (frame.explicit_delay ? delay_size(frame.delay) : 0);
        f.hash_before = hash_end_;
        f.cost_before = cost_end_;
        uint64_t h = mulmod(hash_end_, kBase) + f.id + 1;
        hash_end_ = h >= kMod ? h - kMod : h;
        cost_end_ += f.cost;
        if (frame.loop)
            loop_frame_ = int64_t(end_);
        f.in = std::move(frame);
        frames_.push_back(std::move(f));
        end_++;
        run(false);
    }

    // Parses the rest and ends the stream.
    void finish() {
        run(true);
        out_.push_back(0xFE);
        stats_.frames = uint32_t(end_);
    }

    const std::vector<uint8_t>& out() const { return out_; }
    const opmpack_stats_t& stats() const { return stats_; }
    size_t held() const { return frames_.size() + units_.size() + kinds_.size(); }

private:
    struct kind_t {
        uint32_t id;
        uint64_t last_use;  // the last frame of this kind
    };

    const opmpack_options_t& opt_;
    bool lazy_;
    std::vector<uint8_t> out_;
    opmpack_stats_t stats_;
    // Frames [base_, end_) wait; i_ is the next to parse.
    std::deque<frame_t> frames_;
    uint64_t base_ = 0, i_ = 0, end_ = 0;
    uint64_t hash_end_ = 0, cost_end_ = 0;
    int64_t loop_frame_ = -1;
    // Units [unit_base_, unit_base_ + units_.size()) are kept.
    std::deque<unit_t> units_;
    uint64_t unit_base_ = 0;
    std::unordered_map<uint32_t, std::deque<uint64_t>> by_id_;  // first frame id -> units
    std::unordered_map<std::string, kind_t> kinds_;             // bytes and delay -> id
    std::string key_;                                           // a frame's, reused
    uint32_t next_id_ = 0;
    size_t sweep_at_ = 4096;
    uint64_t pos_ = 0;

    const frame_t& frame(uint64_t k) const { return frames_[size_t(k - base_)]; }
    const unit_t& unit(uint64_t u) const { return units_[size_t(u - unit_base_)]; }
    uint64_t units_end() const { return unit_base_ + units_.size(); }
    uint64_t hash_at(uint64_t k) const { return k == end_ ? hash_end_ : frame(k).hash_before; }
    uint64_t cost_at(uint64_t k) const { return k == end_ ? cost_end_ : frame(k).cost_before; }
    uint64_t range_hash(uint64_t a, uint64_t b) const {
        uint64_t v = hash_at(b) + kMod - mulmod(hash_at(a), powers()[size_t(b - a)]);
        return v >= kMod ? v - kMod : v;
    }

    void run(bool final) {
        while (i_ < end_ && (final || end_ - i_ > kLookahead))
            step();
        while (base_ < i_) {
            frames_.pop_front();
            base_++;
        }
        while (!units_.empty() && units_.front().pos + kKeepBytes < pos_) {
            units_.pop_front();
            unit_base_++;
        }
        if (kinds_.size() > sweep_at_)
            sweep();
    }

    // One unit at frame i_: the best back-reference there, or the frame written out.
    void step() {
        const uint64_t i = i_;
        match_t m = opt_.refs ? search(i) : match_t();
        // The lazy step: a literal here pays when the next frame's match saves more
        // than this one even after the literal's own bytes.
        if (m.saving > 0 && lazy_ && i + 1 < end_ && !frame(i + 1).in.loop) {
            units_.push_back(literal_unit(i));
            match_t next = search(i + 1);
            units_.pop_back();
            if (next.saving > m.saving + int64_t(frame(i).cost))
                m = match_t();
        }
        if (m.saving > 0 && verify(i, m)) {
            push_ref(i, m);
            stats_.refs++;
            stats_.ref_frames += uint32_t(m.frames);
            stats_.max_depth = std::max<uint32_t>(stats_.max_depth, m.depth);
            i_ += m.frames;
        } else {
            push_literal(i);
            stats_.literal++;
            i_++;
        }
    }

    // The longest run of earlier units that plays frames i, i+1, ... exactly.
    match_t search(uint64_t i) const {
        match_t best;
        const bool at_loop = frame(i).in.loop;
        const uint64_t ref_pos = pos_ + (at_loop ? 1 : 0);
        uint64_t limit = end_;
        if (loop_frame_ >= 0 && int64_t(i) < loop_frame_)
            limit = uint64_t(loop_frame_);  // the loop frame must start a unit of its own
        auto it = by_id_.find(frame(i).id);
        if (it == by_id_.end())
            return best;
        const std::deque<uint64_t>& cands = it->second;
        int tried = 0;
        for (size_t c = cands.size(); c-- > 0 && tried < opt_.max_candidates; tried++) {
            const uint64_t a = cands[c];
            if (a < unit_base_)
                break;
            const unit_t& first = unit(a);
            if (ref_pos - first.pos > kMaxDistance)
                break;
            // Frames before the first delay opcode of the replay take the delay in force.
            if (!first.ex_first && frame(i).in.explicit_delay)
                continue;
            uint64_t frames = 0;
            uint32_t count = 0;
            uint8_t depth = 0;
            for (uint64_t u = a; u < units_end() && count < kMaxCount; u++) {
                const unit_t& un = unit(u);
                const uint64_t len = un.f1 - un.f0;
                if (un.depth >= kMaxDepth || i + frames + len > limit)
                    break;
                if (un.hash != range_hash(i + frames, i + frames + len))
                    break;
                frames += len;
                count++;
                depth = std::max(depth, un.depth);
                int64_t saving = int64_t(cost_at(i + frames) - cost_at(i)) - 3 - (at_loop ? 1 : 0);
                // Equal savings: the shallower reference leaves more to build on.
                if (saving > best.saving || (saving == best.saving && depth + 1 < best.depth)) {
                    best.saving = saving;
                    best.frames = frames;
                    best.count = count;
                    best.unit = a;
                    best.depth = uint8_t(depth + 1);
                }
            }
        }
        return best;
    }

    // Calls `f` with the id of every frame units [u, u + count) play, in order; false when
    // `f` says stop or a unit is no longer kept.
    template <typename fn_t>
    bool expand(uint64_t u, uint32_t count, fn_t& f) const {
        for (uint64_t k = u; k < u + count; k++) {
            if (k < unit_base_ || k >= units_end())
                return false;
            const unit_t& un = unit(k);
            if (un.depth == 0) {
                if (!f(un.id))
                    return false;
            } else if (!expand(un.ref, un.count, f)) {
                return false;
            }
        }
        return true;
    }

    // Whether the match plays exactly frames i, i+1, ... (the hashes only said so).
    bool verify(uint64_t i, const match_t& m) const {
        uint64_t k = i;
        auto same = [&](uint32_t id) { return k < i + m.frames && frame(k++).id == id; };
        return expand(m.unit, m.count, same) && k == i + m.frames;
    }

    unit_t literal_unit(uint64_t i) const {
        const frame_t& f = frame(i);
        return {i, i + 1, pos_, 0, f.in.explicit_delay, range_hash(i, i + 1), f.id, 0, 0};
    }

    void add_unit(const unit_t& u) {
        units_.push_back(u);
        std::deque<uint64_t>& list = by_id_[frame(u.f0).id];
        while (!list.empty() && list.front() < unit_base_)
            list.pop_front();
        list.push_back(units_end() - 1);
    }

    void push_literal(uint64_t i) {
        const frame_t& f = frame(i);
        if (f.in.loop)
            out_.push_back(0xFA);
        if (f.in.explicit_delay)
            put_delay(out_, f.in.delay);
        out_.insert(out_.end(), f.in.body.begin(), f.in.body.end());
        add_unit(literal_unit(i));
        pos_ += f.cost;
    }

    void push_ref(uint64_t i, const match_t& m) {
        const bool at_loop = frame(i).in.loop;
        if (at_loop)
            out_.push_back(0xFA);
        const uint64_t ref_pos = pos_ + (at_loop ? 1 : 0);
        const uint64_t dist = ref_pos - unit(m.unit).pos;
        out_.push_back(uint8_t(0xE0 + (dist >> 8)));
        out_.push_back(uint8_t(dist));
        out_.push_back(uint8_t(m.count));
        add_unit({i, i + m.frames, pos_, m.depth, unit(m.unit).ex_first, range_hash(i, i + m.frames), 0, m.unit,
                  m.count});
        pos_ += 3 + (at_loop ? 1 : 0);
    }

    // Forgets frame kinds that no kept unit and no waiting frame has (a kind that comes
    // back gets a new id, which nothing kept can be compared with), and candidate lists
    // whose units are all gone.
    void sweep() {
        const uint64_t horizon = units_.empty() ? i_ : units_.front().f0;
        for (auto it = kinds_.begin(); it != kinds_.end();)
            it = it->second.last_use < horizon ? kinds_.erase(it) : std::next(it);
        for (auto it = by_id_.begin(); it != by_id_.end();) {
            std::deque<uint64_t>& list = it->second;
            while (!list.empty() && list.front() < unit_base_)
                list.pop_front();
            it = list.empty() ? by_id_.erase(it) : std::next(it);
        }
        sweep_at_ = std::max<size_t>(4096, 2 * kinds_.size());
    }
};

// One channel's stream: its operations become frames (one per tick it writes in, and one
// at tick 0 and at the loop tick), each handed on once the next one's tick gives its
// delay. Two parses run side by side: greedy ones keep the units of a repeated section
// aligned with its first occurrence, the lazy step sometimes finds longer matches; the
// shorter stream is kept. A parse grown beyond the largest module is dropped.
struct channel_t {
    bool started = false;
    uint32_t tick = 0;  // of the frame being filled
    std::vector<uint8_t> body;
    bool last_was_key = false;
    bool have_pending = false;
    frame_in_t pending;  // filled, waiting for the next frame's tick
    uint32_t delay_before = 1;
    std::unique_ptr<stream_encoder_t> greedy, lazy;
};

struct write_check_t {
    uint32_t last_tick = 0;
    int last_channel = -1;
    bool split_pending = false;  // the first half of a split key waits for its second
    reglog_write_t split{};
};

}  // namespace

struct opmpack_state_t {
    opmpack_options_t options;
    reglog_rate_t rate;
    int64_t loop = -1;
    uint32_t end = 0;
    bool failed = false;
    write_check_t check;
    uint64_t writes = 0;
    channel_t channel[18];
};

namespace {

uint16_t divisor_of(double rate) {
    double d = std::floor(double(OPMPLAY_PIT_HZ) / rate + 0.5);
    if (!(d >= 1.0))
        return 1;
    return d > 65535.0 ? 65535 : uint16_t(d);
}

void feed(channel_t& ch, frame_in_t frame) {
    if (ch.lazy)
        ch.lazy->push(frame);
    if (ch.greedy)
        ch.greedy->push(std::move(frame));
}

void open_frame(channel_t& ch, uint32_t tick) {
    ch.tick = tick;
    ch.body.clear();
    ch.last_was_key = false;
}

// Ends the frame being filled (with a key event's end bit, or with 0xFF); the one before
// it now has its delay and goes to the parses.
void close_frame(opmpack_state_t& s, channel_t& ch) {
    if (ch.last_was_key)
        ch.body.back() |= 2;
    else
        ch.body.push_back(0xFF);
    frame_in_t f;
    f.tick = ch.tick;
    f.body = std::move(ch.body);
    f.loop = int64_t(ch.tick) == s.loop;
    if (ch.have_pending) {
        frame_in_t& p = ch.pending;
        p.delay = f.tick - p.tick;
        // After the module loops every stream starts over with a delay of 1.
        p.explicit_delay = p.delay != ch.delay_before || (p.loop && p.delay != 1);
        ch.delay_before = p.delay;
        feed(ch, std::move(p));
    }
    ch.pending = std::move(f);
    ch.have_pending = true;
    ch.body.clear();
}

void channel_op(opmpack_state_t& s, channel_t& ch, uint32_t tick, uint8_t opcode, int value) {
    if (!ch.started) {
        ch.started = true;
        ch.greedy.reset(new stream_encoder_t(s.options, false));
        if (s.options.refs && s.options.try_lazy)
            ch.lazy.reset(new stream_encoder_t(s.options, true));
        open_frame(ch, 0);
    }
    while (ch.tick < tick) {
        const bool loop_between = s.loop > int64_t(ch.tick) && s.loop < int64_t(tick);
        close_frame(s, ch);
        open_frame(ch, loop_between ? uint32_t(s.loop) : tick);
    }
    ch.body.push_back(opcode);
    if (value >= 0)
        ch.body.push_back(uint8_t(value));
    ch.last_was_key = value < 0;
}

// The last frames (and the loop frame when the loop lies after the last write); what
// follows the last frame is never read in time, so it keeps the delay in force.
std::vector<uint8_t> channel_finish(opmpack_state_t& s, channel_t& ch, opmpack_stats_t* stats) {
    // A silent channel ends at once (after a loop it meets the same end again).
    if (!ch.started)
        return {0xFE};
    if (s.loop > int64_t(ch.tick)) {
        close_frame(s, ch);
        open_frame(ch, uint32_t(s.loop));
    }
    close_frame(s, ch);
    ch.pending.delay = ch.delay_before;
    ch.pending.explicit_delay = false;
    feed(ch, std::move(ch.pending));
    ch.have_pending = false;
    // The lazy parse only when it is shorter (a dropped parse was longer than a module).
    stream_encoder_t* chosen = nullptr;
    for (stream_encoder_t* parse : {ch.greedy.get(), ch.lazy.get()}) {
        if (!parse)
            continue;
        parse->finish();
        if (!chosen || parse->out().size() < chosen->out().size())
            chosen = parse;
    }
    if (stats) {
        const opmpack_stats_t& used = chosen->stats();
        stats->frames += used.frames;
        stats->literal += used.literal;
        stats->refs += used.refs;
        stats->ref_frames += used.ref_frames;
        stats->max_depth = std::max(stats->max_depth, used.max_depth);
    }
    std::vector<uint8_t> out = chosen->out();
    ch.greedy.reset();
    ch.lazy.reset();
    return out;
}

// The control stream: a frame up to the loop point (marked 0xFA), one from there to the
// end, then the end mark. Every frame spells its delay: the length walk starts with a
// delay of 0.
std::vector<uint8_t> control_stream(int64_t loop, uint32_t end) {
    std::vector<uint8_t> s;
    auto frame = [&](uint32_t delay, bool at_loop) {
        if (at_loop)
            s.push_back(0xFA);
        put_delay(s, delay);
        s.push_back(0xFF);
    };
    if (end > 0) {
        if (loop > 0) {
            frame(uint32_t(loop), false);
            frame(end - uint32_t(loop), true);
        } else {
            frame(end, loop == 0);
        }
    }
    s.push_back(0xFE);
    return s;
}

// The header with the timer divisor, the table of stream sizes, the streams.
void assemble(uint16_t divisor, const std::vector<uint8_t> streams[19], std::vector<uint8_t>* module) {
    *module = {'O', 'P', 'M', 0x1A, 0, 0, 0, 0, uint8_t(divisor), uint8_t(divisor >> 8), 0, 0};
    for (int k = 0; k < 19; k++) {
        uint32_t size = uint32_t(streams[k].size());
        for (int b = 0; b < 4; b++)
            module->push_back(uint8_t(size >> (8 * b)));
    }
    for (int k = 0; k < 19; k++)
        module->insert(module->end(), streams[k].begin(), streams[k].end());
}

std::string too_large(const opmpack_options_t& options) {
    const uint64_t max = options.max_module;
    const std::string limit = max % (1u << 20) == 0 ? std::to_string(max >> 20) + " MiB" : std::to_string(max) + " bytes";
    return "the module would be larger than " + limit + ", the most a module may be";
}

bool fail(opmpack_state_t& s, std::string* error, const std::string& why) {
    s.failed = true;
    *error = why;
    return false;
}

bool fail_at(opmpack_state_t& s, std::string* error, uint32_t tick, unsigned reg, const std::string& what) {
    return fail(s, error, "tick " + std::to_string(tick) + ", register " + hex3(reg) + ": " + what);
}

// Whether the module, as far as the parses have come, still fits: each channel's shorter
// stream counts, and a parse that alone has grown beyond the limit is dropped.
bool within_limit(opmpack_state_t& s, std::string* error) {
    uint64_t total = 88 + 16;  // the header and table, the control stream at its longest
    for (channel_t& ch : s.channel) {
        for (std::unique_ptr<stream_encoder_t>* parse : {&ch.greedy, &ch.lazy})
            if (ch.greedy && ch.lazy && (*parse)->out().size() > s.options.max_module)
                parse->reset();
        uint64_t shorter = UINT64_MAX;
        for (const std::unique_ptr<stream_encoder_t>* parse : {&ch.greedy, &ch.lazy})
            if (*parse)
                shorter = std::min<uint64_t>(shorter, (*parse)->out().size());
        if (shorter != UINT64_MAX)
            total += shorter;
    }
    return total <= s.options.max_module || fail(s, error, too_large(s.options));
}

// Routes one write to its channel as an operation, after checking that a module can hold
// it; the first half of a split key waits until the second has come.
bool route(opmpack_state_t& s, const reglog_write_t& x, std::string* error) {
    write_check_t& c = s.check;
    if (c.split_pending) {
        const reglog_write_t& k = c.split;
        const int channel = k.reg == 0x250 ? 16 : 17;
        if (x.tick != k.tick || x.reg != k.reg + 1 || x.value != k.value)
            return fail_at(s, error, k.tick, k.reg, "channel " + std::to_string(channel) + "'s key is one event: " +
                                                        hex3(k.reg) + " must be followed at once by " +
                                                        hex3(k.reg + 1) + " with the same value");
        c.split_pending = false;
        if (channel < c.last_channel)
            return fail_at(s, error, k.tick, k.reg, "channel " + std::to_string(channel) + " after channel " +
                                                        std::to_string(c.last_channel) +
                                                        "; a tick's writes must come in channel order");
        c.last_channel = channel;
        channel_op(s, s.channel[channel], k.tick, uint8_t(0xF0 | k.value), -1);
        return true;
    }
    if (x.tick < c.last_tick)
        return fail_at(s, error, x.tick, x.reg, "ticks go back");
    if (x.tick >= s.end)
        return fail_at(s, error, x.tick, x.reg, "the write lies at or after the end tick " + std::to_string(s.end));
    if (x.tick != c.last_tick)
        c.last_channel = -1;
    c.last_tick = x.tick;
    int channel;
    uint8_t opcode;
    int value = x.value;
    if (x.reg < 0x240) {
        channel = x.reg >> 5;
        opcode = uint8_t(x.reg & 0x1F);
        if ((x.reg & 7) == 7) {
            unsigned out = x.value >> 5;
            if (out > 5)
                return fail_at(s, error, x.tick, x.reg, "value " + hex2(x.value) + " has OUT " + std::to_string(out) +
                                                            "; the decoder lowers OUT by two, so 5 is the loudest "
                                                            "a module can hold");
            if (out != 0)
                value = x.value + 0x40;  // the decoder takes the 2 off again
        }
    } else if (x.reg < 0x250) {
        channel = x.reg - 0x240;
        if (x.value > 1)
            return fail_at(s, error, x.tick, x.reg, "key value " + hex2(x.value) + " cannot be stored (only 00 and 01)");
        value = -1;
        opcode = uint8_t(0xF0 | x.value);
    } else if (x.reg == 0x250 || x.reg == 0x252) {
        if (x.value > 1)
            return fail_at(s, error, x.tick, x.reg, "key value " + hex2(x.value) + " cannot be stored (only 00 and 01)");
        c.split_pending = true;
        c.split = x;
        return true;
    } else if (x.reg == 0x251 || x.reg == 0x253) {
        return fail_at(s, error, x.tick, x.reg, "half of channel " + std::to_string(x.reg == 0x251 ? 16 : 17) +
                                                    "'s key written alone; the module keys " + hex3(x.reg - 1) +
                                                    " and " + hex3(x.reg) + " together");
    } else {
        return fail_at(s, error, x.tick, x.reg, "not a channel register; a module holds only 000-253");
    }
    if (channel < c.last_channel)
        return fail_at(s, error, x.tick, x.reg, "channel " + std::to_string(channel) + " after channel " +
                                                    std::to_string(c.last_channel) +
                                                    "; a tick's writes must come in channel order");
    c.last_channel = channel;
    channel_op(s, s.channel[channel], x.tick, opcode, value);
    return true;
}

}  // namespace

uint16_t opmpack_divisor(double rate) { return divisor_of(rate); }

bool opmpack_rate_fits(const reglog_rate_t& rate, std::string* error) {
    const double divisor = std::floor(double(OPMPLAY_PIT_HZ) / reglog_rate_hz(rate) + 0.5);
    if (divisor <= 65535.0)
        return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "rate %s is too slow for a module: its timer divisor would be %.0f, above 65535 (%u / 65535 = "
                  "18.2068 ticks per second is the slowest)",
                  reglog_rate_text(rate).c_str(), divisor, unsigned(OPMPLAY_PIT_HZ));
    *error = text;
    return false;
}

reglog_rate_t opmpack_rate(uint16_t divisor) {
    const uint64_t d = divisor ? divisor : 1;
    return reglog_rate_of_digits((uint64_t(OPMPLAY_PIT_HZ) * 1000000 * 2 + d) / (2 * d), 6);
}

opmpack_encoder_t::opmpack_encoder_t() = default;
opmpack_encoder_t::~opmpack_encoder_t() = default;

bool opmpack_begin(opmpack_encoder_t* encoder, const reglog_rate_t& rate, int64_t loop, uint32_t end,
                   std::string* error, const opmpack_options_t& options) {
    encoder->state.reset(new opmpack_state_t);
    opmpack_state_t& s = *encoder->state;
    s.options = options;
    s.rate = rate;
    s.loop = loop;
    s.end = end;
    if (rate.digits == 0)
        return fail(s, error, "the rate must be a positive number of ticks per second");
    if (!opmpack_rate_fits(rate, error))
        return fail(s, error, *error);
    if (end > 0x7FFFFFFFu)
        return fail(s, error, "the length must stay below 2^31 ticks");
    if (loop >= int64_t(end))
        return fail(s, error, "the loop tick " + std::to_string(loop) + " is not before the end tick " +
                                  std::to_string(end));
    return true;
}

bool opmpack_write(opmpack_encoder_t* encoder, const reglog_write_t& write, std::string* error) {
    opmpack_state_t& s = *encoder->state;
    if (s.failed)
        return false;
    if (!route(s, write, error))
        return false;
    return ++s.writes % 4096 != 0 || within_limit(s, error);
}

bool opmpack_finish(opmpack_encoder_t* encoder, std::vector<uint8_t>* module, std::string* error,
                    opmpack_stats_t* stats) {
    opmpack_state_t& s = *encoder->state;
    if (s.failed)
        return false;
    if (s.check.split_pending) {
        const reglog_write_t& k = s.check.split;
        return fail_at(s, error, k.tick, k.reg, "channel " + std::to_string(k.reg == 0x250 ? 16 : 17) +
                                                    "'s key is one event: " + hex3(k.reg) +
                                                    " must be followed at once by " + hex3(k.reg + 1) +
                                                    " with the same value");
    }
    if (stats)
        *stats = opmpack_stats_t();
    std::vector<uint8_t> streams[19];
    streams[0] = control_stream(s.loop, s.end);
    uint64_t total = 88 + streams[0].size();
    for (int ch = 0; ch < 18; ch++) {
        streams[ch + 1] = channel_finish(s, s.channel[ch], stats);
        total += streams[ch + 1].size();
        if (total > s.options.max_module)
            return fail(s, error, too_large(s.options));
    }
    assemble(divisor_of(reglog_rate_hz(s.rate)), streams, module);
    s.failed = true;  // finished: nothing more goes in
    return true;
}

size_t opmpack_held(const opmpack_encoder_t* encoder) {
    size_t n = 0;
    for (const channel_t& ch : encoder->state->channel)
        for (const std::unique_ptr<stream_encoder_t>* parse : {&ch.greedy, &ch.lazy})
            if (*parse)
                n += (*parse)->held();
    return n;
}

bool opmpack_encode(const reglog_t& log, std::vector<uint8_t>* module, std::string* error,
                    const opmpack_options_t& options, opmpack_stats_t* stats) {
    opmpack_encoder_t encoder;
    if (!opmpack_begin(&encoder, log.rate, log.loop, log.end, error, options))
        return false;
    for (const reglog_write_t& w : log.writes)
        if (!opmpack_write(&encoder, w, error))
            return false;
    return opmpack_finish(&encoder, module, error, stats);
}
