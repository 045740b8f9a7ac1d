// Register log text from outside: parse it, and play what parses for a bounded time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/esfm/reglog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    esfm_log_t log;
    std::string error;
    if (!esfm_log_parse(reinterpret_cast<const char*>(data), size, &log, &error)) return 0;
    // Keep a run short: play only logs of at most a few thousand samples.
    if (esfm_log_sample_of(log, log.end_tick) > 4096) return 0;
    esfm_log_play(log, [](void*, const int16_t*, size_t) {}, nullptr);
    return 0;
}
