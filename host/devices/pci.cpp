#include "devices/pci.h"

#include <cstring>
#include <memory>
#include <vector>

#include "machine/bus.h"

namespace {

std::vector<std::unique_ptr<pci_function_t>> functions;
uint32_t address;  // the last value written to 0xCF8

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

pci_function_t* selected(unsigned* offset) {
    if (!(address & 0x80000000)) return nullptr;
    // Register bits 8-9 sit in address bits 24-25; this bridge decodes only the first 256.
    if (address & 0x0F000000) return nullptr;
    uint8_t bus = uint8_t(address >> 16), device = (address >> 11) & 31, function = (address >> 8) & 7;
    *offset = address & 0xFC;
    for (auto& fn : functions)
        if (fn->bus == bus && fn->device == device && fn->function == function) return fn.get();
    return nullptr;
}

uint32_t port_read(void*, uint16_t port, int width) {
    if (port < 0xCFC) return port == 0xCF8 && width == 32 ? address : 0xFFFFFFFF;
    unsigned offset;
    pci_function_t* fn = selected(&offset);
    uint32_t dword = fn ? get32(fn->config + offset) : 0xFFFFFFFF;
    return dword >> (8 * (port - 0xCFC));
}

void port_write(void*, uint16_t port, uint32_t value, int width) {
    if (port < 0xCFC) {
        if (port == 0xCF8 && width == 32) address = value;
        return;
    }
    unsigned offset;
    pci_function_t* fn = selected(&offset);
    if (!fn) return;
    unsigned shift = 8 * (port - 0xCFC);
    uint32_t lanes = (width == 32 ? 0xFFFFFFFFu : (1u << width) - 1) << shift;
    uint32_t mask = fn->write_mask[offset / 4] & lanes;
    uint32_t old = get32(fn->config + offset);
    put32(fn->config + offset, (old & ~mask) | ((value << shift) & mask));
}

}  // namespace

void pci_reset() {
    functions.clear();
    address = 0;
}

void pci_attach() {
    bus_device_t dev;
    dev.read = port_read;
    dev.write = port_write;
    dev.wide = true;
    bus_map(0xCF8, 0xCFF, dev);
}

pci_function_t* pci_add_function(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendor,
                                 uint16_t device_id, uint8_t class_code, uint8_t subclass,
                                 uint8_t prog_if, uint8_t header_type) {
    auto fn = std::make_unique<pci_function_t>();
    std::memset(fn.get(), 0, sizeof(pci_function_t));
    fn->bus = bus;
    fn->device = device;
    fn->function = function;
    put32(fn->config + 0x00, vendor | uint32_t(device_id) << 16);
    put32(fn->config + 0x08, uint32_t(prog_if) << 8 | uint32_t(subclass) << 16 | uint32_t(class_code) << 24);
    fn->config[0x0E] = header_type;
    fn->write_mask[0x04 / 4] = 0x0000FFFF;  // command
    fn->write_mask[0x3C / 4] = 0x000000FF;  // interrupt line
    functions.push_back(std::move(fn));
    return functions.back().get();
}

void pci_set_io_bar(pci_function_t* fn, uint8_t offset, uint32_t value, uint32_t size) {
    put32(fn->config + offset, value | 1);
    fn->write_mask[offset / 4] = ~(size - 1) & ~3u;  // sizing: writing ones reads the mask back
}

pci_function_t* pci_add_bridge(uint8_t bus, uint8_t device, uint8_t secondary) {
    pci_function_t* fn = pci_add_function(bus, device, 0, 0x1011, 0x0026, 0x06, 0x04, 0x00, 0x01);
    fn->config[0x18] = bus;
    fn->config[0x19] = secondary;
    fn->config[0x1A] = secondary;
    fn->write_mask[0x18 / 4] = 0x00FFFFFF;
    return fn;
}
