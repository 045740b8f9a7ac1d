// Fuzzes the intro's frame with track values taken from the input: every one of its
// tracks gets a file of up to two keys (row, value as raw float bits, so NaN, infinities
// and huge values come up, and interpolation kind), then frames are drawn at positions
// from the input. Whatever the tracks say, drawing must stay inside the picture, the
// grid, the overlay grid and the credits lines; the sanitizers watch for it.
// overlay#count is folded into -16 ... 4095: the frame's work grows with it by design.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/mainprops.h"
#include "app/rtlib.h"
#include "intro/atmta.h"
#include "intro/introrc.h"
#include "machine/machine.h"
#include "music/player.h"
#include "support/introdata.h"

namespace {

struct reader_t {
    const uint8_t* p;
    const uint8_t* end;
    uint32_t take(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint32_t(p < end ? *p++ : 0) << (8 * i);
        return v;
    }
};

temp_folder_t& folder() {
    static temp_folder_t f("intro_fuzz");
    return f;
}

bool start() {
    if (folder().path().empty() || !intro_data::put_common(folder()) || !intro_data::put_intro(folder()) ||
        !intro_data::put_texture(folder()))
        return false;
    machine_options_t o;
    o.data_dir = folder().path();
    machine_init(o);
    mainprops_reset();
    return common_resources::init() == 0 && intro_resources::init() == 0 && atmta::init() == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = start();
    if (!ready) std::abort();
    reader_t in{data, data + size};
    for (const char* name : atmta::track_names) {
        std::vector<intro_data::track_key_t> keys;
        const uint32_t count = in.take(1) % 3;
        for (uint32_t k = 0; k < count; ++k) {
            const int32_t row = int16_t(in.take(2));
            const uint32_t bits = in.take(4);
            float value;
            std::memcpy(&value, &bits, 4);
            if (std::strcmp(name, "overlay#count") == 0) value = float(int32_t(bits % 4112) - 16);
            keys.push_back({row, value, uint8_t(in.take(1) % 5)});
        }
        if (!intro_data::put_track(folder(), name, keys)) std::abort();
    }
    atmta::rocket->open("tracks\\");
    for (int frame = 0; frame < 2; ++frame) {
        const uint32_t ticks = in.take(4);
        player_ctx.opm.frame = ticks;
        rt_srand(ticks);
        atmta::draw_frame(ticks);
    }
    return 0;
}
