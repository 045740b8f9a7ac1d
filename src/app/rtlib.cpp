/*
 * Advances one state shared by all callers; from 1, the first result is 16838.
 */
#include "app/rtlib.h"

static uint32_t rand_next = 1;

int rt_rand() {
    rand_next = rand_next * 1103515245u + 12345u;
    return int((rand_next >> 16) & 0x7FFF);
}

void rt_srand(uint32_t seed) { rand_next = seed; }
