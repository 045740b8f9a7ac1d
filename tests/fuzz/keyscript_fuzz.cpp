// Key scripts are outside input: any text is either a list of keys in time order with
// valid DOS codes, or refused with a message naming the file and line and no keys.
//
// Long run: build-fuzz/bin/keyscript_fuzz -max_total_time=3600 tests/fuzz/corpus/keyscript
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontends/headless/keyscript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<keyscript_key_t> keys;
    std::string error;
    if (!keyscript_parse(reinterpret_cast<const char*>(data), size, "f", &keys, &error)) {
        if (!keys.empty() || error.compare(0, 2, "f:") != 0) std::abort();
        return 0;
    }
    for (size_t i = 0; i < keys.size(); i++) {
        const keyscript_key_t& k = keys[i];
        if (i && k.tick < keys[i - 1].tick) std::abort();
        if (k.ascii == 0 ? k.scan < 0x3B || k.scan > 0x53 : k.scan != 0 || k.ascii > 0x7E) std::abort();
    }
    return 0;
}
