// The player: unpacks the nine modules of the playlist at start-up, plays one from the
// timer interrupt, changes songs at their end by the play mode with a volume fade, and
// turns the decoder's register shadow into level meters for the screen.
#pragma once

#include <cstdint>

#include "music/opmplay.h"
#include "music/unlz4.h"

struct player_bar_t {
    int32_t level;  // jumps to 16 at a key-on, sinks by decay per tick
    int32_t floor;  // never below this: 0 while the key is held, -64 after key-off
    int32_t decay;
};

struct player_ctx_t {
    opmplay_context_t opm;  // first: a player context is also a decoder context
    opmplay_io_t io;        // the module in use: in place in its unpacked image
    uint32_t tick_rate;     // ticks per second, 16.16
    int32_t length;         // ticks
    int32_t loop_start;     // ticks
    uint32_t module_count;
    bool preloaded;
    volatile bool busy;     // a load is running: the callback only decays the bars
    int32_t volume;         // the user's FM volume 0-15
    uint8_t* file_data;     // image of a module loaded from a file
    int32_t op_level[18][4];
    player_bar_t bar[18];
    int32_t mean_level;
    int32_t key_state[18];
    // Song change request: fade_counter and next first, then fading, then fade_volume.
    volatile bool fading;
    volatile int32_t fade_counter;
    volatile int32_t fade_volume;
    int32_t loops_left;
    volatile uint32_t play_mode;  // 0 repeat, 1 random, 2 in order
    int32_t selected;             // the menu's cursor
    volatile int32_t current;
    volatile int32_t next;
    // Without preloading a song change must not unpack a file in the interrupt: the
    // callback leaves the entry here (-1 none) and player_service loads it.
    volatile int32_t file_load_pending;
};

struct module_selector_entry_t {
    const char* title;     // lower-case words, at most 17 characters
    const char* comment;   // empty
    const char* filename;  // tunes/ + a DOS 8.3 name ending .lz4
    int32_t loops;         // passes before an automatic change
    uint8_t* data;         // unpacked image, filled by player_init (null: file missing)
    uint32_t size;
};

constexpr int PLAYER_MODULES = 9;

extern player_ctx_t player_ctx;
extern module_selector_entry_t modulelist[PLAYER_MODULES];
extern unlz4_context_t unlz4_ctx;

// Start-up, foreground: clears the player; with preload unpacks every playlist module into
// memory. True on failure (an unpacking error).
bool player_init(bool preload);
// Loads playlist entry `index` (from memory when preloaded). 0 on success, 1 on failure.
// Start-up calls it for entry 0; it also puts the callback on the timer.
int player_load_module_idx(player_ctx_t* ctx, int index);
// Loads an unpacked module image that stays in memory: foreground or the callback.
int player_load_module_packed(player_ctx_t* ctx, uint8_t* data, uint32_t size);
// Unpacks a module file, then loads it. Foreground only (it reads a file and allocates).
int player_load_module(player_ctx_t* ctx, const char* filename);
// The timer callback, once per music tick; parm is the player context.
void player_callback(void* parm);
// Foreground, once per frame: refreshes the meters of player_ctx from the decoder.
void player_update_view();
// Foreground, often (the menu's frame, a waiting tool): prints the messages that loads
// inside the interrupt left and performs a file load the interrupt asked for.
void player_service();
