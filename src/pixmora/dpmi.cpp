/*
 * Wraps DPMI services, each as a zeroed register record sent to interrupt 31h through call(),
 * which overwrites dpmi_status, so a result has to be checked before the next service runs.
 */
#include "pixmora/dpmi.h"

uint32_t dpmi_status = 0;

namespace {

void call(dpmi_regs_t* r) { dpmi_status = dpmi_int31(r) ? 1 : 0; }

}  // namespace

void dpmi_getdosmem(uint32_t paragraphs, _dpmi_ptr* ptr) {
    dpmi_regs_t r = {};
    r.eax = 0x0100;
    r.ebx = paragraphs;
    call(&r);
    // The fields are filled on failure too, when the registers describe no block, so check
    // dpmi_status before using them.
    ptr->segment = uint16_t(r.eax);
    ptr->selector = uint16_t(r.edx);
    ptr->linear = uint32_t(ptr->segment) << 4;
}

void dpmi_freedosmem(_dpmi_ptr* ptr) {
    dpmi_regs_t r = {};
    r.eax = 0x0101;
    r.edx = ptr->selector;
    call(&r);
}

void dpmi_rminterrupt(uint8_t number, _dpmi_rmregs* regs) {
    dpmi_regs_t r = {};
    r.eax = 0x0300;
    r.ebx = number;  // BH = 0: no flags
    r.ecx = 0;       // no stack words to copy
    r.es_edi = regs;
    call(&r);
}

uint32_t dpmi_mapphysical(uint32_t size, uint32_t physical) {
    dpmi_regs_t r = {};
    r.eax = 0x0800;
    // Addresses and sizes travel as 16-bit halves: 0xE0010000 goes as BX 0xE001, CX 0.
    r.ebx = physical >> 16;
    r.ecx = physical & 0xFFFF;
    r.esi = size >> 16;
    r.edi = size & 0xFFFF;
    call(&r);
    if (dpmi_status) return 0;
    return (r.ebx & 0xFFFF) << 16 | (r.ecx & 0xFFFF);
}

void dpmi_unmapphysical(uint32_t linear) {
    dpmi_regs_t r = {};
    r.eax = 0x0801;
    r.ebx = linear >> 16;
    r.ecx = linear & 0xFFFF;
    call(&r);
}
