// ESFM synthesizer core: register decoding and the per-sample generators.
// Not modelled: the test register's effects (stored and read back only), the output
// stage of the later chip revisions, and the sound of compatibility mode.
#include "devices/esfm/synth.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <type_traits>

static_assert(std::has_unique_object_representations_v<esfm_chip_t>,
              "esfm_chip_t must have no padding so that chips compare byte for byte");

namespace {

constexpr uint32_t PHASE_MASK = 0x7FFFF;  // 19-bit accumulator
constexpr uint16_t A_SILENT = 4096;       // log attenuation that always gives 0
constexpr uint16_t WAVE_NEG = 0x2000;     // sign flag in a wave table entry, above any level
constexpr uint8_t RATE_ZERO = 64;         // rate index of rate register 0
constexpr uint8_t RATE_UNSETTLED = 65;    // settled_ri of an envelope that needs its full step
constexpr uint16_t E_OFF = 0x1F8;         // from here an envelope snaps to silence

// Frequency multiple, doubled (MULT 0 means 1/2).
const uint8_t MULT2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// Key-scale level base by FNUM bits 6-9.
const uint8_t KSL_BASE[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
// Right shift of the key-scale attenuation by the KSL field (0 makes it vanish).
const uint8_t KSL_SHIFT[4] = {8, 1, 2, 0};
// Envelope step pattern by the low two rate bits and the sample number mod 4.
const uint8_t EG_PATTERN[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};

struct tables_t {
    uint16_t logsin[256];      // -log2(sin) in 1/256 units, first quarter wave
    uint16_t exp[256];         // 2 * 1024 * 2^((255 - i) / 256)
    uint16_t wave[8 * 1024];   // log attenuation (+ WAVE_NEG) by waveform and phase
    // Signed output by level (attenuation + 8 EO, below 8192) and sign bit: a wave entry
    // plus 8 EO indexes it directly, as EO is kept below 512 and the entry below 4097.
    int16_t out[2 * 8192];
    // Envelope step size by TK, envelope clock C, sample mod 4 and rate index; the last
    // column, RATE_UNSETTLED, is never 0.
    uint8_t eg_step[2][14][4][66];
    // The LFSR after one sample's steps (72 native, 36 compat), by each byte of the
    // state before: the step is linear, so the parts' images XOR together.
    uint32_t lfsr_jump[2][3][256];
};

uint32_t lfsr_step(uint32_t s) { return (s >> 1) | (((s ^ (s >> 14)) & 1) << 22); }

tables_t build_tables() {
    tables_t t{};
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; i++) {
        t.logsin[i] = uint16_t(std::floor(-std::log2(std::sin((i + 0.5) * pi / 512)) * 256 + 0.5));
        t.exp[i] = uint16_t(2 * std::floor(1024 * std::exp2((255 - i) / 256.0) + 0.5));
    }
    for (int i = 0; i < 2 * 8192; i++) {
        const int level = i & 0x1FFF;
        const int m = level < 4096 ? t.exp[level & 255] >> (level >> 8) : 0;
        t.out[i] = int16_t(i & WAVE_NEG ? -m : m);
    }
    const uint16_t* q = t.logsin;
    for (int ph = 0; ph < 1024; ph++) {
        const int s = (ph >> 9) & 1, b8 = (ph >> 8) & 1, h = ph & 511, e = ph & 255;
        const uint16_t half = h < 256 ? q[h] : q[511 - h];
        const uint16_t dbl = e < 128 ? q[2 * e] : q[2 * (255 - e)];
        const uint16_t neg = s ? WAVE_NEG : 0;
        t.wave[0 * 1024 + ph] = uint16_t(half | neg);
        t.wave[1 * 1024 + ph] = s ? A_SILENT : half;
        t.wave[2 * 1024 + ph] = half;
        t.wave[3 * 1024 + ph] = b8 ? A_SILENT : q[e];
        t.wave[4 * 1024 + ph] = s ? A_SILENT : uint16_t(dbl | (b8 ? WAVE_NEG : 0));
        t.wave[5 * 1024 + ph] = s ? A_SILENT : dbl;
        t.wave[6 * 1024 + ph] = neg;
        t.wave[7 * 1024 + ph] = s ? uint16_t((8 * (511 - h)) | WAVE_NEG) : uint16_t(8 * h);
    }
    for (int tk = 0; tk < 2; tk++)
        for (int c = 0; c < 14; c++)
            for (int g = 0; g < 4; g++)
                for (int ri = 0; ri < 64; ri++) {
                    const int hi = ri >> 2, lo = ri & 3;
                    int step = 0;
                    if (hi < 12) {
                        if (tk) {
                            const int s = hi + c;
                            step = s == 12 ? 1 : s == 13 ? (lo >> 1) & 1 : s == 14 ? lo & 1 : 0;
                        }
                    } else {
                        step = (hi & 3) + EG_PATTERN[lo][g];
                        if (step == 4) step = 3;
                        if (step == 0) step = tk;
                    }
                    t.eg_step[tk][c][g][ri] = uint8_t(step);
                }
    for (auto& by_c : t.eg_step)
        for (auto& by_g : by_c)
            for (auto& row : by_g) row[RATE_UNSETTLED] = 0xFF;
    for (int mode = 0; mode < 2; mode++)
        for (int b = 0; b < 3; b++)
            for (uint32_t v = 0; v < 256; v++) {
                uint32_t st = (v << (8 * b)) & 0x7FFFFF;
                for (int k = 0; k < (mode ? 36 : 72); k++) st = lfsr_step(st);
                t.lfsr_jump[mode][b][v] = st;
            }
    return t;
}

const tables_t TAB = build_tables();

// Everything the sample's operator steps share, fixed at the start of the sample.
struct sample_ctx_t {
    const uint8_t* eg_row;  // step size by rate index for this sample
    uint32_t vp;
    uint32_t trem[3];       // tremolo attenuation by esfm_op_t::trem_sel
    unsigned __int128 noise;  // LFSR bit 0 after k steps, at bit k
};

// Operator output from a phase (any integer, used mod 1024) and an attenuation (< 512).
inline int32_t op_wave(uint32_t wave, uint32_t phase, uint32_t eo) {
    return TAB.out[TAB.wave[wave + (phase & 1023)] + (eo << 3)];
}

// After a full envelope step: the rate index whose step 0 keeps the envelope as it is
// (RATE_ZERO when no step moves it), or RATE_UNSETTLED when the next step may change the
// state or the position whatever its size: a pending transition, the snap to silence, a
// restart, or a delay still counting. Key and register writes unsettle an op too.
inline uint8_t settled_rate(const esfm_op_t& o) {
    const uint32_t e = o.e;
    if (o.key) {
        // (An op keyed but still in its delay is in release: a step makes it so.)
        switch (o.state) {
        case ESFM_EG_ATTACK:
            if (e == 0) return RATE_UNSETTLED;
            return o.ar_instant ? RATE_ZERO : o.rate[ESFM_EG_ATTACK];
        case ESFM_EG_DECAY:
            if ((e >> 4) == o.sl) return RATE_UNSETTLED;
            break;
        case ESFM_EG_SUSTAIN: break;
        default: return RATE_UNSETTLED;  // a release with the key on restarts
        }
    } else if (o.state != ESFM_EG_RELEASE) {
        return RATE_UNSETTLED;
    }
    if (e == 511) return RATE_ZERO;
    if (e >= E_OFF) return RATE_UNSETTLED;
    return o.rate[o.state];
}

// One envelope step (before the phase step). Returns the attenuation EO for this sample
// and sets *restart when the note (re)starts, which also resets the phase.
__attribute__((always_inline)) inline uint32_t eg_step(esfm_op_t& o, const sample_ctx_t& sc,
                                                      bool* restart_out) {
    const uint32_t e = o.e;
    uint32_t eo = e + o.tlk + sc.trem[o.trem_sel];
    eo = eo < 511 ? eo : 511;  // anything from 384 on is silent

    if (o.running && o.d < 32768) o.d++;
    // Most steps change nothing but the delay counter: a settled envelope whose step
    // size is 0 this sample stays where it is.
    if (sc.eg_row[o.settled_ri] == 0) {
        *restart_out = false;
        return eo;
    }
    if (o.key) {
        if (!o.gate) {
            o.running = 1;
            o.d = 0;
            o.delay_flags = 0;
            o.dt = o.delay_len;
        }
    } else {
        o.running = 0;
    }
    const uint8_t changed = uint8_t(o.delay_flags & ~(o.delay_flags >> 2) & 3);
    if (changed) {
        o.dt = o.delay_len;
        o.delay_flags = uint8_t(o.delay_flags | ((o.delay_flags & 3) << 2));
    }
    const bool ready = o.d >= o.dt;
    const bool on = o.key && ready;

    const uint32_t state = o.state;
    bool restart = false;
    uint32_t ri;
    if (o.key && state == ESFM_EG_RELEASE) {
        restart = ready;
        ri = ready ? o.rate[ESFM_EG_ATTACK] : o.rate[ESFM_EG_RELEASE];
    } else {
        ri = o.rate[state];
    }
    o.gate = o.key;
    const uint32_t step = sc.eg_row[ri];

    uint32_t base = e;
    if (restart && o.ar_instant) base = 0;
    const bool off = e >= E_OFF;
    if (state != ESFM_EG_ATTACK && !restart && off) base = 511;

    int32_t inc = 0;
    uint32_t next = state;
    switch (state) {
    case ESFM_EG_ATTACK:
        if (e == 0)
            next = ESFM_EG_DECAY;
        else if (on && step > 0 && !o.ar_instant)
            inc = (-int32_t(e) - 1) >> (4 - step);
        break;
    case ESFM_EG_DECAY:
        if ((e >> 4) == o.sl) {
            next = ESFM_EG_SUSTAIN;
            break;
        }
        [[fallthrough]];
    default:
        if (!off && !restart && step > 0) inc = 1 << (step - 1);
        break;
    }
    o.e = uint16_t((base + uint32_t(inc)) & 511);
    if (restart) next = ESFM_EG_ATTACK;
    if (!on) next = ESFM_EG_RELEASE;
    o.state = uint8_t(next);
    o.settled_ri = settled_rate(o);
    *restart_out = restart;
    return eo;
}

// Phase step: returns the 10-bit phase of this sample, then advances the accumulator.
inline uint32_t pg_step(esfm_op_t& o, const sample_ctx_t& sc, bool restart) {
    const uint32_t po = o.p >> 9;
    const uint32_t p = restart ? 0 : o.p;
    o.p = (p + o.inc[sc.vp]) & PHASE_MASK;
    return po;
}

inline int32_t mod_input(const esfm_op_t& o, int32_t y) { return (y >> o.mod_shift) & o.mod_mask; }

inline void contribute(const esfm_op_t& o, int32_t y, int32_t* l, int32_t* r) {
    const int32_t c = y >> o.out_shift;
    *l += c & o.l_mask;
    *r += c & o.r_mask;
}

// Op 0's feedback, waiting for the sample's other work: the channels' histories are
// independent chains of dependent table loads, so they run interleaved (fb_run).
struct fb_job_t {
    esfm_channel_t* ch;
    uint32_t po0;
    uint32_t eo0;
};

// A history is "fresh" when it has to be run from its start, and "follows" when it lies
// one round on from the channel's last one: the same phases moved by one increment, the
// same attenuation and registers. Two histories that agree in two consecutive rounds
// agree from there on, and at feedback levels up to 5 a following history meets the last
// one after a few rounds. At levels 6 and 7 they hardly ever meet: those run "plain",
// without keeping anything.
struct fb_batch_t {
    fb_job_t plain[ESFM_CHANNELS], fresh[ESFM_CHANNELS], follows[ESFM_CHANNELS];
    int n_plain, n_fresh, n_follows;
};

constexpr uint32_t FB_KEPT_SHIFT = 2;  // mod_shift of level 5: levels up to it keep a history

constexpr int FB_ROUNDS = 29;
constexpr int FB_LAST_START = ESFM_FB_HISTORY - FB_ROUNDS;  // where a history may begin

// Queues op 0's history of a channel, placing it in the channel's buffer.
inline void fb_queue(fb_batch_t* b, esfm_channel_t& ch, uint32_t po0, uint32_t eo0) {
    const esfm_op_t& o = ch.op[0];
    if (o.mod_shift < FB_KEPT_SHIFT) {
        b->plain[b->n_plain++] = fb_job_t{&ch, po0, eo0};
        return;
    }
    const bool follows = ch.fb_valid && ch.fb_eo == eo0 && ((o.p - o.inc_plain - ch.fb_a) & PHASE_MASK) == 0;
    ch.fb_a = o.p;
    ch.fb_eo = uint16_t(eo0);
    ch.fb_valid = 1;
    if (!follows) {
        ch.fb_start = 0;
        b->fresh[b->n_fresh++] = fb_job_t{&ch, po0, eo0};
        return;
    }
    // Round j of the new history sits where round j + 1 of the last one is.
    uint32_t start = ch.fb_start + 1u;
    if (start > uint32_t(FB_LAST_START)) {
        std::memmove(ch.fb_hist, ch.fb_hist + start, (FB_ROUNDS - 1) * sizeof ch.fb_hist[0]);
        start = 0;
    }
    ch.fb_start = uint8_t(start);
    b->follows[b->n_follows++] = fb_job_t{&ch, po0, eo0};
}

// Rounds 0-27 of the histories of N channels, each a short simulated past ending at the
// channel's current phase, into the channels' buffers. Two rounds per pass, so that the
// last two outputs trade places instead of moving. FOLLOWS: the buffers hold the last
// histories one round on, and the passes stop once every chain has agreed with its old
// history for a whole pass (what is left in the buffer is then the new history).
enum fb_kind_t { FB_PLAIN, FB_FRESH, FB_FOLLOWS };

template <int N, fb_kind_t KIND>
__attribute__((always_inline)) inline void fb_histories(const fb_job_t* job, int32_t* fb) {
    constexpr bool FOLLOWS = KIND == FB_FOLLOWS, KEEP = KIND != FB_PLAIN;
    const uint16_t* wave[N];
    const int16_t* out[N];
    int16_t* h[N];
    uint32_t a[N], inc[N], shift[N];
    int32_t y1[N], y2[N];
    for (int k = 0; k < N; k++) {
        const esfm_channel_t& ch = *job[k].ch;
        const esfm_op_t& o = ch.op[0];
        wave[k] = TAB.wave + o.wave;
        out[k] = TAB.out + (job[k].eo0 << 3);
        h[k] = KEEP ? job[k].ch->fb_hist + ch.fb_start : nullptr;
        inc[k] = o.inc_plain;
        a[k] = o.p - 28 * o.inc_plain;  // used mod 2^19: bits 9-18 are the phase
        shift[k] = o.mod_shift + 2u;    // the history's >> 2, then the modulation shift
        y1[k] = y2[k] = 0;
    }
    for (int j = 0; j < 28; j += 2) {
        int32_t differ = 0;
#pragma GCC unroll 6
        for (int k = 0; k < N; k++) {
            const uint32_t ph = ((a[k] >> 9) + uint32_t((y1[k] + y2[k]) >> shift[k])) & 1023;
            y2[k] = out[k][wave[k][ph]];
            if (FOLLOWS) differ |= y2[k] ^ h[k][j];
            if (KEEP) h[k][j] = int16_t(y2[k]);
            a[k] += inc[k];
        }
#pragma GCC unroll 6
        for (int k = 0; k < N; k++) {
            const uint32_t ph = ((a[k] >> 9) + uint32_t((y1[k] + y2[k]) >> shift[k])) & 1023;
            y1[k] = out[k][wave[k][ph]];
            if (FOLLOWS) differ |= y1[k] ^ h[k][j + 1];
            if (KEEP) h[k][j + 1] = int16_t(y1[k]);
            a[k] += inc[k];
        }
        if (FOLLOWS && !differ) break;
    }
    if (!KEEP)
        for (int k = 0; k < N; k++) fb[k] = (y1[k] + y2[k]) >> 2;
}

// Plain histories in the 16-bit lanes of vector registers, eight channels a register and
// all of a sample's channels in one pass: the phases, the feedback terms and the table
// indices of eight chains take one instruction each, the table loads go lane by lane.
// The registers' chains are independent, so their latencies overlap.
template <int K, int N>
__attribute__((always_inline)) inline __m128i fb_lanes_load(__m128i index, __m128i y, const int16_t* const* out) {
    if constexpr (K >= N) {
        return y;
    } else {
        y = _mm_insert_epi16(y, out[K][TAB.wave[_mm_extract_epi16(index, K)]], K);
        return fb_lanes_load<K + 2, N>(index, y, out);
    }
}

// Even and odd lanes fill two registers, two shorter chains of inserts.
template <int N>
__attribute__((always_inline)) inline __m128i fb_lanes(__m128i index, const int16_t* const* out) {
    const __m128i even = fb_lanes_load<0, N>(index, _mm_setzero_si128(), out);
    if constexpr (N == 1) return even;
    return _mm_or_si128(even, fb_lanes_load<1, N>(index, _mm_setzero_si128(), out));
}

template <int V, int N>
__attribute__((always_inline)) inline void fb_plain_round(__m128i* y, const __m128i* y1, const __m128i* y2,
                                                          __m128i* a, const __m128i* inc, const __m128i* sc,
                                                          const __m128i* wv, const int16_t* const* out) {
    const __m128i m1023_32 = _mm_set1_epi32(1023), m1023 = _mm_set1_epi16(1023);
    __m128i index[V];
    for (int v = 0; v < V; v++) {
        const __m128i phase = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a[2 * v], 9), m1023_32),
                                              _mm_and_si128(_mm_srli_epi32(a[2 * v + 1], 9), m1023_32));
        const __m128i term = _mm_mulhi_epi16(_mm_add_epi16(y1[v], y2[v]), sc[v]);
        index[v] = _mm_or_si128(_mm_and_si128(_mm_add_epi16(phase, term), m1023), wv[v]);
        a[2 * v] = _mm_add_epi32(a[2 * v], inc[2 * v]);
        a[2 * v + 1] = _mm_add_epi32(a[2 * v + 1], inc[2 * v + 1]);
    }
    y[0] = fb_lanes<(N < 8 ? N : 8)>(index[0], out);
    if constexpr (V > 1) y[1] = fb_lanes<(N < 16 ? N - 8 : 8)>(index[1], out + 8);
    if constexpr (V > 2) y[2] = fb_lanes<N - 16>(index[2], out + 16);
}

template <int N>
void fb_plain(const fb_job_t* job, int32_t* fb) {
    constexpr int V = (N + 7) / 8;
    alignas(16) uint32_t a[8 * V] = {}, inc[8 * V] = {};
    alignas(16) int16_t scale[8 * V] = {}, wave[8 * V] = {}, y[8 * V];
    const int16_t* out[N];
    for (int k = 0; k < N; k++) {
        const esfm_op_t& o = job[k].ch->op[0];
        out[k] = TAB.out + (job[k].eo0 << 3);
        inc[k] = o.inc_plain;
        a[k] = o.p - 28 * o.inc_plain;  // used mod 2^19: bits 9-18 are the phase
        // (y1 + y2) >> (2 + mod_shift) as the high half of (y1 + y2) * 2^(14 - mod_shift).
        scale[k] = int16_t(1 << (14 - o.mod_shift));
        wave[k] = int16_t(o.wave);
    }
    __m128i va[2 * V], vinc[2 * V], vsc[V], vwv[V], y1[V], y2[V];
    for (int v = 0; v < 2 * V; v++) {
        va[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(a + 4 * v));
        vinc[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(inc + 4 * v));
    }
    for (int v = 0; v < V; v++) {
        vsc[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(scale + 8 * v));
        vwv[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(wave + 8 * v));
        y1[v] = y2[v] = _mm_setzero_si128();
    }
    for (int j = 0; j < 28; j += 2) {
        fb_plain_round<V, N>(y2, y1, y2, va, vinc, vsc, vwv, out);
        fb_plain_round<V, N>(y1, y1, y2, va, vinc, vsc, vwv, out);
    }
    for (int v = 0; v < V; v++) _mm_store_si128(reinterpret_cast<__m128i*>(y + 8 * v), _mm_add_epi16(y1[v], y2[v]));
    for (int k = 0; k < N; k++) fb[k] = y[k] >> 2;
}

// Chains a group, by kind: six keep the loads busy without running out of registers;
// following histories, which mostly stop after a few rounds, gain from a wider group.
// Plain histories leave their feedback in fb[].
constexpr int FB_GROUP[3] = {6, 6, 8};
template <fb_kind_t KIND, int G, int N = 1>
__attribute__((always_inline)) inline void fb_rest(const fb_job_t* job, int n, int32_t* fb) {
    if constexpr (N < G) {
        if (n == N)
            fb_histories<N, KIND>(job, fb);
        else
            fb_rest<KIND, G, N + 1>(job, n, fb);
    }
}

template <fb_kind_t KIND>
void fb_groups(const fb_job_t* job, int n, int32_t* fb) {
    constexpr int G = FB_GROUP[KIND];
    int k = 0;
    for (; k + G <= n; k += G) fb_histories<G, KIND>(&job[k], &fb[k]);
    fb_rest<KIND, G>(&job[k], n - k, &fb[k]);
}

// The vector form pays off from six plain histories on; fewer run as scalar chains.
constexpr int FB_VECTOR_MIN = 6;
typedef void (*fb_plain_t)(const fb_job_t*, int32_t*);
const fb_plain_t FB_PLAIN_KERNELS[ESFM_CHANNELS - FB_VECTOR_MIN + 1] = {
    fb_plain<6>,  fb_plain<7>,  fb_plain<8>,  fb_plain<9>,  fb_plain<10>, fb_plain<11>, fb_plain<12>,
    fb_plain<13>, fb_plain<14>, fb_plain<15>, fb_plain<16>, fb_plain<17>, fb_plain<18>,
};

// Op 0's output with its feedback.
inline void fb_output(const fb_job_t& job, int32_t fb, int32_t* l, int32_t* r) {
    const esfm_op_t& o = job.ch->op[0];
    const int32_t y0 = op_wave(o.wave, job.po0 + uint32_t(mod_input(o, fb)), job.eo0);
    contribute(o, y0, l, r);
    job.ch->y0 = int16_t(y0);
}

// A kept history's feedback FB = (y(26) + y(27)) >> 2, and op 0's output; round 28, at
// the current phase, completes the history for the next sample.
inline void fb_finish(const fb_job_t& job, int32_t* l, int32_t* r) {
    esfm_channel_t& ch = *job.ch;
    const esfm_op_t& o = ch.op[0];
    int16_t* h = ch.fb_hist + ch.fb_start;
    const int32_t sum = h[26] + h[27];
    h[28] = int16_t(op_wave(o.wave, (o.p >> 9) + uint32_t(sum >> (o.mod_shift + 2u)), job.eo0));
    fb_output(job, sum >> 2, l, r);
}

// Op 0's output for the batch's channels, with their feedback.
void fb_run(const fb_batch_t& b, int32_t* l, int32_t* r) {
    int32_t fb[ESFM_CHANNELS];
    if (b.n_plain >= FB_VECTOR_MIN)
        FB_PLAIN_KERNELS[b.n_plain - FB_VECTOR_MIN](b.plain, fb);
    else
        fb_groups<FB_PLAIN>(b.plain, b.n_plain, fb);
    fb_groups<FB_FRESH>(b.fresh, b.n_fresh, fb);
    fb_groups<FB_FOLLOWS>(b.follows, b.n_follows, fb);
    for (int k = 0; k < b.n_plain; k++) fb_output(b.plain[k], fb[k], l, r);
    for (int k = 0; k < b.n_fresh; k++) fb_finish(b.fresh[k], l, r);
    for (int k = 0; k < b.n_follows; k++) fb_finish(b.follows[k], l, r);
}

inline bool op_idle(const esfm_op_t& o) { return !o.key && o.e == 511 && o.state == ESFM_EG_RELEASE; }

// One channel for one sample. NOISE is op 3's noise mode, FB whether op 0 feeds back;
// both are fixed by register writes, which pick the kernel.
template <int NOISE, bool FB>
void channel_step(esfm_channel_t& ch, const sample_ctx_t& sc, int c, int32_t* l, int32_t* r,
                  fb_batch_t* fb) {
    esfm_op_t* op = ch.op;
    if (ch.idle) {
        // Keyed off and silent: nothing but the phase accumulators changes, every output is 0.
        for (int i = 0; i < ESFM_OPS; i++) op[i].p = (op[i].p + op[i].inc[sc.vp]) & PHASE_MASK;
        ch.y0 = 0;
        return;
    }
    bool rs0, rs1, rs2, rs3;
    const uint32_t eo0 = eg_step(op[0], sc, &rs0);
    const uint32_t po0 = pg_step(op[0], sc, rs0);
    const uint32_t eo1 = eg_step(op[1], sc, &rs1);
    const uint32_t po1 = pg_step(op[1], sc, rs1);
    const int32_t y1 = op_wave(op[1].wave, po1 + uint32_t(mod_input(op[1], ch.y0)), eo1);
    contribute(op[1], y1, l, r);
    const uint32_t eo2 = eg_step(op[2], sc, &rs2);
    const uint32_t po2 = pg_step(op[2], sc, rs2);
    const int32_t y2 = op_wave(op[2].wave, po2 + uint32_t(mod_input(op[2], y1)), eo2);
    contribute(op[2], y2, l, r);
    const uint32_t eo3 = eg_step(op[3], sc, &rs3);
    uint32_t po3 = pg_step(op[3], sc, rs3);
    int32_t m3 = mod_input(op[3], y2);
    if (NOISE != 0) {
        const uint32_t nb = uint32_t(sc.noise >> (4 * c + 3)) & 1;
        const uint32_t p = po3, t = po2;
        const uint32_t x = (((p >> 2) ^ (p >> 7)) | ((p >> 3) ^ (t >> 5)) | ((t >> 3) ^ (t >> 5))) & 1;
        if (NOISE == 1) {
            const uint32_t p8 = (p >> 8) & 1;
            po3 = (p8 << 9) | ((p8 ^ nb) << 8);
        } else if (NOISE == 2) {
            po3 = (x << 9) | ((x ^ nb) ? 0xD0 : 0x34);
        } else {
            po3 = (x << 9) | 0x80;
            // Op 3's modulation is a recomputation through ops 1 and 2 at twice their pitch.
            int32_t v = ch.y0;
            v = op_wave(op[2].wave, (op[1].p >> 8) + uint32_t(mod_input(op[1], v)), eo1);
            v = op_wave(op[2].wave, (op[2].p >> 8) + uint32_t(mod_input(op[2], v)), eo2);
            m3 = (v >> (op[3].mod_shift + 1)) & op[3].mod_mask;
        }
    }
    const int32_t y3 = op_wave(op[3].wave, po3 + uint32_t(m3), eo3);
    contribute(op[3], y3, l, r);

    ch.idle = op_idle(op[0]) && op_idle(op[1]) && op_idle(op[2]) && op_idle(op[3]);
    if (FB && eo0 < 384) {
        fb_queue(fb, ch, po0, eo0);  // op 0's output follows in fb_run
        return;
    }
    const int32_t y0 = op_wave(op[0].wave, po0, eo0);
    contribute(op[0], y0, l, r);
    ch.y0 = int16_t(y0);
}

typedef void (*channel_kernel_t)(esfm_channel_t&, const sample_ctx_t&, int, int32_t*, int32_t*,
                                 fb_batch_t*);
const channel_kernel_t KERNELS[8] = {
    channel_step<0, false>, channel_step<0, true>, channel_step<1, false>, channel_step<1, true>,
    channel_step<2, false>, channel_step<2, true>, channel_step<3, false>, channel_step<3, true>,
};

// The LFSR's next `steps` output bits (bit k = bit 0 after k steps); advances it.
unsigned __int128 lfsr_run(uint32_t* lfsr, int steps) {
    unsigned __int128 s = *lfsr;
    for (int n = 23; n < steps + 23; n += 9) {
        const uint64_t chunk = uint64_t(s >> (n - 23)) ^ uint64_t(s >> (n - 9));
        s |= static_cast<unsigned __int128>(chunk & 0x1FF) << n;
    }
    *lfsr = uint32_t(s >> steps) & 0x7FFFFF;
    return s;
}

void timers_step(esfm_chip_t* chip) {
    static const uint16_t ADD[2] = {36, 9};  // per sample, in 1/143 of a timer tick
    static const uint8_t MASK[2] = {0x40, 0x20}, FLAG[2] = {0x40, 0x20};
    for (int i = 0; i < 2; i++) {
        // A stopped timer adds nothing (ST1 is bit 0, ST2 bit 1).
        chip->timer_acc[i] = uint16_t(chip->timer_acc[i] + ADD[i] * ((chip->timer_ctl >> i) & 1));
        if (chip->timer_acc[i] <= 143) continue;
        chip->timer_acc[i] = uint16_t(chip->timer_acc[i] - 143);
        if (++chip->timer_count[i] != 0) continue;
        chip->timer_count[i] = chip->timer_reload[i];
        const uint8_t unmasked = (chip->timer_ctl & MASK[i]) ? 0 : 0xFF;
        chip->status |= uint8_t((0x80 | FLAG[i]) & unmasked);
    }
}

// End of a sample: tremolo, vibrato, sample counter, envelope clock and timer, timers.
void counters_step(esfm_chip_t* chip) {
    if ((chip->g & 63) == 63) {
        chip->tp = uint8_t((chip->tp + 1) % 210);
        chip->trem = uint8_t(chip->tp < 105 ? chip->tp : 210 - chip->tp);
    }
    if (chip->g == 1023) chip->vp = uint8_t((chip->vp + 1) & 7);
    chip->g = uint16_t((chip->g + 1) & 1023);
    chip->c = 0;
    if (chip->et != 0) {
        const int z = __builtin_ctzll(chip->et);
        if (z <= 12) chip->c = uint8_t(z + 1);
    }
    if (chip->tk || chip->et_carry) {
        chip->et = (chip->et + 1) & ((uint64_t(1) << 36) - 1);
        chip->et_carry = chip->et == 0;
    }
    timers_step(chip);
    chip->tk ^= 1;
    chip->samples++;
}

sample_ctx_t sample_begin(const esfm_chip_t* chip) {
    sample_ctx_t sc;
    sc.eg_row = TAB.eg_step[chip->tk][chip->c][chip->g & 3];
    sc.vp = chip->vp;
    sc.trem[0] = 0;
    sc.trem[1] = chip->trem >> 2u;
    sc.trem[2] = chip->trem >> 4u;
    sc.noise = 0;
    return sc;
}

void native_sample(esfm_chip_t* chip, int16_t* out) {
    sample_ctx_t sc = sample_begin(chip);
    sc.noise = lfsr_run(&chip->lfsr, 72);
    int32_t l = 0, r = 0;
    fb_batch_t fb;
    fb.n_plain = fb.n_fresh = fb.n_follows = 0;
    for (int c = 0; c < ESFM_CHANNELS; c++) KERNELS[chip->ch[c].kind](chip->ch[c], sc, c, &l, &r, &fb);
    fb_run(fb, &l, &r);
    out[0] = int16_t(l < -32768 ? -32768 : l > 32767 ? 32767 : l);
    out[1] = int16_t(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

void compat_sample(esfm_chip_t* chip, int16_t* out) {
    const sample_ctx_t sc = sample_begin(chip);
    lfsr_run(&chip->lfsr, 36);
    for (int c = 0; c < ESFM_CHANNELS; c++) {
        esfm_op_t* op = chip->ch[c].op;
        if (chip->ch[c].idle) {
            // As in native mode: an idle channel's envelope steps change nothing.
            for (int i = 0; i < 2; i++) op[i].p = (op[i].p + op[i].inc[sc.vp]) & PHASE_MASK;
            continue;
        }
        for (int i = 0; i < 2; i++) {
            bool restart;
            eg_step(op[i], sc, &restart);
            pg_step(op[i], sc, restart);
        }
        chip->ch[c].idle = op_idle(op[0]) && op_idle(op[1]) && op_idle(op[2]) && op_idle(op[3]);
    }
    out[0] = out[1] = 0;
}

bool all_idle(const esfm_chip_t* chip) {
    for (int c = 0; c < ESFM_CHANNELS; c++)
        if (!chip->ch[c].idle) return false;
    return true;
}

// Up to `frames` samples of a chip whose channels are all idle, as long as the vibrato
// position holds: the moving phases advance in one step, the LFSR jumps sample by
// sample, the output is silence. Returns the samples done.
size_t idle_run(esfm_chip_t* chip, int16_t* out, size_t frames) {
    const size_t n = frames < size_t(1024 - chip->g) ? frames : size_t(1024 - chip->g);
    const int moving = chip->native ? ESFM_OPS : 2;  // compatibility mode freezes ops 2-3
    for (int c = 0; c < ESFM_CHANNELS; c++)
        for (int i = 0; i < moving; i++) {
            esfm_op_t& o = chip->ch[c].op[i];
            o.p = (o.p + uint32_t(n) * o.inc[chip->vp]) & PHASE_MASK;
        }
    const uint32_t(*jump)[256] = TAB.lfsr_jump[chip->native ? 0 : 1];
    for (size_t k = 0; k < n; k++) {
        const uint32_t st = chip->lfsr;
        chip->lfsr = jump[0][st & 255] ^ jump[1][(st >> 8) & 255] ^ jump[2][st >> 16];
        counters_step(chip);
    }
    std::memset(out, 0, 4 * n);
    return n;
}

// ---- Register decoding ----------------------------------------------------------------

inline esfm_op_t& op_at(esfm_chip_t* chip, int index) { return chip->ch[index >> 2].op[index & 3]; }

uint8_t rate_index(uint32_t r, uint32_t ks) {
    if (r == 0) return RATE_ZERO;
    const uint32_t rate = 4 * r + ks;
    const uint32_t hi = (rate >> 2) < 15 ? rate >> 2 : 15;
    return uint8_t((hi << 2) | (rate & 3));
}

void channel_kind(esfm_chip_t* chip, int c) {
    const uint8_t* regs = &chip->op_reg[c * 32];
    const int noise = (regs[3 * 8 + 7] >> 3) & 3;
    const int fb = ((regs[0 * 8 + 6] >> 1) & 7) != 0;
    chip->ch[c].kind = uint8_t(noise * 2 + fb);
}

// Recomputes an op's derived fields from its registers (the latched KSV aside).
void op_decode(esfm_chip_t* chip, int index) {
    esfm_op_t& o = op_at(chip, index);
    const uint8_t* reg = &chip->op_reg[index * 8];
    const uint32_t mult2 = MULT2[reg[0] & 15];
    const bool vib = reg[0] & 0x40;
    const uint32_t fnum = reg[4] | ((reg[5] & 3u) << 8);
    const uint32_t block = (reg[5] >> 2) & 7;
    const uint32_t delay = reg[5] >> 5;

    o.inc_plain = (((fnum << block) >> 1) * mult2) >> 1;
    const uint32_t r = (fnum >> 7) & 7;
    for (uint32_t vp = 0; vp < 8; vp++) {
        uint32_t v = (vp & 3) == 0 ? 0 : (vp & 1) ? r >> 1 : r;
        if (!(reg[6] & 0x40)) v >>= 1;
        const uint32_t f = vib ? (vp >= 4 ? fnum - v : fnum + v) : fnum;
        o.inc[vp] = (((f << block) >> 1) * mult2) >> 1;
    }

    const int32_t kslv = 4 * KSL_BASE[fnum >> 6] - 32 * int32_t(8 - block);
    o.tlk = uint16_t(4 * (reg[1] & 63) + ((kslv > 0 ? kslv : 0) >> KSL_SHIFT[reg[1] >> 6]));
    o.trem_sel = (reg[0] & 0x80) ? ((reg[6] & 0x80) ? 1 : 2) : 0;

    const uint32_t ks = (reg[0] & 0x10) ? o.ksv : o.ksv >> 2u;
    o.rate[ESFM_EG_ATTACK] = rate_index(reg[2] >> 4, ks);
    o.rate[ESFM_EG_DECAY] = rate_index(reg[2] & 15, ks);
    o.rate[ESFM_EG_RELEASE] = rate_index(reg[3] & 15, ks);
    o.rate[ESFM_EG_SUSTAIN] = (reg[0] & 0x20) ? RATE_ZERO : o.rate[ESFM_EG_RELEASE];
    const uint8_t ar = o.rate[ESFM_EG_ATTACK];
    o.ar_instant = ar != RATE_ZERO && (ar >> 2) == 15;
    o.sl = reg[3] >> 4;
    o.delay_len = uint16_t(delay ? 1u << (8 + delay) : 0);

    const uint32_t mod = (reg[6] >> 1) & 7;
    const uint32_t out = reg[7] >> 5;
    o.mod_shift = uint8_t(7 - mod);
    o.mod_mask = mod ? -1 : 0;
    o.out_shift = uint8_t(7 - out);
    o.l_mask = (out && (reg[6] & 0x10)) ? -1 : 0;
    o.r_mask = (out && (reg[6] & 0x20)) ? -1 : 0;
    o.wave = uint16_t((reg[7] & 7) * 1024);
    o.settled_ri = RATE_UNSETTLED;
    if ((index & 3) == 0) chip->ch[index >> 2].fb_valid = 0;  // the feedback history's registers
}

void op_reg_write(esfm_chip_t* chip, int index, int r, uint8_t value) {
    esfm_op_t& o = op_at(chip, index);
    uint8_t* reg = &chip->op_reg[index * 8];
    if (r == 5) {
        const uint8_t old_delay = reg[5] >> 5, new_delay = value >> 5;
        if (new_delay > old_delay) o.delay_flags |= 1;
        if (new_delay < old_delay) o.delay_flags |= 2;
    }
    reg[r] = value;
    if (r == 1 || r == 4 || r == 5) {
        const uint32_t fnum = reg[4] | ((reg[5] & 3u) << 8);
        const uint32_t bit = chip->nts ? (fnum >> 8) & 1 : (fnum >> 9) & 1;
        o.ksv = uint8_t((((reg[5] >> 2) & 7) << 1) | bit);
    }
    op_decode(chip, index);
    if (r == 6 || r == 7) channel_kind(chip, index >> 2);
}

void key_write(esfm_chip_t* chip, int k, uint8_t value) {
    chip->key_reg[k] = value & 3;
    const uint8_t key = value & 1;
    int c, first, last;
    if (k < 16) {
        c = k, first = 0, last = 3;
    } else {
        c = 16 + ((k - 16) >> 1);
        first = (k & 1) ? 2 : 0;
        last = first + 1;
    }
    for (int i = first; i <= last; i++) {
        chip->ch[c].op[i].key = key;
        chip->ch[c].op[i].settled_ri = RATE_UNSETTLED;
    }
    chip->ch[c].idle = 0;
}

void timer_ctl_write(esfm_chip_t* chip, uint8_t value) {
    if (value & 0x80)
        chip->status = 0;
    else
        chip->timer_ctl = value & 0x63;
}

}  // namespace

void esfm_chip_reset(esfm_chip_t* chip) {
    std::memset(chip, 0, sizeof *chip);
    chip->lfsr = 1;
    for (int i = 0; i < ESFM_CHANNELS * ESFM_OPS; i++) {
        chip->op_reg[i * 8 + 6] = 0x30;
        esfm_op_t& o = op_at(chip, i);
        o.e = 511;
        o.state = ESFM_EG_RELEASE;
        op_decode(chip, i);
    }
    for (int c = 0; c < ESFM_CHANNELS; c++) {
        channel_kind(chip, c);
        chip->ch[c].idle = 1;
    }
}

void esfm_chip_write(esfm_chip_t* chip, uint16_t reg, uint8_t value) {
    reg &= 0x7FF;
    if (reg >= 0x600) reg = uint16_t(reg - 0x200);
    if (reg < 0x240) {
        op_reg_write(chip, reg >> 3, reg & 7, value);
        return;
    }
    if (reg < 0x254) {
        key_write(chip, reg - 0x240, value);
        return;
    }
    switch (reg) {
    case 0x402: chip->timer_reload[0] = chip->timer_count[0] = value; break;  // timer 1
    case 0x403: chip->timer_reload[1] = chip->timer_count[1] = value; break;  // timer 2
    case 0x404: timer_ctl_write(chip, value); break;                          // timer control
    case 0x408: chip->nts = (value >> 6) & 1; break;                          // NTS
    case 0x4BD: chip->reg_4bd = value; break;                                 // compat rhythm
    case 0x501: chip->reg_501 = value; break;                                 // test
    case 0x504: chip->reg_504 = value & 0x3F; break;                          // compat 4-op
    default: break;                                                           // 0x505 read-only
    }
}

uint8_t esfm_chip_read(const esfm_chip_t* chip, uint16_t reg) {
    reg &= 0x7FF;
    if (reg >= 0x600) reg = uint16_t(reg - 0x200);
    if (reg < 0x240) {
        const uint8_t v = chip->op_reg[reg];
        if ((reg & 7) != 0) return v;
        return uint8_t((v & 0xEF) | ((v >> 2) & 0x10));  // bit 4 returns VIB
    }
    if (reg < 0x254) return chip->key_reg[reg - 0x240];
    switch (reg) {
    case 0x402: return chip->timer_count[0];
    case 0x403: return chip->timer_count[1];
    case 0x404: return chip->timer_ctl;
    case 0x408: return uint8_t(chip->nts << 6);
    case 0x4BD: return chip->reg_4bd;
    case 0x501: {
        const uint8_t v = chip->reg_501;
        const uint8_t b0 = (v >> 5) & 1, b5 = (v | (v >> 5)) & 1;
        return uint8_t((v & 0xDE) | b0 | (b5 << 5));
    }
    case 0x504: return chip->reg_504;
    case 0x505: return uint8_t(0x80 | chip->bit_105);
    default: return 0;
    }
}

void esfm_chip_write_compat(esfm_chip_t* chip, uint16_t reg, uint8_t value) {
    reg &= 0x1FF;
    const int bank = reg >> 8;
    const int r = reg & 0xFF;
    if (reg == 0x105) {
        chip->bit_105 = value & 1;
        if (value & 0x80) chip->native = 1;
        return;
    }
    if (reg == 0x104) {
        chip->reg_504 = value & 0x3F;
        return;
    }
    if (bank == 0) {
        switch (r) {
        case 0x02: case 0x03: case 0x04: case 0x08: case 0xBD:
            esfm_chip_write(chip, uint16_t(0x400 + r), value);
            return;
        default: break;
        }
    }
    static const int8_t OP_REG[8] = {-1, 0, 1, 2, 3, -1, -1, 7};  // by r >> 5: 0x20..0xE0
    if (r >= 0x20 && OP_REG[r >> 5] >= 0) {
        const int slot = r & 0x1F;
        const int w = slot & 7;
        if (slot >= 0x16 || w >= 6) return;
        const int c = bank * 9 + (slot >> 3) * 3 + w % 3;
        op_reg_write(chip, c * 4 + w / 3, OP_REG[r >> 5], value);
        return;
    }
    if (r >= 0xA0 && r <= 0xC8 && (r & 0xF) <= 8) {
        const int c = bank * 9 + (r & 0xF);
        switch (r & 0xF0) {
        case 0xA0: op_reg_write(chip, c * 4, 4, value); break;
        case 0xB0:
            op_reg_write(chip, c * 4, 5, value & 0x1F);
            if (c < 16) {
                key_write(chip, c, uint8_t((chip->key_reg[c] & 2) | ((value >> 5) & 1)));
            } else {
                const int k = 16 + (c - 16) * 2;
                key_write(chip, k, uint8_t((chip->key_reg[k] & 2) | ((value >> 5) & 1)));
                key_write(chip, k + 1, uint8_t((chip->key_reg[k + 1] & 2) | ((value >> 5) & 1)));
            }
            break;
        case 0xC0: op_reg_write(chip, c * 4, 6, value); break;
        default: break;
        }
    }
}

void esfm_chip_leave_native(esfm_chip_t* chip) { chip->native = 0; }

uint8_t esfm_chip_status(const esfm_chip_t* chip) { return chip->status; }

void esfm_chip_generate(esfm_chip_t* chip, int16_t* stereo, size_t frames) {
    void (*const sample)(esfm_chip_t*, int16_t*) = chip->native ? native_sample : compat_sample;
    size_t i = 0;
    while (i < frames) {
        if (all_idle(chip)) {
            i += idle_run(chip, stereo + 2 * i, frames - i);
            continue;
        }
        sample(chip, stereo + 2 * i);
        counters_step(chip);
        i++;
    }
}

bool esfm_chip_equal(const esfm_chip_t* a, const esfm_chip_t* b) {
    return std::memcmp(a, b, sizeof *a) == 0;
}
