// opmtool dump FILE [--header] [--ticks N [--through-errors]]: plays the module on the
// virtual PC and prints every register write that reaches the chip, "T RRR VV" (tick in
// decimal, register as three and value as two lowercase hex digits), then "T end" after a
// tick that ended the module and "T error" after one that failed. The writes are read off
// the bus, so what is printed is what the real esfm_out sent. Other programs parse this
// trace, so it stays as it is; --header puts the register log's rate and loop lines
// before it, so the output is a whole log (docs/register-log.md).
#include <cstdio>
#include <cstring>

#include "app/mainprops.h"
#include "devices/esfm/ports.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "music/esfmout.h"
#include "opmtool.h"
#include "opmpack.h"
#include "reglog.h"

namespace {

constexpr uint16_t CARD_BASE = 0x220;

struct chip_log_t {
    uint64_t tick;
    esfm_write_watch_t watch;
};
chip_log_t chip_log;

void observe(void*, const bus_access_t& a) {
    uint16_t reg;
    if (a.dir == BUS_WRITE && a.width == 8 && esfm_watch_write(&chip_log.watch, a.port, uint8_t(a.value), &reg))
        fputs(reglog_write_line({uint32_t(chip_log.tick), reg, uint8_t(a.value)}).c_str(), stdout);
}

// The module's tick rate and loop point as a log's header.
bool print_header(const std::vector<uint8_t>& image) {
    static module_file_t probe;
    probe.image = image;
    if (module_file_open(&probe) != 0) return false;
    int loop = -1;
    if (opmplay_get_length(&probe.ctx, &loop) < 0) loop = -1;
    fputs(reglog_header_lines(opmpack_rate(probe.ctx.header.timer_divisor), loop).c_str(), stdout);
    return true;
}

}  // namespace

int cmd_dump(int argc, char** argv) {
    const char* path = nullptr;
    bool counted = false, through_errors = false, header = false;
    uint64_t ticks = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--ticks") == 0) {
            // A log's ticks end at 2^31 - 1.
            if (counted || i + 1 >= argc || !opmtool_parse_count(argv[i + 1], &ticks) ||
                ticks > uint64_t(REGLOG_MAX_TICK) + 1)
                return opmtool_usage("dump");
            counted = true;
            i++;
        } else if (strcmp(argv[i], "--through-errors") == 0) {
            through_errors = true;
        } else if (strcmp(argv[i], "--header") == 0) {
            header = true;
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
    if (header && !print_header(m.image)) return 1;
    machine_init(machine_options_t{});
    mainprops_reset();
    esfm_set_baseport(CARD_BASE);
    chip_log = chip_log_t{0, {CARD_BASE, 0}};
    bus_set_observer(machine_bus(), observe, nullptr);
    bool too_long = false;
    for (uint64_t t = 0; !counted || t < ticks; t++) {
        if (t > REGLOG_MAX_TICK) {
            too_long = true;
            break;
        }
        chip_log.tick = t;
        const int result = opmplay_tick(&m.ctx);
        if (result == 1) fputs(reglog_end_line(uint32_t(t)).c_str(), stdout);
        if (result == -1) fputs(reglog_error_line(uint32_t(t)).c_str(), stdout);
        // Without a count the run ends with the first end or error; with one, only an
        // error ends it early, unless the player's way of ticking on is asked for.
        if (result != 0 && !counted) break;
        if (result == -1 && !through_errors) break;
    }
    bus_set_observer(machine_bus(), nullptr, nullptr);
    machine_shutdown();
    fflush(stdout);
    if (too_long) {
        fprintf(stderr, "opmtool dump: %s: no end mark within %u ticks, the most a log holds\n", path,
                unsigned(REGLOG_MAX_TICK));
        return 1;
    }
    return ferror(stdout) ? 1 : 0;
}
