// opmtool build SONG -o OUT [--log LOG] [--from N] [--play WAV] [-v]: compiles a song
// (docs/song-format.md) into a module (.opm, or .lz4 for an LZ4 frame), optionally writing
// its register log, rendering it to a WAV file to listen to, and (-v) printing its length
// and sizes. The writes go to the encoder and the log file as the song plays: a song of any
// length compiles in the memory its module takes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lz4pack.h"
#include "opmpack.h"
#include "opmtool.h"
#include "reglog.h"
#include "song.h"

namespace {

struct build_t {
    const char* log_path = nullptr;
    FILE* log = nullptr;
    bool log_failed = false;
    opmpack_encoder_t encoder;
    bool encoding = true;  // until the encoder refuses; the log is written on
    std::string error;
    reglog_rate_t rate;
    int64_t loop = -1;
    uint32_t end = 0;
    uint64_t writes = 0;
};

void put_log(build_t* b, const std::string& text) {
    if (b->log && !b->log_failed && std::fwrite(text.data(), 1, text.size(), b->log) != text.size())
        b->log_failed = true;
}

bool on_header(void* ctx, const reglog_rate_t& rate, int64_t loop, uint32_t end) {
    build_t* b = static_cast<build_t*>(ctx);
    b->rate = rate;
    b->loop = loop;
    b->end = end;
    b->encoding = opmpack_begin(&b->encoder, rate, loop, end, &b->error);
    if (b->log_path) {
        b->log = std::fopen(b->log_path, "wb");
        if (!b->log) {
            b->log_failed = true;
            return false;
        }
        put_log(b, reglog_header_lines(rate, loop));
    }
    return b->encoding || b->log;
}

bool on_write(void* ctx, const reglog_write_t& w) {
    build_t* b = static_cast<build_t*>(ctx);
    b->writes++;
    if (b->encoding)
        b->encoding = opmpack_write(&b->encoder, w, &b->error);
    if (b->log)
        put_log(b, reglog_write_line(w));
    // Without a log to finish there is no reason to go on once the encoder has refused.
    return !b->log_failed && (b->encoding || b->log);
}

bool close_log(build_t* b) {
    if (!b->log)
        return !b->log_failed;
    put_log(b, reglog_end_line(b->end));
    const bool ok = std::fclose(b->log) == 0 && !b->log_failed;
    b->log = nullptr;
    return ok;
}

}  // namespace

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
    static build_t b;  // the encoder's state is large
    b.log_path = log_path;
    song_messages_t messages;
    const bool ok = song_compile_file_to(in, options, {&b, on_header, on_write}, &messages);
    for (const std::string& m : messages)
        fprintf(stderr, "%s\n", m.c_str());
    const bool log_ok = close_log(&b);
    if (!log_ok) {
        fprintf(stderr, "opmtool build: cannot write '%s'\n", log_path);
        return 1;
    }
    if (!ok && b.encoding)
        return 1;
    std::vector<uint8_t> module;
    if (!b.encoding || !opmpack_finish(&b.encoder, &module, &b.error)) {
        fprintf(stderr, "%s: %s\n", in, b.error.c_str());
        return 1;
    }
    std::string error;
    if (!lz4pack_save(out, module, &error)) {
        fprintf(stderr, "opmtool build: %s\n", error.c_str());
        return 1;
    }
    if (verbose) {
        const double seconds = b.end / reglog_rate_hz(b.rate);
        printf("%s: %d:%02d (%u ticks, loop at %lld), %llu writes, module %zu bytes\n", in, int(seconds) / 60,
               int(seconds) % 60, b.end, (long long)b.loop, (unsigned long long)b.writes, module.size());
    }
    if (wav) {
        char name[] = "render";
        char* args[] = {name, const_cast<char*>(out), const_cast<char*>(wav), nullptr};
        return cmd_render(3, args);
    }
    return 0;
}
