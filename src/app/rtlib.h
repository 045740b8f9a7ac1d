// The DOS runtime library's pseudo-random generator, which the player, the intro and the
// menu share. It is never seeded, so every run makes the same choices.
#pragma once

#include <cstdint>

// next = next * 1103515245 + 12345 from 1; returns bits 16-30 (0..32767).
int rt_rand();
void rt_srand(uint32_t seed);
