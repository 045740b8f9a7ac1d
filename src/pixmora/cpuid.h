// The processor description of Pixmora: family, model, stepping, feature words and
// vendor from the flag-toggle tests and CPUID, with feature bits the options mask out.
// Filled by pxm_init and again by the clock start; read by the kernel choice and the clock.
#pragma once

#include <cstdint>

constexpr uint32_t CPUID_EDX_TSC = 0x10;      // time-stamp counter
constexpr uint32_t CPUID_EDX_MMX = 0x800000;  // MMX

struct cpuid_t {
    uint32_t family;    // 3: 386 (no alignment-check flag), 4: 486 without CPUID, else CPUID's
    uint32_t model;
    uint32_t stepping;
    uint32_t features_edx;  // leaf 1 EDX AND edx_mask
    uint32_t features_ecx;  // leaf 1 ECX AND ecx_mask
    uint32_t edx_mask;
    uint32_t ecx_mask;
    uint64_t tsc_hz;  // measured by the clock start; 0 when not measured
    char vendor[13];  // leaf 0 vendor string, empty without CPUID
};

extern cpuid_t cpuid;

// Sets the feature masks the next _cpuidget applies.
void _cpuidset(uint32_t edx_mask, uint32_t ecx_mask);
// Describes the processor into `cpuid`; returns the family.
uint32_t _cpuidget();
