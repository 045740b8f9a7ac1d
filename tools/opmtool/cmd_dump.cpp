// opmtool dump FILE [--ticks N [--through-errors]]: plays the module on the virtual PC
// and prints every register write that reaches the chip, "T RRR VV" (tick in decimal,
// register as three and value as two lowercase hex digits), then "T end" after a tick
// that ended the module and "T error" after one that failed. The writes are read off the
// bus, so what is printed is what the real esfm_out sent.
#include <cstdio>
#include <cstring>

#include "app/mainprops.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "music/esfmout.h"
#include "opmtool.h"

namespace {

constexpr uint16_t CARD_BASE = 0x220;

struct chip_log_t {
    uint64_t tick;
    uint8_t index_lo, index_hi;  // the register number latched at base+2 and base+3
};
chip_log_t chip_log;

void observe(void*, const bus_access_t& a) {
    if (a.dir != BUS_WRITE || a.width != 8) return;
    if (a.port == CARD_BASE + 2) {
        chip_log.index_lo = uint8_t(a.value);
    } else if (a.port == CARD_BASE + 3) {
        chip_log.index_hi = uint8_t(a.value);
    } else if (a.port == CARD_BASE + 1) {
        const unsigned reg = (unsigned(chip_log.index_hi) << 8 | chip_log.index_lo) & 0x7FF;
        printf("%llu %03x %02x\n", (unsigned long long)chip_log.tick, reg, unsigned(a.value));
    }
}

}  // namespace

int cmd_dump(int argc, char** argv) {
    const char* path = nullptr;
    bool counted = false, through_errors = false;
    uint64_t ticks = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--ticks") == 0) {
            if (counted || i + 1 >= argc || !opmtool_parse_count(argv[i + 1], &ticks)) return opmtool_usage("dump");
            counted = true;
            i++;
        } else if (strcmp(argv[i], "--through-errors") == 0) {
            through_errors = true;
        } else if (argv[i][0] == '-' || path) {
            return opmtool_usage("dump");
        } else {
            path = argv[i];
        }
    }
    if (!path || (through_errors && !counted)) return opmtool_usage("dump");

    static module_file_t m;
    if (!module_file_load(path, &m.image)) return 1;
    const int r = module_file_open(&m);
    if (r != 0) {
        printf("load %d\n", r);
        return 1;
    }

    static char out_buf[1 << 16];
    setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);
    machine_init(machine_options_t{});
    mainprops_reset();
    esfm_set_baseport(CARD_BASE);
    chip_log = chip_log_t{};
    bus_set_observer(machine_bus(), observe, nullptr);
    for (uint64_t t = 0; !counted || t < ticks; t++) {
        chip_log.tick = t;
        const int result = opmplay_tick(&m.ctx);
        if (result == 1) printf("%llu end\n", (unsigned long long)t);
        if (result == -1) printf("%llu error\n", (unsigned long long)t);
        // Without a count the run ends with the first end or error; with one, only an
        // error ends it early, unless the player's way of ticking on is asked for.
        if (result != 0 && !counted) break;
        if (result == -1 && !through_errors) break;
    }
    bus_set_observer(machine_bus(), nullptr, nullptr);
    machine_shutdown();
    fflush(stdout);
    return ferror(stdout) ? 1 : 0;
}
