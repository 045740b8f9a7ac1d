// OPM encoder. Each channel's writes become frames (the writes of one tick); a frame's bytes
// depend only on itself and the delay before it, so a stream is a parse of its frame list
// into literal frames and back-references. A back-reference replays a run of earlier
// top-level units (literals or references, each counted once by the decoder), so the
// search works on frame ids and unit boundaries and never has to decode anything.
#include "opmpack.h"

#include "music/opmplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace {

constexpr uint32_t kMaxDistance = 4095;
constexpr uint32_t kMaxCount = 255;
constexpr uint32_t kMaxDepth = 4;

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

// One visit of a channel stream.
struct frame_t {
    uint32_t tick;
    std::vector<uint8_t> body;  // writes and key events, with the frame's end
    uint32_t delay = 1;         // ticks to the next frame
    bool explicit_delay = false;
    bool loop = false;          // the frame at the loop tick: 0xFA in front
};

// A top-level item of the emitted stream.
struct unit_t {
    uint32_t f0, f1;  // frames [f0, f1) it plays
    uint32_t pos;     // byte offset of its first byte (the 0xFA at the loop frame)
    uint8_t depth;    // 0 literal, else nesting of back-references
};

struct match_t {
    int32_t saving = 0;
    uint32_t frames = 0, count = 0, unit = 0;
    uint8_t depth = 0;
};

// Polynomial hash of frame-id ranges, modulo 2^61 - 1.
struct range_hash_t {
    static constexpr uint64_t kMod = (uint64_t(1) << 61) - 1;
    std::vector<uint64_t> prefix, power;

    static uint64_t mul(uint64_t a, uint64_t b) {
        unsigned __int128 p = (unsigned __int128)a * b;
        uint64_t lo = uint64_t(p & kMod), hi = uint64_t(p >> 61);
        uint64_t r = lo + hi;
        return r >= kMod ? r - kMod : r;
    }
    void build(const std::vector<uint32_t>& ids) {
        const uint64_t base = 0x1F3D5B79A2C4E68Bull % kMod;
        prefix.assign(ids.size() + 1, 0);
        power.assign(ids.size() + 1, 1);
        for (size_t i = 0; i < ids.size(); i++) {
            uint64_t v = mul(prefix[i], base) + ids[i] + 1;
            prefix[i + 1] = v >= kMod ? v - kMod : v;
            power[i + 1] = mul(power[i], base);
        }
    }
    uint64_t get(size_t a, size_t b) const {
        uint64_t v = prefix[b] + kMod - mul(prefix[a], power[b - a]);
        return v >= kMod ? v - kMod : v;
    }
};

class stream_encoder_t {
public:
    stream_encoder_t(std::vector<frame_t>& frames, int64_t loop_frame, const opmpack_options_t& opt,
                     bool lazy)
        : frames_(frames), loop_(loop_frame), opt_(opt), lazy_(lazy) {}

    void encode(std::vector<uint8_t>* out, opmpack_stats_t* stats) {
        prepare();
        const uint32_t n = uint32_t(frames_.size());
        uint32_t i = 0;
        while (i < n) {
            match_t m = opt_.refs ? search(i) : match_t();
            // The lazy step: a literal here pays when the next frame's match saves more
            // than this one even after the literal's own bytes.
            if (m.saving > 0 && lazy_ && i + 1 < n && !frames_[i + 1].loop) {
                push_literal(i, nullptr);
                match_t next = search(i + 1);
                units_.pop_back();
                if (next.saving > m.saving + int32_t(cost_prefix_[i + 1] - cost_prefix_[i]))
                    m = match_t();
            }
            if (m.saving > 0 && verify(i, m)) {
                push_ref(i, m, out);
                if (stats) {
                    stats->refs++;
                    stats->ref_frames += m.frames;
                    stats->max_depth = std::max<uint32_t>(stats->max_depth, m.depth);
                }
                i += m.frames;
            } else {
                push_literal(i, out);
                if (stats)
                    stats->literal++;
                i++;
            }
        }
        out->push_back(0xFE);
        if (stats)
            stats->frames += n;
    }

private:
    std::vector<frame_t>& frames_;
    int64_t loop_;
    const opmpack_options_t& opt_;
    bool lazy_;
    std::vector<uint32_t> ids_, cost_prefix_;
    std::vector<bool> ex_;  // whether the bytes that play frame i carry a delay opcode
    std::vector<unit_t> units_;
    std::unordered_map<uint32_t, std::vector<uint32_t>> by_id_;  // first frame id -> units
    range_hash_t hash_;
    uint32_t pos_ = 0;

    // Delays, which frames need a delay opcode, frame ids and literal costs.
    void prepare() {
        const size_t n = frames_.size();
        for (size_t i = 0; i < n; i++) {
            frame_t& f = frames_[i];
            uint32_t before = i == 0 ? 1 : frames_[i - 1].delay;
            if (i + 1 < n) {
                f.delay = frames_[i + 1].tick - f.tick;
                // After the module loops every stream starts over with a delay of 1.
                f.explicit_delay = f.delay != before || (f.loop && f.delay != 1);
            } else {
                f.delay = before;  // what follows the last frame is never read in time
                f.explicit_delay = false;
            }
        }
        std::unordered_map<std::string, uint32_t> seen;
        ids_.resize(n);
        cost_prefix_.assign(n + 1, 0);
        for (size_t i = 0; i < n; i++) {
            const frame_t& f = frames_[i];
            std::string key(f.body.begin(), f.body.end());
            for (int k = 0; k < 4; k++)
                key.push_back(char(f.delay >> (8 * k)));
            auto it = seen.emplace(key, uint32_t(seen.size())).first;
            ids_[i] = it->second;
            uint32_t cost = uint32_t(f.body.size()) + (f.loop ? 1 : 0) +
                            (f.explicit_delay ? delay_size(f.delay) : 0);
            cost_prefix_[i + 1] = cost_prefix_[i] + cost;
        }
        ex_.assign(n, false);
        hash_.build(ids_);
    }

    // The longest run of earlier units that plays frames i, i+1, ... exactly.
    match_t search(uint32_t i) const {
        match_t best;
        const uint32_t n = uint32_t(frames_.size());
        const bool at_loop = frames_[i].loop;
        const uint32_t ref_pos = pos_ + (at_loop ? 1 : 0);
        uint32_t limit = n;
        if (loop_ >= 0 && int64_t(i) < loop_)
            limit = uint32_t(loop_);  // the loop frame must start a unit of its own
        auto it = by_id_.find(ids_[i]);
        if (it == by_id_.end())
            return best;
        const std::vector<uint32_t>& cands = it->second;
        int tried = 0;
        for (size_t c = cands.size(); c-- > 0 && tried < opt_.max_candidates; tried++) {
            const uint32_t a = cands[c];
            const unit_t& first = units_[a];
            if (ref_pos - first.pos > kMaxDistance)
                break;
            // Frames before the first delay opcode of the replay take the delay in force.
            if (!ex_[first.f0] && frames_[i].explicit_delay)
                continue;
            uint32_t frames = 0, count = 0;
            uint8_t depth = 0;
            for (uint32_t u = a; u < units_.size() && count < kMaxCount; u++) {
                const unit_t& un = units_[u];
                uint32_t len = un.f1 - un.f0;
                if (un.depth >= kMaxDepth || i + frames + len > limit)
                    break;
                if (hash_.get(un.f0, un.f1) != hash_.get(i + frames, i + frames + len))
                    break;
                frames += len;
                count++;
                depth = std::max(depth, un.depth);
                int32_t saving = int32_t(cost_prefix_[i + frames] - cost_prefix_[i]) -
                                 3 - (at_loop ? 1 : 0);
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

    bool verify(uint32_t i, const match_t& m) const {
        uint32_t g = units_[m.unit].f0;
        for (uint32_t k = 0; k < m.frames; k++)
            if (ids_[g + k] != ids_[i + k])
                return false;
        return true;
    }

    void add_unit(const unit_t& u) {
        units_.push_back(u);
        by_id_[ids_[u.f0]].push_back(uint32_t(units_.size() - 1));
    }

    // Appends the literal unit of frame i; with out null only the unit table changes (the
    // lazy look-ahead takes it back at once).
    void push_literal(uint32_t i, std::vector<uint8_t>* out) {
        const frame_t& f = frames_[i];
        uint32_t size = cost_prefix_[i + 1] - cost_prefix_[i];
        if (!out) {
            units_.push_back({i, i + 1, pos_, 0});
            return;
        }
        if (f.loop)
            out->push_back(0xFA);
        if (f.explicit_delay)
            put_delay(*out, f.delay);
        out->insert(out->end(), f.body.begin(), f.body.end());
        ex_[i] = f.explicit_delay;
        add_unit({i, i + 1, pos_, 0});
        pos_ += size;
    }

    void push_ref(uint32_t i, const match_t& m, std::vector<uint8_t>* out) {
        const bool at_loop = frames_[i].loop;
        if (at_loop)
            out->push_back(0xFA);
        uint32_t ref_pos = pos_ + (at_loop ? 1 : 0);
        uint32_t dist = ref_pos - units_[m.unit].pos;
        out->push_back(uint8_t(0xE0 + (dist >> 8)));
        out->push_back(uint8_t(dist));
        out->push_back(uint8_t(m.count));
        uint32_t g = units_[m.unit].f0;
        for (uint32_t k = 0; k < m.frames; k++)
            ex_[i + k] = ex_[g + k];
        add_unit({i, i + m.frames, pos_, m.depth});
        pos_ += 3 + (at_loop ? 1 : 0);
    }
};

struct channel_op_t {
    uint32_t tick;
    uint8_t opcode;
    int value;  // -1: a key event
};

}  // namespace

uint16_t opmpack_divisor(double rate) {
    double d = std::floor(double(OPMPLAY_PIT_HZ) / rate + 0.5);
    if (!(d >= 1.0))
        return 1;
    return d > 65535.0 ? 65535 : uint16_t(d);
}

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

namespace {

// The writes as each channel's operations, checking that every one can be stored: false
// with the first that cannot in *error ("tick T, register RRR: why").
bool split_channel_ops(const reglog_t& log, std::vector<channel_op_t> ops[18], std::string* error) {
    auto fail = [&](uint32_t tick, unsigned reg, const std::string& what) {
        *error = "tick " + std::to_string(tick) + ", register " + hex3(reg) + ": " + what;
        return false;
    };
    const std::vector<reglog_write_t>& w = log.writes;
    int last_channel = -1;
    uint32_t last_tick = 0;
    for (size_t k = 0; k < w.size(); k++) {
        const reglog_write_t& x = w[k];
        if (x.tick < last_tick)
            return fail(x.tick, x.reg, "ticks go back");
        if (x.tick >= log.end)
            return fail(x.tick, x.reg, "the write lies at or after the end tick " + std::to_string(log.end));
        if (x.tick != last_tick)
            last_channel = -1;
        last_tick = x.tick;
        int channel;
        channel_op_t op{x.tick, 0, x.value};
        if (x.reg < 0x240) {
            channel = x.reg >> 5;
            op.opcode = uint8_t(x.reg & 0x1F);
            if ((x.reg & 7) == 7) {
                unsigned out = x.value >> 5;
                if (out > 5)
                    return fail(x.tick, x.reg, "value " + hex2(x.value) + " has OUT " +
                                std::to_string(out) + "; the decoder lowers OUT by two, so 5 is the loudest a module can hold");
                if (out != 0)
                    op.value = x.value + 0x40;  // the decoder takes the 2 off again
            }
        } else if (x.reg < 0x250) {
            channel = x.reg - 0x240;
            if (x.value > 1)
                return fail(x.tick, x.reg, "key value " + hex2(x.value) + " cannot be stored (only 00 and 01)");
            op.value = -1;
            op.opcode = uint8_t(0xF0 | x.value);
        } else if (x.reg == 0x250 || x.reg == 0x252) {
            channel = x.reg == 0x250 ? 16 : 17;
            if (x.value > 1)
                return fail(x.tick, x.reg, "key value " + hex2(x.value) + " cannot be stored (only 00 and 01)");
            if (k + 1 >= w.size() || w[k + 1].tick != x.tick || w[k + 1].reg != x.reg + 1 ||
                w[k + 1].value != x.value)
                return fail(x.tick, x.reg, "channel " + std::to_string(channel) + "'s key is one event: " +
                            hex3(x.reg) + " must be followed at once by " + hex3(x.reg + 1) +
                            " with the same value");
            k++;
            op.value = -1;
            op.opcode = uint8_t(0xF0 | x.value);
        } else if (x.reg == 0x251 || x.reg == 0x253) {
            return fail(x.tick, x.reg, "half of channel " + std::to_string(x.reg == 0x251 ? 16 : 17) +
                        "'s key written alone; the module keys " + hex3(x.reg - 1) + " and " +
                        hex3(x.reg) + " together");
        } else {
            return fail(x.tick, x.reg, "not a channel register; a module holds only 000-253");
        }
        if (channel < last_channel)
            return fail(x.tick, x.reg, "channel " + std::to_string(channel) + " after channel " +
                        std::to_string(last_channel) + "; a tick's writes must come in channel order");
        last_channel = channel;
        ops[channel].push_back(op);
    }
    return true;
}

// The control stream: a frame up to the loop point (marked 0xFA), one from there to the
// end, then the end mark. Every frame spells its delay: the length walk starts with a
// delay of 0.
std::vector<uint8_t> control_stream(const reglog_t& log) {
    std::vector<uint8_t> s;
    auto frame = [&](uint32_t delay, bool loop) {
        if (loop)
            s.push_back(0xFA);
        put_delay(s, delay);
        s.push_back(0xFF);
    };
    if (log.end > 0) {
        if (log.loop > 0) {
            frame(uint32_t(log.loop), false);
            frame(log.end - uint32_t(log.loop), true);
        } else {
            frame(log.end, log.loop == 0);
        }
    }
    s.push_back(0xFE);
    return s;
}

// A channel's operations as frames, one per tick it writes in (and one at tick 0 and at
// the loop tick); *loop_frame is the loop tick's frame, -1 without a loop.
std::vector<frame_t> channel_frames(const std::vector<channel_op_t>& o, int64_t loop, int64_t* loop_frame) {
    std::vector<uint32_t> ticks;
    ticks.push_back(0);
    for (const channel_op_t& op : o)
        ticks.push_back(op.tick);
    if (loop >= 0)
        ticks.push_back(uint32_t(loop));
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    std::vector<frame_t> frames;
    *loop_frame = -1;
    size_t k = 0;
    for (uint32_t t : ticks) {
        frames.push_back(frame_t());
        frames.back().tick = t;
        if (int64_t(t) == loop) {
            frames.back().loop = true;
            *loop_frame = int64_t(frames.size() - 1);
        }
        // The frame ends with a key event's end bit, or with 0xFF.
        bool last_was_key = false;
        std::vector<uint8_t>& b = frames.back().body;
        for (; k < o.size() && o[k].tick == t; k++) {
            b.push_back(o[k].opcode);
            if (o[k].value >= 0)
                b.push_back(uint8_t(o[k].value));
            last_was_key = o[k].value < 0;
        }
        if (last_was_key)
            b.back() |= 2;
        else
            b.push_back(0xFF);
    }
    return frames;
}

// A channel's stream. A silent channel ends at once (after a loop it meets the same end
// again). Greedy parses keep the units of a repeated section aligned with its first
// occurrence, the lazy step sometimes finds longer matches: the shorter is kept.
std::vector<uint8_t> channel_stream(const std::vector<channel_op_t>& o, int64_t loop,
                                    const opmpack_options_t& options, opmpack_stats_t* stats) {
    std::vector<uint8_t> out;
    if (o.empty()) {
        out.push_back(0xFE);
        return out;
    }
    int64_t loop_frame = -1;
    std::vector<frame_t> frames = channel_frames(o, loop, &loop_frame);
    stream_encoder_t greedy(frames, loop_frame, options, false);
    opmpack_stats_t used;
    greedy.encode(&out, &used);
    if (options.refs && options.try_lazy) {
        std::vector<uint8_t> alt;
        opmpack_stats_t lazy_stats;
        stream_encoder_t lazy(frames, loop_frame, options, true);
        lazy.encode(&alt, &lazy_stats);
        if (alt.size() < out.size()) {
            out.swap(alt);
            used = lazy_stats;
        }
    }
    if (stats) {
        stats->frames += used.frames;
        stats->literal += used.literal;
        stats->refs += used.refs;
        stats->ref_frames += used.ref_frames;
        stats->max_depth = std::max(stats->max_depth, used.max_depth);
    }
    return out;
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

}  // namespace

bool opmpack_encode(const reglog_t& log, std::vector<uint8_t>* module, std::string* error,
                    const opmpack_options_t& options, opmpack_stats_t* stats) {
    if (log.rate.digits == 0) {
        *error = "the rate must be a positive number of ticks per second";
        return false;
    }
    if (!opmpack_rate_fits(log.rate, error))
        return false;
    if (log.end > 0x7FFFFFFFu) {
        *error = "the length must stay below 2^31 ticks";
        return false;
    }
    if (log.loop >= int64_t(log.end)) {
        *error = "the loop tick " + std::to_string(log.loop) + " is not before the end tick " +
                 std::to_string(log.end);
        return false;
    }
    std::vector<channel_op_t> ops[18];
    if (!split_channel_ops(log, ops, error))
        return false;
    std::vector<uint8_t> streams[19];
    streams[0] = control_stream(log);
    for (int ch = 0; ch < 18; ch++)
        streams[ch + 1] = channel_stream(ops[ch], log.loop, options, stats);
    assemble(opmpack_divisor(reglog_rate_hz(log.rate)), streams, module);
    return true;
}
