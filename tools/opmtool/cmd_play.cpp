// opmtool play: the playlist through the real player, as the music disk plays it without a
// screen: detection, the timer, every module unpacked at start-up, song changes by play
// mode. To the sound card in real time, or headless into a WAV file in deterministic time.
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/mainprops.h"
#include "devices/esfm/synth.h"
#include "frontends/frontend.h"
#include "frontends/headless/wav.h"
#include "machine/machine.h"
#include "music/esfmdetect.h"
#include "music/esfmout.h"
#include "music/irq0.h"
#include "music/player.h"
#include "opmtool.h"
#include "pixmora/pixmora.h"
#include "platform/platform.h"

namespace {

struct play_options_t {
    uint32_t mode = 2;
    int volume = 15;
    bool rtc = false;
    bool raw = false;  // the chip's samples, without the card's line-out
    const char* wav = nullptr;
    double seconds = 0;  // 0: until interrupted (real time only)
};

volatile sig_atomic_t interrupted = 0;

void on_signal(int) { interrupted = 1; }

int usage(const char* why) {
    std::fprintf(stderr, "opmtool play: %s\n", why);
    return opmtool_usage("play");
}

// A whole number from lo to hi, digits only (an empty value is none).
bool parse_whole(const char* text, long lo, long hi, long* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool parse(int argc, char** argv, play_options_t* o, const char** error) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        char* end = nullptr;
        long v;
        if (a == "--mode" && has_value) {
            if (!parse_whole(argv[++i], 0, 2, &v)) return *error = "--mode takes 0, 1 or 2", false;
            o->mode = uint32_t(v);
        } else if (a == "--volume" && has_value) {
            if (!parse_whole(argv[++i], 0, 15, &v)) return *error = "--volume takes 0 to 15", false;
            o->volume = int(v);
        } else if (a == "--seconds" && has_value) {
            const char* text = argv[++i];
            const double s = std::strtod(text, &end);
            if (end == text || *end || !(s > 0) || s > 1e6) return *error = "--seconds takes a positive number", false;
            o->seconds = s;
        } else if (a == "--wav" && has_value) {
            o->wav = argv[++i];
            if (!*o->wav) return *error = "--wav takes a file name", false;
        } else if (a == "--rtc") {
            o->rtc = true;
        } else if (a == "--raw") {
            o->raw = true;
        } else {
            return *error = "unknown or incomplete argument", false;
        }
    }
    if (o->wav && o->seconds == 0) return *error = "--wav needs --seconds", false;
    return true;
}

// Whether playlist entry `entry` loads as the player loads it (the same image, the same
// loader): 0, or the loader's error code.
int load_error(int entry) {
    static opmplay_context_t probe;
    opmplay_io_t io = {OPMPLAY_IO_MEMORY_INPLACE, modulelist[entry].data, modulelist[entry].size, 0, nullptr, nullptr};
    int r = opmplay_init(&probe);
    if (r == 0) r = opmplay_load_header(&probe, &io);
    if (r == 0) r = opmplay_load_module(&probe, &io);
    return r;
}

int songs_failed = 0;

// The song the player has taken up. One that did not load never reaches its end, so the
// player stays on it, silent: for the rest of a run without a user that is silence.
void announce(int entry) {
    if (load_error(entry) == 0) {
        std::printf("playing %d: %s\n", entry, modulelist[entry].title);
        return;
    }
    songs_failed++;
    std::fflush(stdout);
    std::fprintf(stderr,
                 "opmtool play: song %d (%s, %s) did not load; a song that does not load never ends, so the "
                 "player stays on it: silence for the rest of the run\n",
                 entry, modulelist[entry].title, modulelist[entry].filename);
}

// Start-up's part for the music: the chip, the timer, the modules, the first song.
bool start(const play_options_t& o) {
    uint32_t base = esfm_detect();
    if (!base) {
        std::fprintf(stderr, "opmtool play: no ESFM answers (VELMORA_HOST card=...)\n");
        return false;
    }
    std::printf("ESFM detected at base 0x%03X\n", base);
    _mainprops.use_irq0 = !o.rtc;
    irq0_initTimer();
    // RTC mode: the library's clock starts the RTC interrupt and takes the callback.
    if (o.rtc) pxm_init(PXM_FLAG_RTCTIMER);
    if (player_init(true)) {
        // The player stops at the first file that does not unpack: the first without data
        // whose file is there.
        for (int entry = 0; entry < PLAYER_MODULES; entry++) {
            if (modulelist[entry].data) continue;
            FILE* f = dos_fopen(modulelist[entry].filename, "rb");
            if (!f) continue;
            std::fclose(f);
            std::fprintf(stderr, "opmtool play: %s (song %d, %s) does not unpack: nothing plays\n",
                         modulelist[entry].filename, entry, modulelist[entry].title);
            break;
        }
        return false;
    }
    esfm_set_baseport(base);
    esfm_enable();
    esfm_reset();
    player_ctx.volume = o.volume;
    player_ctx.play_mode = o.mode;
    esfm_set_volume(uint32_t(o.volume));
    if (player_load_module_idx(&player_ctx, 0) != 0) {
        std::fprintf(stderr, "opmtool play: song 0 (%s, %s) did not load: nothing to play\n", modulelist[0].title,
                     modulelist[0].filename);
        return false;
    }
    announce(0);
    return true;
}

void stop() {
    irq0_freeTimer();
    if (!_mainprops.use_irq0) pxm_done();
    esfm_reset();
    esfm_disable();
    opmplay_free(&player_ctx.opm);
}

void follow_player(int* shown) {
    player_service();
    int now = player_ctx.current;
    if (now != *shown) {
        announce(now);
        *shown = now;
    }
    std::fflush(stdout);
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Follows the player until --seconds have passed on the machine's clock (the host's in
// real time) or Ctrl+C, then reports on standard error.
void run(const play_options_t& o) {
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    const uint64_t step = MACHINE_HZ / 100;
    const uint64_t end = o.seconds > 0 ? uint64_t(o.seconds * MACHINE_HZ) : UINT64_MAX;
    const uint64_t start = machine_host_now();
    const double cpu0 = cpu_seconds();
    int shown = 0;
    for (uint64_t now = start; !interrupted && now < end; now = machine_host_now()) {
        machine_idle(std::min(step, end - now));
        follow_player(&shown);
    }
    const double elapsed = double(machine_host_now() - start) / MACHINE_HZ;
    const double cpu = cpu_seconds() - cpu0;
    const audio_driver_t* audio = frontend_audio();
    std::fprintf(stderr, "played %.1f s, %s %s, CPU %.1f %% of one core\n", elapsed, audio->name,
                 audio->report ? audio->report().c_str() : "", elapsed > 0 ? 100.0 * cpu / elapsed : 0.0);
}

}  // namespace

int cmd_play(int argc, char** argv) {
    play_options_t o;
    const char* error = nullptr;
    if (!parse(argc, argv, &o, &error)) return usage(error);
    machine_options_t mo = machine_options_from_env();
    mo.mode = o.wav ? MACHINE_DETERMINISTIC : MACHINE_REALTIME;
    if (o.wav) {
        mo.audio = "wav";
        mo.wav = o.wav;
    }
    if (o.raw) mo.card_raw = true;
    const uint32_t wav_rate = mo.audio_rate ? mo.audio_rate : ESFM_RATE;
    if (o.wav && o.seconds > wav_max_seconds(wav_rate)) {
        char why[96];
        std::snprintf(why, sizeof why, "--seconds %g is more than a WAV file at %u Hz holds (%.0f s)", o.seconds,
                      unsigned(wav_rate), std::floor(wav_max_seconds(wav_rate)));
        return usage(why);
    }
    mo.video = "none";
    mo.input = "none";
    machine_init(mo);
    mainprops_reset();
    // In real time the sound device's clock drives the machine from the start.
    std::string why;
    if (!frontend_open(mo, &why)) {
        std::fprintf(stderr, "opmtool play: %s\n", why.c_str());
        if (frontend_audio_name(mo) == "sdl")
            std::fprintf(stderr, "opmtool play: SDL_AUDIODRIVER=disk writes the sound to a file, "
                                 "--wav OUT.wav --seconds S renders without a device\n");
        machine_shutdown();
        return 1;
    }
    const bool started = start(o);
    if (started) run(o);
    stop();
    const bool closed = frontend_close(&why);
    if (!closed) std::fprintf(stderr, "opmtool play: %s\n", why.c_str());
    machine_shutdown();
    return started && closed && songs_failed == 0 ? 0 : 1;
}
