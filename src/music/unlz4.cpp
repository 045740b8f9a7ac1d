// LZ4 frame unpacker. Output goes through a 64 KiB window and leaves it in whole-window
// copies, so the output buffer is written in order and is the only allocation. Every copy
// into the output is checked against its size.
#include "music/unlz4.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t MAGIC_FRAME = 0x184D2204;
constexpr uint32_t MAGIC_LEGACY = 0x184C2102;
constexpr uint32_t IN_CHUNK = 16384;
constexpr uint32_t WINDOW = 65536;
constexpr uint32_t OUT_SLACK = 1024;
constexpr uint64_t LEGACY_BLOCK_OUTPUT = 0x800000;

constexpr uint8_t FLG_BLOCK_CHECKSUM = 0x10;
constexpr uint8_t FLG_CONTENT_SIZE = 0x08;
constexpr uint8_t FLG_CONTENT_CHECKSUM = 0x04;
constexpr uint8_t FLG_DICT_ID = 0x01;

// The window: the staging area of the output and the current lap of the match history.
// Bytes of earlier laps are read back from the output buffer, where they already are, so
// the decoder may write a little past each sequence's end (the slack holds what passes
// the window's end). A match reaching before the frame's first byte reads zeros.
constexpr uint32_t WINDOW_SLACK = 64;
uint8_t window[WINDOW + WINDOW_SLACK];

void message(const char* text) { fprintf(stderr, "%s\n", text); }

struct unpack_t {
    unlz4_context_t* ctx;
    uint64_t capacity;  // bytes allocated for out
    uint32_t widx;      // write index in the window
};

bool refill(unpack_t& u) {
    unlz4_context_t* ctx = u.ctx;
    const size_t n = ctx->file ? fread(ctx->in_buf, 1, IN_CHUNK, ctx->file) : 0;
    ctx->in_pos = 0;
    ctx->in_len = uint32_t(n);
    if (n == 0) {
        message("out of data");
        return false;
    }
    return true;
}

// True when the input holds no further byte (quietly: no message).
bool input_exhausted(unpack_t& u) {
    unlz4_context_t* ctx = u.ctx;
    if (ctx->in_pos < ctx->in_len) return false;
    const size_t n = ctx->file ? fread(ctx->in_buf, 1, IN_CHUNK, ctx->file) : 0;
    ctx->in_pos = 0;
    ctx->in_len = uint32_t(n);
    return n == 0;
}

inline bool get_byte(unpack_t& u, uint8_t* b) {
    unlz4_context_t* ctx = u.ctx;
    if (ctx->in_pos == ctx->in_len && !refill(u)) return false;
    *b = ctx->in_buf[ctx->in_pos++];
    return true;
}

bool get_le32(unpack_t& u, uint32_t* v) {
    uint8_t b[4];
    for (uint8_t& x : b)
        if (!get_byte(u, &x)) return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool skip(unpack_t& u, uint32_t n) {
    uint8_t b;
    for (uint32_t i = 0; i < n; i++)
        if (!get_byte(u, &b)) return false;
    return true;
}

// Moves `count` window bytes (from index 0) to the end of the output.
bool emit(unpack_t& u, uint32_t count) {
    unlz4_context_t* ctx = u.ctx;
    if (ctx->out_size + uint64_t(count) > u.capacity) {
        message("data larger than the output buffer");
        return false;
    }
    memcpy(ctx->out + ctx->out_size, window, count);
    ctx->out_size += count;
    return true;
}

// Called when the write index reached the window's end.
inline bool wrap_window(unpack_t& u) {
    if (!emit(u, WINDOW)) return false;
    u.widx = 0;
    return true;
}

// Copies n input bytes into the window.
bool copy_input(unpack_t& u, uint64_t n) {
    unlz4_context_t* ctx = u.ctx;
    while (n > 0) {
        if (ctx->in_pos == ctx->in_len && !refill(u)) return false;
        uint32_t chunk = ctx->in_len - ctx->in_pos;
        if (chunk > WINDOW - u.widx) chunk = WINDOW - u.widx;
        if (chunk > n) chunk = uint32_t(n);
        memcpy(window + u.widx, ctx->in_buf + ctx->in_pos, chunk);
        ctx->in_pos += chunk;
        u.widx += chunk;
        n -= chunk;
        if (u.widx == WINDOW && !wrap_window(u)) return false;
    }
    return true;
}

// Repeats the ml bytes that start `offset` back from d, as a byte-by-byte forward copy
// does (an offset below the length repeats what it has just written). May write up to 15
// bytes past d + ml.
inline void copy_back(uint8_t* d, uint32_t offset, uint32_t ml) {
    const uint8_t* s = d - offset;
    if (offset >= 16) {
        // Each 16-byte piece reads only bytes written before it.
        for (uint32_t i = 0; i < ml; i += 16) memcpy(d + i, s + i, 16);
    } else if (ml <= 32) {
        for (uint32_t i = 0; i < ml; i++) d[i] = s[i];
    } else {
        // A short pattern: copy it, then ever longer runs of whole repeats of it.
        uint32_t done = 0, step = offset;
        while (done < ml) {
            const uint32_t n = ml - done < step ? ml - done : step;
            memcpy(d + done, d + done - step, n);
            done += n;
            step = done + offset;
        }
    }
}

// Copies `len` bytes from `offset` back in the output (offset 0 counts as the whole
// window, the byte the window held at the write index).
bool copy_match(unpack_t& u, uint32_t offset, uint64_t len) {
    unlz4_context_t* ctx = u.ctx;
    const uint64_t distance = offset ? offset : WINDOW;
    while (len > 0) {
        const uint64_t pos = uint64_t(ctx->out_size) + u.widx;
        uint8_t* d = window + u.widx;
        uint64_t chunk = WINDOW - u.widx;
        if (chunk > len) chunk = len;
        if (pos < distance) {
            if (chunk > distance - pos) chunk = distance - pos;
            memset(d, 0, size_t(chunk));
        } else if (pos - distance < ctx->out_size) {
            const uint64_t src = pos - distance;
            if (chunk > ctx->out_size - src) chunk = ctx->out_size - src;
            memcpy(d, ctx->out + src, size_t(chunk));
        } else {
            copy_back(d, uint32_t(distance), uint32_t(chunk));
        }
        u.widx += uint32_t(chunk);
        len -= chunk;
        if (u.widx == WINDOW && !wrap_window(u)) return false;
    }
    return true;
}

bool get_length_bytes(unpack_t& u, uint64_t* len, uint64_t* consumed) {
    uint8_t b;
    do {
        if (!get_byte(u, &b)) return false;
        ++*consumed;
        *len += b;
    } while (b == 255);
    return true;
}

// Sequences whose bytes all lie in the input buffer, well before the block's end, and
// whose output stays clear of the window's end: no refill, wrap or block end checks per
// byte. Anything else (and the block's last sequence) is left to the general path.
// Returns the bytes consumed.
uint32_t decode_fast(unpack_t& u, uint32_t avail) {
    unlz4_context_t* ctx = u.ctx;
    const uint8_t* const start = ctx->in_buf + ctx->in_pos;
    const uint8_t* const end = start + avail;
    const uint8_t* ip = start;
    uint32_t widx = u.widx;
    while (end - ip >= 20) {
        const uint8_t* p = ip;
        const uint8_t token = *p++;
        uint32_t lit = token >> 4;
        if (lit == 15) {
            uint8_t b;
            do {
                if (end - p < 20) goto done;
                b = *p++;
                lit += b;
            } while (b == 255);
        }
        // 18 bytes beyond the literals: they cannot be the block's closing literals, and
        // 16 literal bytes can always be read.
        if (lit > uint32_t(end - p) - 18) break;
        const uint8_t* const literals = p;
        p += lit;
        const uint32_t offset = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
        uint32_t ml = token & 15;
        if (ml == 15) {
            uint8_t b;
            do {
                if (p >= end) goto done;
                b = *p++;
                ml += b;
            } while (b == 255);
        }
        ml += 4;
        const uint32_t wlit = widx + lit;
        if (uint64_t(wlit) + ml >= WINDOW - 32 || offset == 0) break;
        const uint8_t* from = nullptr;  // a source in an earlier lap, in the output
        if (offset > wlit) {
            const uint64_t src = uint64_t(ctx->out_size) + wlit - offset;
            if (ctx->out_size == 0 || src + ml > ctx->out_size) break;
            from = ctx->out + src;
        }
        if (lit <= 16)
            memcpy(window + widx, literals, 16);
        else
            memcpy(window + widx, literals, lit);
        if (from)
            memcpy(window + wlit, from, ml);
        else
            copy_back(window + wlit, offset, ml);
        widx = wlit + ml;
        ip = p;
    }
done:
    u.widx = widx;
    const uint32_t used = uint32_t(ip - start);
    ctx->in_pos += used;
    return used;
}

bool decode_block(unpack_t& u, uint32_t block_size) {
    unlz4_context_t* ctx = u.ctx;
    uint64_t consumed = 0;
    do {
        const uint64_t in_block = block_size - consumed;
        const uint32_t buffered = ctx->in_len - ctx->in_pos;
        const uint32_t avail = in_block < buffered ? uint32_t(in_block) : buffered;
        if (avail > 32) {
            consumed += decode_fast(u, avail);
            if (consumed >= block_size) break;
        }

        uint8_t token;
        if (!get_byte(u, &token)) return false;
        consumed++;
        uint64_t lit = token >> 4;
        if (lit == 15 && !get_length_bytes(u, &lit, &consumed)) return false;
        if (!copy_input(u, lit)) return false;
        consumed += lit;
        if (consumed == block_size) break;  // the last sequence carries literals only

        uint8_t lo, hi;
        if (!get_byte(u, &lo) || !get_byte(u, &hi)) return false;
        consumed += 2;
        const uint32_t offset = uint32_t(lo) | uint32_t(hi) << 8;
        if (offset == 0) message("invalid offset");
        uint64_t ml = (token & 15) + 4;
        if ((token & 15) == 15 && !get_length_bytes(u, &ml, &consumed)) return false;
        if (!copy_match(u, offset, ml)) return false;
    } while (consumed < block_size);
    return true;
}

// The unpacked data so far, with the window's pending bytes, ends the frame.
bool finish(unpack_t& u) { return emit(u, u.widx); }

bool unpack(unpack_t& u) {
    unlz4_context_t* ctx = u.ctx;
    uint32_t magic;
    if (!get_le32(u, &magic)) return false;
    const bool legacy = magic == MAGIC_LEGACY;
    if (!legacy && magic != MAGIC_FRAME) {
        message("invalid signature");
        return false;
    }

    uint8_t flg = 0;
    uint64_t content_size = 0;
    if (!legacy) {
        uint8_t bd;
        if (!get_byte(u, &flg)) return false;
        if ((flg >> 6) != 1) {
            message("only LZ4 file format version 1 supported");
            return false;
        }
        if (!get_byte(u, &bd)) return false;
        if (!(flg & FLG_CONTENT_SIZE)) {
            message("no content size in LZ4 header\n");
            return false;
        }
        uint32_t size_lo, size_hi;
        if (!get_le32(u, &size_lo) || !get_le32(u, &size_hi)) return false;
        content_size = size_lo;
        if (!skip(u, (flg & FLG_DICT_ID) ? 5 : 1)) return false;
    }

    u.capacity = legacy ? UNLZ4_LEGACY_CAPACITY : content_size + OUT_SLACK;
    // (A content size beyond the address space cannot be allocated either.)
    if (u.capacity <= SIZE_MAX) ctx->out = static_cast<uint8_t*>(malloc(size_t(u.capacity)));
    if (!ctx->out) {
        message("memory allocation error\n");
        return false;
    }

    for (;;) {
        // A legacy file whose last block is a full one simply ends after it.
        if (legacy && input_exhausted(u)) return finish(u);
        uint32_t block_size;
        if (!get_le32(u, &block_size)) return false;
        if (block_size == 0) {
            if ((flg & FLG_CONTENT_CHECKSUM) && !skip(u, 4)) return false;
            return finish(u);
        }
        const uint32_t flushed_before = ctx->out_size;
        if (!legacy && (block_size & 0x80000000u)) {
            if (!copy_input(u, block_size & 0x7FFFFFFFu)) return false;
        } else if (!decode_block(u, block_size)) {
            return false;
        }
        // A legacy frame has no end mark: a block short of the full 8 MiB is its last.
        if (legacy && uint64_t(ctx->out_size - flushed_before) + u.widx < LEGACY_BLOCK_OUTPUT)
            return finish(u);
        if ((flg & FLG_BLOCK_CHECKSUM) && !skip(u, 4)) return false;
    }
}

}  // namespace

uint32_t unlz4_decompress(unlz4_context_t* ctx) {
    if (!ctx) return 0xFFFFFFFFu;
    ctx->out = nullptr;
    ctx->out_size = 0;
    ctx->in_pos = 0;
    ctx->in_len = 0;
    unpack_t u = {ctx, 0, 0};
    if (!unpack(u)) {
        free(ctx->out);
        ctx->out = nullptr;
        ctx->out_size = 0;
        return 0xFFFFFFFFu;
    }
    if (u.capacity > ctx->out_size + uint64_t(OUT_SLACK)) {
        // A legacy frame's buffer was sized for the largest file: give the rest back.
        uint8_t* fitted = static_cast<uint8_t*>(realloc(ctx->out, ctx->out_size ? ctx->out_size : 1));
        if (fitted) ctx->out = fitted;
    }
    return 0;
}
