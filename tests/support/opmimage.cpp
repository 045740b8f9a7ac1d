/*
 * Assembles module images and plays them through opmplay, turning the bus record into text lines.
 * load() must succeed before play(), which calls opmplay_tick and then chip_writes() so that each
 * write is listed under its own tick. The tracer relies on process-wide state, namely _mainprops,
 * the ESFM base port and the current machine's bus.
 */
#include "support/opmimage.h"

#include <cstdio>

#include "app/mainprops.h"
#include "devices/esfm/ports.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "music/esfmout.h"

namespace {

constexpr uint16_t BASE = 0x220;

void put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

opm_module_t::opm_module_t() {
    stream[0].assign(64, 0xFF);
    stream[0].push_back(0xFE);
    for (int k = 1; k < 19; k++) stream[k] = {0xFE};
}

std::vector<uint8_t> opm_module_t::image() const {
    // The fixed part is 12 bytes with the divisor low byte first at byte 8, so 19886 (0x4DAE) is
    // stored as AE 4D. The 19 sizes take 76 bytes, and stream 0 starts at byte 88.
    std::vector<uint8_t> b = {'O', 'P', 'M', 0x1A, 0, 0, 0, 0, uint8_t(divisor), uint8_t(divisor >> 8), 0, 0};
    for (const std::vector<uint8_t>& s : stream) put32(&b, uint32_t(s.size()));
    for (const std::vector<uint8_t>& s : stream) b.insert(b.end(), s.begin(), s.end());
    return b;
}

// Initialising here gives the destructor a valid context to free even when load() is never called.
opm_tracer_t::opm_tracer_t() : io() { opmplay_init(&ctx); }

opm_tracer_t::~opm_tracer_t() { opmplay_free(&ctx); }

int opm_tracer_t::load(const std::vector<uint8_t>& module_image) {
    _mainprops.fast = true;
    esfm_set_baseport(BASE);
    bus_record(machine_bus(), true);
    // The decoder works on these bytes in place, so they are copied into the tracer and must not
    // be resized or replaced while it plays.
    image = module_image;
    io = opmplay_io_t{OPMPLAY_IO_MEMORY_INPLACE, image.data(), uint32_t(image.size()), 0, nullptr, nullptr};
    opmplay_init(&ctx);
    int r = opmplay_load_header(&ctx, &io);
    if (r == 0) r = opmplay_load_module(&ctx, &io);
    // Discards what was recorded during loading, so the first chip_writes() starts with playback.
    bus_take_record(machine_bus());
    return r;
}

std::vector<std::string> opm_tracer_t::chip_writes() {
    std::vector<std::string> w;
    esfm_write_watch_t watch{BASE, 0};
    for (const bus_access_t& a : bus_take_record(machine_bus())) {
        uint16_t reg;
        // Accesses go to the watch in recorded order; those it accepts as a register write become
        // lines, and bus reads are skipped.
        if (a.dir == BUS_WRITE && esfm_watch_write(&watch, a.port, uint8_t(a.value), &reg)) {
            char line[16];
            std::snprintf(line, sizeof line, "%03x %02x", unsigned(reg), unsigned(a.value));
            w.push_back(line);
        }
    }
    return w;
}

std::vector<std::string> opm_tracer_t::play(int ticks) {
    std::vector<std::string> t;
    for (int i = 0; i < ticks; i++) {
        // The loop runs for all ticks even after an end or an error, and the marker follows that
        // tick's writes.
        const int r = opmplay_tick(&ctx);
        const std::string tick = std::to_string(i);
        for (const std::string& w : chip_writes()) t.push_back(tick + " " + w);
        if (r == 1) t.push_back(tick + " end");
        if (r == -1) t.push_back(tick + " error");
    }
    return t;
}
