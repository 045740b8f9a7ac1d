// A small PCI layer: configuration mechanism 1 (address port 0xCF8, data port 0xCFC) and a
// recursive scan of the buses that copies the functions matching a filter into the
// caller's list. The ESFM detection uses it to find a Solo-1 and read its I/O base.
// Foreground only.
#pragma once

#include <cstdint>

namespace tinypci {

struct pciAddress {
    uint8_t function;  // 3 bits used
    uint8_t device;    // 5 bits used
    uint8_t bus;
    uint8_t unused;
};

// The layout of configuration dword 0x08 without its first byte.
struct pciClass {
    uint8_t unused;
    uint8_t progif;
    uint8_t subclass;
    uint8_t classcode;
};

// One function found; as a filter, bytes of 0xFF (words of 0xFFFF) match anything.
struct pciDeviceList {
    pciAddress address;
    pciClass classcode;
    uint16_t vendor;
    uint16_t device;
    uint32_t bar0;
    uint8_t header_type;
    uint8_t irq_line;
    uint8_t unused[2];
};
static_assert(sizeof(pciDeviceList) == 20, "a device record is 20 bytes");

struct enumContext {
    pciDeviceList* list;
    uint32_t remaining;
    pciDeviceList filter;
};

extern const pciAddress rootAddr;

uint32_t pciAddrToCF8(pciAddress address, uint32_t reg);

uint32_t configReadDword(pciAddress address, uint32_t reg);
uint16_t configReadWord(pciAddress address, uint32_t reg);
uint8_t configReadByte(pciAddress address, uint32_t reg);
void configWriteDword(pciAddress address, uint32_t reg, uint32_t value);
void configWriteWord(pciAddress address, uint32_t reg, uint16_t value);
void configWriteByte(pciAddress address, uint32_t reg, uint8_t value);

// Each returns the number of records written to list (at most max).
uint32_t enumerate(pciDeviceList* list, uint32_t max, const pciDeviceList& filter);
uint32_t enumerateAll(pciDeviceList* list, uint32_t max);
uint32_t enumerateByAddress(pciDeviceList* list, uint32_t max, pciAddress address);
uint32_t enumerateByClass(pciDeviceList* list, uint32_t max, pciClass classcode);
uint32_t enumerateByDeviceId(pciDeviceList* list, uint32_t max, uint16_t vendor, uint16_t device);
bool enumerateBus(enumContext* ctx, uint8_t bus);

}  // namespace tinypci
