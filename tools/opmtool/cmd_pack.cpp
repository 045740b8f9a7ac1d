// opmtool pack LOG -o OUT [--rate R] [-v]: a register log (dump's text, with its rate and
// loop lines) becomes an OPM module, or an LZ4 frame holding one when OUT ends in .lz4.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lz4pack.h"
#include "opmpack.h"
#include "opmtool.h"
#include "reglog.h"

int cmd_pack(int argc, char** argv) {
    const char* in = nullptr;
    const char* out = nullptr;
    const char* rate = nullptr;
    bool verbose = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc && !out) {
            out = argv[++i];
        } else if (strcmp(argv[i], "--rate") == 0 && i + 1 < argc && !rate) {
            rate = argv[++i];
        } else if (strcmp(argv[i], "-v") == 0) {
            verbose = true;
        } else if (argv[i][0] != '-' && !in) {
            in = argv[i];
        } else {
            return opmtool_usage("pack");
        }
    }
    if (!in || !out)
        return opmtool_usage("pack");
    std::string text, error;
    if (!reglog_read_file(in, &text, &error)) {
        fprintf(stderr, "opmtool pack: %s\n", error.c_str());
        return 1;
    }
    // A bare dump has no rate line; --rate supplies it.
    reglog_rate_t given;
    if (rate && !reglog_parse_rate(rate, &given)) {
        fprintf(stderr, "opmtool pack: bad --rate %s (ticks per second)\n", rate);
        return 1;
    }
    reglog_t log;
    if (!reglog_parse(text, in, &log, &error, rate ? &given : nullptr)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> module;
    opmpack_stats_t stats;
    if (!opmpack_encode(log, &module, &error, opmpack_options_t(), &stats)) {
        fprintf(stderr, "%s: %s\n", in, error.c_str());
        return 1;
    }
    if (!lz4pack_save(out, module, &error)) {
        fprintf(stderr, "opmtool pack: %s\n", error.c_str());
        return 1;
    }
    if (verbose)
        printf("%zu writes, %u frames (%u written out, %u back-references, nesting %u): %zu bytes\n",
               log.writes.size(), stats.frames, stats.literal, stats.refs, stats.max_depth, module.size());
    return 0;
}
