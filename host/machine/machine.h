// The virtual PC's core: one virtual clock, the board's timed devices on it, interrupt
// delivery through the interrupt controllers to the installed vectors, the port bus and
// memory, and the two ways to run. All of it is one machine record; machine_init builds
// the current one, which the platform interface and these calls act on.
//
// Time is an integer count of master clock ticks (MACHINE_HZ, devices/device.h): a PIT
// clock is 12 of them, an ESFM sample 288. Nothing here uses floating point, so
// deterministic runs repeat bit for bit.
#pragma once

#include <cstdint>

#include "devices/device.h"
#include "machine/options.h"

struct board_t;
struct bus_t;
struct memory_t;

// Builds a fresh PC: memory, BIOS, and the board the options name (board/board.cpp), at
// time 0 with interrupts enabled. May be called again (tests).
void machine_init(const machine_options_t& options);
const machine_options_t& machine_options();
void machine_shutdown();  // stops a real-time driver thread

// The current machine's parts (valid until the next machine_init; board.h has the board).
bus_t* machine_bus();
memory_t* machine_memory();

// ---- Time -------------------------------------------------------------------------------
uint64_t machine_now();

// A frontend that follows the output over time (the wav audio driver): synced after the
// board's sinks, whenever they are.
void machine_add_sink(const event_sink_t& sink);

// Runs the machine up to tick t, firing device events and delivering interrupts in time
// order. The deterministic foreground and the real-time driver call it.
void machine_advance_to(uint64_t t);
// A foreground wait of `ticks` (deterministic: advances; real time: the host clock runs).
void machine_idle(uint64_t ticks);
// A foreground poll (keyboard, retrace, clock): runs the devices' foreground hooks and the
// frontends' poll hook, then idles one wait_step in deterministic mode.
void machine_poll();
// A foreground poll that found nothing new, before host tick `until` nothing changes:
// deterministic time advances one wait_step but not past `until`; real time sleeps until
// `until`, a foreground hook's wish, or an event the driver brings (an interrupt, a key),
// at most 20 ms (the window's events are pumped). Inside a handler: nothing.
void machine_poll_until(uint64_t until);
// A foreground wait until host tick `until` (deterministic: the clock advances to it).
void machine_wait_until(uint64_t until);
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

// Platform calls of the foreground (port accesses, key and clock reads) counted, so that a
// poll can tell whether anything happened since the one before it. Calls made inside
// interrupt handlers do not count.
void machine_count_call();
uint64_t machine_calls();

// Called by every foreground poll (frontends pump their window events here).
void machine_set_poll_hook(void (*hook)());
// Takes the frames a display device shows (the video drivers'): those `wants` names by their
// number, or every one when `wants` is null. A null hook: nobody looks, and display devices
// convert nothing.
void machine_set_frame_hook(void (*hook)(const video_frame_t& frame), bool (*wants)(uint64_t frame) = nullptr);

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
// Installs a handler (devices do it through their services); returns the one it replaces.
rm_handler_t machine_set_rm_interrupt(uint8_t number, rm_handler_t handler);
rm_handler_t machine_rm_interrupt(uint8_t number);  // call is null when none is installed
