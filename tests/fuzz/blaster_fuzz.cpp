// BLASTER is outside input: whatever it holds, the detection reads and writes only the
// ports of a card (never the DMA controller's 0-7) and ends. The input is the variable's
// value; the machine has a card at 0x220.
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
    esfm_detect();
    bus_record(machine_bus(), false);
    for (const bus_access_t& a : bus_take_record(machine_bus()))
        if (a.port < 8) std::abort();
    return 0;
}
