// The virtual PC's core: one virtual clock, the timed devices on it, interrupt delivery
// through the interrupt controllers to the installed vectors, and the two ways to run.
//
// Time is an integer count of master clock ticks (14.31818 MHz): a PIT clock is 12 of
// them, an ESFM sample 288. Nothing here uses floating point, so deterministic runs
// repeat bit for bit.
#pragma once

#include <cstdint>
#include <string>

constexpr uint64_t MACHINE_HZ = 14318180;
constexpr uint32_t PIT_CLOCK_TICKS = 12;
constexpr uint32_t ESFM_SAMPLE_TICKS = 288;

enum machine_mode_t {
    MACHINE_DETERMINISTIC,  // time moves only when the foreground waits
    MACHINE_REALTIME,       // time follows a driver thread (host clock or audio device)
};

// Host options: which devices exist and how the machine runs. Read from the environment
// variable VELMORA_HOST (see README) by machine_options_from_env, or set by tests.
struct machine_options_t {
    machine_mode_t mode = MACHINE_DETERMINISTIC;
    uint64_t wait_step = 143;       // ticks a foreground poll advances (about 10 us)
    bool pci = true;                // a PCI bus with a host bridge
    bool solo1 = false;             // an ESS Solo-1 on bus 0; the card then answers at its BAR
    uint32_t solo1_bar = 0xE401;    // its I/O BAR at config offset 0x14
    bool pci_bridge = false;        // a PCI-to-PCI bridge on bus 0 ...
    uint8_t bridge_secondary = 1;   // ... leading to this bus
    bool bridge_solo1 = false;      // the Solo-1 sits behind the bridge instead
    int card_base = 0x220;          // ESFM card base port (ISA); 0 = no card
    bool card_fm_only = false;      // the card answers only at 0x388 (no mixer)
    bool tsc = true;                // the CPU reports a time-stamp counter
    bool mmx = true;                // the CPU reports MMX
    std::string data_dir;           // where DOS data files live; empty = automatic
};

// Parses "key=value,key=value" (see README) over *out. On a bad item returns false with
// *out unchanged and, when error is given, the item in *error.
bool machine_options_parse(const char* text, machine_options_t* out, std::string* error = nullptr);
// VELMORA_HOST, or the defaults when unset. Exits with a message when it does not parse.
machine_options_t machine_options_from_env();

// Builds a fresh PC: memory, BIOS, PIT, interrupt controllers, CMOS, PCI, keyboard and the
// devices the options name, at time 0 with interrupts enabled. May be called again (tests).
void machine_init(const machine_options_t& options);
const machine_options_t& machine_options();
void machine_shutdown();  // stops a real-time driver thread

// ---- Time -------------------------------------------------------------------------------
uint64_t machine_now();

// A device whose state changes with time: next_event is the tick of its next event
// (UINT64_MAX for none), fire handles the events due at `now`.
struct machine_source_t {
    void* ctx;
    uint64_t (*next_event)(void* ctx);
    void (*fire)(void* ctx, uint64_t now);
};
void machine_add_source(const machine_source_t& source);

// A device that produces output over time (the sound card): brought up to `now` before
// every event and at the end of every advance, so a register write lands on its sample.
struct machine_sink_t {
    void* ctx;
    void (*sync)(void* ctx, uint64_t now);
};
void machine_add_sink(const machine_sink_t& sink);
void machine_sync_sinks();

// Runs the machine up to tick t, firing device events and delivering interrupts in time
// order. The deterministic foreground and the real-time driver call it.
void machine_advance_to(uint64_t t);
// A foreground wait of `ticks` (deterministic: advances; real time: the host clock runs).
void machine_idle(uint64_t ticks);
// A foreground poll (keyboard, retrace, clock): idles one wait_step in deterministic mode.
void machine_poll();
// Called by a running handler (tests) to make it last `ticks`: interrupts due meanwhile
// are delivered nested, as on a PC.
void machine_spend(uint64_t ticks);

// Real time: either a host thread drives the clock from the monotonic clock
// (machine_realtime_start), or a frontend drives it from its own thread (the audio
// device's) by calling machine_drive_to, which runs every handler on that thread.
void machine_realtime_start();
void machine_drive_to(uint64_t t);
// Host monotonic time in machine ticks since machine_init (real time), or machine_now().
uint64_t machine_host_now();

// Called by every foreground poll (frontends pump their window events here).
void machine_set_poll_hook(void (*hook)());

// ---- Interrupts ------------------------------------------------------------------------
// Interrupt request lines 0-15 (edge: a rising edge latches the request).
void machine_irq_raise(int irq);
// Delivers what the controllers and the interrupt flag allow now.
void machine_deliver_pending();
bool machine_in_handler();
// The protected-mode vector table (the platform's int_get_vector/int_set_vector).
typedef void (*machine_isr_t)();
machine_isr_t machine_vector(uint8_t number);
void machine_set_vector(uint8_t number, machine_isr_t handler);
// Runs a handler as the CPU does on an interrupt: flag cleared, restored on return.
void machine_run_isr(machine_isr_t handler);
// The interrupt flag as the running code sees it.
bool machine_if();
void machine_set_if(bool enabled);

// ---- Real-mode interrupts behind DPMI 0300h ---------------------------------------------
struct _dpmi_rmregs;
typedef void (*machine_rm_handler_t)(_dpmi_rmregs* regs);
void machine_set_rm_interrupt(uint8_t number, machine_rm_handler_t handler);
machine_rm_handler_t machine_rm_interrupt(uint8_t number);  // null when none is installed
