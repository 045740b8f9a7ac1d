/*
 * Plays the playlist's modules from the timer interrupt and shares the work of changing songs with
 * the foreground. A load silences the old song, points the I/O record at an unpacked image and
 * hands over to start_module, which sets up the decoder and puts player_callback on the timer. The
 * callback ticks the decoder, counts passes and fades out, then either loads the next preloaded
 * image itself or leaves the entry for player_service. Both sides work on player_ctx, where busy
 * stops the ticks, and on the message ring.
 */
#include "music/player.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/mainprops.h"
#include "app/rtlib.h"
#include "music/esfmdetect.h"
#include "music/esfmout.h"
#include "music/irq0.h"
#include "pixmora/timer.h"
#include "platform/platform.h"

player_ctx_t player_ctx;
unlz4_context_t unlz4_ctx;

module_selector_entry_t modulelist[PLAYER_MODULES] = {
    {"first light", "", "tunes/firstlit.lz4", 2, nullptr, 0},
    {"neon circuit", "", "tunes/neoncirc.lz4", 1, nullptr, 0},
    {"tidal glass", "", "tunes/tidalgls.lz4", 2, nullptr, 0},
    {"rubber groove", "", "tunes/rubbergr.lz4", 1, nullptr, 0},
    {"autumn letters", "", "tunes/autumnlt.lz4", 2, nullptr, 0},
    {"iron anthem", "", "tunes/ironanth.lz4", 1, nullptr, 0},
    {"pixel rush", "", "tunes/pixelrsh.lz4", 2, nullptr, 0},
    {"bell garden", "", "tunes/bellgrdn.lz4", 1, nullptr, 0},
    {"homeward", "", "tunes/homeward.lz4", 2, nullptr, 0},
};

namespace {

// The volume drops by one whenever the counter reaches a multiple of 4, which gives 16 steps (60,
// 56, ... 0). A fade from volume 15 therefore reaches 0 at counter 4, before the song changes at
// 0.
constexpr int FADE_TICKS = 64;

// Loads run inside the timer interrupt at song changes. Their messages wait in this ring
// (no heap, no console I/O in the interrupt) until the foreground prints them.
constexpr int MESSAGE_SLOTS = 8;
constexpr int MESSAGE_LENGTH = 96;
char messages[MESSAGE_SLOTS][MESSAGE_LENGTH];
// Running counts, not slot indexes: the interrupt advances the first and the foreground the
// second. Their unsigned difference is the number of messages waiting, even after a wrap.
volatile uint32_t messages_written = 0;
uint32_t messages_printed = 0;
volatile bool in_callback = false;

void player_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!in_callback) {
        std::vprintf(format, args);
        std::fflush(stdout);
    } else if (messages_written - messages_printed < MESSAGE_SLOTS) {
        // The text goes in before the count rises, so player_service meets only finished messages.
        // Text is cut to 95 characters, and a new message is dropped when 8 are waiting.
        std::vsnprintf(messages[messages_written % MESSAGE_SLOTS], MESSAGE_LENGTH, format, args);
        messages_written = messages_written + 1;
    }
    va_end(args);
}

// What every load does first: releases the old module's decoder state, clears the
// meters' operator levels and silences the chip.
void stop_current(player_ctx_t* ctx) {
    opmplay_free(&ctx->opm);
    std::memset(ctx->op_level, 0, sizeof ctx->op_level);
    esfm_reset();
}

// Unpacks an open module file with the player's unpacker; null on failure.
uint8_t* unpack_file(FILE* f, uint32_t* size) {
    // The caller takes over the returned buffer: player_init leaves it in the playlist,
    // player_load_module keeps it in file_data until the next file load. The size is written only
    // on success.
    unlz4_ctx.file = f;
    unlz4_ctx.out = nullptr;
    unlz4_ctx.out_size = 0;
    unlz4_ctx.in_pos = 0;
    unlz4_ctx.in_len = 0;
    if (unlz4_decompress(&unlz4_ctx) != 0) return nullptr;
    *size = unlz4_ctx.out_size;
    return unlz4_ctx.out;
}

// The rest of a load: sets up the decoder on the image that io points at, notes the song's
// tick rate, length and loop point, and puts the callback on the timer at the song's rate.
int start_module(player_ctx_t* ctx) {
    int r = opmplay_init(&ctx->opm);
    if (r < 0) {
        player_message("unable to init Tonvale (error = %d)\n", r);
        return 1;
    }
    r = opmplay_load_header(&ctx->opm, &ctx->io);
    if (r < 0) {
        player_message("unable to load OPM header (error = %d)\n", r);
        return 1;
    }
    r = opmplay_load_module(&ctx->opm, &ctx->io);
    if (r < 0) {
        player_message("unable to load OPM module (error = %d)\n", r);
        return 1;
    }
    uint32_t divisor = ctx->opm.header.timer_divisor;
    // Multiplying by 256 before the division keeps 8 fraction bits and still fits in 32 bits.
    // Divisor 11932 gives 25599, shifted to 6553344, which is about 99.996 ticks per second.
    ctx->tick_rate = (OPMPLAY_PIT_HZ * 256u / divisor) << 8;  // ticks per second in 16.16
    ctx->length = opmplay_get_length(&ctx->opm, &ctx->loop_start);
    // irq0_setTimer gets the PIT divisor itself, pxm_settimer the rate in 1/64 ticks per second:
    // 6553344 >> 10 = 6399.
    if (_mainprops.use_irq0)
        irq0_setTimer(player_callback, divisor, &player_ctx);
    else
        pxm_settimer(player_callback, ctx->tick_rate >> 10, &player_ctx);
    ctx->busy = false;
    return 0;
}

void point_io_at(player_ctx_t* ctx, uint8_t* data, uint32_t size) {
    std::memset(&ctx->io, 0, sizeof ctx->io);
    ctx->io.type = OPMPLAY_IO_MEMORY_INPLACE;
    ctx->io.source = data;
    ctx->io.size = size;
    ctx->io.pos = 0;
}

// Random mode draws until the entry differs from the current one; with a single module that would
// never end, so next is returned unchanged. In order, entry 8 of 9 is followed by (8 + 1) % 9 = 0.
int choose_next(const player_ctx_t* ctx) {
    switch (ctx->play_mode) {
    case 2: return int((uint32_t(ctx->current) + 1) % ctx->module_count);
    case 1: {
        int next = ctx->next;
        if (ctx->module_count > 1) {
            do next = int(uint32_t(rt_rand()) % ctx->module_count);
            while (next == ctx->current);
        }
        return next;
    }
    default: return ctx->next;
    }
}

// Runs in the interrupt once the fade is over. Without preloading, busy holds the ticks back until
// player_service has loaded the file, and current, volume and loops_left are then set there
// instead.
void finish_song_change(player_ctx_t* ctx) {
    ctx->fading = false;
    int entry = ctx->next;
    if (ctx->preloaded) {
        player_load_module_packed(ctx, modulelist[entry].data, modulelist[entry].size);
    } else {
        ctx->busy = true;
        ctx->file_load_pending = entry;
        return;
    }
    ctx->current = entry;
    esfm_set_volume(uint32_t(ctx->volume));
    ctx->loops_left = modulelist[entry].loops;
}

}  // namespace

bool player_init(bool preload) {
    std::memset(&player_ctx, 0, sizeof player_ctx);
    player_ctx.tick_rate = 0x10000;
    player_ctx.module_count = PLAYER_MODULES;
    player_ctx.preloaded = preload;
    player_ctx.file_load_pending = -1;
    if (preload) {
        std::printf("loading music..");
        std::fflush(stdout);
        for (module_selector_entry_t& entry : modulelist) {
            entry.data = nullptr;
            FILE* f = dos_fopen(entry.filename, "rb");
            if (!f) {
                std::printf("can't load %s, skip\n", entry.filename);
            } else {
                entry.data = unpack_file(f, &entry.size);
                std::fclose(f);
                if (!entry.data) {
                    std::printf("unLZ4 error, aborting!\n");
                    return true;
                }
            }
            std::printf(".");
            std::fflush(stdout);
        }
    }
    std::printf("\n");
    return false;
}

int player_load_module_idx(player_ctx_t* ctx, int index) {
    if (ctx->preloaded) return player_load_module_packed(ctx, modulelist[index].data, modulelist[index].size);
    return player_load_module(ctx, modulelist[index].filename);
}

int player_load_module_packed(player_ctx_t* ctx, uint8_t* data, uint32_t size) {
    ctx->busy = true;
    stop_current(ctx);
    point_io_at(ctx, data, size);
    ctx->busy = false;
    return start_module(ctx);
}

int player_load_module(player_ctx_t* ctx, const char* filename) {
    ctx->busy = true;
    stop_current(ctx);
    // The old streams lie in this image, so it is freed only after busy has stopped the ticks and
    // the decoder has been released. The null keeps a failed load from leading to a second free.
    std::free(ctx->file_data);
    ctx->file_data = nullptr;
    FILE* f = dos_fopen(filename, "rb");
    if (!f) return 1;
    uint32_t size = 0;
    uint8_t* data = unpack_file(f, &size);
    std::fclose(f);
    if (!data) {
        player_message("unLZ4 error, aborting!\n");
        return 1;
    }
    player_message("done\n");
    ctx->file_data = data;
    point_io_at(ctx, data, size);
    ctx->busy = false;
    return start_module(ctx);
}

void player_callback(void* parm) {
    player_ctx_t* ctx = static_cast<player_ctx_t*>(parm);
    in_callback = true;
    if (!ctx->busy) {
        int r = opmplay_tick(&ctx->opm);
        // A result of 1 means one pass has ended. Play mode 0 does not count passes, so its song
        // repeats without a fade.
        if (r == 1 && ctx->play_mode != 0) {
            ctx->loops_left--;
            if (ctx->loops_left <= 0) {
                ctx->next = choose_next(ctx);
                ctx->fade_counter = FADE_TICKS;
                ctx->fading = true;
                ctx->fade_volume = ctx->volume;
            }
        }
        if (ctx->fading) {
            ctx->fade_counter = ctx->fade_counter - 1;
            if ((ctx->fade_counter & 3) == 0 && ctx->fade_volume > 0) {
                ctx->fade_volume = ctx->fade_volume - 1;
                esfm_set_volume(uint32_t(ctx->fade_volume));
            }
            if (ctx->fade_counter == 0) finish_song_change(ctx);
        }
    }
    for (player_bar_t& bar : ctx->bar) {
        // Bars sink even while a load holds back the ticks. From 16 with decay 1 a held key's bar
        // reaches its floor of 0 after 16 ticks.
        bar.level -= bar.decay;
        if (bar.level < bar.floor) bar.level = bar.floor;
    }
    in_callback = false;
}

void player_update_view() {
    player_ctx_t& ctx = player_ctx;
    int32_t sum = 0;
    for (int i = 0; i < 18; i++) {
        opmplay_channel_context_t& ch = ctx.opm.channel[i + 1];
        // The interrupt sets these bits meanwhile: read and clear them as one step.
        cpu_cli();
        for (int o = 0; o < 4; o++) {
            // Operator o has its level in register 8 * o + 1, that is 1, 9, 17 or 25. The low six
            // bits are an attenuation, so 63 minus them rises with loudness.
            uint32_t bit = 1u << (8 * o + 1);
            if (ch.written & bit) {
                ctx.op_level[i][o] = 63 - (ch.regs[8 * o + 1] & 63);
                ch.written &= ~bit;
            }
        }
        uint8_t flags = ch.key_flags;
        // Drops the event bit but keeps the key state, so one key-on starts the bar once and not
        // at every frame.
        ch.key_flags = flags & 1;
        cpu_sti();
        ctx.key_state[i] = flags;
        if ((flags & 3) == 3) ctx.bar[i] = {16, 0, 1};
        if ((flags & 3) == 2) {
            ctx.bar[i].floor = -64;
            ctx.bar[i].decay = 1;
        }
        if (ctx.bar[i].level > 0) sum += ctx.bar[i].level;
    }
    // Bars below 0 were left out of the sum. All 18 bars at 16 give 288, and (288 / 18) >> 2 = 4
    // is the top value.
    ctx.mean_level = (sum / 18) >> 2;
}

void player_service() {
    while (messages_printed != messages_written) {
        std::fputs(messages[messages_printed % MESSAGE_SLOTS], stdout);
        messages_printed++;
    }
    std::fflush(stdout);
    int entry = player_ctx.file_load_pending;
    if (entry < 0) return;
    // Cleared before the load, so that a request the callback makes once ticks resume is not
    // overwritten.
    player_ctx.file_load_pending = -1;
    player_load_module(&player_ctx, modulelist[entry].filename);
    player_ctx.current = entry;
    esfm_set_volume(uint32_t(player_ctx.volume));
    player_ctx.loops_left = modulelist[entry].loops;
}
