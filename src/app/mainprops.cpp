/*
 * Keeps the shared run options; the reset repeats the initialiser's values, so change both
 * together.
 */
#include "app/mainprops.h"

volatile mainprops_t _mainprops = {false, false, false, 0.0f, true, false};

void mainprops_reset() {
    _mainprops.fast = false;
    _mainprops.autosetup = false;
    _mainprops.potato = false;
    _mainprops.frame_time = 0.0f;
    _mainprops.use_irq0 = true;
    _mainprops.nointro = false;
}
