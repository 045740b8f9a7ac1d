// Fuzzes the register-log reader and the OPM encoder with the round trip as the oracle:
// whatever log the reader accepts and the encoder packs must play back through the real
// decoder write for write, and the second pass from the loop point must repeat the writes
// after it. Input: the log text. Logs are kept short (ticks and writes) so each run is fast;
// the corpus has logs at those limits and at the 64 KiB the target reads.
//
// Long run, in a fuzz build (clang, -DVELMORA_FUZZ=ON):
//   build-fuzz/bin/reglog_fuzz -max_total_time=3600 -dict=... corpus_dir
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "opmpack.h"
#include "reglog.h"
#include "support/toolchain_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    reglog_t log;
    std::string error;
    if (!reglog_parse(text, "fuzz.log", &log, &error))
        return 0;
    if (log.end > 20000 || log.writes.size() > 20000)
        return 0;
    std::vector<uint8_t> module;
    if (!opmpack_encode(log, &module, &error))
        return 0;
    reglog_t back;
    std::vector<reglog_write_t> second;
    if (!tc_decode(module, &back, &error, &second))
        abort();
    if (back.end != log.end || back.loop != log.loop || !(back.writes == log.writes))
        abort();
    if (log.loop >= 0 && !(second == tc_writes_from(log, uint32_t(log.loop))))
        abort();
    return 0;
}
