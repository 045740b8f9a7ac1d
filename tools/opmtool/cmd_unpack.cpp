// opmtool unpack IN OUT: the system's unpacker on one LZ4 frame, its output to a file.
#include <cstdio>
#include <vector>

#include "opmtool.h"

int cmd_unpack(int argc, char** argv) {
    if (argc != 3) return opmtool_usage("unpack");
    std::vector<uint8_t> data;
    if (!module_file_unpack(argv[1], &data)) return 1;
    FILE* out = fopen(argv[2], "wb");
    bool ok = out != nullptr;
    if (ok) ok = fwrite(data.data(), 1, data.size(), out) == data.size();
    if (out && fclose(out) != 0) ok = false;
    if (!ok) fprintf(stderr, "opmtool unpack: cannot write %s\n", argv[2]);
    return ok ? 0 : 1;
}
