// The program: start-up, the run sequence and teardown. velmora_main is the entry point;
// on DOS the runtime's main hands it the command line, on Linux the virtual PC's launcher
// does once the machine is up. The steps it is made of are declared here for tests.
#pragma once

#include <cstdint>

// The whole run: banner, switches, the ESFM, the timer, the library and its mode, the
// music and every resource, graphics, the first song, the intro, the menu, teardown.
// Returns the exit status: 1 when no ESFM was found and the user did not go on, else 0
// (after a normal run, the help and every other failure).
int velmora_main(int argc, char** argv);

// The switches argv[1..argc-1]: by first letter auto, rtc, potato, nointro, fast. True
// when an argument asks for the help (a "?" anywhere in it): the help is printed and the
// run ends there.
bool read_switches(int argc, char** argv);

// The base port to play to: the one detection found (announced), 0x388 when none was found
// and the user answers Y, else 0.
uint32_t try_esfm_detect();

// The library started with the options' flags and the program's mode registered into
// gfx_mode. True on failure, after the message.
bool init_gfx();
// The program's mode set. True on failure, after the message.
bool set_gfx();
// The library stopped (the normal end only).
void done_gfx();

// Graphics mode: _mainprops.frame_time measured over four retraces, 1/60 s when the
// display is faster than 77 Hz.
void calibrate_frame_time();

// Waits until the library's clock reads 2.5 s or a key is waiting; the key stays waiting.
void settle_wait();
