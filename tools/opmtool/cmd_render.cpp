// opmtool render: a module (or a register log) to a 16-bit stereo WAV file.
//
// A module plays through the program's own path in deterministic virtual time: the
// decoder runs in the virtual IRQ0 timer at the module's divisor and writes through
// esfm_out to the virtual card, whose output is the WAV. A register log (--log; one
// without its rate line takes --log-rate) is played on a chip of its own, each write at
// its exact sample, up to its end tick or --seconds, and through a line-out stage of its
// own. Either way the line-out's gain is the host option's; --raw leaves the stage out
// and writes the chip's exact samples.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/mainprops.h"
#include "board/board.h"
#include "devices/esfm/lineout.h"
#include "devices/esfm/synth.h"
#include "frontends/headless/wav.h"
#include "machine/machine.h"
#include "music/esfmout.h"
#include "music/irq0.h"
#include "opmtool.h"
#include "reglog.h"

namespace {

constexpr uint16_t CARD_BASE = 0x220;
constexpr uint64_t MAX_SECONDS = 1200;  // without --seconds, a module must end within this
constexpr size_t TAKE_FRAMES = 4096;

struct render_args_t {
    const char* in = nullptr;
    const char* out = nullptr;
    double seconds = 0;  // 0: until the loops are played
    long loops = 1;
    long rate = ESFM_RATE;
    bool log = false;
    bool has_log_rate = false;  // --log-rate: the tick rate of a log without a rate line
    reglog_rate_t log_rate;
    bool raw = false;
};

bool parse_positive(const char* s, double* out) {
    char* end;
    errno = 0;
    const double v = std::strtod(s, &end);
    if (errno || end == s || *end || !(v > 0) || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool parse_count(const char* s, long lo, long hi, long* out) {
    char* end;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno || end == s || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool parse_args(int argc, char** argv, render_args_t* a) {
    int positional = 0;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (std::strcmp(arg, "--log") == 0) {
            a->log = true;
        } else if (std::strcmp(arg, "--raw") == 0) {
            a->raw = true;
        } else if (std::strcmp(arg, "--seconds") == 0 && has_value) {
            if (!parse_positive(argv[++i], &a->seconds)) {
                std::fprintf(stderr, "opmtool render: bad --seconds %s\n", argv[i]);
                return false;
            }
        } else if (std::strcmp(arg, "--log-rate") == 0 && has_value) {
            if (!reglog_parse_rate(argv[++i], &a->log_rate)) {
                std::fprintf(stderr, "opmtool render: bad --log-rate %s (ticks per second)\n", argv[i]);
                return false;
            }
            a->has_log_rate = true;
        } else if (std::strcmp(arg, "--loops") == 0 && has_value) {
            if (!parse_count(argv[++i], 1, 1000000, &a->loops)) {
                std::fprintf(stderr, "opmtool render: bad --loops %s\n", argv[i]);
                return false;
            }
        } else if (std::strcmp(arg, "--rate") == 0 && has_value) {
            if (!parse_count(argv[++i], 1000, 768000, &a->rate)) {
                std::fprintf(stderr, "opmtool render: bad --rate %s (1000-768000)\n", argv[i]);
                return false;
            }
        } else if (arg[0] == '-') {
            std::fprintf(stderr, "opmtool render: unknown option %s\n", arg);
            return false;
        } else if (positional == 0) {
            a->in = arg, positional++;
        } else if (positional == 1) {
            a->out = arg, positional++;
        } else {
            return false;
        }
    }
    if (positional != 2 || (!a->log && a->has_log_rate)) return false;
    if (a->seconds > wav_max_seconds(uint32_t(a->rate))) {
        std::fprintf(stderr, "opmtool render: --seconds %g is more than a WAV file at %ld Hz holds (%.0f s)\n",
                     a->seconds, a->rate, std::floor(wav_max_seconds(uint32_t(a->rate))));
        return false;
    }
    return true;
}

// Output: the chip's frames, resampled when another rate is asked for, into the WAV.
bool output_open(wav_output_t* out, const render_args_t& a) {
    std::string error;
    if (wav_output_open(out, a.out, ESFM_RATE, uint32_t(a.rate), &error)) return true;
    std::fprintf(stderr, "opmtool render: %s\n", error.c_str());
    return false;
}

bool output_close(wav_output_t* out) {
    std::string error;
    if (wav_output_close(out, &error)) return true;
    std::fprintf(stderr, "opmtool render: %s\n", error.c_str());
    return false;
}

// ---- Register logs ----------------------------------------------------------------------

int render_log(const render_args_t& a) {
    std::string text, error;
    if (!reglog_read_file(a.in, &text, &error)) {
        std::fprintf(stderr, "opmtool render: %s\n", error.c_str());
        return 1;
    }
    reglog_t log;
    if (!reglog_parse(text, a.in, &log, &error, a.has_log_rate ? &a.log_rate : nullptr)) {
        std::fprintf(stderr, "opmtool render: %s\n", error.c_str());
        return 1;
    }
    wav_output_t out;
    if (!output_open(&out, a)) return 1;
    const uint64_t stop = a.seconds > 0 ? uint64_t(std::llround(a.seconds * ESFM_RATE)) : UINT64_MAX;
    struct emit_ctx_t {
        wav_output_t* out;
        esfm_lineout_t* line_out;  // null: raw
        std::vector<int16_t> block;
    } ctx{&out, nullptr, {}};
    esfm_lineout_t line_out;
    if (!a.raw) {
        esfm_lineout_init(&line_out, machine_options_from_env().gain_db, ESFM_SAMPLE_HZ);
        ctx.line_out = &line_out;
    }
    reglog_play(
        log,
        [](void* p, const int16_t* stereo, size_t frames) {
            emit_ctx_t* c = static_cast<emit_ctx_t*>(p);
            if (c->line_out) {
                c->block.assign(stereo, stereo + 2 * frames);
                esfm_lineout_apply(c->line_out, c->block.data(), frames);
                stereo = c->block.data();
            }
            wav_output_write(c->out, stereo, frames);
        },
        &ctx, stop);
    return output_close(&out) ? 0 : 1;
}

// ---- Modules ----------------------------------------------------------------------------

struct playback_t {
    opmplay_context_t* opm;
    long loops_wanted;
    long loops;
    bool done;
    bool failed;
    uint64_t end_time;  // virtual time of the tick that ended the render
};

// The IRQ0 callback: one decoder tick, counting passes through the end mark.
void render_tick(void* parm) {
    playback_t* p = static_cast<playback_t*>(parm);
    if (p->done) return;
    const int r = opmplay_tick(p->opm);
    if (r < 0 || (r == 1 && ++p->loops >= p->loops_wanted)) {
        p->done = true;
        p->failed = r < 0;
        p->end_time = machine_now();
    }
}

int render_module(const render_args_t& a) {
    static module_file_t module;  // decoder context and image, as the player keeps them
    if (!module_file_load(a.in, &module.image)) return 1;

    machine_options_t options;
    options.card_base = CARD_BASE;
    options.gain_db = machine_options_from_env().gain_db;
    options.card_raw = a.raw;
    machine_init(options);
    mainprops_reset();
    esfm_set_baseport(CARD_BASE);
    esfm_enable();
    esfm_reset();

    const int err = module_file_open(&module);
    if (err) {
        std::fprintf(stderr, "opmtool render: %s: not a playable module (error %d)\n", a.in, err);
        return 1;
    }
    // Without --seconds the render lasts the loops asked for; the module's length walk
    // says how long that is, so what a WAV cannot hold is refused before it starts. A
    // module whose length the walk cannot tell gets MAX_SECONDS to reach its end mark.
    uint64_t limit = a.seconds > 0 ? uint64_t(std::llround(a.seconds * ESFM_RATE)) : MAX_SECONDS * ESFM_RATE;
    if (a.seconds <= 0) {
        int loop = 0;
        const int length = opmplay_get_length(&module.ctx, &loop);
        if (length >= 0) {
            const double ticks = double(length) + double(a.loops - 1) * double(length - loop) + 1;
            const double seconds = ticks * module.ctx.header.timer_divisor / OPMPLAY_PIT_HZ;
            const double most = wav_max_seconds(uint32_t(a.rate));
            if (seconds > most) {
                std::fprintf(stderr,
                             "opmtool render: %s: %ld loops last %.0f s, more than a WAV file at %ld Hz holds "
                             "(%.0f s); give fewer --loops or --seconds\n",
                             a.in, a.loops, seconds, a.rate, std::floor(most));
                return 1;
            }
            limit = uint64_t(most * ESFM_RATE);
        }
    }
    static playback_t play;  // the interrupt's callback reaches it through its parameter
    play = playback_t();
    play.opm = &module.ctx;
    play.loops_wanted = a.loops;

    wav_output_t out;
    if (!output_open(&out, a)) return 1;
    irq0_initTimer();
    irq0_setTimer(render_tick, play.opm->header.timer_divisor, &play);

    uint64_t written = 0;
    std::vector<int16_t> block(2 * TAKE_FRAMES);
    while (true) {
        machine_advance_to(machine_now() + uint64_t(ESFM_SAMPLE_TICKS) * TAKE_FRAMES);
        uint64_t target = limit;
        if (play.done && play.end_time / ESFM_SAMPLE_TICKS < target) target = play.end_time / ESFM_SAMPLE_TICKS;
        size_t n;
        while ((n = esfm_card_take(&machine_board()->card, block.data(), TAKE_FRAMES)) > 0) {
            const size_t keep = size_t(written + n <= target ? n : target - written);
            if (keep) wav_output_write(&out, block.data(), keep);
            written += keep;
        }
        if (written >= target) break;
    }
    irq0_freeTimer();
    machine_shutdown();

    bool ok = output_close(&out);
    if (play.failed) {
        std::fprintf(stderr, "opmtool render: %s: a stream holds an error (stopped at tick %u)\n", a.in,
                     play.opm->frame);
        ok = false;
    } else if (!play.done && a.seconds <= 0) {
        std::fprintf(stderr, "opmtool render: %s: no end mark within %.0f seconds; give --seconds\n", a.in,
                     double(limit) / ESFM_RATE);
        ok = false;
    }
    return ok ? 0 : 1;
}

}  // namespace

int cmd_render(int argc, char** argv) {
    render_args_t args;
    if (!parse_args(argc, argv, &args)) return opmtool_usage("render");
    return args.log ? render_log(args) : render_module(args);
}
