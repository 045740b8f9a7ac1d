// The I/O port bus of the virtual PC: routes each access to the device that owns the port
// and can record every access in order, so tests assert exact port sequences.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "devices/device.h"

enum bus_dir_t : uint8_t { BUS_READ = 0, BUS_WRITE = 1 };

struct bus_access_t {
    bus_dir_t dir;
    uint8_t width;  // 8, 16 or 32
    uint16_t port;
    uint32_t value;

    bool operator==(const bus_access_t& o) const {
        return dir == o.dir && width == o.width && port == o.port && value == o.value;
    }
};

// Called after every CPU access while set (e.g. opmtool dump turns chip writes into a log).
typedef void (*bus_observer_t)(void* ctx, const bus_access_t& access);

struct bus_t {
    std::array<uint16_t, 65536> owner{};  // index into `handlers` per port, 0 = none
    std::vector<port_handler_t> handlers = std::vector<port_handler_t>(1);
    bool recording = false;
    std::vector<bus_access_t> record;
    bus_observer_t observer = nullptr;
    void* observer_ctx = nullptr;
    std::atomic<bool> watched{false};  // recording or observed

    // Accesses from the foreground and the real-time driver thread are serialised, as the
    // one physical bus does.
    std::recursive_mutex lock;
};

// Unmaps every port and stops and clears the recording.
void bus_reset(bus_t* bus);
// Ports first..last (inclusive) belong to `handler` from now on.
void bus_map(bus_t* bus, uint16_t first, uint16_t last, const port_handler_t& handler);

// The CPU's accesses. Unowned ports read all ones and ignore writes.
uint32_t bus_read(bus_t* bus, uint16_t port, int width);
void bus_write(bus_t* bus, uint16_t port, uint32_t value, int width);
// A write after which the CPU stores `bytes` from `address` on: the owner's select_stores
// when it has one (recorded as the write), else bus_write. Returns where the stores go.
// The port map is built before the program runs and a card with select_stores serialises
// its own accesses, so the bus is locked only to note the access.
uint8_t* bus_write_for_stores(bus_t* bus, uint16_t port, uint32_t value, int width, uint8_t* address,
                              uint32_t bytes);

// Recording keeps every CPU access (after it completed, reads with the value read).
void bus_record(bus_t* bus, bool on);
std::vector<bus_access_t> bus_take_record(bus_t* bus);  // the accesses so far, cleared
void bus_set_observer(bus_t* bus, bus_observer_t observer, void* ctx);

// Convenience for building expected sequences in tests.
inline bus_access_t bus_w8(uint16_t port, uint32_t value) { return {BUS_WRITE, 8, port, value}; }
inline bus_access_t bus_r8(uint16_t port, uint32_t value) { return {BUS_READ, 8, port, value}; }
