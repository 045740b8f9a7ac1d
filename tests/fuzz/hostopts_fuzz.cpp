// VELMORA_HOST is outside input: any text either parses into options within their ranges or
// is refused, leaving the options as they were.
//
// Long run: build-fuzz/bin/hostopts_fuzz -max_total_time=3600
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "machine/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    machine_options_t before, o;
    if (!machine_options_parse(text.c_str(), &o)) {
        if (o.card_base != before.card_base || o.mode != before.mode || o.data_dir != before.data_dir ||
            o.audio != before.audio || o.keys != before.keys || o.gain_db != before.gain_db ||
            o.card_raw != before.card_raw)
            std::abort();
        return 0;
    }
    if (o.card_base < 0 || o.card_base > 0xFFF8 || o.solo1_bar > 0xFFFF || o.wait_step == 0) std::abort();
    if (o.audio_rate != 0 && (o.audio_rate < 1000 || o.audio_rate > 768000)) std::abort();
    if (!(o.gain_db >= ESFM_LINEOUT_GAIN_MIN_DB && o.gain_db <= ESFM_LINEOUT_GAIN_MAX_DB)) std::abort();
    return 0;
}
