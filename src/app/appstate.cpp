/*
 * Holds the video mode handle and a one-shot teardown; the closed flag is set before any work
 * starts and stays set until appstate_reset clears it.
 */
#include "app/appstate.h"

#include "music/esfmdetect.h"
#include "music/esfmout.h"
#include "music/irq0.h"
#include "music/opmplay.h"
#include "music/player.h"

int32_t gfx_mode = -1;

static bool closed = false;

void close_all() {
    if (closed) return;
    closed = true;
    irq0_freeTimer();
    // Base 0 would be the DMA controller's ports.
    if (_esfm_base) {
        esfm_reset();
        esfm_disable();
    }
    opmplay_free(&player_ctx.opm);
}

void appstate_reset() {
    gfx_mode = -1;
    closed = false;
}
