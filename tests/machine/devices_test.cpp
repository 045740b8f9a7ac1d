// The device models of the virtual PC, driven through their ports as the CPU would.
#include <cstring>

#include "board/board.h"
#include "machine/bios.h"
#include "machine/memory.h"
#include "machine_fixture.h"
#include "platform/platform.h"

using DevicesTest = MachineTest;

// ---- bus -----------------------------------------------------------------------------
TEST_F(DevicesTest, UnownedPortsReadAllOnesAndIgnoreWrites) {
    outp(0xE1, 0x12);
    EXPECT_EQ(inp(0xE1), 0xFF);
    EXPECT_EQ(inpw(0x300), 0xFFFF);
    EXPECT_EQ(inpd(0x300), 0xFFFFFFFFu);
}

// The low two bits of the port pick the register, so 0x300 to 0x303 reach regs[0] to regs[3]. Both
// callbacks ignore the width and write keeps just the low byte, so a wide access that the bus
// passed on whole would change a single register.
struct byte_device_t {
    uint8_t regs[4];
    static uint32_t read(void* ctx, uint16_t port, int) { return static_cast<byte_device_t*>(ctx)->regs[port & 3]; }
    static void write(void* ctx, uint16_t port, uint32_t v, int) {
        static_cast<byte_device_t*>(ctx)->regs[port & 3] = uint8_t(v);
    }
};

TEST_F(DevicesTest, WideAccessToByteDeviceIsSplitLittleEndian) {
    byte_device_t dev{};
    port_handler_t d;
    d.ctx = &dev;
    d.read = byte_device_t::read;
    d.write = byte_device_t::write;
    // The last port is inclusive: 0x302 belongs to the device and 0x303 does not, although a
    // fourth register exists to show a stray write.
    bus_map(machine_bus(), 0x300, 0x302, d);
    outpd(0x300, 0x44332211);  // the last byte falls on an unowned port
    EXPECT_EQ(dev.regs[0], 0x11);
    EXPECT_EQ(dev.regs[1], 0x22);
    EXPECT_EQ(dev.regs[2], 0x33);
    EXPECT_EQ(dev.regs[3], 0x00);
    // Three bytes come from the registers and the top one from unowned port 0x303, which reads
    // 0xFF.
    EXPECT_EQ(inpd(0x300), 0xFF332211u);
}

TEST_F(DevicesTest, RecordingKeepsEveryAccessInOrder) {
    bus_record(machine_bus(), true);
    outp(0x43, 0x34);
    inp(0xE1);
    // A word write has to stay one 16-bit entry in the record, not become two byte writes.
    outpw(0x3C4, 0x0F02);
    bus_record(machine_bus(), false);
    outp(0x43, 0x36);
    std::vector<bus_access_t> expect = {bus_w8(0x43, 0x34), bus_r8(0xE1, 0xFF), {BUS_WRITE, 16, 0x3C4, 0x0F02}};
    // Taking the record also empties it, so the second take finds nothing. The write of 0x36 came
    // after recording stopped and must not appear.
    EXPECT_EQ(bus_take_record(machine_bus()), expect);
    EXPECT_TRUE(bus_take_record(machine_bus()).empty());
}

// ---- interrupt controllers -----------------------------------------------------------
TEST_F(DevicesTest, PicMasksAndPriorities) {
    // IRQ8 needs both masks open: its own bit at 0xA1 and the cascade line's bit at 0x21.
    outp(0x21, 0x00);
    outp(0xA1, 0x00);
    EXPECT_EQ(inp(0x21), 0x00);
    cpu_cli();  // hold delivery: only look at the controller's choice
    // The lines are raised in the order 3, 8, 0, so the order of the answers below can come from
    // priority but not from arrival.
    machine_irq_raise(3);
    machine_irq_raise(8);
    machine_irq_raise(0);
    EXPECT_EQ(pic_acknowledge(&machine_board()->pic), 0x08);  // IRQ0 first
    EXPECT_EQ(pic_acknowledge(&machine_board()->pic), -1);    // everything else waits for its end of interrupt
    outp(0x20, 0x20);
    EXPECT_EQ(pic_acknowledge(&machine_board()->pic), 0x70);  // IRQ8 through the cascade outranks IRQ3
    // IRQ8 is in service on both controllers, the second one and the cascade line of the first, so
    // each needs its own end of interrupt before IRQ3 can get through.
    outp(0xA0, 0x20);
    outp(0x20, 0x20);
    outp(0x21, 0x08);  // mask IRQ3
    EXPECT_EQ(pic_acknowledge(&machine_board()->pic), -1);
    // The masked request was held, not dropped: unmasking alone brings out vector 0x08 + 3 = 0x0B
    // without a new raise.
    outp(0x21, 0x00);
    EXPECT_EQ(pic_acknowledge(&machine_board()->pic), 0x0B);
    cpu_sti();
}

TEST_F(DevicesTest, PicReadsIrrOrIsrThroughOcw3) {
    outp(0x21, 0x00);
    cpu_cli();
    machine_irq_raise(5);
    outp(0x20, 0x0A);
    EXPECT_EQ(inp(0x20), 0x20);
    pic_acknowledge(&machine_board()->pic);
    outp(0x20, 0x0B);
    EXPECT_EQ(inp(0x20), 0x20);
    outp(0x20, 0x65);  // specific end of interrupt for line 5
    // The register selection persists, so this read still shows the in-service bits without
    // another command.
    EXPECT_EQ(inp(0x20), 0x00);
    cpu_sti();
}

TEST_F(DevicesTest, PicInitialisationSequenceSetsVectorBase) {
    // ICW1 starts the sequence and announces an ICW4. The next three writes to 0x21 are then taken
    // in order as vector base, cascade wiring and mode; after them the port is the mask register
    // again.
    outp(0x20, 0x11);
    outp(0x21, 0x20);  // ICW2: vectors 0x20-0x27
    outp(0x21, 0x04);
    outp(0x21, 0x01);
    outp(0x21, 0xFE);  // now OCW1
    EXPECT_EQ(machine_board()->pic.chip[0].base, 0x20);
    EXPECT_EQ(inp(0x21), 0xFE);
}

// ---- PIT -----------------------------------------------------------------------------
TEST_F(DevicesTest, PitDivisorZeroMeans65536AndLatchReadsCount) {
    outp(0x43, 0x34);
    outp(0x40, 0);
    outp(0x40, 0);
    EXPECT_EQ(machine_board()->pit.channel[0].count, 65536u);
    // This is 1000 timer input clocks expressed in machine ticks. The channel counts down from
    // 65536, so 64536 should remain.
    machine_advance_to(machine_now() + 1000 * PIT_CLOCK_TICKS);
    outp(0x43, 0x00);  // latch channel 0
    // The low byte is read in its own statement because the port yields low then high on
    // successive reads, and C++ does not fix the order in which the operands of | are evaluated.
    uint16_t low = inp(0x40);
    uint16_t count = uint16_t(low | inp(0x40) << 8);
    EXPECT_EQ(count, 65536 - 1000);
}

TEST_F(DevicesTest, PitControlWordStopsChannelUntilCountWritten) {
    outp(0x21, 0xFE);
    int before = machine_board()->pit.channel[0].counting;
    outp(0x43, 0x34);
    // With only the low byte written the channel must stay stopped; the high byte completes the
    // count, 0x0010 = 16, and starts it.
    outp(0x40, 0x10);
    EXPECT_TRUE(before);
    EXPECT_FALSE(machine_board()->pit.channel[0].counting);
    outp(0x40, 0x00);
    EXPECT_TRUE(machine_board()->pit.channel[0].counting);
    EXPECT_EQ(machine_board()->pit.channel[0].count, 16u);
}

TEST_F(DevicesTest, BiosTickRunsAt18Point2Hz) {
    run_seconds(10);
    // 10 s * 1193181.67 / 65536 = 182.06 ticks
    EXPECT_EQ(bios_ticks(), 182u);
    uint8_t cols = mem_conventional(machine_memory())[BDA_COLUMNS];
    EXPECT_EQ(cols, 80);
    // The BIOS data area holds the index of the last row, so 24 means 25 rows.
    EXPECT_EQ(mem_conventional(machine_memory())[BDA_LAST_ROW], 24);
}

// ---- CMOS clock ----------------------------------------------------------------------
TEST_F(DevicesTest, CmosIndexKeepsNmiBitAndRegisterCClearsOnRead) {
    // Bit 7 of the index port is the NMI disable bit and the low bits choose the register, here
    // 0x0B. Selecting 0x0D later without bit 7 enables NMI again.
    outp(0x70, 0x8B);
    EXPECT_TRUE(machine_board()->cmos.nmi_disabled);
    outp(0x71, 0x42);  // periodic interrupts, 24 h
    outp(0x70, 0x0D);
    EXPECT_FALSE(machine_board()->cmos.nmi_disabled);
    EXPECT_EQ(inp(0x71), 0x80);
    run_seconds(0.01);
    outp(0x70, 0x0C);
    // The mask leaves out the lower flags, such as update-ended, which do not matter here.
    EXPECT_EQ(inp(0x71) & 0xC0, 0xC0);  // PF and IRQF
    outp(0x70, 0x0C);
    // The read before this one cleared the flags, and no virtual time has passed that could set
    // them again.
    EXPECT_EQ(inp(0x71), 0x00);
}

TEST_F(DevicesTest, CmosPeriodicRates) {
    struct {
        uint8_t code;
        // The rate is 32768 >> (code - 1): code 3 gives 8192, code 6 gives 1024 and code 15 gives
        // 2. Code 0 turns the periodic rate off.
        uint32_t hz;
    } cases[] = {{0, 0}, {3, 8192}, {6, 1024}, {15, 2}};
    for (auto c : cases) EXPECT_EQ(cmos_periodic_rate(c.code), c.hz) << int(c.code);
}

TEST_F(DevicesTest, CmosPeriodicInterruptNeedsRegisterCRead) {
    // The default handler reads C, so IRQ8 keeps coming at 1024 Hz.
    static int count;
    // The counter is static because the handlers are lambdas without captures; it is therefore set
    // to zero here for each run of the test.
    count = 0;
    int_set_vector(0x70, [] {
        count++;
        outp(0x70, 0x0C);
        inp(0x71);
        outp(0xA0, 0x20);
        outp(0x20, 0x20);
    });
    // 0xFE opens IRQ8 alone on the second controller.
    outp(0xA1, 0xFE);
    outp(0x70, 0x8B);
    outp(0x71, 0x42);
    run_seconds(1);
    EXPECT_NEAR(count, 1024, 1);
    // A handler that does not read C gets exactly one interrupt.
    count = 0;
    int_set_vector(0x70, [] {
        count++;
        outp(0xA0, 0x20);
        outp(0x20, 0x20);
    });
    // Reading C clears a flag left by the first phase, so that one new edge can occur. After it
    // the flag stays set, the request line does not drop, and the roughly 100 further periods in
    // 0.1 s cause no interrupt.
    outp(0x70, 0x0C);
    inp(0x71);
    run_seconds(0.1);
    EXPECT_EQ(count, 1);
}

TEST_F(DevicesTest, CmosTimeOfDayAdvances) {
    outp(0x70, 0x00);
    uint8_t s0 = inp(0x71);
    run_seconds(3);
    outp(0x70, 0x00);
    uint8_t s1 = inp(0x71);
    EXPECT_EQ(s0, 0x00);  // deterministic runs start at midnight, BCD
    EXPECT_EQ(s1, 0x03);
    // Register 9 is the two-digit year, in BCD like the seconds.
    outp(0x70, 0x09);
    EXPECT_EQ(inp(0x71), 0x24);
}

// ---- memory --------------------------------------------------------------------------
TEST_F(DevicesTest, DosMemoryFirstFitAndLinearAccess) {
    uint32_t largest = 0;
    // Sizes are in 16-byte paragraphs and the result is a segment, with 0 for failure. The second
    // block begins exactly 32 paragraphs after the first, so no header paragraph lies between
    // them.
    uint16_t a = mem_dos_alloc(machine_memory(), 32, &largest);
    uint16_t b = mem_dos_alloc(machine_memory(), 16, &largest);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_EQ(b, a + 32);
    EXPECT_TRUE(mem_dos_free(machine_memory(), a));
    EXPECT_FALSE(mem_dos_free(machine_memory(), a));
    EXPECT_EQ(mem_dos_alloc(machine_memory(), 8, &largest), a);  // the freed gap is reused
    // 0x10000 paragraphs are 1 MiB, more than conventional memory can hold. The call fails and
    // reports the largest free block instead.
    EXPECT_EQ(mem_dos_alloc(machine_memory(), 0x10000, &largest), 0);
    EXPECT_GT(largest, 0u);
    EXPECT_EQ(mem_linear(uint32_t(a) * 16, 16), mem_conventional(machine_memory()) + a * 16);
    // A range is translated only if it lies wholly within one area: 0xFFFF0 + 0x20 runs past 1
    // MiB, and below, offset 0x30 + 32 = 0x50 exceeds the 64-byte region.
    EXPECT_EQ(mem_linear(0xFFFF0, 0x20), nullptr);
    uint8_t lfb[64];
    // The region refers to this array itself, not to a copy, as the pointer returned below shows.
    mem_add_region(machine_memory(), 0xE0000000, sizeof lfb, lfb);
    EXPECT_EQ(mem_linear(0xE0000010, 16), lfb + 16);
    EXPECT_EQ(mem_linear(0xE0000030, 32), nullptr);
}

TEST_F(DevicesTest, DpmiServices) {
    dpmi_regs_t r{};
    r.eax = 0x0100;
    r.ebx = 64;
    // The return value stands for the carry flag, so false is success.
    ASSERT_FALSE(dpmi_int31(&r));
    uint16_t segment = uint16_t(r.eax);
    // The selector in DX equals the segment in AX, and the 0101h call below frees the block by
    // that DX value.
    EXPECT_EQ(uint16_t(r.edx), segment);
    r = {};
    r.eax = 0x0101;
    r.edx = segment;
    EXPECT_FALSE(dpmi_int31(&r));
    r = {};
    r.eax = 0x0800;  // nothing lives at this physical address
    // BX:CX is the physical address, 0xD0000000, and SI:DI the size, 0x10000 bytes.
    r.ebx = 0xD000;
    r.esi = 0x0001;
    EXPECT_TRUE(dpmi_int31(&r));
    static int called;
    called = 0;
    machine_set_rm_interrupt(0x10, {[](void*, _dpmi_rmregs* regs) {
                                         called++;
                                         regs->eax = 0x004F;
                                     },
                                     nullptr});
    _dpmi_rmregs rm{};
    rm.eax = 0x4F00;
    r = {};
    r.eax = 0x0300;
    r.ebx = 0x10;
    // The handler works on the caller's own structure, so its answer is read straight from rm
    // after the call.
    r.es_edi = &rm;
    EXPECT_FALSE(dpmi_int31(&r));
    EXPECT_EQ(called, 1);
    EXPECT_EQ(rm.eax, 0x004Fu);
}

// ---- CPU -----------------------------------------------------------------------------
TEST_F(DevicesTest, CpuidDescribesTheVirtualCpu) {
    cpu_regs_t r;
    cpu_cpuid(0, &r);
    char vendor[13] = {};
    // The vendor string is spread over EBX, EDX and ECX in that order; the zeroed thirteenth byte
    // ends it.
    std::memcpy(vendor, &r.ebx, 4);
    std::memcpy(vendor + 4, &r.edx, 4);
    std::memcpy(vendor + 8, &r.ecx, 4);
    EXPECT_STREQ(vendor, "VelmoraPC586");
    cpu_cpuid(1, &r);
    EXPECT_EQ((r.eax >> 8) & 15, 5u);
    // Bit 4 reports the time stamp counter and bit 23 MMX. After the boot without them, the
    // combined mask 0x800010 checks that both are gone.
    EXPECT_TRUE(r.edx & 0x10);
    EXPECT_TRUE(r.edx & 0x800000);
    machine_options_t o;
    o.tsc = false;
    o.mmx = false;
    boot(o);
    cpu_cpuid(1, &r);
    EXPECT_FALSE(r.edx & 0x800010);
}

TEST_F(DevicesTest, TimeStampCounterFollowsVirtualTime) {
    uint64_t t0 = cpu_rdtsc();
    run_seconds(1);
    uint64_t t1 = cpu_rdtsc();
    // The counter advances seven counts per machine tick. The tolerance is two wait steps,
    // converted to counts in the same way.
    EXPECT_NEAR(double(t1 - t0), 7.0 * MACHINE_HZ, 7.0 * 2 * options.wait_step);
}

// ---- keyboard ------------------------------------------------------------------------
TEST_F(DevicesTest, KeyboardDeliversDosCodesAtTheirTime) {
    EXPECT_FALSE(kbhit());
    // An extended key is read as two codes, 0 and then 0x48. It is due a tenth of a second ahead,
    // so the next kbhit must still find nothing.
    kbd_schedule(&machine_board()->keyboard, machine_now() + MACHINE_HZ / 10, 0, 0x48);  // cursor up
    EXPECT_FALSE(kbhit());
    EXPECT_EQ(getch(), 0);  // waits until the key arrives
    EXPECT_EQ(getch(), 0x48);
    EXPECT_GE(machine_now(), MACHINE_HZ / 10);
}

// ---- a device alone --------------------------------------------------------------------
// A device needs nothing but its services: here a clock the test moves, a time of day,
// and a count of the request lines raised. No machine is involved.
struct bench_machine_t {
    uint64_t now = 0;
    uint64_t time_of_day = 0;
    int raised[16] = {};
};

// The bench pointer travels as s.machine and comes back as each callback's first argument, so the
// bench must outlive any device using these services.
device_services_t bench_services(bench_machine_t* m) {
    device_services_t s{};
    s.machine = m;
    s.now = [](void* p) { return static_cast<bench_machine_t*>(p)->now; };
    s.time_of_day = [](void* p) { return static_cast<bench_machine_t*>(p)->time_of_day; };
    s.raise_irq = [](void* p, int line) { static_cast<bench_machine_t*>(p)->raised[line]++; };
    return s;
}

// Runs one event source up to `end` as the machine's clock would.
void run_source(bench_machine_t* m, const event_source_t& source, uint64_t end) {
    // The source is asked again after each fire, since firing moves its next event. An event
    // exactly at `end` still runs. A source that never moved past `end` would loop forever here.
    for (uint64_t next; (next = source.next_event(source.ctx)) <= end;) {
        // The clock is set before the event fires, so a device that asks for the time sees the
        // event's own.
        m->now = next;
        source.fire(source.ctx, next);
    }
    // Time reaches `end` even when the last event came earlier, or when there was none.
    m->now = end;
}

void port_out(const port_handler_t& h, uint16_t port, uint8_t value) { h.write(h.ctx, port, value, 8); }
uint8_t port_in(const port_handler_t& h, uint16_t port) { return uint8_t(h.read(h.ctx, port, 8)); }

// Two timers side by side, each programmed through its own ports, each raising the line
// it was given: one edge per `divisor` input clocks.
TEST(DeviceAlone, TimersCountTheirOwnPeriods) {
    struct {
        uint16_t divisor;   // as written; 0 is 65536
        uint32_t periods;   // in 1,000,000 input clocks
    } cases[] = {{1000, 1000}, {0, 15}, {3, 333333}};
    for (auto c : cases) {
        bench_machine_t m;
        const device_services_t services = bench_services(&m);
        pit_t programmed, untouched;
        pit_reset(&programmed, &services, 3);
        pit_reset(&untouched, &services, 5);
        const port_handler_t ports = pit_ports(&programmed);
        port_out(ports, 0x43, 0x34);  // channel 0, LSB then MSB, mode 2
        port_out(ports, 0x40, uint8_t(c.divisor));
        // For 1000 = 0x03E8 the two writes are 0xE8 and then 0x03.
        port_out(ports, 0x40, uint8_t(c.divisor >> 8));
        run_source(&m, pit_source(&programmed), 1000000ull * PIT_CLOCK_TICKS);
        // Only complete periods count: a divisor of 65536 fits 15 times into 1,000,000 clocks
        // (983,040), and the sixteenth would end at 1,048,576.
        EXPECT_EQ(m.raised[3], int(c.periods)) << c.divisor;
        EXPECT_EQ(m.raised[5], 0);  // the other timer's source never ran
        EXPECT_EQ(untouched.channel[0].count, 65536u);
    }
}

// The clock starts at the time of day its services give and raises its own line.
TEST(DeviceAlone, CmosClockReadsItsServicesTimeOfDay) {
    bench_machine_t m;
    // Seconds count from 2000-01-01: 366 days for the leap year 2000, then January and February of
    // 2001.
    m.time_of_day = (366 + 31 + 28) * 86400ull + 13 * 3600 + 45 * 60 + 30;  // 2001-03-01 13:45:30
    const device_services_t services = bench_services(&m);
    cmos_t rtc;
    cmos_reset(&rtc, &services, 8);
    const port_handler_t ports = cmos_ports(&rtc);
    const struct {
        uint8_t reg, bcd;
    } fields[] = {{0x00, 0x30}, {0x02, 0x45}, {0x04, 0x13}, {0x07, 0x01}, {0x08, 0x03}, {0x09, 0x01}, {0x32, 0x20}};
    for (auto f : fields) {
        port_out(ports, 0x70, f.reg);
        EXPECT_EQ(port_in(ports, 0x71), f.bcd) << int(f.reg);
    }
    port_out(ports, 0x70, 0x0B);
    port_out(ports, 0x71, 0x12);  // update-ended interrupt, 24 h
    run_source(&m, cmos_source(&rtc), MACHINE_HZ * 2);
    // Two updates fall within the two seconds, but the second finds the flag still set and makes
    // no new edge. The seconds go on counting regardless, from 30 to 32.
    EXPECT_EQ(m.raised[8], 1);  // one edge until register C is read
    port_out(ports, 0x70, 0x00);
    EXPECT_EQ(port_in(ports, 0x71), 0x32);
}

// ---- host options --------------------------------------------------------------------
TEST(MachineOptions, ParsesItemsAndRejectsBadOnes) {
    machine_options_t o;
    ASSERT_TRUE(machine_options_parse("mode=realtime,card=0x388,solo1=1,bridge=on,bridge_bus=3", &o));
    EXPECT_EQ(o.mode, MACHINE_REALTIME);
    EXPECT_EQ(o.card_base, 0x388);
    EXPECT_TRUE(o.solo1);
    EXPECT_TRUE(o.pci_bridge);
    EXPECT_EQ(o.bridge_secondary, 3);
    machine_options_t p;
    ASSERT_TRUE(machine_options_parse("solo1=1,solo1_bar=0xD801", &p));
    EXPECT_TRUE(p.solo1);
    // The value is stored as written, with bit 0, which marks an I/O address in a PCI base address
    // register.
    EXPECT_EQ(p.solo1_bar, 0xD801u);
    // One case each for an unknown value, text that is no number, an unknown name, a missing value
    // and a bus number too large for a byte.
    const char* bad[] = {"mode=fast", "card=zz", "nonsense=1", "pci", "bridge_bus=300"};
    for (const char* b : bad) {
        machine_options_t q;
        std::string error;
        EXPECT_FALSE(machine_options_parse(b, &q, &error)) << b;
        EXPECT_EQ(error, std::string("bad option \"") + b + "\"");
        EXPECT_EQ(q.card_base, 0x220) << b;
    }
}

// A card whose ports would fall on another device's is refused, whichever option places
// it (its ISA base, or the Solo-1's BAR); its own FM ports are its own.
TEST(MachineOptions, CardPortsMustNotOverlapAnotherDevice) {
    // The range covers eight ports from the base, so 0x1C reaches 0x23 and touches the interrupt
    // controller at 0x20, while 0x48 lies clear of the timer's last port, 0x43. Leaving out the
    // other device, as pci=0 does, removes the conflict.
    const struct {
        const char* text;
        const char* error;  // null: accepted
    } cases[] = {
        {"card=0x40", "ports 0x040-0x047 of the ESFM card, chip and mixer overlap 0x040-0x043 of the interval timer (8254)"},
        {"card=0x1C", "ports 0x01C-0x023 of the ESFM card, chip and mixer overlap 0x020-0x021 of the interrupt controllers"},
        {"card=0x6C", "ports 0x06C-0x073 of the ESFM card, chip and mixer overlap 0x070-0x071 of the CMOS clock"},
        {"card=0x3D8", "ports 0x3D8-0x3DF of the ESFM card, chip and mixer overlap 0x3C0-0x3DF of the VGA with video and VESA BIOS"},
        {"card=0xCFC", "ports 0xCFC-0xD03 of the ESFM card, chip and mixer overlap 0xCF8-0xCFF of the PCI configuration space"},
        {"solo1=1,solo1_bar=0x41", "ports 0x040-0x047 of the ESFM card, chip and mixer overlap 0x040-0x043 of the interval timer (8254)"},
        {"pci=0,card=0xCF8", nullptr},
        {"fm_only=1,card=0x40", nullptr},  // such a card answers only at 0x388
        {"card=0x384", nullptr},
        {"card=0x48", nullptr},
        {"card=0", nullptr},
    };
    for (const auto& c : cases) {
        machine_options_t o;
        std::string error;
        EXPECT_EQ(machine_options_parse(c.text, &o, &error), c.error == nullptr) << c.text;
        if (!c.error) continue;
        EXPECT_EQ(error, std::string("bad options: ") + c.error) << c.text;
        // A refusal leaves the options at their defaults, even where each item was valid by itself
        // and only the combination failed.
        EXPECT_EQ(o.card_base, 0x220) << c.text;
        EXPECT_FALSE(o.solo1) << c.text;
    }
}

TEST(MachineOptions, LineOutGainAndRaw) {
    machine_options_t d;
    EXPECT_EQ(d.gain_db, 6.0);
    EXPECT_FALSE(d.card_raw);
    // Both ends of the range, -24 and 24, are accepted. The gains used here are exact in binary,
    // so they can be compared with equality.
    const struct {
        const char* text;
        double gain_db;
        bool raw;
    } good[] = {
        {"gain=-3.5", -3.5, false}, {"gain=+6", 6, false}, {"gain=24", 24, false},
        {"gain=-24", -24, false},   {"gain=0,raw=on", 0, true}, {"raw=1", 6, true},
    };
    for (const auto& g : good) {
        machine_options_t o;
        ASSERT_TRUE(machine_options_parse(g.text, &o)) << g.text;
        EXPECT_EQ(o.gain_db, g.gain_db) << g.text;
        EXPECT_EQ(o.card_raw, g.raw) << g.text;
    }
    const char* bad[] = {"gain=loud", "gain=", "gain=6dB", "gain=24.01", "gain=-30", "gain=inf", "gain=nan", "raw=maybe"};
    for (const char* b : bad) {
        machine_options_t q;
        std::string error;
        // A valid raw=1 goes first, so a parser that stored items as it met them would leave
        // card_raw set. The message names the failing item alone, not the whole text.
        EXPECT_FALSE(machine_options_parse((std::string("raw=1,") + b).c_str(), &q, &error)) << b;
        EXPECT_EQ(error, std::string("bad option \"") + b + "\"");
        EXPECT_EQ(q.gain_db, 6.0) << b;
        EXPECT_FALSE(q.card_raw) << b;
    }
}
