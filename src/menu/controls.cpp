// The menu's keys: at most one per frame. Song changes, the play mode and the volume are
// requests written into the player context, which the player's callback picks up.
#include "app/dosshell.h"
#include "app/mainprops.h"
#include "menu/menu_local.h"
#include "music/esfmdetect.h"
#include "music/player.h"
#include "platform/platform.h"

namespace menu {

namespace {

enum action_t { CURSOR_UP, CURSOR_DOWN, CHANGE_SONG, VOLUME_UP, VOLUME_DOWN, NEXT_PLAY_MODE,
                DOS_SHELL, LEAVE, DEBUG_LINES, CPU_TIME, FAST_WRITES, POTATO };

// Extended keys arrive as their scan code times 256.
struct key_action_t {
    int code;
    action_t action;
};
const key_action_t KEYS[] = {
    {0x4800, CURSOR_UP},   {'q', CURSOR_UP},      {'Q', CURSOR_UP},
    {0x5000, CURSOR_DOWN}, {'a', CURSOR_DOWN},    {'A', CURSOR_DOWN},
    {0x0D, CHANGE_SONG},   {0x0A, CHANGE_SONG},
    {'+', VOLUME_UP},      {'=', VOLUME_UP},      {'-', VOLUME_DOWN},
    {'l', NEXT_PLAY_MODE}, {'L', NEXT_PLAY_MODE},
    {'d', DOS_SHELL},      {'D', DOS_SHELL},
    {0x1B, LEAVE},
    {'b', DEBUG_LINES},    {'B', DEBUG_LINES},
    {'r', CPU_TIME},       {'R', CPU_TIME},
    {'f', FAST_WRITES},    {'F', FAST_WRITES},
    {'p', POTATO},         {'P', POTATO},
};

constexpr int32_t LAST_SONG = PLAYER_MODULES - 1;
constexpr int32_t MAX_VOLUME = 15;
constexpr int32_t FADE_TICKS = 64;

int read_key() {
    int key = getch();
    if (key == 0) key = getch() << 8;
    return key;
}

// The user's volume starts from what the mixer says, which during a fade is the faded value.
void set_volume(int32_t v) {
    if (v < 0) v = 0;
    if (v > MAX_VOLUME) v = MAX_VOLUME;
    player_ctx.volume = v;
    esfm_set_volume(uint32_t(v));
}

void request_song_change() {
    // The callback looks at fading first: the counter and the song are in place before it.
    player_ctx.fade_counter = FADE_TICKS;
    player_ctx.next = player_ctx.selected;
    player_ctx.fading = true;
    player_ctx.fade_volume = player_ctx.volume;
}

void act(action_t action) {
    switch (action) {
    case CURSOR_UP:
        if (player_ctx.selected > 0) player_ctx.selected--;
        break;
    case CURSOR_DOWN:
        if (player_ctx.selected < LAST_SONG) player_ctx.selected++;
        break;
    case CHANGE_SONG: request_song_change(); break;
    case VOLUME_UP: set_volume(int32_t(esfm_get_volume()) + 1); break;
    case VOLUME_DOWN: set_volume(int32_t(esfm_get_volume()) - 1); break;
    case NEXT_PLAY_MODE: player_ctx.play_mode = (player_ctx.play_mode + 1) % 3; break;
    case DOS_SHELL: dos_shell(); break;
    case LEAVE: to_fadeout++; break;
    case DEBUG_LINES: show_debug_info = !show_debug_info; break;
    case CPU_TIME: show_cpu_time = !show_cpu_time; break;
    case FAST_WRITES: _mainprops.fast = !_mainprops.fast; break;
    case POTATO: _mainprops.potato = !_mainprops.potato; break;
    }
}

}  // namespace

void handle_keyboard() {
    if (!kbhit()) return;
    const int key = read_key();
    for (const key_action_t& k : KEYS)
        if (k.code == key) {
            act(k.action);
            return;
        }
}

}  // namespace menu
