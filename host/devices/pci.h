// PCI configuration space behind configuration mechanism 1: the address register at
// 0xCF8 (32-bit) and the data window 0xCFC-0xCFF. Functions are 256-byte spaces with
// per-dword write masks; reads of absent functions give all ones. Machines get a host
// bridge and, by option, an ESS Solo-1 and a PCI-to-PCI bridge; tests add their own.
#pragma once

#include <cstdint>

struct pci_function_t {
    uint8_t bus, device, function;
    uint8_t config[256];
    uint32_t write_mask[64];  // writable bits of each dword
};

void pci_reset();
void pci_attach();
// Adds a function (header type bit 7 marks a multi-function device on function 0).
pci_function_t* pci_add_function(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendor,
                                 uint16_t device_id, uint8_t class_code, uint8_t subclass,
                                 uint8_t prog_if, uint8_t header_type);
// An I/O BAR of `size` bytes (a power of two) at config offset `offset`, set to `value`.
void pci_set_io_bar(pci_function_t* fn, uint8_t offset, uint32_t value, uint32_t size);
// A PCI-to-PCI bridge on (bus, device) whose secondary bus is `secondary`.
pci_function_t* pci_add_bridge(uint8_t bus, uint8_t device, uint8_t secondary);
