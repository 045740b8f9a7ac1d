// Fuzzes the song compiler: any text is read, resolved and played into a log, and a log it
// produces must pack. Input: the song text. Songs are cut at 20000 ticks, and the reader's
// limits on rows and order positions are set low enough for a run to reach them; the
// corpus has songs at those limits and one at the 64 KiB the target reads.
//
// Long run, in a fuzz build (clang, -DVELMORA_FUZZ=ON):
//   build-fuzz/bin/song_fuzz -max_total_time=3600 corpus_dir
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "opmpack.h"
#include "song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    song_options_t options;
    options.max_ticks = 20000;
    options.max_rows = 1 << 16;
    options.max_order = 4096;
    reglog_t log;
    song_messages_t messages;
    // Includes name real files; the fuzzer's songs stay in memory.
    if (text.find("include") != std::string::npos)
        return 0;
    if (!song_compile_text(text, "fuzz.song", options, &log, &messages))
        return 0;
    std::vector<uint8_t> module;
    std::string error;
    if (!opmpack_encode(log, &module, &error))
        abort();
    return 0;
}
