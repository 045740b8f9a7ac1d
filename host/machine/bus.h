// The I/O port bus of the virtual PC: routes each access to the device that owns the port
// and can record every access in order, so tests assert exact port sequences.
#pragma once

#include <cstdint>
#include <vector>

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

// A device's port handlers. A device that is not `wide` sees only byte accesses: the bus
// splits a 16- or 32-bit access into byte accesses of consecutive ports, as the ISA bus does.
struct bus_device_t {
    void* ctx = nullptr;
    uint32_t (*read)(void* ctx, uint16_t port, int width) = nullptr;
    void (*write)(void* ctx, uint16_t port, uint32_t value, int width) = nullptr;
    bool wide = false;
};

// Unmaps every port and stops and clears the recording.
void bus_reset();
// Ports first..last (inclusive) belong to `device` from now on.
void bus_map(uint16_t first, uint16_t last, const bus_device_t& device);
void bus_unmap(uint16_t first, uint16_t last);

// The CPU's accesses. Unowned ports read all ones and ignore writes.
uint32_t bus_read(uint16_t port, int width);
void bus_write(uint16_t port, uint32_t value, int width);

// Recording keeps every CPU access (after it completed, reads with the value read).
void bus_record(bool on);
std::vector<bus_access_t> bus_take_record();  // returns the accesses so far and clears them

// Called after every CPU access while set (e.g. opmtool dump turns chip writes into a log).
typedef void (*bus_observer_t)(void* ctx, const bus_access_t& access);
void bus_set_observer(bus_observer_t observer, void* ctx);

// Convenience for building expected sequences in tests.
inline bus_access_t bus_w8(uint16_t port, uint32_t value) { return {BUS_WRITE, 8, port, value}; }
inline bus_access_t bus_r8(uint16_t port, uint32_t value) { return {BUS_READ, 8, port, value}; }
