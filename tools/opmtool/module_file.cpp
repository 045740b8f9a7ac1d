/*
 * Brings a module file into memory and readies it for playing in place. A size-limited read fills
 * a vector, the first four bytes decide whether it goes through the LZ4 unpacker or is taken as it
 * is, and the resulting image is then parsed by the player's loader. One static unpacker context
 * serves each call, so calls must not overlap.
 */
#include "module_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "infile.h"

namespace {

unlz4_context_t unpacker;  // 16 KiB of input buffer: one for the whole run

bool read_file(const char* path, std::vector<uint8_t>* out) {
    std::string error;
    if (infile_read(path, MODULE_FILE_LIMIT, "a module file", out, &error)) return true;
    fprintf(stderr, "opmtool: %s: %s\n", path, error.c_str());
    return false;
}

bool is_lz4(const std::vector<uint8_t>& data) {
    if (data.size() < 4) return false;
    // Little-endian: the bytes 04 22 4D 18 give 0x184D2204.
    const uint32_t magic = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                           uint32_t(data[3]) << 24;
    return magic == 0x184D2204 || magic == 0x184C2102;
}

// The unpacker reads a stream: the frame in memory is one.
bool unpack(const char* path, std::vector<uint8_t>& frame, std::vector<uint8_t>* out) {
    // fmemopen may refuse a size of zero, so an empty frame goes on with a null stream.
    FILE* f = frame.empty() ? nullptr : fmemopen(frame.data(), frame.size(), "rb");
    if (!frame.empty() && !f) {
        fprintf(stderr, "opmtool: %s: cannot read the frame: %s\n", path, strerror(errno));
        return false;
    }
    unpacker.file = f;
    const bool ok = unlz4_decompress(&unpacker) == 0;
    if (f) fclose(f);
    // Copied before the free below, which also runs after a failure.
    if (ok) out->assign(unpacker.out, unpacker.out + unpacker.out_size);
    free(unpacker.out);
    unpacker.out = nullptr;
    if (!ok) fprintf(stderr, "opmtool: %s: the LZ4 frame does not unpack\n", path);
    return ok;
}

}  // namespace

bool module_file_unpack(const char* path, std::vector<uint8_t>* out) {
    std::vector<uint8_t> frame;
    return read_file(path, &frame) && unpack(path, frame, out);
}

bool module_file_load(const char* path, std::vector<uint8_t>* image) {
    std::vector<uint8_t> raw;
    if (!read_file(path, &raw)) return false;
    if (is_lz4(raw)) return unpack(path, raw, image);
    // A plain file between 16 and 17 MiB passes the read limit and is stopped here.
    if (raw.size() > UNLZ4_MAX_CONTENT) {
        fprintf(stderr, "opmtool: %s: larger than %s, the most a module may be\n", path,
                infile_size_text(UNLZ4_MAX_CONTENT).c_str());
        return false;
    }
    image->swap(raw);
    return true;
}

int module_file_open(module_file_t* m) {
    // Points into m->image, which must not be resized or freed while ctx is in use.
    m->io = opmplay_io_t{OPMPLAY_IO_MEMORY_INPLACE, m->image.data(), uint32_t(m->image.size()), 0, nullptr, nullptr};
    int r = opmplay_init(&m->ctx);
    if (r == 0) r = opmplay_load_header(&m->ctx, &m->io);
    if (r == 0) r = opmplay_load_module(&m->ctx, &m->io);
    return r;
}
