// The drivers for no sound, no picture and no keys. In real time something must still move
// the clock: with no sound device the host clock does.
#include "frontends/headless/headless.h"
#include "machine/machine.h"

namespace {

bool open_silence(const machine_options_t& options, std::string*) {
    if (options.mode == MACHINE_REALTIME) machine_realtime_start();
    return true;
}

bool close_nothing(std::string*) { return true; }

bool open_nothing(const machine_options_t&, std::string*) { return true; }

}  // namespace

const audio_driver_t none_audio_driver = {"none", "no sound (the card's output is dropped)", open_silence, nullptr,
                                          close_nothing};

const video_driver_t none_video_driver = {"none", "no picture (display devices convert nothing)", open_nothing,
                                          nullptr, nullptr, nullptr, close_nothing};

const input_driver_t none_input_driver = {"none", "no keys", open_nothing, nullptr, [] {}};
