// The DPMI services of Pixmora (interrupt 31h): conventional-memory blocks for the VESA
// BIOS's records, real-mode interrupt calls, and physical address mapping of a linear
// frame buffer. Foreground only.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// A DOS memory block: its real-mode segment, the protected-mode selector, and the linear
// address segment * 16.
struct _dpmi_ptr {
    uint16_t segment;
    uint16_t selector;
    uint32_t linear;
};

// The carry flag of the last call: 0 = success.
extern uint32_t dpmi_status;

// 0100h: `paragraphs` of DOS memory into *ptr.
void dpmi_getdosmem(uint32_t paragraphs, _dpmi_ptr* ptr);
// 0101h.
void dpmi_freedosmem(_dpmi_ptr* ptr);
// 0300h: real-mode interrupt `number` with the register record, which it updates.
void dpmi_rminterrupt(uint8_t number, _dpmi_rmregs* regs);
// 0800h: maps `size` bytes at a physical address; the linear address, 0 on failure.
uint32_t dpmi_mapphysical(uint32_t size, uint32_t physical);
// 0801h.
void dpmi_unmapphysical(uint32_t linear);
