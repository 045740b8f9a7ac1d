/*
 * Serves configuration accesses in two steps: a 32-bit write latches an address, then the data
 * window reads or writes the dword that address selects. The selection is worked out afresh at
 * every data access, so the address stays in force until it is rewritten. Writes pass through a
 * per-dword mask, which the setup functions fill in as they build a function's space.
 */
#include "devices/pci.h"

#include <cstring>

namespace {

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

pci_function_t* selected(const pci_t* pci, unsigned* offset) {
    const uint32_t address = pci->address;
    // Bit 31 enables the window; without it data reads give all ones and writes are dropped.
    if (!(address & 0x80000000)) return nullptr;
    // Register bits 8-9 sit in address bits 24-25; this bridge decodes only the first 256.
    if (address & 0x0F000000) return nullptr;
    uint8_t bus = uint8_t(address >> 16), device = (address >> 11) & 31, function = (address >> 8) & 7;
    *offset = address & 0xFC;
    for (auto& fn : pci->functions)
        if (fn->bus == bus && fn->device == device && fn->function == function) return fn.get();
    return nullptr;
}

// Port offsets within the eight: the address register, then the data window.
constexpr uint16_t ADDRESS = 0, DATA = 4;

uint32_t port_read(void* ctx, uint16_t port, int width) {
    const pci_t* pci = static_cast<const pci_t*>(ctx);
    const unsigned at = port & 7;
    if (at < DATA) return at == ADDRESS && width == 32 ? pci->address : 0xFFFFFFFF;
    unsigned offset;
    pci_function_t* fn = selected(pci, &offset);
    uint32_t dword = fn ? get32(fn->config + offset) : 0xFFFFFFFF;
    // Brings the addressed byte lane down to bit 0: a read at base+6 shifts the dword right by 16.
    return dword >> (8 * (at - DATA));
}

void port_write(void* ctx, uint16_t port, uint32_t value, int width) {
    pci_t* pci = static_cast<pci_t*>(ctx);
    const unsigned at = port & 7;
    if (at < DATA) {
        if (at == ADDRESS && width == 32) pci->address = value;
        return;
    }
    unsigned offset;
    pci_function_t* fn = selected(pci, &offset);
    if (!fn) return;
    unsigned shift = 8 * (at - DATA);
    // Width 32 is split off because shifting a 32-bit one by 32 is undefined. A 16-bit write at
    // base+6 gives shift 16 and lanes 0xFFFF0000, so the lower half keeps its old value.
    uint32_t lanes = (width == 32 ? 0xFFFFFFFFu : (1u << width) - 1) << shift;
    uint32_t mask = fn->write_mask[offset / 4] & lanes;
    uint32_t old = get32(fn->config + offset);
    put32(fn->config + offset, (old & ~mask) | ((value << shift) & mask));
}

}  // namespace

void pci_reset(pci_t* pci) {
    pci->functions.clear();
    pci->address = 0;
}

port_handler_t pci_ports(pci_t* pci) { return {pci, port_read, port_write, true}; }

pci_function_t* pci_add_function(pci_t* pci, uint8_t bus, uint8_t device, uint8_t function,
                                 uint16_t vendor, uint16_t device_id, uint8_t class_code,
                                 uint8_t subclass, uint8_t prog_if, uint8_t header_type) {
    auto fn = std::make_unique<pci_function_t>();
    // Zeroed masks make every dword read-only until a mask is set for it.
    std::memset(fn.get(), 0, sizeof(pci_function_t));
    fn->bus = bus;
    fn->device = device;
    fn->function = function;
    put32(fn->config + 0x00, vendor | uint32_t(device_id) << 16);
    put32(fn->config + 0x08, uint32_t(prog_if) << 8 | uint32_t(subclass) << 16 | uint32_t(class_code) << 24);
    fn->config[0x0E] = header_type;
    fn->write_mask[0x04 / 4] = 0x0000FFFF;  // command
    fn->write_mask[0x3C / 4] = 0x000000FF;  // interrupt line
    pci->functions.push_back(std::move(fn));
    // The pointer outlives growth of the vector, because the function is held by unique_ptr;
    // pci_reset ends its life.
    return pci->functions.back().get();
}

void pci_set_io_bar(pci_function_t* fn, uint8_t offset, uint32_t value, uint32_t size) {
    put32(fn->config + offset, value | 1);
    // The offset must be a multiple of 4 and the size a power of two. Size 0x40 gives mask
    // 0xFFFFFFC0, so with an aligned value, writing all ones reads back 0xFFFFFFC1, bit 0 still
    // marking I/O space.
    fn->write_mask[offset / 4] = ~(size - 1) & ~3u;  // sizing: writing ones reads the mask back
}

void pci_set_bridge_buses(pci_function_t* fn, uint8_t primary, uint8_t secondary) {
    fn->config[0x18] = primary;
    fn->config[0x19] = secondary;
    fn->config[0x1A] = secondary;  // subordinate: nothing lies beyond
    fn->write_mask[0x18 / 4] = 0x00FFFFFF;
}
