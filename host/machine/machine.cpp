/*
 * Keeps one virtual PC in the global pc and moves its clock from one device event to the next,
 * handing interrupts to handlers on the way. machine_init comes first: it empties the record, then
 * board_build attaches the devices through the service table. In deterministic mode the
 * foreground's polls and waits call machine_advance_to; in real time a driver thread does so under
 * cpu_lock while an idle foreground sleeps in idle_until. Thread-local flags tell the two threads
 * apart, so the same interrupt calls run handlers on one and only lock or wake on the other.
 */
#include "machine/machine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "board/board.h"
#include "machine/bios.h"
#include "machine/bus.h"
#include "machine/dosint.h"
#include "machine/memory.h"
#include "machine/session.h"

namespace {

struct machine_t {
    machine_options_t options;
    bus_t bus;
    memory_t memory;
    std::unique_ptr<board_t> board = std::make_unique<board_t>();
    device_services_t services;
    uint64_t time_of_day = 0;  // seconds since 2000-01-01 at tick 0
    std::vector<event_source_t> sources;
    std::vector<event_sink_t> sinks;
    std::vector<foreground_hook_t> foreground;
    // Atomic because in real time the foreground reads the clock without cpu_lock while the driver
    // moves it.
    std::atomic<uint64_t> now{0};
    machine_isr_t vectors[256] = {};
    rm_handler_t rm_handlers[256];
    void (*poll_hook)() = nullptr;
    void (*frame_hook)(const video_frame_t& frame) = nullptr;
    bool (*frame_wanted)(uint64_t frame) = nullptr;
    // Real time: the thread that drives the clock runs every handler. It holds cpu_lock
    // while it does; the foreground holds it between cpu_cli and cpu_sti, so such a
    // section is atomic against every handler, as on a PC.
    std::mutex cpu_lock;
    std::chrono::steady_clock::time_point host_start;
    std::thread driver;
    std::atomic<bool> driver_running{false};
    std::mutex driver_wake_lock;
    std::condition_variable driver_wake;
    // Real time: an idle foreground sleeps here; the driver wakes it when the clock brought
    // an event (a device's, or an interrupt), counted in `events`.
    std::mutex idle_lock;
    std::condition_variable idle_wake;
    std::atomic<uint64_t> events{0};
};

machine_t& self(void* machine) { return *static_cast<machine_t*>(machine); }

// ---- The services the board's devices get ----------------------------------------------

uint64_t service_now(void* m) { return self(m).now; }
uint64_t service_time_of_day(void* m) { return self(m).time_of_day; }
void service_raise_irq(void* m, int line) { board_raise_irq(self(m).board.get(), line); }
void service_add_source(void* m, const event_source_t& source) { self(m).sources.push_back(source); }
void service_add_sink(void* m, const event_sink_t& sink) { self(m).sinks.push_back(sink); }
void service_map_ports(void* m, uint16_t first, uint16_t last, const port_handler_t& handler) {
    bus_map(&self(m).bus, first, last, handler);
}
void service_map_memory(void* m, uint32_t physical, uint32_t size, uint8_t* host) {
    mem_add_region(&self(m).memory, physical, size, host);
}
void service_unmap_memory(void* m, uint32_t physical) { mem_remove_region(&self(m).memory, physical); }
void service_set_window(void* m, uint32_t linear, uint32_t size, uint8_t* host) {
    mem_set_window(&self(m).memory, linear, size, host);
}
uint8_t* service_memory(void* m, uint32_t linear, uint32_t size) { return mem_find(&self(m).memory, linear, size); }
bool service_frames_wanted(void* m, uint64_t frame) {
    return self(m).frame_hook && (!self(m).frame_wanted || self(m).frame_wanted(frame));
}
void service_show_frame(void* m, const video_frame_t& frame) {
    if (self(m).frame_hook) self(m).frame_hook(frame);
}
// Returns the replaced entry so that a new handler can keep it and pass on calls it does not
// serve.
rm_handler_t service_set_rm_interrupt(void* m, uint8_t number, rm_handler_t handler) {
    rm_handler_t old = self(m).rm_handlers[number];
    self(m).rm_handlers[number] = handler;
    return old;
}
uint64_t service_host_now(void*) { return machine_host_now(); }
bool service_realtime(void* m) { return self(m).options.mode == MACHINE_REALTIME; }
bool service_in_handler(void*) { return machine_in_handler(); }
void service_poll(void*, uint64_t until) { machine_poll_until(until); }
void service_wait_until(void*, uint64_t until) { machine_wait_until(until); }
void service_add_foreground(void* m, const foreground_hook_t& hook) { self(m).foreground.push_back(hook); }
uint64_t service_calls(void*) { return machine_calls(); }

machine_t pc;

// The interrupt flag of the code running on this thread, and how deep in handlers it is.
thread_local bool interrupt_flag = true;
thread_local int handler_depth = 0;
// Lets cpu_cli be called twice in a row: a std::mutex must not be locked again by the thread that
// owns it.
thread_local bool holds_cpu_lock = false;
thread_local bool is_driver = false;
thread_local uint64_t foreground_calls = 0;

// 2024-01-01 00:00:00, seconds since 2000-01-01: deterministic runs start here.
constexpr uint64_t DETERMINISTIC_TIME_OF_DAY = 757382400;

bool realtime() { return pc.options.mode == MACHINE_REALTIME; }

// Both dates go through mktime as local time, and the base takes today's daylight-saving flag, so
// the difference counts wall-clock seconds without a stray hour in summer. tm_year 100 is the year
// 2000.
uint64_t host_time_of_day(uint32_t* seconds_of_day) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    *seconds_of_day = uint32_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    std::tm base{};
    base.tm_year = 100;
    base.tm_mday = 1;
    base.tm_isdst = local.tm_isdst;
    return uint64_t(std::difftime(std::mktime(&local), std::mktime(&base)));
}

void sync_sinks() {
    for (const event_sink_t& s : pc.sinks) s.sync(s.ctx, pc.now);
}

// The foreground's own round at a poll: the devices' foreground hooks, then the frontends.
void foreground_round() {
    // The time is read once, so all hooks of a round see the same tick.
    if (!pc.foreground.empty()) {
        const uint64_t t = machine_host_now();
        for (const foreground_hook_t& h : pc.foreground) h.poll(h.ctx, t);
    }
    if (pc.poll_hook) pc.poll_hook();
}

// The host clock's driver sleeps until the next device event, but never longer than this:
// a device the foreground reprograms (a faster timer) is met again within it.
constexpr uint64_t DRIVER_LIMIT = MACHINE_HZ / 40;

std::chrono::steady_clock::time_point host_time_of(uint64_t tick) {
    return pc.host_start + std::chrono::nanoseconds(uint64_t((unsigned __int128)tick * 1000000000u / MACHINE_HZ));
}

// Longest sleep of an idle foreground: the window's events are pumped at least this often.
constexpr uint64_t IDLE_LIMIT = MACHINE_HZ / 50;

// Real time: sleeps until host tick `until`, a foreground hook's wish, or an event the
// driver brings, whichever is first.
void idle_until(uint64_t until) {
    const uint64_t t = machine_host_now();
    uint64_t deadline = std::min(until, t + IDLE_LIMIT);
    for (const foreground_hook_t& h : pc.foreground) deadline = std::min(deadline, h.next(h.ctx, t));
    if (deadline <= t) return;
    // Sampled before the wait, so an event counted between here and the wait's first check of its
    // condition ends the sleep at once. A change of the count, not the wake-up itself, is what
    // marks an event.
    const uint64_t seen = pc.events;
    std::unique_lock<std::mutex> lock(pc.idle_lock);
    pc.idle_wake.wait_until(lock, host_time_of(deadline), [&] { return pc.events != seen; });
}

// An installed handler is left to signal the end of its interrupt itself. An empty vector has
// nobody to do so, and without the call here the controller would go on treating that request as
// in service.
void run_handler(int vector) {
    machine_isr_t handler = pc.vectors[vector];
    if (handler)
        machine_run_isr(handler);
    else
        board_end_of_interrupt(pc.board.get(), vector);
}

void driver_loop() {
    is_driver = true;
    while (pc.driver_running) {
        uint64_t next = UINT64_MAX;
        {
            // The lock covers the advance and the reading of the sources, but not the sleep below.
            // Held through the sleep, it would block a foreground cpu_cli for up to 1/40 second.
            std::lock_guard<std::mutex> guard(pc.cpu_lock);
            machine_advance_to(machine_host_now());
            for (const event_source_t& s : pc.sources) next = std::min(next, s.next_event(s.ctx));
        }
        const uint64_t until = std::min(next, machine_host_now() + DRIVER_LIMIT);
        std::unique_lock<std::mutex> wait(pc.driver_wake_lock);
        pc.driver_wake.wait_until(wait, host_time_of(until));
    }
}

}  // namespace

// The order matters. The old driver is joined before the record it uses is touched, and lists,
// vectors, bus and memory are emptied before board_build, because devices register through the
// services and a later reset would drop their entries.
void machine_init(const machine_options_t& o) {
    machine_shutdown();
    pc.options = o;
    pc.services = {&pc,
                   service_now,
                   service_time_of_day,
                   service_raise_irq,
                   service_add_source,
                   service_add_sink,
                   service_map_ports,
                   service_map_memory,
                   service_unmap_memory,
                   service_set_window,
                   service_memory,
                   service_set_rm_interrupt,
                   service_frames_wanted,
                   service_show_frame,
                   service_host_now,
                   service_realtime,
                   service_in_handler,
                   service_poll,
                   service_wait_until,
                   service_add_foreground,
                   service_calls};
    pc.sources.clear();
    pc.sinks.clear();
    pc.foreground.clear();
    std::fill(std::begin(pc.vectors), std::end(pc.vectors), nullptr);
    std::fill(std::begin(pc.rm_handlers), std::end(pc.rm_handlers), rm_handler_t{});
    pc.poll_hook = nullptr;
    pc.frame_hook = nullptr;
    pc.now = 0;
    interrupt_flag = true;
    handler_depth = 0;
    pc.host_start = std::chrono::steady_clock::now();

    bus_reset(&pc.bus);
    mem_reset(&pc.memory);
    uint32_t seconds_of_day = 0;
    pc.time_of_day = realtime() ? host_time_of_day(&seconds_of_day) : DETERMINISTIC_TIME_OF_DAY;
    // Turns seconds since midnight into BIOS timer ticks, 1193182 / 65536 or about 18.2 a second:
    // noon, 43200 seconds, gives 786521. The product is taken in 64 bits because it passes 32 bits
    // after about an hour. Deterministic runs leave the seconds at 0, so they start at midnight.
    bios_reset(uint32_t(uint64_t(seconds_of_day) * 1193182 / 65536));
    dos_reset(&pc.memory);
    pc.board = std::make_unique<board_t>();
    board_build(pc.board.get(), o, &pc.services);
    // The extender's heap is the process's: what the board took is not the program's.
    mem_set_extended(&pc.memory, (o.ram_mib - 1) << 20);
    session_reset();
}

const machine_options_t& machine_options() { return pc.options; }

// The flag is cleared before the wake-up so that the driver finds it false when it tests its loop
// again; join then waits until no handler can run on that thread.
void machine_shutdown() {
    if (pc.driver_running) {
        pc.driver_running = false;
        pc.driver_wake.notify_all();
        pc.driver.join();
    }
}

board_t* machine_board() { return pc.board.get(); }
bus_t* machine_bus() { return &pc.bus; }
memory_t* machine_memory() { return &pc.memory; }

uint64_t machine_now() { return pc.now; }

void machine_add_sink(const event_sink_t& sink) { service_add_sink(&pc, sink); }

// Each round asks every source again, since firing one or running a handler may reprogram another.
// With events at 300 and 700 and t = 1000, the clock stops at 300, then at 700, and then goes to
// 1000. Handlers run inside this call and may enter it again through machine_spend.
void machine_advance_to(uint64_t t) {
    bool fired = false;
    while (true) {
        uint64_t next = UINT64_MAX;
        for (const event_source_t& s : pc.sources) next = std::min(next, s.next_event(s.ctx));
        if (next > t) break;
        // An overdue event, for instance one scheduled before the present tick, fires now; the
        // clock never steps back for it.
        if (next > pc.now) pc.now = next;
        // Sinks catch up to the event's tick before the devices change state, so what they produce
        // up to that moment still reflects the old state.
        sync_sinks();
        for (const event_source_t& s : pc.sources)
            if (s.next_event(s.ctx) <= pc.now) s.fire(s.ctx, pc.now);
        machine_deliver_pending();
        fired = true;
    }
    // A nested advance in a handler may have carried the clock past t already, in which case it
    // stays there.
    if (t > pc.now) pc.now = t;
    sync_sinks();
    if (fired && realtime()) {
        pc.events++;
        pc.idle_wake.notify_all();
    }
}

// In real time the foreground must not move the clock, which belongs to the driver, so it only
// sleeps. On the driver's thread, or in deterministic mode, the wait itself advances the machine.
void machine_idle(uint64_t ticks) {
    if (realtime() && !is_driver) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ticks * 1000000000ull / MACHINE_HZ));
        return;
    }
    machine_advance_to(pc.now + ticks);
}

void machine_poll() {
    if (handler_depth > 0) return;
    foreground_round();
    // Without this step a deterministic program that polls in a loop would wait forever, as
    // nothing else moves its clock.
    if (!realtime()) machine_idle(pc.options.wait_step);
}

void machine_poll_until(uint64_t until) {
    if (handler_depth > 0) return;
    foreground_round();
    if (realtime()) {
        idle_until(until);
        return;
    }
    const uint64_t step = pc.now + pc.options.wait_step;
    // Advances by at least one tick and at most wait_step. With now = 100 and a step of 50, until
    // = 120 gives 120, until = 300 gives 150, and until = 90, already past, gives 101, so a
    // polling loop still makes progress.
    machine_advance_to(std::min(step, std::max(until, pc.now + 1)));
}

void machine_wait_until(uint64_t until) {
    if (!realtime()) {
        if (until > pc.now) machine_advance_to(until);
        if (handler_depth == 0) foreground_round();
        return;
    }
    // idle_until may return early, after IDLE_LIMIT or on an event, so the target is tested again
    // after every sleep. The foreground round comes before the test and thus runs at least once
    // even when until has passed, except inside a handler.
    while (true) {
        if (handler_depth == 0) foreground_round();
        if (machine_host_now() >= until) return;
        idle_until(until);
    }
}

void machine_spend(uint64_t ticks) { machine_advance_to(pc.now + ticks); }

void machine_count_call() {
    if (handler_depth == 0 && !is_driver) foreground_calls++;
}

uint64_t machine_calls() { return foreground_calls; }

void machine_set_poll_hook(void (*hook)()) { pc.poll_hook = hook; }

void machine_set_frame_hook(void (*hook)(const video_frame_t& frame), bool (*wants)(uint64_t frame)) {
    pc.frame_hook = hook;
    pc.frame_wanted = wants;
}

void machine_realtime_start() {
    if (!realtime() || pc.driver_running) return;
    pc.driver_running = true;
    pc.driver = std::thread(driver_loop);
}

void machine_drive_to(uint64_t t) {
    // Marks the calling thread for good, and before any handler runs. Otherwise delivery would
    // only wake a driver instead of running handlers, and a handler's cpu_cli would try to take
    // the cpu_lock this thread already holds.
    is_driver = true;
    std::lock_guard<std::mutex> guard(pc.cpu_lock);
    machine_advance_to(t);
}

uint64_t machine_host_now() {
    if (!realtime()) return pc.now;
    uint64_t ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - pc.host_start).count());
    return uint64_t((unsigned __int128)ns * MACHINE_HZ / 1000000000u);
}

void machine_irq_raise(int irq) { board_raise_irq(pc.board.get(), irq); }

void machine_deliver_pending() {
    if (!interrupt_flag) return;
    if (realtime() && !is_driver) {
        // Handlers run on the driver thread; wake it when a request waits for them.
        if (board_request_latched(pc.board.get())) pc.driver_wake.notify_all();
        return;
    }
    // Takes one vector at a time until the board has none, shown by a negative number. The flag is
    // tested again after each handler.
    while (interrupt_flag) {
        int vector = board_acknowledge(pc.board.get());
        if (vector < 0) break;
        run_handler(vector);
    }
}

bool machine_in_handler() { return handler_depth > 0; }

machine_isr_t machine_vector(uint8_t number) { return pc.vectors[number]; }

void machine_set_vector(uint8_t number, machine_isr_t handler) { pc.vectors[number] = handler; }

// The flag is restored to what it was, not simply set, so nested handlers unwind correctly. A
// handler that enables interrupts itself can be interrupted at the next delivery, for instance
// within machine_spend.
void machine_run_isr(machine_isr_t handler) {
    bool saved = interrupt_flag;
    interrupt_flag = false;
    handler_depth++;
    handler();
    handler_depth--;
    interrupt_flag = saved;
}

bool machine_if() { return interrupt_flag; }

void machine_set_if(bool enabled) {
    if (!enabled) {
        // Taking the lock waits for the driver's current round to end, so no handler is halfway
        // through when the foreground's section begins. Handlers and the driver skip this, as
        // their thread holds the lock already.
        if (realtime() && handler_depth == 0 && !is_driver && !holds_cpu_lock) {
            pc.cpu_lock.lock();
            holds_cpu_lock = true;
        }
        interrupt_flag = false;
        return;
    }
    interrupt_flag = true;
    // Released before the delivery below, which wakes the driver: the driver needs this lock to
    // run the waiting handlers.
    if (holds_cpu_lock) {
        holds_cpu_lock = false;
        pc.cpu_lock.unlock();
    }
    if (handler_depth == 0) machine_deliver_pending();
}

rm_handler_t machine_set_rm_interrupt(uint8_t number, rm_handler_t handler) {
    return service_set_rm_interrupt(&pc, number, handler);
}

rm_handler_t machine_rm_interrupt(uint8_t number) { return pc.rm_handlers[number]; }
