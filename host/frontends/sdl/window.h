// The PC's monitor as an SDL2 window, and the window's keys. The video driver `sdl` shows
// every frame the display hands over (text mode and graphics alike) in a 4:3 area of the
// window at an integer multiple of 320x240 (scale=, else the largest that fits the
// screen), drawn with a nearest-neighbour texture; Alt+Enter toggles full screen; closing
// the window presses Esc twice for the program and, if it is still running three seconds
// later, ends it. The input driver `window` turns the window's keys into DOS codes for
// kbhit/getch: ASCII (Ctrl+letter 1-26), or 0 and the scan code for arrows, function keys,
// editing keys and Alt+letter. Both run in the foreground, from the machine's polls.
#pragma once

#include <cstdint>

#include "frontends/frontend.h"

extern const video_driver_t sdl_video_driver;
extern const input_driver_t window_input_driver;

// The DOS code of a key that types no text (Enter, Esc, arrows, F-keys, Ctrl or Alt with a
// letter): true with ascii (and scan when ascii is 0).
bool window_key_code(int32_t sdl_keycode, uint16_t sdl_modifiers, uint8_t* ascii, uint8_t* scan);
// The code page 437 character a typed UTF-8 text stands for; -1 when it has none.
int window_text_code(const char* utf8);
