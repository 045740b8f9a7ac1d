#include "frontends/sdl/audio.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "board/board.h"
#include "devices/esfm/synth.h"
#include "frontends/resample.h"
#include "machine/machine.h"

namespace {

// 2048 frames at 48 kHz is 43 ms: room for a 60 Hz tick (one song change costs a chip
// reset) and a busy second core.
constexpr int DEVICE_BUFFER_FRAMES = 2048;
// Chip samples generated per step of the clock inside the callback.
constexpr size_t CHIP_STEP = 256;

struct audio_t {
    SDL_AudioDeviceID device = 0;
    int rate = 0;
    resample_t* resampler = nullptr;
    std::vector<int16_t> ready;  // resampled frames not yet handed to the device
    size_t ready_at = 0;         // first unread sample in `ready`
    uint64_t chip_samples = 0;   // virtual time reached, in chip samples
    uint64_t underruns = 0;
    bool running = false;
};

audio_t audio;

// The chip's output for one step of the clock, resampled onto the end of `ready`.
void generate_step() {
    audio.chip_samples += CHIP_STEP;
    machine_drive_to(audio.chip_samples * ESFM_SAMPLE_TICKS);
    int16_t chip[2 * CHIP_STEP];
    esfm_card_t* card = &machine_board()->card;
    size_t n = esfm_card_take(card, chip, CHIP_STEP);
    if (!card->present) {  // no card: the device still hears time pass, as silence
        std::fill(chip, chip + 2 * CHIP_STEP, int16_t(0));
        n = CHIP_STEP;
    }
    resample_push(audio.resampler, chip, n, &audio.ready);
}

// The device pulls at its own rate; the buffer it hands over must be filled before the
// part it is playing runs out. A fill that takes longer than the sound it delivers would
// leave the device without samples: that is an underrun.
void callback(void*, Uint8* stream, int length) {
    auto begin = std::chrono::steady_clock::now();
    int frames = length / 4;
    while ((audio.ready.size() - audio.ready_at) / 2 < size_t(frames)) generate_step();
    SDL_memcpy(stream, audio.ready.data() + audio.ready_at, size_t(frames) * 4);
    audio.ready_at += size_t(frames) * 2;
    if (audio.ready_at > 1 << 16) {
        audio.ready.erase(audio.ready.begin(), audio.ready.begin() + long(audio.ready_at));
        audio.ready_at = 0;
    }
    double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (spent > double(frames) / audio.rate) audio.underruns++;
}

bool open(const machine_options_t& options, std::string* error) {
    if (options.mode != MACHINE_REALTIME) return *error = "audio=sdl needs mode=realtime", false;
    if (audio.running) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return *error = std::string("audio: ") + SDL_GetError(), false;
    SDL_AudioSpec want{}, have{};
    const int rate = int(options.audio_rate);
    want.freq = rate > 0 ? rate : 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = DEVICE_BUFFER_FRAMES;
    want.callback = callback;
    int allow = rate > 0 ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
    audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allow);
    if (!audio.device) {
        *error = std::string("audio: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    audio.rate = have.freq;
    audio.resampler = resample_open(ESFM_SAMPLE_HZ, double(audio.rate));
    if (!audio.resampler) {
        *error = "audio: no converter to " + std::to_string(audio.rate) + " Hz";
        SDL_CloseAudioDevice(audio.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    audio.ready.clear();
    audio.ready_at = 0;
    audio.chip_samples = machine_now() / ESFM_SAMPLE_TICKS;
    audio.underruns = 0;
    audio.running = true;
    SDL_PauseAudioDevice(audio.device, 0);
    return true;
}

std::string report() {
    char line[96];
    std::snprintf(line, sizeof line, "at %d Hz: %llu underruns", audio.rate, (unsigned long long)audio.underruns);
    return line;
}

bool close(std::string*) {
    if (!audio.running) return true;
    SDL_CloseAudioDevice(audio.device);
    resample_close(audio.resampler);
    audio.resampler = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio.running = false;
    return true;
}

}  // namespace

const audio_driver_t sdl_audio_driver = {"sdl", "the sound device (real time; rate=HZ, else its own)", open, report,
                                         close};
