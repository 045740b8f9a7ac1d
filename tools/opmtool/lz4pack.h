// LZ4 frames for shipped modules, written by Debian's liblz4: content size and content
// checksum in the header, so both our unpacker and the lz4 command read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Packs `data` into one LZ4 frame at compression `level` (12 = the strongest). False with
// `error` set when liblz4 fails. Called by opmtool pack and build, the tests, the benchmark.
bool lz4pack_frame(const std::vector<uint8_t>& data, std::vector<uint8_t>* frame,
                   std::string* error, int level = 12);

// Whether an output name asks for an LZ4 frame (it ends in ".lz4", any case).
bool lz4pack_wanted(const std::string& path);

// Writes a module to `path`: packed into an LZ4 frame when the name ends in ".lz4", else as
// it is. False with `error` set when packing or writing fails. Called by opmtool pack/build.
bool lz4pack_save(const std::string& path, const std::vector<uint8_t>& module, std::string* error);
