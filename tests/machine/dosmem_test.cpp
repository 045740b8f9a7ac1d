// Free-memory answers of the virtual PC: DOS's largest free conventional block through
// INT 21h AH=48h behind DPMI 0300h, on the same blocks DPMI 0100h hands out, and DPMI
// 0500h's extended memory, which shrinks as the program takes heap memory.
#include <cstring>
#include <vector>

#include "machine/memory.h"
#include "machine_fixture.h"
#include "platform/platform.h"

namespace {

using DosMemoryTest = MachineTest;

struct dos_result_t {
    bool carry;
    uint16_t ax, bx;
};

dos_result_t int21(uint16_t ax, uint16_t bx, uint16_t es = 0) {
    _dpmi_rmregs rm{};
    rm.eax = ax;
    rm.ebx = bx;
    rm.es = es;
    rm.flags = 0x0202;
    dpmi_regs_t r{};
    r.eax = 0x0300;
    r.ebx = 0x21;
    r.es_edi = &rm;
    EXPECT_FALSE(dpmi_int31(&r));  // the simulation itself succeeds
    EXPECT_EQ(rm.flags & 0x0200, 0x0200) << "only the carry flag changes";
    return {bool(rm.flags & 1), uint16_t(rm.eax), uint16_t(rm.ebx)};
}

uint16_t dpmi_dos_alloc(uint16_t paragraphs) {
    dpmi_regs_t r{};
    r.eax = 0x0100;
    r.ebx = paragraphs;
    EXPECT_FALSE(dpmi_int31(&r));
    return uint16_t(r.eax);
}

uint32_t largest_low_block() {
    dos_result_t got = int21(0x4800, 0xFFFF);
    EXPECT_TRUE(got.carry);
    EXPECT_EQ(got.ax, 8);  // not enough memory
    return got.bx;
}

TEST_F(DosMemoryTest, LargestFreeConventionalBlockFollowsAllocations) {
    // From segment 0x1000 to the VGA window at 0xA000.
    EXPECT_EQ(largest_low_block(), 0x9000u);
    uint16_t a = dpmi_dos_alloc(0x1000);
    EXPECT_EQ(largest_low_block(), 0x8000u);
    dos_result_t b = int21(0x4800, 0x0800);
    ASSERT_FALSE(b.carry);
    EXPECT_EQ(b.ax, a + 0x1000);
    EXPECT_EQ(largest_low_block(), 0x7800u);
    // Freeing the first block leaves two gaps; the larger one counts.
    dpmi_regs_t r{};
    r.eax = 0x0101;
    r.edx = a;
    ASSERT_FALSE(dpmi_int31(&r));
    EXPECT_EQ(largest_low_block(), 0x7800u);
    EXPECT_FALSE(int21(0x4900, 0, b.ax).carry);
    EXPECT_EQ(largest_low_block(), 0x9000u);
}

TEST_F(DosMemoryTest, BadRequestsAnswerAsDosDoes) {
    dos_result_t bad_free = int21(0x4900, 0, 0x2345);
    EXPECT_TRUE(bad_free.carry);
    EXPECT_EQ(bad_free.ax, 9);  // invalid memory block
    dos_result_t unknown = int21(0x3000, 0);
    EXPECT_TRUE(unknown.carry);
    EXPECT_EQ(unknown.ax, 1);  // invalid function
}

// Keeps an allocation the optimiser could otherwise drop.
void keep(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

uint32_t dpmi_free_info(uint32_t info[12]) {
    dpmi_regs_t r{};
    r.eax = 0x0500;
    r.es_edi = info;
    EXPECT_FALSE(dpmi_int31(&r));
    return info[0];
}

TEST_F(DosMemoryTest, ExtendedMemoryShrinksWithTheHeap) {
    machine_options_t o;
    o.ram_mib = 8;
    boot(o);
    uint32_t info[12];
    const uint32_t size = 7u << 20;
    uint32_t before = dpmi_free_info(info);
    EXPECT_LE(before, size);
    EXPECT_GT(before, size - (256u << 10));  // the test itself holds little
    EXPECT_EQ(info[6], size / 4096);         // physical pages
    EXPECT_EQ(info[5], before / 4096);       // free pages
    EXPECT_EQ(info[8], 0u);                  // no paging file
    {
        std::vector<uint8_t> block(3u << 20, 1);
        keep(block.data());
        uint32_t during = dpmi_free_info(info);
        EXPECT_LE(during, before - (3u << 20));
        EXPECT_GT(during, before - (3u << 20) - (256u << 10));
        // More than the machine has: nothing is free.
        std::vector<uint8_t> more(5u << 20, 1);
        keep(more.data());
        EXPECT_EQ(dpmi_free_info(info), 0u);
        EXPECT_EQ(info[1], 0u);
    }
    EXPECT_GE(dpmi_free_info(info), before - (256u << 10));
}

TEST(DosMemoryOptions, RamSize) {
    struct ram_case_t {
        const char* text;
        bool ok;
        uint32_t mib;
    } const cases[] = {{"ram=64", true, 64}, {"ram=2", true, 2}, {"ram=4095", true, 4095},
                       {"ram=1", false, 16}, {"ram=4096", false, 16}, {"ram=", false, 16}};
    for (const ram_case_t& c : cases) {
        machine_options_t o;
        EXPECT_EQ(machine_options_parse(c.text, &o), c.ok) << c.text;
        EXPECT_EQ(o.ram_mib, c.mib) << c.text;
    }
}

}  // namespace
