// The LZ4 frame unpacker for the module files: one frame from an open stream into one
// newly allocated buffer. Standard frames need their content size; the old legacy frame
// is read too. No checksum is verified. Errors are printed on standard error.
#pragma once

#include <cstdint>
#include <cstdio>

struct unlz4_context_t {
    FILE* file;          // set by the caller; read from its current position
    uint8_t* out;        // the unpacked data on success; the caller frees it
    uint32_t out_size;   // bytes unpacked
    uint8_t in_buf[16896];
    uint32_t in_pos;     // next byte of in_buf
    uint32_t in_len;     // valid bytes in in_buf
};

// The most a frame may unpack to: a module the player holds in memory beside eight others.
// A frame that declares more is refused before anything is allocated; a legacy frame (no
// content size) gets a buffer of this size, cut to the data's size afterwards.
constexpr uint32_t UNLZ4_MAX_CONTENT = 16u << 20;
constexpr uint32_t UNLZ4_LEGACY_CAPACITY = UNLZ4_MAX_CONTENT;

// Unpacks one frame: 0 on success, 0xFFFFFFFF on failure (then out is null and nothing
// stays allocated). Foreground only (start-up): it allocates, reads the file and uses a
// 64 KiB window of its own.
uint32_t unlz4_decompress(unlz4_context_t* ctx);
