// LZ4 frame unpacker. Output is decoded straight into the output buffer, which is the
// only allocation and is written in order; matches read back from it, and what a match
// would read before the frame's first byte is zeros. Every write into the output is
// checked against its size.
#include "music/unlz4.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t MAGIC_FRAME = 0x184D2204;
constexpr uint32_t MAGIC_LEGACY = 0x184C2102;
constexpr uint32_t IN_CHUNK = 16384;
constexpr uint32_t WINDOW = 65536;  // how far back a match reaches (offset 0 counts as this)
constexpr uint32_t OUT_SLACK = 1024;
constexpr uint64_t LEGACY_BLOCK_OUTPUT = 0x800000;

constexpr uint8_t FLG_BLOCK_CHECKSUM = 0x10;
constexpr uint8_t FLG_CONTENT_SIZE = 0x08;
constexpr uint8_t FLG_CONTENT_CHECKSUM = 0x04;
constexpr uint8_t FLG_DICT_ID = 0x01;

// The fast path copies in whole pieces of up to this many bytes beyond a sequence's end;
// it runs only where they still fall inside the output buffer.
constexpr uint32_t COPY_OVERRUN = 32;

void message(const char* text) { fprintf(stderr, "%s\n", text); }

struct unpack_t {
    unlz4_context_t* ctx;
    uint64_t capacity;  // bytes allocated for out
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

// Whether `count` more bytes fit into the output (with the message when not).
bool room_for(const unpack_t& u, uint64_t count) {
    if (u.ctx->out_size + count <= u.capacity) return true;
    message("data larger than the output buffer");
    return false;
}

// Copies n input bytes to the end of the output.
bool copy_input(unpack_t& u, uint64_t n) {
    unlz4_context_t* ctx = u.ctx;
    if (!room_for(u, n)) return false;
    while (n > 0) {
        if (ctx->in_pos == ctx->in_len && !refill(u)) return false;
        uint32_t chunk = ctx->in_len - ctx->in_pos;
        if (chunk > n) chunk = uint32_t(n);
        memcpy(ctx->out + ctx->out_size, ctx->in_buf + ctx->in_pos, chunk);
        ctx->in_pos += chunk;
        ctx->out_size += chunk;
        n -= chunk;
    }
    return true;
}

// Repeats the ml bytes that start `offset` back from d, as a byte-by-byte forward copy
// does (an offset below the length repeats what it has just written). May write up to
// COPY_OVERRUN bytes past d + ml.
inline void copy_back(uint8_t* d, uint32_t offset, uint32_t ml) {
    const uint8_t* s = d - offset;
    if (offset >= 32) {
        // Each 32-byte piece reads only bytes written before it.
        for (uint32_t i = 0; i < ml; i += 32) memcpy(d + i, s + i, 32);
    } else if (offset >= 16) {
        for (uint32_t i = 0; i < ml; i += 16) memcpy(d + i, s + i, 16);
    } else {
        // A short pattern: its first repeats byte by byte, then pieces of 8 bytes from a
        // whole number of repeats back, at least 8 bytes, so a piece reads only bytes
        // already written.
        const uint32_t step = offset >= 8 ? offset : offset * ((8 + offset - 1) / offset);
        uint32_t i = 0;
        if (offset < 8)
            for (; i < step && i < ml; i++) d[i] = s[i];
        for (; i < ml; i += 8) memcpy(d + i, d + i - step, 8);
    }
}

// The exact copy of the slow path: `len` bytes from `distance` back, nothing written
// past them; bytes before the frame's first one are zeros.
void copy_match_exact(uint8_t* out, uint64_t pos, uint64_t distance, uint64_t len) {
    uint8_t* d = out + pos;
    if (pos < distance) {
        const uint64_t zeros = distance - pos < len ? distance - pos : len;
        memset(d, 0, size_t(zeros));
        d += zeros;
        len -= zeros;
    }
    const uint8_t* s = d - distance;
    if (distance >= len) {
        memcpy(d, s, size_t(len));
    } else {
        for (uint64_t i = 0; i < len; i++) d[i] = s[i];
    }
}

bool copy_match(unpack_t& u, uint32_t offset, uint64_t len) {
    unlz4_context_t* ctx = u.ctx;
    if (!room_for(u, len)) return false;
    copy_match_exact(ctx->out, ctx->out_size, offset ? offset : WINDOW, len);
    ctx->out_size += uint32_t(len);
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
// whose output (with the copies' overrun) fits the output buffer, with a match source
// inside the output: no refill or block end checks per byte, copies in whole pieces.
// Anything else (and the block's last sequence) is left to the general path. Returns the
// bytes consumed.
uint32_t decode_fast(unpack_t& u, uint32_t avail) {
    unlz4_context_t* ctx = u.ctx;
    const uint8_t* const start = ctx->in_buf + ctx->in_pos;
    const uint8_t* const end = start + avail;
    const uint8_t* ip = start;
    uint8_t* const out = ctx->out;
    uint8_t* op = out + ctx->out_size;
    // The last position from which a sequence's output and overrun still fit.
    const uint64_t room = u.capacity - ctx->out_size;
    uint8_t* const op_limit = room > COPY_OVERRUN ? op + (room - COPY_OVERRUN) : op;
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
        uint8_t* const match_at = op + lit;
        if (uint64_t(op_limit - op) < uint64_t(lit) + ml || offset == 0 || offset > uint64_t(match_at - out)) break;
        if (lit <= 16)
            memcpy(op, literals, 16);
        else
            memcpy(op, literals, lit);
        if (ml <= 16 && offset >= 16)
            memcpy(match_at, match_at - offset, 16);
        else
            copy_back(match_at, offset, ml);
        op = match_at + ml;
        ip = p;
    }
done:
    ctx->out_size = uint32_t(op - out);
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
        // The buffer follows the declared size: a size no module can have is refused
        // before it is allocated.
        if (size_hi != 0 || size_lo > UNLZ4_MAX_CONTENT) {
            char text[96];
            snprintf(text, sizeof text, "content size %llu larger than the %u bytes a module may hold",
                     (unsigned long long)(uint64_t(size_hi) << 32 | size_lo), unsigned(UNLZ4_MAX_CONTENT));
            message(text);
            return false;
        }
        content_size = size_lo;
        if (!skip(u, (flg & FLG_DICT_ID) ? 5 : 1)) return false;
    }

    u.capacity = legacy ? UNLZ4_LEGACY_CAPACITY : content_size + OUT_SLACK;
    ctx->out = static_cast<uint8_t*>(malloc(size_t(u.capacity)));
    if (!ctx->out) {
        message("memory allocation error\n");
        return false;
    }

    for (;;) {
        // A legacy file whose last block is a full one simply ends after it.
        if (legacy && input_exhausted(u)) return true;
        uint32_t block_size;
        if (!get_le32(u, &block_size)) return false;
        if (block_size == 0) {
            if ((flg & FLG_CONTENT_CHECKSUM) && !skip(u, 4)) return false;
            return true;
        }
        const uint32_t flushed_before = ctx->out_size;
        if (!legacy && (block_size & 0x80000000u)) {
            if (!copy_input(u, block_size & 0x7FFFFFFFu)) return false;
        } else if (!decode_block(u, block_size)) {
            return false;
        }
        // A legacy frame has no end mark: a block short of the full 8 MiB is its last.
        if (legacy && uint64_t(ctx->out_size - flushed_before) < LEGACY_BLOCK_OUTPUT)
            return true;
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
    unpack_t u = {ctx, 0};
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
