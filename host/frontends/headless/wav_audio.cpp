// The wav audio driver: follows the card's output as a sink of the machine and writes it
// into the file the wav= option names, at the chip's rate or resampled to rate=. In real
// time the host clock drives the machine.
#include <cstdio>

#include "board/board.h"
#include "frontends/headless/headless.h"
#include "devices/esfm/synth.h"
#include "frontends/headless/wav.h"
#include "machine/machine.h"

namespace {

// How often the output is taken from the card: far more often than its buffer fills.
constexpr uint64_t DRAIN_TICKS = MACHINE_HZ / 100;
constexpr size_t BLOCK = 4096;

struct wav_audio_t {
    bool open = false;
    bool failed = false;
    wav_output_t out;
    uint32_t rate = 0;
    uint64_t frames = 0;     // chip frames taken from the card
    uint64_t next_drain = 0;
};

wav_audio_t wav;

void drain() {
    int16_t block[2 * BLOCK];
    esfm_card_t* card = &machine_board()->card;
    size_t n;
    while ((n = esfm_card_take(card, block, BLOCK)) > 0) {
        wav.frames += n;
        if (!wav.failed && !wav_output_write(&wav.out, block, n)) wav.failed = true;
    }
}

void sync(void*, uint64_t now) {
    if (!wav.open || now < wav.next_drain) return;
    wav.next_drain = now + DRAIN_TICKS;
    drain();
}

bool open(const machine_options_t& options, std::string* error) {
    if (options.wav.empty()) return *error = "audio=wav needs the file: wav=NAME.wav", false;
    wav = wav_audio_t();
    wav.rate = options.audio_rate ? options.audio_rate : ESFM_RATE;
    if (!wav_output_open(&wav.out, options.wav.c_str(), ESFM_SAMPLE_HZ, wav.rate, error))
        return false;
    wav.open = true;
    machine_add_sink({nullptr, sync});
    if (options.mode == MACHINE_REALTIME) machine_realtime_start();
    return true;
}

std::string report() {
    char line[160];
    std::snprintf(line, sizeof line, "%llu chip frames into %s at %u Hz", (unsigned long long)wav.frames,
                  wav.out.path.c_str(), unsigned(wav.rate));
    return line;
}

bool close(std::string* error) {
    if (!wav.open) return true;
    // In real time the sink runs on the clock's thread: hold it off while the file closes.
    const bool realtime = machine_options().mode == MACHINE_REALTIME;
    if (realtime) machine_set_if(false);
    drain();
    wav.open = false;
    if (realtime) machine_set_if(true);
    const bool closed = wav_output_close(&wav.out, error);
    if (closed && wav.failed) *error = "writing " + wav.out.path + " failed";
    return closed && !wav.failed;
}

}  // namespace

const audio_driver_t wav_audio_driver = {"wav", "the card's output into the file wav=NAME (at rate=HZ)", open, report,
                                         close};
