/*
 * Identifies the processor into one shared record by toggling EFLAGS bits and then, where CPUID
 * exists, reading leaves 0 and 1; _cpuidset has to run first, since zeroed masks clear all feature
 * bits.
 */
#include "pixmora/cpuid.h"

#include <cstring>

#include "platform/platform.h"

cpuid_t cpuid = {};

namespace {

constexpr int EFLAGS_AC = 18;  // alignment check: toggles from the 486 on
constexpr int EFLAGS_ID = 21;  // toggles when CPUID exists

}  // namespace

void _cpuidset(uint32_t edx_mask, uint32_t ecx_mask) {
    cpuid.edx_mask = edx_mask;
    cpuid.ecx_mask = ecx_mask;
}

uint32_t _cpuidget() {
    cpuid.family = cpuid.model = cpuid.stepping = 0;
    cpuid.features_edx = cpuid.features_ecx = 0;
    std::memset(cpuid.vendor, 0, sizeof cpuid.vendor);

    cpuid.family = cpu_eflags_toggles(EFLAGS_AC) ? 4 : 3;
    if (!cpu_eflags_toggles(EFLAGS_ID)) return cpuid.family;

    cpu_regs_t r;
    cpu_cpuid(0, &r);
    // Leaf 0 spells the vendor in EBX, EDX, ECX order; the zeroed 13th byte ends the string.
    std::memcpy(cpuid.vendor + 0, &r.ebx, 4);
    std::memcpy(cpuid.vendor + 4, &r.edx, 4);
    std::memcpy(cpuid.vendor + 8, &r.ecx, 4);

    cpu_cpuid(1, &r);
    // EAX 0x543 gives family 5, model 4, stepping 3.
    cpuid.family = (r.eax >> 8) & 15;
    cpuid.model = (r.eax >> 4) & 15;
    cpuid.stepping = r.eax & 15;
    cpuid.features_edx = r.edx & cpuid.edx_mask;
    cpuid.features_ecx = r.ecx & cpuid.ecx_mask;
    return cpuid.family;
}
