// PCI configuration space behind configuration mechanism 1: the address register at
// base+0 (32-bit) and the data window base+4..base+7. Functions are 256-byte spaces with
// per-dword write masks; reads of absent functions give all ones. The board adds the
// functions its host options name (host bridge, Solo-1, PCI-to-PCI bridge); tests add
// their own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/device.h"

struct pci_function_t {
    uint8_t bus, device, function;
    uint8_t config[256];
    uint32_t write_mask[64];  // writable bits of each dword
};

struct pci_t {
    std::vector<std::unique_ptr<pci_function_t>> functions;
    uint32_t address = 0;  // the last value written to the address register
};

// No functions, address register 0.
void pci_reset(pci_t* pci);
// The address register and the data window, eight ports, 16- and 32-bit accesses whole.
port_handler_t pci_ports(pci_t* pci);
// Adds a function (header type bit 7 marks a multi-function device on function 0).
pci_function_t* pci_add_function(pci_t* pci, uint8_t bus, uint8_t device, uint8_t function,
                                 uint16_t vendor, uint16_t device_id, uint8_t class_code,
                                 uint8_t subclass, uint8_t prog_if, uint8_t header_type);
// An I/O BAR of `size` bytes (a power of two) at config offset `offset`, set to `value`.
void pci_set_io_bar(pci_function_t* fn, uint8_t offset, uint32_t value, uint32_t size);
// Makes a function (header type 1) a PCI-to-PCI bridge from bus `primary` to `secondary`
// (and no further), its bus numbers writable.
void pci_set_bridge_buses(pci_function_t* fn, uint8_t primary, uint8_t secondary);
