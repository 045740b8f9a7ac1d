// Module files as the tools read them: an OPM module, or an LZ4 frame (standard or
// legacy) holding one, unpacked by the system's own unpacker.
#pragma once

#include <cstdint>
#include <vector>

#include "music/opmplay.h"

// Reads a whole file; false (with a message on standard error) when it cannot.
bool module_file_read(const char* path, std::vector<uint8_t>* out);
// Whether data begins with the magic of a standard or legacy LZ4 frame.
bool module_file_is_lz4(const std::vector<uint8_t>& data);
// Unpacks the LZ4 frame in `frame` with unlz4_decompress; false when it fails (the
// unpacker has printed why).
bool module_file_unpack(const std::vector<uint8_t>& frame, std::vector<uint8_t>* out);
// Reads `path` and unpacks it when it is an LZ4 frame: the module image.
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
