#include "module_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music/unlz4.h"

namespace {

unlz4_context_t unpacker;  // 16 KiB of input buffer: one for the whole run

}  // namespace

bool module_file_read(const char* path, std::vector<uint8_t>* out) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "opmtool: cannot open %s: %s\n", path, strerror(errno));
        return false;
    }
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    if (!ok) fprintf(stderr, "opmtool: cannot read %s\n", path);
    return ok;
}

bool module_file_is_lz4(const std::vector<uint8_t>& data) {
    if (data.size() < 4) return false;
    const uint32_t magic = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                           uint32_t(data[3]) << 24;
    return magic == 0x184D2204 || magic == 0x184C2102;
}

bool module_file_unpack(const std::vector<uint8_t>& frame, std::vector<uint8_t>* out) {
    if (frame.empty()) return false;
    FILE* f = fmemopen(const_cast<uint8_t*>(frame.data()), frame.size(), "rb");
    if (!f) {
        fprintf(stderr, "opmtool: cannot read the frame: %s\n", strerror(errno));
        return false;
    }
    unpacker.file = f;
    const bool ok = unlz4_decompress(&unpacker) == 0;
    fclose(f);
    if (ok) out->assign(unpacker.out, unpacker.out + unpacker.out_size);
    free(unpacker.out);
    unpacker.out = nullptr;
    return ok;
}

bool module_file_load(const char* path, std::vector<uint8_t>* image) {
    std::vector<uint8_t> raw;
    if (!module_file_read(path, &raw)) return false;
    if (!module_file_is_lz4(raw)) {
        image->swap(raw);
        return true;
    }
    return module_file_unpack(raw, image);
}

int module_file_open(module_file_t* m) {
    m->io = opmplay_io_t{OPMPLAY_IO_MEMORY_INPLACE, m->image.data(), uint32_t(m->image.size()), 0, nullptr, nullptr};
    int r = opmplay_init(&m->ctx);
    if (r == 0) r = opmplay_load_header(&m->ctx, &m->io);
    if (r == 0) r = opmplay_load_module(&m->ctx, &m->io);
    return r;
}
