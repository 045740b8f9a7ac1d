// OPM modules: the loader that reads a module through an I/O record into a decoder
// context, and the decoder that plays it one tick at a time through esfm_out.
#pragma once

#include <cstdint>

// The PIT's input clock as the modules' tick rule has it: a tick lasts
// timer_divisor / OPMPLAY_PIT_HZ seconds (the crystal gives 1193181.67 Hz).
constexpr uint32_t OPMPLAY_PIT_HZ = 1193181;

// The first 12 bytes of a module, as read.
struct opm_header_t {
    uint8_t magic[4];         // 'O' 'P' 'M' 0x1A
    uint8_t reserved0[4];
    uint16_t timer_divisor;   // PIT divisor of one tick; 0xFB in the control stream changes it
    uint8_t reserved1[2];
};
static_assert(sizeof(opm_header_t) == 12, "OPM header is 12 bytes");

enum {
    OPMPLAY_IO_USER = 0,            // the caller's read and seek
    OPMPLAY_IO_FILE = 1,            // source is an open FILE*
    OPMPLAY_IO_MEMORY = 2,          // source is the image; streams are copied
    OPMPLAY_IO_MEMORY_INPLACE = 3,  // source is the image; streams are used where they lie
};

enum {
    OPMPLAY_ERR_FORMAT = -1,       // bad magic, or a timer divisor of 0
    OPMPLAY_ERR_MEMALLOC = -2,     // a stream copy could not be allocated
    OPMPLAY_ERR_NULLPTR = -3,      // a null context, I/O record or destination
    OPMPLAY_ERR_BAD_IO_TYPE = -6,  // type above 3, or a user record without both callbacks
    OPMPLAY_ERR_IO = -7,           // short read, failed seek, access beyond the image
};

// Flag of opmplay_context_t::flags: the streams lie in the caller's image.
constexpr uint32_t OPMPLAY_FLAG_INPLACE = 2;

// How the loader reads. The caller fills type, source, size and pos (0); the loader sets
// read and seek for the types it knows.
struct opmplay_io_t {
    uint32_t type;
    void* source;   // FILE* for OPMPLAY_IO_FILE, the image for the memory types
    uint32_t size;  // memory types: bytes in the image
    uint32_t pos;   // memory types: current read offset
    uint32_t (*read)(opmplay_io_t* io, void* destination, uint32_t count);  // bytes read
    uint32_t (*seek)(opmplay_io_t* io, uint32_t offset);                     // 0 on success
};

struct opmplay_return_t {
    uint8_t* pos;
    int32_t frames_left;
};

// One stream. `end` and `level` come after the fields the format fixes: `end` bounds
// every read, `level` keeps each operator's register-1 value as the module wrote it, so a
// changed volume offset is applied to the module's level and not on top of an old offset.
struct opmplay_channel_context_t {
    opmplay_return_t stack[4];  // return points of active back-references
    int32_t sp;                 // return points in use
    int32_t frames_left;        // frames left in the back-reference being played; -1 none
    int32_t delay_count;        // ticks until the stream is read again
    int32_t delay;              // ticks to wait after each frame
    uint8_t* data;              // first byte of the stream
    uint8_t* pos;               // next byte to read
    uint8_t* loop_pos;          // where the stream restarts when the module loops
    uint8_t regs[32];           // last value sent to each of the channel's registers
    uint32_t written;           // bit r: register r sent since the meters last looked
    uint8_t key_flags;          // bit 0 key state, bit 1 a key event since the meters looked
    uint8_t level[4];           // register 1 of each operator before the volume offset
    uint8_t* end;               // one past the stream's last byte
};

// A loaded module and its playback state. The player embeds it as the first member of its
// own context; the foreground reads frame, header.timer_divisor, regs, written, key_flags.
struct opmplay_context_t {
    opm_header_t header;
    opmplay_channel_context_t channel[19];  // 0 control stream, 1-18 FM channels 0-17
    uint32_t frame;          // ticks played, back to loop_frame when the module loops
    uint32_t loop_frame;     // frame at the control stream's loop point
    uint32_t flags;          // OPMPLAY_FLAG_INPLACE
    int32_t volume_offset;   // attenuation added to operator levels; 0 after loading
};

// ---- Loading (foreground at start-up, or the player's callback at a song change) --------
// Clears the context. 0, or OPMPLAY_ERR_NULLPTR.
int opmplay_init(opmplay_context_t* ctx);
// Sets io's callbacks by its type and reads the 12-byte header from io's current position.
int opmplay_load_header(opmplay_context_t* ctx, opmplay_io_t* io);
// Reads the stream size table and the streams (or points into the image when in place)
// and puts the module at its start. Takes no memory from the heap when in place, so the
// timer interrupt may call it. A failed load leaves a context that ticks silently.
int opmplay_load_module(opmplay_context_t* ctx, opmplay_io_t* io);
// Releases copied streams; nothing for a module used in place. Always 0.
int opmplay_free(opmplay_context_t* ctx);

// The loader's readers, also usable as user callbacks.
uint32_t opmplay_mem_read(opmplay_io_t* io, void* destination, uint32_t count);
uint32_t opmplay_mem_seek(opmplay_io_t* io, uint32_t offset);
uint32_t opmplay_file_read(opmplay_io_t* io, void* destination, uint32_t count);
uint32_t opmplay_file_seek(opmplay_io_t* io, uint32_t offset);

// ---- Playing (the timer interrupt, through the player's callback) -----------------------
// One tick: 0 normal, 1 the control stream reached its end and the module was put back at
// its loop point, -1 a stream held an error (the tick stopped there).
int opmplay_tick(opmplay_context_t* ctx);
// Puts every stream at its loop point with a one-tick wait; frame = loop_frame. Returns 0.
int opmplay_loop(opmplay_context_t* ctx);
// Loop points back to the streams' starts, then opmplay_loop. Returns 0.
int opmplay_rewind(opmplay_context_t* ctx);
// Length in ticks by walking the control stream from its position, or -1 for a stream
// that cannot be walked; *loop_out (if not null) gets the loop point's tick. On success
// the module is rewound to its start. Sends nothing to the chip. Foreground or interrupt.
int opmplay_get_length(opmplay_context_t* ctx, int* loop_out);
// Decodes the delay opcode at *read_position and moves past it; 0 (and no move) for any
// other byte. Reads up to 5 bytes: the caller makes sure they are there.
uint32_t opmplay_set_delay(uint8_t** read_position);
// Back-reference return points: push saves pos and frames_left, pop restores them. The
// caller keeps sp within 0..4.
void opmplay_push_stack(opmplay_channel_context_t* ch);
void opmplay_pop_stack(opmplay_channel_context_t* ch);
// Sets the attenuation offset and sends every operator's level again with it.
void opmplay_set_volume(opmplay_context_t* ctx, int32_t offset);
