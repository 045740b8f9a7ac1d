#include "pixmora/setup.h"

// Without the interactive dialog the automatic choice stands.
int32_t pxm_setup(uint32_t, uint32_t, uint32_t, int32_t best, uint32_t&) { return best; }
