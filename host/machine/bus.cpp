/*
 * Finds the device for a port through a table of handler indexes, in which 0 is the empty handler
 * of unowned ports. Accesses wider than a device takes are split into bytes, and the finished
 * access is then noted once, as the CPU made it, for the recording and the observer.
 */
#include "machine/bus.h"

namespace {

// Shifting a 32-bit value by 32 is undefined, so full width has its own case.
uint32_t mask_of(int width) { return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

uint32_t device_read(bus_t* bus, uint16_t port, int width) {
    const port_handler_t& dev = bus->handlers[bus->owner[port]];
    if (!dev.read) return mask_of(width);
    if (dev.wide || width == 8) return dev.read(dev.ctx, port, width) & mask_of(width);
    uint32_t value = 0;
    // Each byte looks up its own owner, so one access can span two devices. The low byte comes
    // first: 0x34 and then 0x12 make 0x1234. Port numbers wrap after 0xFFFF.
    for (int i = 0; i < width / 8; i++) value |= device_read(bus, uint16_t(port + i), 8) << (8 * i);
    return value;
}

void device_write(bus_t* bus, uint16_t port, uint32_t value, int width) {
    const port_handler_t& dev = bus->handlers[bus->owner[port]];
    if (!dev.write) return;
    if (dev.wide || width == 8) {
        dev.write(dev.ctx, port, value & mask_of(width), width);
        return;
    }
    for (int i = 0; i < width / 8; i++) device_write(bus, uint16_t(port + i), (value >> (8 * i)) & 0xFF, 8);
}

// Runs with the bus locked. The lock is recursive, so an observer may use the bus from the same
// thread.
void note(bus_t* bus, const bus_access_t& access) {
    if (bus->recording) bus->record.push_back(access);
    if (bus->observer) bus->observer(bus->observer_ctx, access);
}

}  // namespace

void bus_reset(bus_t* bus) {
    std::lock_guard<std::recursive_mutex> guard(bus->lock);
    bus->owner.fill(0);
    bus->handlers.assign(1, port_handler_t{});
    bus->recording = false;
    bus->record.clear();
    bus->observer = nullptr;
    bus->observer_ctx = nullptr;
    bus->watched = false;
}

void bus_map(bus_t* bus, uint16_t first, uint16_t last, const port_handler_t& handler) {
    std::lock_guard<std::recursive_mutex> guard(bus->lock);
    bus->handlers.push_back(handler);
    // The counter is wider than a port, since a 16-bit one would wrap at last = 0xFFFF and never
    // end. A later mapping takes ports over from an earlier one.
    for (uint32_t p = first; p <= last; p++) bus->owner[p] = uint16_t(bus->handlers.size() - 1);
}

uint32_t bus_read(bus_t* bus, uint16_t port, int width) {
    std::lock_guard<std::recursive_mutex> guard(bus->lock);
    uint32_t value = device_read(bus, port, width);
    note(bus, {BUS_READ, uint8_t(width), port, value});
    return value;
}

void bus_write(bus_t* bus, uint16_t port, uint32_t value, int width) {
    std::lock_guard<std::recursive_mutex> guard(bus->lock);
    value &= mask_of(width);
    device_write(bus, port, value, width);
    note(bus, {BUS_WRITE, uint8_t(width), port, value});
}

uint8_t* bus_write_for_stores(bus_t* bus, uint16_t port, uint32_t value, int width, uint8_t* address,
                              uint32_t bytes) {
    const port_handler_t& dev = bus->handlers[bus->owner[port]];
    value &= mask_of(width);
    // The path without the lock, taken only while nobody records or observes, as there is then
    // nothing to note.
    if (dev.select_stores && !bus->watched.load(std::memory_order_relaxed))
        return dev.select_stores(dev.ctx, port, value, width, address, bytes);
    std::lock_guard<std::recursive_mutex> guard(bus->lock);
    if (dev.select_stores)
        address = dev.select_stores(dev.ctx, port, value, width, address, bytes);
    else
        device_write(bus, port, value, width);
    note(bus, {BUS_WRITE, uint8_t(width), port, value});
    return address;
}

void bus_record(bus_t* bus, bool on) {
    std::lock_guard<std::recursive_mutex> guard(bus->lock);
    bus->recording = on;
    // Depends on both users, so stopping the recording leaves an observer served.
    bus->watched = bus->recording || bus->observer;
}

std::vector<bus_access_t> bus_take_record(bus_t* bus) {
    std::lock_guard<std::recursive_mutex> guard(bus->lock);
    std::vector<bus_access_t> out;
    // The swap empties the record but leaves recording switched on.
    out.swap(bus->record);
    return out;
}

void bus_set_observer(bus_t* bus, bus_observer_t observer, void* ctx) {
    std::lock_guard<std::recursive_mutex> guard(bus->lock);
    bus->observer = observer;
    bus->observer_ctx = ctx;
    bus->watched = bus->recording || bus->observer;
}
