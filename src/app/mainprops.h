// The run options, written by start-up and the menu keys, read by the interrupt path.
#pragma once

struct mainprops_t {
    bool fast;        // register writes without I/O delays
    bool autosetup;   // no interactive mode setup
    bool potato;      // lower display quality
    float frame_time; // measured display frame time in seconds
    bool use_irq0;    // false: the RTC drives the music
    bool nointro;     // skip the intro
};

// Plain bytes: the timer interrupt reads fast and use_irq0 at every tick.
extern volatile mainprops_t _mainprops;

// Puts every option back to its start-up value.
void mainprops_reset();
