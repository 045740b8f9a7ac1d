#include "machine/bus.h"

#include <array>
#include <mutex>

namespace {

// One slot per port: which device owns it (index into devices, 0 = none).
std::array<uint16_t, 65536> owner;
std::vector<bus_device_t> devices(1);
bool recording = false;
std::vector<bus_access_t> record;
bus_observer_t observer = nullptr;
void* observer_ctx = nullptr;
// The bus serialises accesses from the foreground and the real-time driver thread, as
// the one physical bus does.
std::recursive_mutex bus_lock;

uint32_t mask_of(int width) { return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

uint32_t device_read(uint16_t port, int width) {
    const bus_device_t& dev = devices[owner[port]];
    if (!dev.read) return mask_of(width);
    if (dev.wide || width == 8) return dev.read(dev.ctx, port, width) & mask_of(width);
    uint32_t value = 0;
    for (int i = 0; i < width / 8; i++) value |= device_read(uint16_t(port + i), 8) << (8 * i);
    return value;
}

void device_write(uint16_t port, uint32_t value, int width) {
    const bus_device_t& dev = devices[owner[port]];
    if (!dev.write) return;
    if (dev.wide || width == 8) {
        dev.write(dev.ctx, port, value & mask_of(width), width);
        return;
    }
    for (int i = 0; i < width / 8; i++) device_write(uint16_t(port + i), (value >> (8 * i)) & 0xFF, 8);
}

void note(const bus_access_t& access) {
    if (recording) record.push_back(access);
    if (observer) observer(observer_ctx, access);
}

}  // namespace

void bus_reset() {
    std::lock_guard<std::recursive_mutex> guard(bus_lock);
    owner.fill(0);
    devices.assign(1, bus_device_t{});
    recording = false;
    record.clear();
    observer = nullptr;
    observer_ctx = nullptr;
}

void bus_map(uint16_t first, uint16_t last, const bus_device_t& device) {
    std::lock_guard<std::recursive_mutex> guard(bus_lock);
    devices.push_back(device);
    for (uint32_t p = first; p <= last; p++) owner[p] = uint16_t(devices.size() - 1);
}

void bus_unmap(uint16_t first, uint16_t last) {
    std::lock_guard<std::recursive_mutex> guard(bus_lock);
    for (uint32_t p = first; p <= last; p++) owner[p] = 0;
}

uint32_t bus_read(uint16_t port, int width) {
    std::lock_guard<std::recursive_mutex> guard(bus_lock);
    uint32_t value = device_read(port, width);
    note({BUS_READ, uint8_t(width), port, value});
    return value;
}

void bus_write(uint16_t port, uint32_t value, int width) {
    std::lock_guard<std::recursive_mutex> guard(bus_lock);
    value &= mask_of(width);
    device_write(port, value, width);
    note({BUS_WRITE, uint8_t(width), port, value});
}

void bus_record(bool on) {
    std::lock_guard<std::recursive_mutex> guard(bus_lock);
    recording = on;
}

std::vector<bus_access_t> bus_take_record() {
    std::lock_guard<std::recursive_mutex> guard(bus_lock);
    std::vector<bus_access_t> out;
    out.swap(record);
    return out;
}

void bus_set_observer(bus_observer_t fn, void* ctx) {
    std::lock_guard<std::recursive_mutex> guard(bus_lock);
    observer = fn;
    observer_ctx = ctx;
}
