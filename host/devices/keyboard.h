// The keyboard as DOS programs see it through kbhit/getch: a queue of DOS codes (ASCII,
// or 0 then the scan code for an extended key) that input drivers fill, now or at a tick.
// Left out: the controller's ports and IRQ1; keys reach the program through the BIOS.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "devices/device.h"

struct kbd_t {
    std::mutex lock;  // input drivers push from their own thread in real time
    std::deque<uint8_t> queue;
    std::multimap<uint64_t, std::pair<uint8_t, uint8_t>> scheduled;  // tick -> ascii, scan
};

// Empties the queue and the scheduled keys.
void kbd_reset(kbd_t* kbd);
// Queues one key now: ascii, or 0 and the scan code for an extended key.
void kbd_push(kbd_t* kbd, uint8_t ascii, uint8_t scan = 0);
// Queues a key that arrives at virtual tick `when` (key scripts in deterministic runs).
void kbd_schedule(kbd_t* kbd, uint64_t when, uint8_t ascii, uint8_t scan = 0);
bool kbd_pending(kbd_t* kbd);  // a code can be read now
bool kbd_future(kbd_t* kbd);   // scheduled keys remain
int kbd_read(kbd_t* kbd);      // next code, -1 when none
void kbd_unread(kbd_t* kbd, uint8_t code);  // puts one code back in front (conio's ungetch)
// The scheduled keys, queued at their ticks.
event_source_t kbd_source(kbd_t* kbd);
