// The virtual BIOS: the data area values DOS programs read, and the default handlers of
// the timer (0x08) and RTC (0x70) interrupts, so programs that chain to them work as on
// a PC.
#pragma once

#include <cstdint>

constexpr uint32_t BDA_TICKS = 0x46C;      // dword, timer ticks since midnight
constexpr uint32_t BDA_MIDNIGHT = 0x470;   // byte, set when the tick count wrapped
constexpr uint32_t BDA_COLUMNS = 0x44A;    // word, text columns
constexpr uint32_t BDA_LAST_ROW = 0x484;   // byte, last text row

// Fills the data area and installs the default handlers. ticks: the tick count to start from.
void bios_reset(uint32_t ticks);
uint32_t bios_ticks();
