// OPM module loader and stream decoder. Modules come from outside: every stream read is
// bounded by that stream's own bytes, and a module whose sizes do not fit its image is
// refused at load. A stream that breaks the byte code stops the tick with -1.
#include "music/opmplay.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music/esfmout.h"

namespace {

constexpr uint8_t OPM_MAGIC[4] = {'O', 'P', 'M', 0x1A};
constexpr uint32_t HEADER_SIZE = 12;
constexpr uint32_t STREAMS = 19;
constexpr uint32_t TABLE_SIZE = STREAMS * 4;
constexpr uint32_t DATA_START = HEADER_SIZE + TABLE_SIZE;  // 88
constexpr int STACK_DEPTH = 4;

// One step of a countdown: below the lowest value it wraps to the highest, as a 32-bit
// register does, instead of overflowing.
int32_t dec(int32_t v) { return int32_t(uint32_t(v) - 1u); }

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool is_delay_opcode(uint8_t op) { return (op >= 0xC0 && op < 0xE0) || op == 0xF8 || op == 0xF9; }

// Decodes the delay opcode at *p within [*p, end): false when it is none or is cut short.
bool read_delay(uint8_t** p, const uint8_t* end, uint32_t* delay) {
    const uint8_t* q = *p;
    const ptrdiff_t avail = end - q;
    if (avail < 1) return false;
    const uint8_t op = q[0];
    uint32_t len;
    if (op >= 0xC0 && op < 0xD0) {
        *delay = uint32_t(op - 0xC0) + 1;
        len = 1;
    } else if (op >= 0xD0 && op < 0xE0) {
        if (avail < 2) return false;
        *delay = uint32_t(op - 0xD0) << 8 | q[1];
        len = 2;
    } else if (op == 0xF8) {
        if (avail < 3) return false;
        *delay = uint32_t(q[1]) | uint32_t(q[2]) << 8;
        len = 3;
    } else if (op == 0xF9) {
        if (avail < 5) return false;
        *delay = le32(q + 1);
        len = 5;
    } else {
        return false;
    }
    *p += len;
    return true;
}

// An operator level with the attenuation offset added, kept within 0-63.
uint8_t offset_level(uint8_t v, int32_t offset) {
    int32_t level = int32_t(v & 0x3F) + offset;
    if (level > 63) level = 63;
    if (level < 0) level = 0;
    return uint8_t((v & 0xC0) | level);
}

void write_register(opmplay_context_t* ctx, opmplay_channel_context_t* ch, int j, uint8_t r, uint8_t v) {
    if ((r & 7) == 7) {
        // The OUT field (bits 5-7) plays two steps lower; a stored 1 plays as 0.
        const uint8_t out = v >> 5;
        if (out >= 2)
            v = uint8_t(v - 0x40);
        else if (out == 1)
            v &= 0x1F;
    } else if ((r & 7) == 1) {
        ch->level[r >> 3] = v;
        v = offset_level(v, ctx->volume_offset);
    }
    esfm_out(uint16_t(32 * j + r), v);
    ch->regs[r] = v;
    ch->written |= 1u << r;
}

void write_key(opmplay_channel_context_t* ch, int j, uint8_t k) {
    if (j < 16) {
        esfm_out(uint16_t(0x240 + j), k);
    } else {
        const uint16_t first = uint16_t(0x250 + 2 * (j - 16));
        esfm_out(first, k);
        esfm_out(uint16_t(first + 1), k);
    }
    ch->key_flags = uint8_t(k | 2);
}

// The end of a channel frame; `read_pos` is where the stream would go on.
void end_channel_frame(opmplay_channel_context_t* ch, uint8_t* read_pos) {
    ch->delay_count = ch->delay;
    ch->frames_left = dec(ch->frames_left);
    if (ch->frames_left != 0 || ch->sp == 0) {
        ch->pos = read_pos;
        return;
    }
    // The back-reference is done; its last frame also counts for the one around it.
    do {
        opmplay_pop_stack(ch);
        ch->frames_left = dec(ch->frames_left);
    } while (ch->frames_left == 0 && ch->sp > 0);
}

// Reads one frame of FM channel j's stream. On an error the stream is left at the start
// of the frame with its return points as they were, and false is returned.
bool play_channel_frame(opmplay_context_t* ctx, opmplay_channel_context_t* ch, int j) {
    uint8_t* const frame_start = ch->pos;
    const int32_t sp0 = ch->sp;
    const int32_t frames_left0 = ch->frames_left;
    const uint8_t* const start = ch->data;
    const uint8_t* const end = ch->end;
    uint8_t* p = frame_start;

    for (;;) {
        if (p == nullptr || p >= end) break;  // ran off the stream without an end mark
        const uint8_t op = *p;
        if (op < 0x20) {
            if (end - p < 2) break;
            write_register(ctx, ch, j, op, p[1]);
            p += 2;
        } else if (is_delay_opcode(op)) {
            uint32_t delay;
            if (!read_delay(&p, end, &delay) || delay == 0) break;
            ch->delay = int32_t(delay);
        } else if (op >= 0xE0 && op < 0xF0) {
            if (end - p < 3) break;
            const ptrdiff_t distance = ptrdiff_t(op & 0x0F) << 8 | p[1];
            const uint8_t count = p[2];
            // Distance 0 or count 0 would never end; the target must lie in this stream.
            if (distance == 0 || count == 0 || distance > p - start || ch->sp >= STACK_DEPTH) break;
            ch->pos = p + 3;
            opmplay_push_stack(ch);
            ch->frames_left = count;
            p -= distance;
        } else if (op >= 0xF0 && op <= 0xF3) {
            write_key(ch, j, op & 1);
            p++;
            if (op & 2) {
                end_channel_frame(ch, p);
                return true;
            }
        } else if (op == 0xFA) {
            ch->loop_pos = p;
            p++;
        } else if (op == 0xFC || op == 0xFD) {
            p++;
        } else if (op == 0xFE) {
            ch->delay = -1;
            end_channel_frame(ch, p);
            return true;
        } else if (op == 0xFF) {
            end_channel_frame(ch, p + 1);
            return true;
        } else {
            break;
        }
    }
    ch->pos = frame_start;
    ch->sp = sp0;
    ch->frames_left = frames_left0;
    return false;
}

// Reads one frame of the control stream: 0 at its end of frame, 1 at the module's end
// mark (the module is looped), -1 on an error (the stream stays at the frame's start).
int play_control_frame(opmplay_context_t* ctx) {
    opmplay_channel_context_t* ch = &ctx->channel[0];
    const uint8_t* const end = ch->end;
    uint8_t* p = ch->pos;

    for (;;) {
        if (p == nullptr || p >= end) return -1;
        const uint8_t op = *p;
        if (is_delay_opcode(op)) {
            uint32_t delay;
            if (!read_delay(&p, end, &delay) || delay == 0) return -1;
            ch->delay = int32_t(delay);
        } else if (op == 0xFA) {
            ctx->loop_frame = ctx->frame;
            ch->loop_pos = p;
            p++;
        } else if (op == 0xFB) {
            if (end - p < 3) return -1;
            const uint16_t divisor = uint16_t(p[1] | p[2] << 8);
            if (divisor == 0) return -1;  // a tick rate of 0 cannot be played
            ctx->header.timer_divisor = divisor;
            p += 3;
        } else if (op == 0xFC || op == 0xFD) {
            p++;
        } else if (op == 0xFE) {
            opmplay_loop(ctx);
            return 1;
        } else if (op == 0xFF) {
            ch->pos = p + 1;
            ch->delay_count = ch->delay;
            return 0;
        } else {
            return -1;
        }
    }
}

}  // namespace

// ---- Loading ---------------------------------------------------------------------------

int opmplay_init(opmplay_context_t* ctx) {
    if (!ctx) return OPMPLAY_ERR_NULLPTR;
    memset(ctx, 0, sizeof(*ctx));
    return 0;
}

int opmplay_load_header(opmplay_context_t* ctx, opmplay_io_t* io) {
    if (!ctx || !io) return OPMPLAY_ERR_NULLPTR;
    switch (io->type) {
    case OPMPLAY_IO_USER:
        if (!io->read || !io->seek) return OPMPLAY_ERR_BAD_IO_TYPE;
        break;
    case OPMPLAY_IO_FILE:
        io->read = opmplay_file_read;
        io->seek = opmplay_file_seek;
        break;
    case OPMPLAY_IO_MEMORY:
    case OPMPLAY_IO_MEMORY_INPLACE:
        io->read = opmplay_mem_read;
        io->seek = opmplay_mem_seek;
        break;
    default:
        return OPMPLAY_ERR_BAD_IO_TYPE;
    }
    ctx->flags = io->type == OPMPLAY_IO_MEMORY_INPLACE ? OPMPLAY_FLAG_INPLACE : 0;

    uint8_t raw[HEADER_SIZE];
    if (io->read(io, raw, HEADER_SIZE) != HEADER_SIZE) return OPMPLAY_ERR_IO;
    memcpy(ctx->header.magic, raw, 4);
    memcpy(ctx->header.reserved0, raw + 4, 4);
    ctx->header.timer_divisor = uint16_t(raw[8] | raw[9] << 8);
    memcpy(ctx->header.reserved1, raw + 10, 2);

    if (memcmp(ctx->header.magic, OPM_MAGIC, 4) != 0) return OPMPLAY_ERR_FORMAT;
    if (ctx->header.timer_divisor == 0) return OPMPLAY_ERR_FORMAT;
    return 0;
}

int opmplay_load_module(opmplay_context_t* ctx, opmplay_io_t* io) {
    if (!ctx || !io) return OPMPLAY_ERR_NULLPTR;
    if (!io->read || !io->seek) return OPMPLAY_ERR_BAD_IO_TYPE;

    // The table lives on this call's stack: the timer interrupt may be loading.
    uint8_t table[TABLE_SIZE];
    if (io->seek(io, HEADER_SIZE) != 0) return OPMPLAY_ERR_IO;
    if (io->read(io, table, TABLE_SIZE) != TABLE_SIZE) return OPMPLAY_ERR_IO;
    uint32_t sizes[STREAMS];
    uint64_t total = DATA_START;
    for (uint32_t k = 0; k < STREAMS; k++) {
        sizes[k] = le32(table + 4 * k);
        total += sizes[k];
    }

    const bool inplace = (ctx->flags & OPMPLAY_FLAG_INPLACE) != 0;
    const bool memory = inplace || io->type == OPMPLAY_IO_MEMORY;
    // An image knows its size: streams that do not fit are refused before anything is
    // committed (in place they would point past the image).
    if (memory && total > io->size) return OPMPLAY_ERR_IO;
    if (inplace && !io->source) return OPMPLAY_ERR_NULLPTR;

    uint32_t offset = DATA_START;
    for (uint32_t k = 0; k < STREAMS; k++) {
        opmplay_channel_context_t* ch = &ctx->channel[k];
        if (inplace) {
            ch->data = static_cast<uint8_t*>(io->source) + offset;
            ch->end = ch->data + sizes[k];
            offset += sizes[k];
            continue;
        }
        // One byte for an empty stream, so that every loaded stream has a buffer.
        ch->data = static_cast<uint8_t*>(malloc(sizes[k] ? sizes[k] : 1));
        if (!ch->data) return OPMPLAY_ERR_MEMALLOC;
        ch->end = ch->data + sizes[k];
        if (sizes[k] && io->read(io, ch->data, sizes[k]) != sizes[k]) return OPMPLAY_ERR_IO;
    }

    // Only a complete load arms the streams: a failed one ticks silently.
    for (uint32_t k = 0; k < STREAMS; k++) ctx->channel[k].loop_pos = ctx->channel[k].data;
    opmplay_loop(ctx);
    return 0;
}

int opmplay_free(opmplay_context_t* ctx) {
    if (!ctx || (ctx->flags & OPMPLAY_FLAG_INPLACE)) return 0;
    for (uint32_t k = 0; k < STREAMS; k++) {
        opmplay_channel_context_t* ch = &ctx->channel[k];
        if (!ch->data) continue;
        free(ch->data);
        ch->data = nullptr;
        ch->pos = nullptr;
        ch->loop_pos = nullptr;
        ch->end = nullptr;
    }
    return 0;
}

uint32_t opmplay_mem_read(opmplay_io_t* io, void* destination, uint32_t count) {
    if (!io || !destination || !io->source) return uint32_t(OPMPLAY_ERR_NULLPTR);
    if (uint64_t(io->pos) + count > io->size) return uint32_t(OPMPLAY_ERR_IO);
    memcpy(destination, static_cast<const uint8_t*>(io->source) + io->pos, count);
    io->pos += count;
    return count;
}

uint32_t opmplay_mem_seek(opmplay_io_t* io, uint32_t offset) {
    if (!io) return uint32_t(OPMPLAY_ERR_NULLPTR);
    if (offset > io->size) return uint32_t(OPMPLAY_ERR_IO);
    io->pos = offset;
    return 0;
}

uint32_t opmplay_file_read(opmplay_io_t* io, void* destination, uint32_t count) {
    if (!io || !io->source || !destination) return 0;
    return uint32_t(fread(destination, 1, count, static_cast<FILE*>(io->source)));
}

uint32_t opmplay_file_seek(opmplay_io_t* io, uint32_t offset) {
    if (!io || !io->source) return uint32_t(OPMPLAY_ERR_NULLPTR);
    return uint32_t(fseek(static_cast<FILE*>(io->source), long(offset), SEEK_SET));
}

// ---- Playing ---------------------------------------------------------------------------

int opmplay_tick(opmplay_context_t* ctx) {
    if (!ctx) return -1;
    opmplay_channel_context_t* control = &ctx->channel[0];
    control->delay_count = dec(control->delay_count);
    if (control->delay_count == 0) {
        const int r = play_control_frame(ctx);
        if (r != 0) return r;
    }
    for (int j = 0; j < 18; j++) {
        opmplay_channel_context_t* ch = &ctx->channel[j + 1];
        ch->delay_count = dec(ch->delay_count);
        if (ch->delay_count == 0 && !play_channel_frame(ctx, ch, j)) return -1;
    }
    ctx->frame++;
    return 0;
}

int opmplay_loop(opmplay_context_t* ctx) {
    if (!ctx) return OPMPLAY_ERR_NULLPTR;
    for (uint32_t k = 0; k < STREAMS; k++) {
        opmplay_channel_context_t* ch = &ctx->channel[k];
        ch->sp = 0;
        ch->frames_left = -1;
        ch->delay = 1;
        ch->pos = ch->loop_pos;
        ch->delay_count = 1;
    }
    ctx->frame = ctx->loop_frame;
    return 0;
}

int opmplay_rewind(opmplay_context_t* ctx) {
    if (!ctx) return OPMPLAY_ERR_NULLPTR;
    for (uint32_t k = 0; k < STREAMS; k++) ctx->channel[k].loop_pos = ctx->channel[k].data;
    return opmplay_loop(ctx);
}

int opmplay_get_length(opmplay_context_t* ctx, int* loop_out) {
    if (!ctx) return -1;
    const opmplay_channel_context_t* ch = &ctx->channel[0];
    const uint8_t* const end = ch->end;
    uint8_t* p = ch->pos;
    // The walk starts with a delay of 0: a frame before the first delay opcode is 0 ticks.
    uint32_t delay = 0;
    int64_t total = 0;

    for (;;) {
        if (p == nullptr || p >= end) return -1;
        const uint8_t op = *p;
        if (op == 0xFA) {
            if (loop_out) *loop_out = int(total);
            p++;
        } else if (op == 0xFB) {
            if (end - p < 3) return -1;
            p += 3;
        } else if (op == 0xFC || op == 0xFD) {
            p++;
        } else if (op == 0xFF) {
            total += delay;
            if (total > INT32_MAX) return -1;  // not expressible as the result
            p++;
        } else if (op == 0xFE) {
            opmplay_rewind(ctx);
            return int(total);
        } else if (!read_delay(&p, end, &delay) || delay == 0 || delay > uint32_t(INT32_MAX)) {
            return -1;
        }
    }
}

uint32_t opmplay_set_delay(uint8_t** read_position) {
    if (!read_position || !*read_position) return 0;
    uint32_t delay = 0;
    return read_delay(read_position, *read_position + 5, &delay) ? delay : 0;
}

void opmplay_push_stack(opmplay_channel_context_t* ch) {
    if (!ch || ch->sp < 0 || ch->sp >= STACK_DEPTH) return;
    ch->stack[ch->sp].pos = ch->pos;
    ch->stack[ch->sp].frames_left = ch->frames_left;
    ch->sp++;
}

void opmplay_pop_stack(opmplay_channel_context_t* ch) {
    if (!ch || ch->sp <= 0 || ch->sp > STACK_DEPTH) return;
    ch->sp--;
    ch->pos = ch->stack[ch->sp].pos;
    ch->frames_left = ch->stack[ch->sp].frames_left;
}

void opmplay_set_volume(opmplay_context_t* ctx, int32_t offset) {
    if (!ctx) return;
    ctx->volume_offset = offset;
    for (int j = 0; j < 18; j++) {
        opmplay_channel_context_t* ch = &ctx->channel[j + 1];
        for (int o = 0; o < 4; o++) {
            const uint8_t v = offset_level(ch->level[o], offset);
            esfm_out(uint16_t(32 * j + 8 * o + 1), v);
            ch->regs[8 * o + 1] = v;
        }
    }
}
