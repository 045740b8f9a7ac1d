#include "machine/bios.h"

#include <cstring>

#include "machine/machine.h"
#include "machine/memory.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

uint8_t* bda(uint32_t linear) { return mem_conventional(machine_memory()) + linear; }

// INT 08h: count the tick, roll over at midnight, acknowledge the controller.
void timer_tick() {
    uint32_t ticks;
    std::memcpy(&ticks, bda(BDA_TICKS), 4);
    if (++ticks >= TICKS_PER_DAY) {
        ticks = 0;
        *bda(BDA_MIDNIGHT) = 1;
    }
    std::memcpy(bda(BDA_TICKS), &ticks, 4);
    outp(0x20, 0x20);
}

// INT 70h: read register C to acknowledge the clock, then both controllers.
void rtc_interrupt() {
    outp(0x70, 0x0C);
    inp(0x71);
    outp(0xA0, 0x20);
    outp(0x20, 0x20);
}

}  // namespace

void bios_reset(uint32_t ticks) {
    std::memcpy(bda(BDA_TICKS), &ticks, 4);
    *bda(BDA_MIDNIGHT) = 0;
    const uint16_t columns = 80;
    std::memcpy(bda(BDA_COLUMNS), &columns, 2);
    *bda(BDA_LAST_ROW) = 24;
    *bda(0x449) = 3;  // current video mode: 80x25 colour text
    machine_set_vector(0x08, timer_tick);
    machine_set_vector(0x70, rtc_interrupt);
}

uint32_t bios_ticks() {
    uint32_t ticks;
    std::memcpy(&ticks, bda(BDA_TICKS), 4);
    return ticks;
}
