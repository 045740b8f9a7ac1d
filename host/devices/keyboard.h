// The keyboard as DOS programs see it through kbhit/getch: a queue of DOS codes (ASCII,
// or 0 then the scan code for an extended key) that frontends fill, now or at a tick.
#pragma once

#include <cstdint>

void kbd_reset();
// Queues one key now: ascii, or 0 and the scan code for an extended key.
void kbd_push(uint8_t ascii, uint8_t scan = 0);
// Queues a key that arrives at virtual tick `when` (key scripts in deterministic runs).
void kbd_schedule(uint64_t when, uint8_t ascii, uint8_t scan = 0);
bool kbd_pending();          // a code can be read now
bool kbd_future();           // scheduled keys remain
int kbd_read();              // next code, -1 when none
void kbd_attach();           // registers the scheduled keys as a timed source
