// Module files as the tools read them: an OPM module, or an LZ4 frame (standard or
// legacy) holding one, unpacked by the system's own unpacker.
#pragma once

#include <cstdint>
#include <vector>

#include "music/opmplay.h"
#include "music/unlz4.h"

// The most a module may be is what the unpacker may produce, UNLZ4_MAX_CONTENT (16 MiB:
// the player holds every module of the playlist in memory). A module file is read up to
// 17 MiB: such a module in an LZ4 frame of data that does not compress, whichever block
// size or legacy form the frame has, takes less than that.
constexpr uint64_t MODULE_FILE_LIMIT = 17u << 20;

// Reads the LZ4 frame in the file at `path` and unpacks it with unlz4_decompress. False
// when it cannot, with the unpacker's message and then "opmtool: PATH: why" on standard
// error. opmtool unpack.
bool module_file_unpack(const char* path, std::vector<uint8_t>* out);
// Reads `path` and unpacks it when it is an LZ4 frame: the module image. False, with the
// message printed, when the file cannot be read, does not unpack, or is larger than a
// module may be. info, dump and render.
bool module_file_load(const char* path, std::vector<uint8_t>* image);

// A module image with the decoder context that plays it in place, as the player does.
struct module_file_t {
    std::vector<uint8_t> image;
    opmplay_io_t io;
    opmplay_context_t ctx;
};
// opmplay_init, opmplay_load_header and opmplay_load_module on m->image: 0 or the
// loader's error code.
int module_file_open(module_file_t* m);
