// The one door to the machine. Every port access, interrupt vector, BIOS or DPMI call,
// physical memory access, key read and data-file open of the system goes through these
// calls. A DOS build implements them with the extender; on Linux the virtual PC does.
// Nothing here names a host type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- I/O ports -------------------------------------------------------------------------
// Callable from the foreground and from interrupt handlers.
uint8_t inp(uint16_t port);
uint16_t inpw(uint16_t port);
uint32_t inpd(uint16_t port);
void outp(uint16_t port, uint8_t value);
void outpw(uint16_t port, uint16_t value);
void outpd(uint16_t port, uint32_t value);

// ---- Video memory ----------------------------------------------------------------------
// The planar conversion kernels' plane select: selects VGA plane `plane` (0-3) for writing,
// the word 0x02 | (1 << plane) << 8 to port 0x3C4 as outpw writes it, before the kernel
// stores `bytes` bytes meant for video memory from `address` on (a pointer into the window
// at 0xA0000 that mem_linear gave, or any buffer). Returns where those stores go until the
// kernel's next select: on a PC `address` itself. The kernel stores only through the
// returned pointer and makes no other platform call until its next select; interrupt
// handlers leave the VGA's sequencer and graphics controller alone meanwhile (not even
// saving and restoring them). Foreground only.
uint8_t* vga_select_plane(unsigned plane, uint8_t* address, uint32_t bytes);

// ---- Processor -------------------------------------------------------------------------
// cpu_cli/cpu_sti clear and set the interrupt flag. In the foreground a section between
// them is atomic against every interrupt handler; inside a handler they only change the
// flag the handler's own code sees.
void cpu_cli();
void cpu_sti();
bool cpu_interrupts_enabled();

// Time-stamp counter (only meaningful when CPUID reports it, feature bit 4).
uint64_t cpu_rdtsc();

// One turn of a busy wait on memory that an interrupt changes (the BIOS tick count, the
// RTC tick counter): the PAUSE hint on a PC. The virtual PC treats it as a foreground
// poll, so deterministic time moves on.
void cpu_pause();

// Whether bit `bit` of EFLAGS can be toggled (18: alignment check, 486+; 21: ID, CPUID).
bool cpu_eflags_toggles(int bit);

struct cpu_regs_t {
    uint32_t eax, ebx, ecx, edx;
};
// CPUID with EAX = leaf, ECX = 0. Only valid when the ID flag toggles.
void cpu_cpuid(uint32_t leaf, cpu_regs_t* out);

// ---- Interrupt vectors -----------------------------------------------------------------
// A protected-mode interrupt handler. Entered with interrupts disabled; returning is the
// IRET, which restores the interrupted code's flag.
typedef void (*isr_t)();

isr_t int_get_vector(uint8_t number);
void int_set_vector(uint8_t number, isr_t handler);
// Calls a saved handler as an interrupt would (PUSHF; CALL FAR): used to chain.
void int_call(isr_t handler);
// Runs proc(parm) with the stack pointer at stack_top (the end of a private stack).
void cpu_call_on_stack(void* stack_top, void (*proc)(void*), void* parm);

// ---- DPMI ------------------------------------------------------------------------------
// The real-mode call structure of function 0300h, 50 bytes, field order as DPMI has it.
#pragma pack(push, 1)
struct _dpmi_rmregs {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
#pragma pack(pop)
static_assert(sizeof(_dpmi_rmregs) == 50, "DPMI real-mode record is 50 bytes");

// Registers of one INT 31h call; `es_edi` is the buffer ES:EDI points at (the real-mode
// record for 0300h, the 48-byte information buffer for 0500h).
struct dpmi_regs_t {
    uint32_t eax, ebx, ecx, edx, esi, edi;
    void* es_edi;
};
// Issues INT 31h; returns the carry flag (false = success). Supported: 0100h, 0101h,
// 0300h, 0500h, 0800h, 0801h. Foreground only.
bool dpmi_int31(dpmi_regs_t* regs);

// ---- Memory ----------------------------------------------------------------------------
// A pointer to `size` bytes at a linear address: conventional memory (BIOS data area at
// 0x400, DOS buffers, text buffer 0xB8000, VGA window 0xA0000) or a mapped frame buffer.
// Null when the range is not backed by memory.
void* mem_linear(uint32_t linear, uint32_t size);

// ---- Keyboard --------------------------------------------------------------------------
// DOS codes: ASCII, or 0 followed by the scan code for an extended key.
int kbhit();
int getch();
// Puts one code back: the next getch returns it (a key looked at and left for later).
void ungetch(int code);

// ---- Files and DOS services ------------------------------------------------------------
// Opens a data file by its DOS name: '\' or '/' separate folders, case does not matter.
FILE* dos_fopen(const char* dos_name, const char* mode);
// Opens a file the user named (the library's log) by its DOS name, relative to the
// current directory: existing folders and files are found whatever their case, and a new
// file is created under the lower-case form of its name.
FILE* dos_fopen_cwd(const char* dos_name, const char* mode);
// The DOS environment (BLASTER, PIXMORA, COMSPEC); null when unset.
const char* dos_getenv(const char* name);
// Current drive, 1 = A:, 3 = C:.
unsigned dos_getdrive();
void dos_setdrive(unsigned drive);
// Current directory into buf (size bytes); false when it does not fit or is unknown.
bool dos_getcwd(char* buf, size_t size);
bool dos_chdir(const char* path);
// Runs a command line through the command interpreter and waits for it.
int dos_system(const char* command);
