// The platform interface served by the virtual PC.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "machine/bus.h"
#include "machine/dosfiles.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/session.h"
#include "platform/platform.h"

namespace {

// The virtual CPU: a Pentium-class part whose time-stamp counter runs at 7 master ticks
// (about 100.2 MHz).
constexpr uint64_t TSC_PER_TICK = 7;
constexpr uint32_t CPUID_FPU = 1u << 0, CPUID_TSC = 1u << 4, CPUID_CX8 = 1u << 8, CPUID_MMX = 1u << 23;
const char CPU_VENDOR[13] = "VelmoraPC586";

uint32_t vendor_word(int i) {
    uint32_t w;
    std::memcpy(&w, CPU_VENDOR + 4 * i, 4);
    return w;
}

// A poll that follows a poll of the same kind with no other platform call between is a
// loop waiting for something, which in real time gives the CPU away until something can
// have changed. A keyboard test that finds no key is no such call, so a loop that reads
// the clock and tests the keyboard in turn (the settle wait) is seen waiting on the clock.
thread_local uint64_t kbhit_call = UINT64_MAX, rdtsc_call = UINT64_MAX, rdtsc_host = 0;
// Two clock reads this close with nothing between are a loop watching the clock; it sleeps
// a millisecond at a time.
constexpr uint64_t CLOCK_SPIN_TICKS = MACHINE_HZ / 20000;
constexpr uint64_t CLOCK_IDLE_TICKS = MACHINE_HZ / 1000;

bool realtime() { return machine_options().mode == MACHINE_REALTIME; }

// Port accesses that may unmask or acknowledge an interrupt let it through right away.
void after_access() {
    machine_count_call();
    if (!machine_in_handler()) machine_deliver_pending();
}

bool dpmi_map_physical(dpmi_regs_t* r) {
    uint32_t physical = (r->ebx & 0xFFFF) << 16 | (r->ecx & 0xFFFF);
    uint32_t size = (r->esi & 0xFFFF) << 16 | (r->edi & 0xFFFF);
    if (!mem_find(machine_memory(), physical, size)) {
        r->eax = (r->eax & 0xFFFF0000) | 0x8021;  // invalid value
        return true;
    }
    // Device memory is seen at its physical address.
    r->ebx = (r->ebx & 0xFFFF0000) | (physical >> 16);
    r->ecx = (r->ecx & 0xFFFF0000) | (physical & 0xFFFF);
    return false;
}

bool dpmi_memory_info(dpmi_regs_t* r) {
    if (!r->es_edi) return true;
    uint32_t info[12];
    std::memset(info, 0xFF, sizeof info);  // reserved fields read -1, as DPMI has them
    const memory_t* mem = machine_memory();
    const uint32_t free_bytes = mem_extended_free(mem);
    const uint32_t total_pages = mem_extended_size(mem) / 4096, free_pages = free_bytes / 4096;
    info[0] = free_bytes;   // largest free block
    info[1] = free_pages;   // largest unlocked allocation
    info[2] = free_pages;   // largest locked allocation
    info[3] = total_pages;  // linear address space
    info[4] = total_pages;  // unlocked pages
    info[5] = free_pages;   // free pages
    info[6] = total_pages;  // physical pages
    info[7] = free_pages;   // free linear address space
    info[8] = 0;            // no paging file
    std::memcpy(r->es_edi, info, sizeof info);
    return false;
}

// A quit request reads as Esc whenever the program looks and nothing else waits.
kbd_t* keyboard_for_reading() {
    kbd_t* keyboard = &machine_board()->keyboard;
    if (session_quit_requested() && !kbd_pending(keyboard)) kbd_push(keyboard, 0x1B);
    return keyboard;
}

}  // namespace

uint8_t inp(uint16_t port) {
    uint8_t v = uint8_t(bus_read(machine_bus(), port, 8));
    after_access();
    return v;
}
uint16_t inpw(uint16_t port) {
    uint16_t v = uint16_t(bus_read(machine_bus(), port, 16));
    after_access();
    return v;
}
uint32_t inpd(uint16_t port) {
    uint32_t v = bus_read(machine_bus(), port, 32);
    after_access();
    return v;
}
void outp(uint16_t port, uint8_t value) {
    bus_write(machine_bus(), port, value, 8);
    after_access();
}
void outpw(uint16_t port, uint16_t value) {
    bus_write(machine_bus(), port, value, 16);
    after_access();
}
void outpd(uint16_t port, uint32_t value) {
    bus_write(machine_bus(), port, value, 32);
    after_access();
}

uint8_t* vga_select_plane(unsigned plane, uint8_t* address, uint32_t bytes) {
    const uint16_t word = uint16_t(0x02 | (1u << (plane & 3)) << 8);
    uint8_t* at = bus_write_for_stores(machine_bus(), 0x3C4, word, 16, address, bytes);
    machine_count_call();  // the map mask neither unmasks nor acknowledges an interrupt
    return at;
}

void cpu_cli() { machine_set_if(false); }
void cpu_sti() { machine_set_if(true); }
bool cpu_interrupts_enabled() { return machine_if(); }

uint64_t cpu_rdtsc() {
    const bool again = rdtsc_call == machine_calls();
    machine_poll();
    uint64_t t = machine_host_now();
    if (again && realtime() && t - rdtsc_host < CLOCK_SPIN_TICKS) {
        machine_poll_until(t + CLOCK_IDLE_TICKS);
        t = machine_host_now();
    }
    machine_count_call();
    rdtsc_call = machine_calls();
    rdtsc_host = t;
    return t * TSC_PER_TICK;
}

void cpu_pause() { machine_poll(); }

// The alignment-check flag exists from the 486 on, the ID flag (CPUID) on the 586.
bool cpu_eflags_toggles(int bit) {
    const int cpu = machine_options().cpu;
    return (bit == 18 && cpu >= 486) || (bit == 21 && cpu >= 586);
}

void cpu_cpuid(uint32_t leaf, cpu_regs_t* out) {
    const machine_options_t& o = machine_options();
    *out = cpu_regs_t{0, 0, 0, 0};
    if (leaf == 0) {
        *out = cpu_regs_t{1, vendor_word(0), vendor_word(2), vendor_word(1)};
    } else if (leaf == 1) {
        out->eax = 0x543;  // family 5, model 4, stepping 3
        out->edx = CPUID_FPU | CPUID_CX8 | (o.tsc ? CPUID_TSC : 0) | (o.mmx ? CPUID_MMX : 0);
    }
}

isr_t int_get_vector(uint8_t number) { return machine_vector(number); }
void int_set_vector(uint8_t number, isr_t handler) { machine_set_vector(number, handler); }
void int_call(isr_t handler) {
    if (handler) machine_run_isr(handler);
}
void cpu_call_on_stack(void*, void (*proc)(void*), void* parm) { proc(parm); }

bool dpmi_int31(dpmi_regs_t* r) {
    switch (r->eax & 0xFFFF) {
    case 0x0100: {  // allocate DOS memory
        uint32_t largest = 0;
        uint16_t segment = mem_dos_alloc(machine_memory(), r->ebx & 0xFFFF, &largest);
        if (!segment) {
            r->eax = (r->eax & 0xFFFF0000) | 0x0008;
            r->ebx = (r->ebx & 0xFFFF0000) | (largest & 0xFFFF);
            return true;
        }
        r->eax = (r->eax & 0xFFFF0000) | segment;
        r->edx = (r->edx & 0xFFFF0000) | segment;  // the selector: one per block
        return false;
    }
    case 0x0101:  // free DOS memory
        if (mem_dos_free(machine_memory(), uint16_t(r->edx))) return false;
        r->eax = (r->eax & 0xFFFF0000) | 0x0009;
        return true;
    case 0x0300: {  // simulate a real-mode interrupt
        if (!r->es_edi) return true;
        const rm_handler_t handler = machine_rm_interrupt(uint8_t(r->ebx));
        if (handler.call) handler.call(handler.ctx, static_cast<_dpmi_rmregs*>(r->es_edi));
        return false;
    }
    case 0x0500: return dpmi_memory_info(r);
    case 0x0800: return dpmi_map_physical(r);
    case 0x0801: return false;
    default:
        r->eax = (r->eax & 0xFFFF0000) | 0x8001;  // unsupported function
        return true;
    }
}

void* mem_linear(uint32_t linear, uint32_t size) { return mem_find(machine_memory(), linear, size); }

int kbhit() {
    const bool again = kbhit_call == machine_calls();
    machine_poll();
    kbd_t* keyboard = keyboard_for_reading();
    bool pending = kbd_pending(keyboard);
    if (!pending && again && realtime()) {
        machine_poll_until(UINT64_MAX);
        pending = kbd_pending(keyboard_for_reading());
    }
    if (pending) machine_count_call();
    kbhit_call = machine_calls();
    return pending;
}

int getch() {
    kbd_t* keyboard = keyboard_for_reading();
    while (!kbd_pending(keyboard)) {
        if (machine_options().mode == MACHINE_DETERMINISTIC && !kbd_future(keyboard)) {
            std::fprintf(stderr, "velmora: the program waits for a key, and no key will come\n");
            std::exit(3);
        }
        if (realtime())
            machine_poll_until(UINT64_MAX);
        else
            machine_poll();
        keyboard_for_reading();
    }
    machine_count_call();
    return kbd_read(keyboard);
}

void ungetch(int code) { kbd_unread(&machine_board()->keyboard, uint8_t(code)); }

FILE* dos_fopen(const char* dos_name, const char* mode) {
    if (!dos_name || !*dos_name) return nullptr;
    return std::fopen(dosfiles_resolve(dos_name).c_str(), mode);
}

FILE* dos_fopen_cwd(const char* dos_name, const char* mode) {
    if (!dos_name || !*dos_name) return nullptr;
    return std::fopen(dosfiles_resolve_cwd(dos_name).c_str(), mode);
}

const char* dos_getenv(const char* name) { return session_getenv(name); }

unsigned dos_getdrive() { return 3; }
void dos_setdrive(unsigned) {}

bool dos_getcwd(char* buf, size_t size) { return getcwd(buf, size) != nullptr; }
bool dos_chdir(const char* path) { return chdir(path) == 0; }

int dos_system(const char* command) { return session_system(command); }
