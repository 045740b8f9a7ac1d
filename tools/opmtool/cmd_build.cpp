// opmtool build SONG -o OUT [--log LOG] [--from N] [--play WAV] [-v]: compiles a song
// (docs/song-format.md) into a module (.opm, or .lz4 for an LZ4 frame), optionally writing
// its register log, rendering it to a WAV file to listen to, and (-v) printing its length
// and sizes.
#include <cstdio>
#include <cstring>
#include <string>

#include "lz4pack.h"
#include "opmpack.h"
#include "opmtool.h"
#include "reglog.h"
#include "song.h"

int cmd_build(int argc, char** argv) {
    const char* in = nullptr;
    const char* out = nullptr;
    const char* log_path = nullptr;
    const char* wav = nullptr;
    song_options_t options;
    bool verbose = false;
    for (int i = 1; i < argc; i++) {
        uint64_t n;
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc && !out) {
            out = argv[++i];
        } else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc && !log_path) {
            log_path = argv[++i];
        } else if (strcmp(argv[i], "--play") == 0 && i + 1 < argc && !wav) {
            wav = argv[++i];
        } else if (strcmp(argv[i], "--from") == 0 && i + 1 < argc && opmtool_parse_count(argv[i + 1], &n) &&
                   n < 100000) {
            options.from = int(n);
            i++;
        } else if (strcmp(argv[i], "-v") == 0) {
            verbose = true;
        } else if (argv[i][0] != '-' && !in) {
            in = argv[i];
        } else {
            return opmtool_usage("build");
        }
    }
    if (!in || !out)
        return opmtool_usage("build");
    reglog_t log;
    song_messages_t messages;
    const bool ok = song_compile_file(in, options, &log, &messages);
    for (const std::string& m : messages)
        fprintf(stderr, "%s\n", m.c_str());
    if (!ok)
        return 1;
    std::string error;
    if (log_path) {
        FILE* f = fopen(log_path, "wb");
        const std::string text = reglog_format(log);
        if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
            fprintf(stderr, "opmtool build: cannot write '%s'\n", log_path);
            return 1;
        }
    }
    std::vector<uint8_t> module;
    if (!opmpack_encode(log, &module, &error)) {
        fprintf(stderr, "%s: %s\n", in, error.c_str());
        return 1;
    }
    if (!lz4pack_save(out, module, &error)) {
        fprintf(stderr, "opmtool build: %s\n", error.c_str());
        return 1;
    }
    if (verbose) {
        const double seconds = log.end / reglog_rate_hz(log.rate);
        printf("%s: %d:%02d (%u ticks, loop at %lld), %zu writes, module %zu bytes\n", in,
               int(seconds) / 60, int(seconds) % 60, log.end, (long long)log.loop, log.writes.size(),
               module.size());
    }
    if (wav) {
        char name[] = "render";
        char* args[] = {name, const_cast<char*>(out), const_cast<char*>(wav), nullptr};
        return cmd_render(3, args);
    }
    return 0;
}
