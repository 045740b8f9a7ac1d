// opmtool unpack IN OUT: the system's unpacker on one LZ4 frame, its output to a file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music/unlz4.h"
#include "opmtool.h"

int cmd_unpack(int argc, char** argv) {
    if (argc != 3) return opmtool_usage("unpack");
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        fprintf(stderr, "opmtool: cannot open %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    static unlz4_context_t ctx;
    ctx.file = in;
    const uint32_t r = unlz4_decompress(&ctx);
    fclose(in);
    if (r != 0) return 1;

    FILE* out = fopen(argv[2], "wb");
    bool ok = out != nullptr;
    if (ok) ok = fwrite(ctx.out, 1, ctx.out_size, out) == ctx.out_size;
    if (out && fclose(out) != 0) ok = false;
    if (!ok) fprintf(stderr, "opmtool: cannot write %s\n", argv[2]);
    free(ctx.out);
    ctx.out = nullptr;
    return ok ? 0 : 1;
}
