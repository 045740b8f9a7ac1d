// Frontends connect the virtual PC to the world. There are three kinds, each a table of
// drivers with a name, chosen by the host options (audio=, video=, input=):
//
//   audio   sdl (the sound device; its clock drives the machine in real time),
//           wav (the card's output into the file wav=, at rate= Hz), none
//   video   sdl (a window: the PC's monitor), none; beside either, capture (every N-th
//           frame into PNG files) when capture= names a folder
//   input   window (the window's keys), script (timed keys from the file keys=), none
//
// The headless drivers are drivers like the others. An empty name takes the default for
// the machine's mode: real time uses the sound device, the window and its keys (no keys
// when video=none);
// deterministic time writes a WAV when wav= names one (else no sound), shows no frames,
// and reads keys when keys= names a script.
//
// Writing a driver: fill one record below (the functions may be null where noted), put it
// in its kind's table in frontend.cpp. Drivers keep their state at module level: one of
// each kind is open at a time.
//
//   Audio: `open` after machine_init starts taking the card's output (machine_board()->card):
//   a driver that drives the clock itself (the sound device's callback calling
//   machine_drive_to) needs real time; the others, in real time, start the host clock with
//   machine_realtime_start. `close` ends the output and says whether all of it was written.
//
//   Video: `frame` receives every frame a display device shows, at the start of each
//   virtual vertical retrace, as 32-bit pixels with their width, height and the intended
//   display aspect, and in text mode a text screen snapshot too (video_frame_t in
//   devices/device.h). It runs in the foreground (in real time at its first poll after the
//   retrace began) and must copy what it keeps; a window presents its copy from `pump`,
//   which runs in the foreground on every poll of the machine (keyboard, retrace, clock),
//   where it also handles window events. A driver without `frame` leaves the display
//   devices converting nothing.
//
//   Input: `open` starts delivering keys to the keyboard (machine_board()->keyboard) as DOS
//   codes: kbd_schedule for keys at a virtual time, kbd_push for keys now (from `pump`).
#pragma once

#include <string>

#include "devices/device.h"
#include "machine/options.h"

struct audio_driver_t {
    const char* name;
    const char* about;  // one line for lists of drivers
    bool (*open)(const machine_options_t& options, std::string* error);
    // A line on how the output went so far (rate, underruns, frames written); may be null.
    std::string (*report)();
    bool (*close)(std::string* error);
};

struct video_driver_t {
    const char* name;
    const char* about;
    bool (*open)(const machine_options_t& options, std::string* error);
    void (*frame)(const video_frame_t& frame);  // may be null: takes no frames
    bool (*wants)(uint64_t frame);              // may be null: takes every frame
    void (*pump)();                             // may be null
    bool (*close)(std::string* error);
};

struct input_driver_t {
    const char* name;
    const char* about;
    bool (*open)(const machine_options_t& options, std::string* error);
    void (*pump)();  // may be null
    void (*close)();
};

// The drivers of each kind by name; null when there is none of that name.
const audio_driver_t* audio_driver_find(const std::string& name);
const video_driver_t* video_driver_find(const std::string& name);
const input_driver_t* input_driver_find(const std::string& name);

// The audio driver's name the options choose (the default when audio= is empty).
std::string frontend_audio_name(const machine_options_t& options);

// Opens the audio, video and input drivers the options name (empty names: the defaults
// above) for the current machine, and installs the poll and frame hooks that run them.
// Call after machine_init, before the program runs. False with a message (an unknown name
// lists the known ones); then nothing stays open.
bool frontend_open(const machine_options_t& options, std::string* error);
// The open drivers (null when closed).
const audio_driver_t* frontend_audio();
const video_driver_t* frontend_video();
const input_driver_t* frontend_input();
// Closes what frontend_open opened, input first, and removes the hooks. False with the
// first driver's message when output was lost.
bool frontend_close(std::string* error);
