// BLASTER is outside input that chooses I/O ports: whatever it holds, neither the detection
// nor the music that follows it (native mode, register writes, the mixer's volume, the
// teardown) reads or writes a port of the motherboard's 0x000-0x0FF, except the reads of
// the delay port 0xE1. Without a chip found the music goes to the fixed FM port, as
// start-up does when the user goes on. The input is the variable's value; the machine has
// a card at 0x220. Values longer than the 128 characters the detection reads are in the
// corpus.
//
// Long run: build-fuzz/bin/blaster_fuzz -max_total_time=3600 -max_len=200
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/mainprops.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "music/esfmdetect.h"
#include "music/esfmout.h"

namespace {

constexpr uint16_t DELAY_PORT = 0xE1;
constexpr uint32_t FIXED_FM_PORT = 0x388;

// A few register writes as a song's first tick makes them, a volume change and back.
void play_a_little() {
    esfm_enable();
    esfm_out(0x000, 0x21);
    esfm_out(0x007, 0xA0);
    esfm_out(0x240, 1);
    esfm_out(0x252, 1);
    esfm_set_volume(7);
    esfm_get_volume();
    esfm_out(0x240, 0);
    esfm_disable();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool booted = false;
    if (!booted) {
        machine_options_t o;
        o.pci = false;  // keep each run short: BLASTER alone decides
        machine_init(o);
        mainprops_reset();
        booted = true;
    }
    std::string value(reinterpret_cast<const char*>(data), size);
    value = value.substr(0, value.find('\0'));
    setenv("BLASTER", value.c_str(), 1);
    _mainprops.fast = true;
    bus_take_record(machine_bus());
    bus_record(machine_bus(), true);
    const uint32_t base = esfm_detect();
    esfm_set_baseport(base ? base : FIXED_FM_PORT);
    play_a_little();
    bus_record(machine_bus(), false);
    for (const bus_access_t& a : bus_take_record(machine_bus()))
        if (a.port < 0x100 && !(a.port == DELAY_PORT && a.dir == BUS_READ)) std::abort();
    return 0;
}
