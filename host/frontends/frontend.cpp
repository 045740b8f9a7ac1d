/*
 * Chooses one audio, one video and one input driver by name, opens them for a run and connects
 * them to the machine through its poll and frame hooks. Names come from the options or, where
 * those are empty, from defaults that depend on the machine's mode. A capture driver can run
 * beside the chosen video driver and gets frames through the same hook. The opened drivers are
 * kept in file-level pointers, which the hooks, the accessors and the close path share, so one set
 * is open at a time.
 */
#include "frontends/frontend.h"

#include "frontends/headless/headless.h"
#include "frontends/sdl/audio.h"
#include "frontends/sdl/window.h"
#include "machine/machine.h"

namespace {

const audio_driver_t* const AUDIO_DRIVERS[] = {&sdl_audio_driver, &wav_audio_driver, &none_audio_driver};
const video_driver_t* const VIDEO_DRIVERS[] = {&sdl_video_driver, &none_video_driver};
const input_driver_t* const INPUT_DRIVERS[] = {&window_input_driver, &keyscript_input_driver, &none_input_driver};

// Each pointer is set only after that driver's open succeeded, so null means there is nothing to
// pump, feed or close. Closing after a partial open relies on this.
const audio_driver_t* open_audio = nullptr;
const video_driver_t* open_video = nullptr;
const video_driver_t* open_capture = nullptr;
const input_driver_t* open_input = nullptr;

template <typename driver_t, size_t N>
const driver_t* find(const driver_t* const (&table)[N], const std::string& name) {
    for (const driver_t* d : table)
        if (name == d->name) return d;
    return nullptr;
}

// "no audio driver 'x' (sdl, wav, none)"
template <typename driver_t, size_t N>
std::string unknown(const char* kind, const std::string& name, const driver_t* const (&table)[N]) {
    std::string known;
    for (const driver_t* d : table) known += std::string(known.empty() ? "" : ", ") + d->name;
    return std::string("no ") + kind + " driver '" + name + "' (" + known + ")";
}

std::string video_name(const machine_options_t& o) {
    if (!o.video.empty()) return o.video;
    return o.mode == MACHINE_REALTIME ? "sdl" : "none";
}

std::string input_name(const machine_options_t& o) {
    if (!o.input.empty()) return o.input;
    // Scripted keys outrank the window: a real-time run with keys given and "sdl" video still gets
    // "script".
    if (!o.keys.empty()) return "script";
    // The window driver is the default only beside "sdl" video; a real-time run with video "none"
    // gets input "none".
    return o.mode == MACHINE_REALTIME && video_name(o) == "sdl" ? "window" : "none";
}

void pump_drivers() {
    if (open_video && open_video->pump) open_video->pump();
    if (open_input && open_input->pump) open_input->pump();
}

// A driver without a frame callback takes no frames; one without a wants callback takes every
// frame.
bool driver_wants(const video_driver_t* v, uint64_t frame) {
    return v && v->frame && (!v->wants || v->wants(frame));
}

bool frame_wanted(uint64_t frame) { return driver_wants(open_video, frame) || driver_wants(open_capture, frame); }

// Asks each driver again, because frame_wanted is true when either one wants the frame and the
// other may not.
void take_frame(const video_frame_t& frame) {
    if (driver_wants(open_video, frame.frame)) open_video->frame(frame);
    if (driver_wants(open_capture, frame.frame)) open_capture->frame(frame);
}

}  // namespace

// An explicit name wins, then real-time mode. A wav path alone selects "wav" only outside
// real-time mode.
std::string frontend_audio_name(const machine_options_t& o) {
    if (!o.audio.empty()) return o.audio;
    if (o.mode == MACHINE_REALTIME) return "sdl";
    return o.wav.empty() ? "none" : "wav";
}

const audio_driver_t* audio_driver_find(const std::string& name) { return find(AUDIO_DRIVERS, name); }
const video_driver_t* video_driver_find(const std::string& name) { return find(VIDEO_DRIVERS, name); }
const input_driver_t* input_driver_find(const std::string& name) { return find(INPUT_DRIVERS, name); }

bool frontend_open(const machine_options_t& options, std::string* error) {
    const std::string audio = frontend_audio_name(options), video = video_name(options), input = input_name(options);
    const audio_driver_t* a = audio_driver_find(audio);
    const video_driver_t* v = video_driver_find(video);
    const input_driver_t* i = input_driver_find(input);
    // All three names are checked before any driver is opened, so an unknown name leaves nothing
    // to undo.
    if (!a) return *error = unknown("audio", audio, AUDIO_DRIVERS), false;
    if (!v) return *error = unknown("video", video, VIDEO_DRIVERS), false;
    if (!i) return *error = unknown("input", input, INPUT_DRIVERS), false;
    if (!a->open(options, error)) return false;
    open_audio = a;
    if (!v->open(options, error)) {
        // The cleanup gets its own string so that a failing close can't overwrite the open error
        // the caller is to see.
        std::string ignored;
        frontend_close(&ignored);
        return false;
    }
    open_video = v;
    if (!options.capture.empty()) {
        if (!capture_video_driver.open(options, error)) {
            std::string ignored;
            frontend_close(&ignored);
            return false;
        }
        open_capture = &capture_video_driver;
    }
    if (!i->open(options, error)) {
        std::string ignored;
        frontend_close(&ignored);
        return false;
    }
    open_input = i;
    // The hooks are installed last, once every driver is open, and only if some driver has a use
    // for them.
    if (v->pump || i->pump) machine_set_poll_hook(pump_drivers);
    if (v->frame || open_capture) machine_set_frame_hook(take_frame, frame_wanted);
    return true;
}

const audio_driver_t* frontend_audio() { return open_audio; }
const video_driver_t* frontend_video() { return open_video; }
const input_driver_t* frontend_input() { return open_input; }

bool frontend_close(std::string* error) {
    // The hooks go first, so the machine no longer calls into drivers that are being closed.
    machine_set_poll_hook(nullptr);
    machine_set_frame_hook(nullptr);
    bool ok = true;
    if (open_input) open_input->close();
    if (open_video && !open_video->close(error)) ok = false;
    // Every open driver is closed even after a failure, but only the first failure's message is
    // reported: if video and audio both fail, the caller gets video's.
    std::string capture_error;
    if (open_capture && !open_capture->close(&capture_error)) {
        if (ok) *error = capture_error;
        ok = false;
    }
    std::string audio_error;
    if (open_audio && !open_audio->close(&audio_error)) {
        if (ok) *error = audio_error;
        ok = false;
    }
    // With the pointers cleared, a repeated close finds no driver to close and returns true.
    open_input = nullptr;
    open_video = nullptr;
    open_capture = nullptr;
    open_audio = nullptr;
    return ok;
}
