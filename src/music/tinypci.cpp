/*
 * Reads and writes PCI configuration space through a pair of I/O ports and lists the functions
 * found there. enumerate starts at the root: scan_bus tries 32 devices, enumerateDevice their
 * functions, and enumerateFunction returns to scan_bus for the bus behind a bridge. A match is
 * stored at ctx->list, which then moves on while ctx->remaining counts down. The table of visited
 * buses is shared and cleared by enumerate, so one enumeration has to finish before another
 * begins.
 */
#include "music/tinypci.h"

#include <cstring>

#include "platform/platform.h"

namespace tinypci {

const pciAddress rootAddr = {0, 0, 0, 0};

namespace {

constexpr uint16_t CONFIG_ADDRESS = 0xCF8, CONFIG_DATA = 0xCFC;
constexpr uint16_t NO_DEVICE = 0xFFFF;

// Buses whose scan has begun in the running enumeration. A bridge whose secondary bus
// leads back to one of them (a loop, or two bridges naming one bus) is not followed again.
bool bus_scanned[256];

// All ones is the wildcard that matches looks for, so this filter accepts everything until a
// caller narrows some of its fields.
pciDeviceList any_filter() {
    pciDeviceList f;
    std::memset(&f, 0xFF, sizeof f);
    return f;
}

uint16_t vendor_of(pciAddress address) { return configReadWord(address, 0x00); }

bool enumerateDevice(enumContext* ctx, uint8_t bus, uint8_t device);

bool scan_bus(enumContext* ctx, uint8_t bus) {
    if (bus_scanned[bus]) return false;
    // Marked before the device loop, because a bridge found in the loop can lead straight back
    // here.
    bus_scanned[bus] = true;
    for (uint8_t device = 0; device < 32; device++) enumerateDevice(ctx, bus, device);
    return true;
}

bool matches(const pciDeviceList& f, const pciDeviceList& d) {
    auto byte_ok = [](uint8_t filter, uint8_t value) { return filter == 0xFF || filter == value; };
    auto word_ok = [](uint16_t filter, uint16_t value) { return filter == 0xFFFF || filter == value; };
    return byte_ok(f.address.bus, d.address.bus) && byte_ok(f.address.device, d.address.device) &&
           byte_ok(f.address.function, d.address.function) && word_ok(f.vendor, d.vendor) &&
           word_ok(f.device, d.device) && byte_ok(f.classcode.classcode, d.classcode.classcode) &&
           byte_ok(f.classcode.subclass, d.classcode.subclass) &&
           byte_ok(f.classcode.progif, d.classcode.progif);
}

bool enumerateFunction(enumContext* ctx, pciAddress address) {
    if (vendor_of(address) == NO_DEVICE || !ctx->list || ctx->remaining == 0) return false;
    pciDeviceList found;
    std::memset(&found, 0, sizeof found);
    found.address = address;
    uint32_t id = configReadDword(address, 0x00);
    found.vendor = uint16_t(id);
    found.device = uint16_t(id >> 16);
    uint32_t classword = configReadDword(address, 0x08);
    found.classcode.progif = uint8_t(classword >> 8);
    found.classcode.subclass = uint8_t(classword >> 16);
    found.classcode.classcode = uint8_t(classword >> 24);
    found.header_type = configReadByte(address, 0x0E);

    // Bit 7 of the header type marks a multi-function device and is masked off. The bridge is
    // followed before the filter is tested; otherwise a search for one vendor would miss its
    // devices behind another vendor's bridge.
    if (found.classcode.classcode == 0x06 && found.classcode.subclass == 0x04 &&
        (found.header_type & 0x7F) == 1) {
        scan_bus(ctx, configReadByte(address, 0x19));  // the functions behind come first
    }
    if (!matches(ctx->filter, found)) return false;
    found.irq_line = configReadByte(address, 0x3C);
    found.bar0 = configReadDword(address, 0x10);
    std::memcpy(ctx->list, &found, sizeof found);
    ctx->list++;
    ctx->remaining--;
    return true;
}

bool enumerateDevice(enumContext* ctx, uint8_t bus, uint8_t device) {
    pciAddress address = {0, device, bus, 0};
    if (vendor_of(address) == NO_DEVICE || !ctx->list || ctx->remaining == 0) return false;
    // Without the multi-function bit only function 0 is tried, since such a device may answer at
    // the other function numbers too and would then be listed several times.
    uint8_t functions = (configReadByte(address, 0x0E) & 0x80) ? 8 : 1;
    for (uint8_t f = 0; f < functions; f++) {
        address.function = f;
        enumerateFunction(ctx, address);
    }
    return true;
}

}  // namespace

uint32_t pciAddrToCF8(pciAddress address, uint32_t reg) {
    // Bus 1, device 2, function 3, register 0x3C gives 0x8001133C. The low two register bits are
    // dropped because the data port is accessed in whole dwords. Register bits 8-9 move to bits
    // 24-25, so register 0x104 contributes 0x01000004.
    return 0x80000000u | uint32_t(address.bus) << 16 | uint32_t(address.device & 0x1F) << 11 |
           uint32_t(address.function & 7) << 8 | (reg & 0xFC) | (reg & 0x300) << 16;
}

uint32_t configReadDword(pciAddress address, uint32_t reg) {
    outpd(CONFIG_ADDRESS, pciAddrToCF8(address, reg));
    return inpd(CONFIG_DATA);
}

uint16_t configReadWord(pciAddress address, uint32_t reg) {
    return uint16_t(configReadDword(address, reg) >> ((reg & 2) * 8));
}

uint8_t configReadByte(pciAddress address, uint32_t reg) {
    // Register 0x0E reads the dword at 0x0C and shifts it right by 16 to bring its third byte
    // down.
    return uint8_t(configReadDword(address, reg) >> ((reg & 3) * 8));
}

void configWriteDword(pciAddress address, uint32_t reg, uint32_t value) {
    outpd(CONFIG_ADDRESS, pciAddrToCF8(address, reg));
    outpd(CONFIG_DATA, value);
}

void configWriteWord(pciAddress address, uint32_t reg, uint16_t value) {
    uint32_t shift = (reg & 2) * 8;
    // This read also leaves the address port on the right dword, so the write below needs only the
    // data port. An access to another register in between would send the value elsewhere.
    uint32_t dword = configReadDword(address, reg);
    dword = (dword & ~(0xFFFFu << shift)) | uint32_t(value) << shift;
    outpd(CONFIG_DATA, dword);
}

void configWriteByte(pciAddress address, uint32_t reg, uint8_t value) {
    uint32_t shift = (reg & 3) * 8;
    uint32_t dword = configReadDword(address, reg);
    dword = (dword & ~(0xFFu << shift)) | uint32_t(value) << shift;
    outpd(CONFIG_DATA, dword);
}

uint32_t enumerate(pciDeviceList* list, uint32_t max, const pciDeviceList& filter) {
    if (!list || max == 0) return 0;
    enumContext ctx = {list, max, filter};
    if (vendor_of(rootAddr) == NO_DEVICE) return 0;
    std::memset(bus_scanned, 0, sizeof bus_scanned);
    if (!(configReadByte(rootAddr, 0x0E) & 0x80)) {
        enumerateBus(&ctx, 0);
    } else {
        for (uint8_t f = 0; f < 8; f++) {
            // When the root device has several functions, function f stands for the host bridge of
            // bus f. A bus already reached through a bridge is not scanned twice, since scan_bus
            // finds it marked.
            pciAddress host = {f, 0, 0, 0};
            if (vendor_of(host) != NO_DEVICE) enumerateBus(&ctx, f);
        }
    }
    return max - ctx.remaining;
}

uint32_t enumerateAll(pciDeviceList* list, uint32_t max) { return enumerate(list, max, any_filter()); }

uint32_t enumerateByAddress(pciDeviceList* list, uint32_t max, pciAddress address) {
    pciDeviceList f = any_filter();
    f.address = address;
    return enumerate(list, max, f);
}

uint32_t enumerateByClass(pciDeviceList* list, uint32_t max, pciClass classcode) {
    pciDeviceList f = any_filter();
    f.classcode = classcode;
    return enumerate(list, max, f);
}

uint32_t enumerateByDeviceId(pciDeviceList* list, uint32_t max, uint16_t vendor, uint16_t device) {
    pciDeviceList f = any_filter();
    f.vendor = vendor;
    f.device = device;
    return enumerate(list, max, f);
}

// Returns true even when the bus was already marked and nothing was scanned. The marks are not
// cleared here but in enumerate.
bool enumerateBus(enumContext* ctx, uint8_t bus) {
    scan_bus(ctx, bus);
    return true;
}

}  // namespace tinypci
