/*
 * Answers INT 21h calls through the real-mode interrupt table, where dos_reset stores dos_int21
 * with the memory_t as its context. Each call is chosen by AH and answered in the caller's own
 * register record. Carry is cleared on entry and set again only by fail, so it tells a segment in
 * AX from an error code.
 */
#include "machine/dosint.h"

#include "machine/machine.h"
#include "machine/memory.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t CARRY = 0x0001;
constexpr uint32_t DOS_INVALID_FUNCTION = 1, DOS_NO_MEMORY = 8, DOS_BAD_BLOCK = 9;

// Bits 16-31 of EAX keep the caller's value, since these calls answer in 16-bit registers.
void set_ax(_dpmi_rmregs* r, uint32_t ax) { r->eax = (r->eax & 0xFFFF0000u) | (ax & 0xFFFF); }
void set_bx(_dpmi_rmregs* r, uint32_t bx) { r->ebx = (r->ebx & 0xFFFF0000u) | (bx & 0xFFFF); }

void fail(_dpmi_rmregs* r, uint32_t code) {
    set_ax(r, code);
    r->flags |= CARRY;
}

void dos_int21(void* ctx, _dpmi_rmregs* r) {
    memory_t* mem = static_cast<memory_t*>(ctx);
    r->flags &= uint16_t(~CARRY);
    switch ((r->eax >> 8) & 0xFF) {
    case 0x48: {  // allocate BX paragraphs; on failure BX = the largest free block
        uint32_t largest = 0;
        uint16_t segment = mem_dos_alloc(mem, r->ebx & 0xFFFF, &largest);
        if (!segment) {
            fail(r, DOS_NO_MEMORY);
            set_bx(r, largest);
            return;
        }
        set_ax(r, segment);
        return;
    }
    case 0x49:  // free the block at ES
        if (!mem_dos_free(mem, r->es)) fail(r, DOS_BAD_BLOCK);
        return;
    default:
        fail(r, DOS_INVALID_FUNCTION);
    }
}

}  // namespace

void dos_reset(memory_t* mem) { machine_set_rm_interrupt(0x21, rm_handler_t{dos_int21, mem}); }
