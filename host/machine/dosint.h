// The virtual DOS's own services behind DPMI 0300h: INT 21h memory allocation (48h, 49h)
// on the same conventional-memory blocks that DPMI 0100h hands out. Other functions
// answer "invalid function" (carry set, AX = 1), as DOS does.
#pragma once

struct memory_t;

// Installs the INT 21h handler, which allocates from `mem`. Called by machine_init.
void dos_reset(memory_t* mem);
