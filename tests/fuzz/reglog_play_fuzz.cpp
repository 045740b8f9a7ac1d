// Register log text from outside: parse it, and play what parses for a bounded time. The
// corpus has logs at the reader's limits (2^30 samples, the largest tick) and just past.
//
// Long run: build-fuzz/bin/reglog_play_fuzz -max_total_time=3600 tests/fuzz/corpus/reglog
#include <cstddef>
#include <cstdint>
#include <string>

#include "reglog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reglog_t log;
    std::string error;
    if (!reglog_parse(reinterpret_cast<const char*>(data), size, "f", &log, &error)) return 0;
    // Keep a run short: play at most a few thousand samples of any log.
    reglog_play(log, [](void*, const int16_t*, size_t) {}, nullptr, 4096);
    return 0;
}
