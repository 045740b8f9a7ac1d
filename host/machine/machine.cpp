#include "machine/machine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/cmos.h"
#include "devices/esfm/card.h"
#include "devices/keyboard.h"
#include "devices/pci.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "machine/bios.h"
#include "machine/bus.h"
#include "machine/memory.h"

namespace {

machine_options_t options;
std::vector<machine_source_t> sources;
std::vector<machine_sink_t> sinks;
std::atomic<uint64_t> now{0};
machine_isr_t vectors[256];
machine_rm_handler_t rm_handlers[256];
void (*poll_hook)() = nullptr;

// The interrupt flag of the code running on this thread, and how deep in handlers it is.
thread_local bool interrupt_flag = true;
thread_local int handler_depth = 0;
// Real time: the thread that drives the clock runs every handler. It holds cpu_lock while
// it does; the foreground holds it between cpu_cli and cpu_sti, so such a section is
// atomic against every handler, as on a PC.
std::mutex cpu_lock;
thread_local bool holds_cpu_lock = false;
thread_local bool is_driver = false;

std::chrono::steady_clock::time_point host_start;
std::thread driver;
std::atomic<bool> driver_running{false};
std::mutex driver_wake_lock;
std::condition_variable driver_wake;

// 2024-01-01 00:00:00, seconds since 2000-01-01: deterministic runs start here.
constexpr uint64_t DETERMINISTIC_TIME_OF_DAY = 757382400;

bool realtime() { return options.mode == MACHINE_REALTIME; }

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

void attach_devices(const machine_options_t& o) {
    pic_attach();
    pit_attach();
    cmos_attach();
    kbd_attach();
    if (o.pci) {
        pci_attach();
        pci_add_function(0, 0, 0, 0x8086, 0x1237, 0x06, 0x00, 0x00, 0x00);
        if (o.pci_bridge) pci_add_bridge(0, 0x1E, o.bridge_secondary);
        if (o.solo1) {
            uint8_t bus = o.pci_bridge && o.bridge_solo1 ? o.bridge_secondary : 0;
            pci_function_t* solo = pci_add_function(bus, 0x0A, 0, 0x125D, 0x1969, 0x04, 0x01, 0x00, 0x00);
            pci_set_io_bar(solo, 0x10, 0xE801, 64);
            pci_set_io_bar(solo, 0x14, o.solo1_bar & ~0xFu, 16);
            pci_set_io_bar(solo, 0x18, 0xEC01, 16);
            pci_set_io_bar(solo, 0x1C, 0xEC11, 4);
            pci_set_io_bar(solo, 0x20, 0xEC15, 4);
            solo->config[0x3C] = 5;
            solo->config[0x3D] = 1;
        }
    }
    // A Solo-1's ESFM answers at the I/O base its BAR gives, not at an ISA address.
    machine_options_t card = o;
    if (o.pci && o.solo1 && o.card_base) card.card_base = int(o.solo1_bar & 0xFFF0);
    esfm_card_attach(card);
}

void run_handler(int vector) {
    machine_isr_t handler = vectors[vector];
    if (handler)
        machine_run_isr(handler);
    else
        pic_end_of_interrupt(vector);
}

void driver_loop() {
    is_driver = true;
    while (driver_running) {
        {
            std::lock_guard<std::mutex> guard(cpu_lock);
            machine_advance_to(machine_host_now());
        }
        std::unique_lock<std::mutex> wait(driver_wake_lock);
        driver_wake.wait_for(wait, std::chrono::microseconds(500));
    }
}

bool parse_number(const char* s, uint64_t* out) {
    char* end;
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 0);
    if (errno || end == s || *end) return false;
    *out = v;
    return true;
}

bool parse_bool(const char* s, bool* out) {
    if (!std::strcmp(s, "1") || !std::strcmp(s, "on") || !std::strcmp(s, "yes")) return *out = true, true;
    if (!std::strcmp(s, "0") || !std::strcmp(s, "off") || !std::strcmp(s, "no")) return *out = false, true;
    return false;
}

bool apply_option(machine_options_t* o, const std::string& key, const std::string& value) {
    const char* v = value.c_str();
    uint64_t n = 0;
    if (key == "mode") {
        if (value == "realtime") o->mode = MACHINE_REALTIME;
        else if (value == "deterministic") o->mode = MACHINE_DETERMINISTIC;
        else return false;
        return true;
    }
    if (key == "data") return o->data_dir = value, true;
    if (key == "pci") return parse_bool(v, &o->pci);
    if (key == "solo1") return parse_bool(v, &o->solo1);
    if (key == "bridge") return parse_bool(v, &o->pci_bridge);
    if (key == "bridge_solo1") return parse_bool(v, &o->bridge_solo1);
    if (key == "fm_only") return parse_bool(v, &o->card_fm_only);
    if (key == "tsc") return parse_bool(v, &o->tsc);
    if (key == "mmx") return parse_bool(v, &o->mmx);
    if (!parse_number(v, &n)) return false;
    if (key == "card" && n <= 0xFFF8) return o->card_base = int(n), true;
    if (key == "solo1_bar" && n <= 0xFFFF) return o->solo1_bar = uint32_t(n), true;
    if (key == "bridge_bus" && n <= 255) return o->bridge_secondary = uint8_t(n), true;
    if (key == "step" && n > 0) return o->wait_step = n, true;
    return false;
}

}  // namespace

bool machine_options_parse(const char* text, machine_options_t* out, std::string* error) {
    machine_options_t o = *out;
    std::string all = text ? text : "";
    size_t at = 0;
    while (at <= all.size()) {
        size_t comma = all.find(',', at);
        std::string item = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? all.size() + 1 : comma + 1;
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string::npos || !apply_option(&o, item.substr(0, eq), item.substr(eq + 1))) {
            if (error) *error = "bad option \"" + item + "\"";
            return false;
        }
    }
    *out = o;
    return true;
}

machine_options_t machine_options_from_env() {
    machine_options_t o;
    std::string error;
    if (!machine_options_parse(std::getenv("VELMORA_HOST"), &o, &error)) {
        std::fprintf(stderr, "VELMORA_HOST: %s\n", error.c_str());
        std::exit(2);
    }
    return o;
}

void machine_init(const machine_options_t& o) {
    machine_shutdown();
    options = o;
    sources.clear();
    sinks.clear();
    std::memset(vectors, 0, sizeof vectors);
    std::memset(rm_handlers, 0, sizeof rm_handlers);
    poll_hook = nullptr;
    now = 0;
    interrupt_flag = true;
    handler_depth = 0;
    host_start = std::chrono::steady_clock::now();

    bus_reset();
    mem_reset();
    pic_reset();
    pit_reset();
    pci_reset();
    kbd_reset();
    uint32_t seconds_of_day = 0;
    uint64_t time_of_day = realtime() ? host_time_of_day(&seconds_of_day) : DETERMINISTIC_TIME_OF_DAY;
    cmos_reset(time_of_day);
    bios_reset(uint32_t(uint64_t(seconds_of_day) * 1193182 / 65536));
    attach_devices(o);
}

const machine_options_t& machine_options() { return options; }

void machine_shutdown() {
    if (driver_running) {
        driver_running = false;
        driver_wake.notify_all();
        driver.join();
    }
}

uint64_t machine_now() { return now; }

void machine_add_source(const machine_source_t& source) { sources.push_back(source); }

void machine_add_sink(const machine_sink_t& sink) { sinks.push_back(sink); }

void machine_sync_sinks() {
    for (const machine_sink_t& s : sinks) s.sync(s.ctx, now);
}

void machine_advance_to(uint64_t t) {
    while (true) {
        uint64_t next = UINT64_MAX;
        for (const machine_source_t& s : sources) next = std::min(next, s.next_event(s.ctx));
        if (next > t) break;
        if (next > now) now = next;
        machine_sync_sinks();
        for (const machine_source_t& s : sources)
            if (s.next_event(s.ctx) <= now) s.fire(s.ctx, now);
        machine_deliver_pending();
    }
    if (t > now) now = t;
    machine_sync_sinks();
}

void machine_idle(uint64_t ticks) {
    if (realtime() && !is_driver) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ticks * 1000000000ull / MACHINE_HZ));
        return;
    }
    machine_advance_to(now + ticks);
}

void machine_poll() {
    if (poll_hook && handler_depth == 0) poll_hook();
    if (!realtime() && handler_depth == 0) machine_idle(options.wait_step);
}

void machine_spend(uint64_t ticks) { machine_advance_to(now + ticks); }

void machine_set_poll_hook(void (*hook)()) { poll_hook = hook; }

void machine_realtime_start() {
    if (!realtime() || driver_running) return;
    driver_running = true;
    driver = std::thread(driver_loop);
}

void machine_drive_to(uint64_t t) {
    is_driver = true;
    std::lock_guard<std::mutex> guard(cpu_lock);
    machine_advance_to(t);
}

uint64_t machine_host_now() {
    if (!realtime()) return now;
    uint64_t ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - host_start).count());
    return uint64_t((unsigned __int128)ns * MACHINE_HZ / 1000000000u);
}

void machine_irq_raise(int irq) { pic_raise(irq); }

void machine_deliver_pending() {
    if (!interrupt_flag) return;
    if (realtime() && !is_driver) {
        driver_wake.notify_all();  // handlers run on the driver thread
        return;
    }
    while (interrupt_flag) {
        int vector = pic_acknowledge();
        if (vector < 0) break;
        run_handler(vector);
    }
}

bool machine_in_handler() { return handler_depth > 0; }

machine_isr_t machine_vector(uint8_t number) { return vectors[number]; }

void machine_set_vector(uint8_t number, machine_isr_t handler) { vectors[number] = handler; }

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
        if (realtime() && handler_depth == 0 && !is_driver && !holds_cpu_lock) {
            cpu_lock.lock();
            holds_cpu_lock = true;
        }
        interrupt_flag = false;
        return;
    }
    interrupt_flag = true;
    if (holds_cpu_lock) {
        holds_cpu_lock = false;
        cpu_lock.unlock();
    }
    if (handler_depth == 0) machine_deliver_pending();
}

void machine_set_rm_interrupt(uint8_t number, machine_rm_handler_t handler) { rm_handlers[number] = handler; }

machine_rm_handler_t machine_rm_interrupt(uint8_t number) { return rm_handlers[number]; }
