// opmtool play: the playlist through the real player, as the music disk plays it without a
// screen: detection, the timer, every module unpacked at start-up, song changes by play
// mode. To the sound card in real time, or headless into a WAV file in deterministic time.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/mainprops.h"
#include "frontends/frontend.h"
#include "machine/machine.h"
#include "music/esfmdetect.h"
#include "music/esfmout.h"
#include "music/irq0.h"
#include "music/player.h"
#include "opmtool.h"
#include "pixmora/pixmora.h"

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

bool parse(int argc, char** argv, play_options_t* o, const char** error) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        char* end = nullptr;
        if (a == "--mode" && has_value) {
            long v = std::strtol(argv[++i], &end, 10);
            if (*end || v < 0 || v > 2) return *error = "--mode takes 0, 1 or 2", false;
            o->mode = uint32_t(v);
        } else if (a == "--volume" && has_value) {
            long v = std::strtol(argv[++i], &end, 10);
            if (*end || v < 0 || v > 15) return *error = "--volume takes 0 to 15", false;
            o->volume = int(v);
        } else if (a == "--seconds" && has_value) {
            double v = std::strtod(argv[++i], &end);
            if (*end || !(v > 0) || v > 1e6) return *error = "--seconds takes a positive number", false;
            o->seconds = v;
        } else if (a == "--wav" && has_value) {
            o->wav = argv[++i];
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

void announce(int entry) { std::printf("playing %d: %s\n", entry, modulelist[entry].title); }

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
    if (player_init(true)) return false;
    esfm_set_baseport(base);
    esfm_enable();
    esfm_reset();
    player_ctx.volume = o.volume;
    player_ctx.play_mode = o.mode;
    esfm_set_volume(uint32_t(o.volume));
    if (player_load_module_idx(&player_ctx, 0) != 0) return false;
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
    return started && closed ? 0 : 1;
}
