// The VESA BIOS through INT 10h on the machine: the records byte for byte at their
// offsets, mode sets and their failures, the bank window, the linear frame buffer through
// DPMI 0800h, scan line length, display start with the retrace option, DAC width, palette,
// pixel clock, and the host options that shape it.
#include <algorithm>

#include "display_util.h"

namespace {

using VbeTest = DisplayTest;

// Calls the VESA functions through int10 on a booted machine and checks three things: the
// registers that come back, the records written to DOS buffers, and the card's own state.
// dos_buffer gives a real-mode segment, and at, word and dword read the record at segment * 16
// plus a field's offset. Replies are compared on the low 16 bits of eax, where 4Fh in AL means the
// function exists and AH holds the result. Tests that need other host options boot again and take
// new buffers afterwards. The last tests run the option parsers without a machine.
constexpr uint32_t AX_OK = 0x004F, AX_FAILED = 0x014F;

// 4F00h into a DOS buffer; the buffer's linear address.
uint32_t controller_info(uint16_t seg, bool vbe2) {
    uint8_t* buf = at(uint32_t(seg) * 16, 512);
    // The 0xEE fill shows later which bytes the BIOS left alone. The VBE2 signature has to go in
    // after it, since that is how a caller asks for the longer record.
    std::memset(buf, 0xEE, 512);
    if (vbe2) std::memcpy(buf, "VBE2", 4);
    EXPECT_EQ(int10(0x4F00, 0, 0, 0, seg, 0).eax & 0xFFFF, AX_OK);
    return uint32_t(seg) * 16;
}
// The high half is the segment and the low half the offset: 0xC0000010 gives 0xC000 * 16 + 0x10 =
// 0xC0010.
uint32_t far_to_linear(uint32_t far) { return (far >> 16) * 16 + (far & 0xFFFF); }
std::string string_at(uint32_t linear) { return reinterpret_cast<const char*>(at(linear, 1)); }
std::vector<uint16_t> mode_list(uint32_t linear) {
    std::vector<uint16_t> list;
    // The list ends with 0xFFFF; the limit of 200 stops the walk if that mark is missing. The
    // loop's at is a number that hides the function at, while word still reads memory.
    for (uint32_t at = linear; word(at) != 0xFFFF && list.size() < 200; at += 2) list.push_back(word(at));
    return list;
}

TEST_F(VbeTest, ControllerRecordOfVersion3) {
    // 32 paragraphs of 16 bytes are the 512 bytes of the long record.
    const uint16_t seg = dos_buffer(32);
    const uint32_t b = controller_info(seg, true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at(b)), 4), "VESA");
    EXPECT_EQ(word(b + 4), 0x0300);
    EXPECT_EQ(dword(b + 10), 0x1u) << "DAC switchable, VGA compatible";
    // Video memory is counted in blocks of 64 KiB, so 4096 KiB reads as 64.
    EXPECT_EQ(word(b + 18), 4096 / 64);
    EXPECT_EQ(word(b + 20), 0x0100);
    // The 2.0 form: strings in the OEM data area, the modes in the reserved area.
    for (uint32_t ptr : {6u, 22u, 26u, 30u}) {
        uint32_t linear = far_to_linear(dword(b + ptr));
        EXPECT_GE(linear, b + 256) << ptr;
        EXPECT_LT(linear, b + 512) << ptr;
        EXPECT_FALSE(string_at(linear).empty()) << ptr;
    }
    // The mode list pointer at 14 leads to the first byte after the last pointer, 30 + 4 = 34.
    EXPECT_EQ(far_to_linear(dword(b + 14)), b + 34);
    const std::vector<uint16_t> standard = {0x100, 0x101, 0x103, 0x105, 0x10D, 0x10E, 0x10F, 0x110,
                                            0x111, 0x112, 0x113, 0x114, 0x115, 0x116, 0x117, 0x118};
    EXPECT_EQ(mode_list(b + 34), standard);
}

// Version 1.2, or a caller that does not ask for 2.0: 256 bytes, pointers into the ROM.
TEST_F(VbeTest, ControllerRecordOfVersion12PointsIntoTheRom) {
    boot_with("vbe=1.2,vram=1024");
    const uint16_t seg = dos_buffer(32);
    // The caller asks for the 2.0 form here, yet a 1.2 BIOS has to answer with its short record.
    const uint32_t b = controller_info(seg, true);
    EXPECT_EQ(word(b + 4), 0x0102);
    EXPECT_EQ(word(b + 18), 16);
    EXPECT_EQ(far_to_linear(dword(b + 6)) >> 16, 0xCu) << "segment 0xC000";
    EXPECT_EQ(string_at(far_to_linear(dword(b + 6))).substr(0, 7), "Velmora");
    EXPECT_EQ(*at(b + 256), 0xEE) << "the 1.2 record is 256 bytes";
    // 1024x768 at 8 bits fits in 1 MiB; at 15 bits and more it does not.
    std::vector<uint16_t> list = mode_list(far_to_linear(dword(b + 14)));
    EXPECT_EQ(std::count(list.begin(), list.end(), 0x105), 1);
    EXPECT_EQ(std::count(list.begin(), list.end(), 0x116), 0);
    EXPECT_EQ(std::count(list.begin(), list.end(), 0x111), 1) << "640x480x16 is 600 KiB";
    EXPECT_EQ(std::count(list.begin(), list.end(), 0x112), 0) << "640x480x32 is 1200 KiB";
}

TEST_F(VbeTest, NoVesaBiosLeavesAxUnchanged) {
    boot_with("vbe=none");
    // AX comes back as it was sent, which lets a caller tell a missing function from one that
    // failed with 014Fh.
    EXPECT_EQ(int10(0x4F00, 0, 0, 0, dos_buffer(32), 0).eax & 0xFFFF, 0x4F00u);
    EXPECT_EQ(int10(0x4F02, 0x101).eax & 0xFFFF, 0x4F02u);
}

TEST_F(VbeTest, FunctionsOfLaterVersionsAreMissing) {
    boot_with("vbe=2.0");
    // The pixel clock function belongs to 3.0 and the palette function to 2.0, so each is tried
    // one version too early.
    EXPECT_EQ(int10(0x4F0B, 0, 25175000, 0x101).eax & 0xFFFF, 0x4F0Bu);
    boot_with("vbe=1.2");
    EXPECT_EQ(int10(0x4F09).eax & 0xFFFF, 0x4F09u);
}

// The values expected in the mode record for one mode under one set of host options. phys is 0
// where the mode offers no linear buffer.
struct mode_case_t {
    const char* host;
    uint16_t mode;
    uint16_t attributes;
    uint8_t win_a;
    uint16_t granularity, segment, pitch, width, height;
    uint8_t bpp, model, pages;
    // Sizes and positions come in pairs: {5, 11, 6, 5, 5, 0} is red 5 bits from bit 11, green 6
    // from bit 5 and blue 5 from bit 0.
    uint8_t masks[8];  // red size, position, green, blue, reserved
    uint32_t phys;
};

// 4F01h: every field a program reads, at its offset. Attributes: 0x01 supported, 0x02
// extended record, 0x08 colour, 0x10 graphics, 0x20 not VGA compatible, 0x40 no window,
// 0x80 linear buffer, 0x100 double scan. Pages: whole pictures in video memory less one.
TEST_F(VbeTest, ModeRecords) {
    // For mode 0x101, 0x19B is 0x100 + 0x80 + 0x10 + 0x08 + 0x02 + 0x01. Its picture takes 640 *
    // 480 = 307200 bytes, 13 of which fit in 4 MiB, so pages is 12. Mode 0x118 needs 3 MiB, fits
    // once and gives 0.
    const mode_case_t cases[] = {
        {"", 0x101, 0x19B, 0x07, 64, 0xA000, 640, 640, 480, 8, 4, 12, {0, 0, 0, 0, 0, 0, 0, 0}, 0xE0000000},
        {"", 0x10E, 0x19B, 0x07, 64, 0xA000, 640, 320, 200, 16, 6, 31, {5, 11, 6, 5, 5, 0, 0, 0}, 0xE0000000},
        {"", 0x110, 0x19B, 0x07, 64, 0xA000, 1280, 640, 480, 15, 6, 5, {5, 10, 5, 5, 5, 0, 1, 15}, 0xE0000000},
        {"", 0x118, 0x19B, 0x07, 64, 0xA000, 4096, 1024, 768, 32, 6, 0, {8, 16, 8, 8, 8, 0, 8, 24}, 0xE0000000},
        {"vbe=1.2", 0x101, 0x1B, 0x07, 64, 0xA000, 640, 640, 480, 8, 4, 12, {}, 0},
        {"vbe=2.0,notvga=1", 0x101, 0xBB, 0x07, 64, 0xA000, 640, 640, 480, 8, 4, 12, {}, 0xE0000000},
        {"vbe_modes=0x120:800x600x24:lfb", 0x120, 0x1DB, 0x00, 0, 0, 2400, 800, 600, 24, 6, 1, {8, 16, 8, 8, 8, 0, 0, 0}, 0xE0000000},
        {"vbe_modes=0x121:640x350x8:win", 0x121, 0x11B, 0x07, 64, 0xA000, 640, 640, 350, 8, 4, 17, {}, 0},
    };
    for (const mode_case_t& c : cases) {
        boot_with(c.host);
        // 16 paragraphs are the 256 bytes of a mode record, allocated anew after each boot.
        const uint16_t seg = dos_buffer(16);
        const uint32_t m = uint32_t(seg) * 16;
        ASSERT_EQ(int10(0x4F01, 0, c.mode, 0, seg, 0).eax & 0xFFFF, AX_OK) << c.host << " " << c.mode;
        SCOPED_TRACE(std::string(c.host) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(word(m + 0), c.attributes);
        EXPECT_EQ(*at(m + 2), c.win_a);
        EXPECT_EQ(word(m + 4), c.granularity);
        EXPECT_EQ(word(m + 8), c.segment);
        EXPECT_EQ(word(m + 16), c.pitch);
        EXPECT_EQ(word(m + 18), c.width);
        EXPECT_EQ(word(m + 20), c.height);
        EXPECT_EQ(*at(m + 24), 1) << "planes";
        EXPECT_EQ(*at(m + 25), c.bpp);
        EXPECT_EQ(*at(m + 27), c.model);
        EXPECT_EQ(*at(m + 29), c.pages);
        EXPECT_EQ(0, std::memcmp(at(m + 31, 8), c.masks, 8));
        EXPECT_EQ(dword(m + 40), c.phys);
        // In this table only the rows run with the default version carry the double scan bit, so
        // it tells which records have the 3.0 fields. They repeat pitch and masks for linear use,
        // even in the mode that has only a window.
        if (c.attributes & 0x100) {  // the 3.0 fields
            EXPECT_EQ(word(m + 50), c.pitch);
            EXPECT_EQ(0, std::memcmp(at(m + 54, 8), c.masks, 8));
            EXPECT_GT(dword(m + 62), 100000000u) << "maximum pixel clock";
        } else {
            EXPECT_EQ(word(m + 50), 0);
        }
    }
}

TEST_F(VbeTest, ModeRecordFailures) {
    const uint16_t seg = dos_buffer(16);
    EXPECT_EQ(int10(0x4F01, 0, 0x102, 0, seg, 0).eax & 0xFFFF, AX_FAILED) << "not listed";
    EXPECT_EQ(int10(0x4F01, 0, 0x13, 0, seg, 0).eax & 0xFFFF, AX_FAILED) << "a VGA mode";
    EXPECT_EQ(int10(0x4F01, 0, 0x4101, 0, seg, 0).eax & 0xFFFF, AX_OK) << "the linear bit rides along";
    boot_with("vram=1024");
    EXPECT_EQ(int10(0x4F01, 0, 0x117, 0, dos_buffer(16), 0).eax & 0xFFFF, AX_FAILED) << "1.5 MiB in 1 MiB";
}

TEST_F(VbeTest, ModeSetAndItsFailures) {
    // bx is the mode number with flags on top: 0x4000 asks for the linear buffer and 0x0800 for a
    // CRTC record, so 0x0901 is mode 0x101 with a record.
    struct { const char* host; uint32_t bx; uint32_t ax; } cases[] = {
        {"", 0x4101, AX_OK},
        {"", 0x0101, AX_OK},
        {"", 0x0102, AX_FAILED},
        {"", 0x2101, AX_FAILED},            // a reserved bit
        {"", 0x0013, AX_OK},                // VGA modes through 4F02h too
        {"", 0x4013, AX_FAILED},
        {"vbe=1.2", 0x4101, AX_FAILED},     // no linear buffers before 2.0
        {"vbe=2.0", 0x0901, AX_FAILED},     // CRTC records are 3.0's
        {"vbe_modes=0x120:640x480x8:win", 0x4120, AX_FAILED},
        {"vbe_modes=0x120:640x480x8:lfb", 0x0120, AX_FAILED},
        {"vbe_modes=0x120:640x480x8:lfb", 0x4120, AX_OK},
    };
    for (const auto& c : cases) {
        boot_with(c.host);
        EXPECT_EQ(int10(0x4F02, c.bx).eax & 0xFFFF, c.ax) << c.host << " " << std::hex << c.bx;
    }
    boot_with("");
    // 0xC112 is mode 0x112 with 0x4000 for linear and 0x8000 to keep memory. Function 4F03h has to
    // report both flags, and the plain mode set below has to clear the linear state.
    int10(0x4F02, 0xC112);
    EXPECT_EQ(int10(0x4F03).ebx & 0xFFFF, 0xC112u);
    EXPECT_TRUE(vga().ext.linear);
    EXPECT_EQ(vga().ext.bpp, 32);
    int10(0x0003);
    EXPECT_EQ(int10(0x4F03).ebx & 0xFFFF, 0x0003u);
    EXPECT_FALSE(vga().ext.linear);
}

TEST_F(VbeTest, ModeSetClearsUnlessAskedToKeep) {
    int10(0x4F02, 0x4101);
    // The pointer is used across two more mode sets, so the buffer has to stay at the same place.
    // Of those, 0xC101 has the keep bit and 0x4101 does not.
    uint8_t* lfb = at(VBE_LFB_BASE, 640 * 480);
    ASSERT_NE(lfb, nullptr);
    lfb[1000] = 0x77;
    int10(0x4F02, 0xC101);
    EXPECT_EQ(lfb[1000], 0x77);
    int10(0x4F02, 0x4101);
    EXPECT_EQ(lfb[1000], 0x00);
}

// DPMI 0800h maps the buffer at its physical address; what the program stores shows.
TEST_F(VbeTest, LinearFrameBufferThroughDpmi) {
    int10(0x4F02, 0x4101);
    dpmi_regs_t d{};
    d.eax = 0x0800;
    d.ebx = VBE_LFB_BASE >> 16;
    d.ecx = VBE_LFB_BASE & 0xFFFF;
    // The size goes in SI:DI: 4 MiB is 0x400000, so SI is 0x40 and DI stays 0 from the
    // initialisation. The address goes in and comes back in BX:CX.
    d.esi = (4096 * 1024) >> 16;
    ASSERT_FALSE(dpmi_int31(&d));
    uint8_t* lfb = at((d.ebx & 0xFFFF) << 16 | (d.ecx & 0xFFFF), 640 * 480);
    ASSERT_NE(lfb, nullptr);
    lfb[640 * 10 + 5] = 15;
    const vga_frame_t& f = display_snapshot(&display());
    ASSERT_EQ(f.width, 640u);
    ASSERT_EQ(f.height, 480u);
    EXPECT_EQ(f.pixels[640 * 10 + 5], dac_colour(vga(), 15));
    EXPECT_EQ(f.pixels[640 * 10 + 4], dac_colour(vga(), 0));
}

TEST_F(VbeTest, BankWindow) {
    int10(0x4F02, 0x0101);
    // BH=0 sets and BH=1 reads the position of the window, and DX counts steps of 64 KiB. Bank 1
    // therefore starts at byte 65536 of video memory.
    EXPECT_EQ(int10(0x4F05, 0x0000, 0, 1).eax & 0xFFFF, AX_OK);
    at(0xA0000, 65536)[100] = 0x42;
    EXPECT_EQ(int10(0x4F05, 0x0100).edx & 0xFFFF, 1u);
    EXPECT_EQ(int10(0x4F05, 0x0000, 0, 2).eax & 0xFFFF, AX_OK);
    // The byte is looked for in vram only after the switch to bank 2, as a write to the window
    // need not be there earlier.
    EXPECT_EQ(vga().vram[65536 + 100], 0x42) << "filed at the switch";
    EXPECT_EQ(*at(0xA0000 + 100), 0x00) << "bank 2 shows";
    EXPECT_EQ(int10(0x4F05, 0x0001, 0, 0).eax & 0xFFFF, AX_FAILED) << "no window B";
    // Banks 0 to 63 cover 64 * 64 KiB = 4 MiB, so 64 is the first one outside.
    EXPECT_EQ(int10(0x4F05, 0x0000, 0, 64).eax & 0xFFFF, AX_FAILED) << "beyond 4 MiB";
    int10(0x4F02, 0x4101);
    EXPECT_EQ(int10(0x4F05, 0x0000, 0, 1).eax & 0xFFFF, 0x034Fu) << "not in the linear mode";
}

TEST_F(VbeTest, ScanLineLength) {
    int10(0x4F02, 0x4101);
    // BL=0 sets the length in pixels, and the reply gives bytes per line in BX, pixels in CX and
    // the number of lines that fit in DX. At 8 bits a pixel is one byte, so the first two are
    // equal.
    _dpmi_rmregs r = int10(0x4F06, 0x0000, 1024);
    EXPECT_EQ(r.eax & 0xFFFF, AX_OK);
    EXPECT_EQ(r.ebx & 0xFFFF, 1024u);
    EXPECT_EQ(r.ecx & 0xFFFF, 1024u);
    EXPECT_EQ(r.edx & 0xFFFF, 4096u) << "lines of 1024 bytes in 4 MiB";
    EXPECT_EQ(vga().ext.pitch, 1024u);
    r = int10(0x4F06, 0x0001);
    EXPECT_EQ(r.ebx & 0xFFFF, 1024u);
    // 480 * 9000 = 4320000 bytes, more than the 4194304 there are.
    EXPECT_EQ(int10(0x4F06, 0x0000, 9000).eax & 0xFFFF, 0x024Fu) << "480 lines of 9000 do not fit";
    // BL=2 gives the length in bytes; 100 is raised to 640 and not refused.
    EXPECT_EQ(int10(0x4F06, 0x0002, 100).ebx & 0xFFFF, 640u) << "never below the mode's width";
    int10(0x0003);
    EXPECT_EQ(int10(0x4F06, 0x0001).eax & 0xFFFF, 0x034Fu);
}

// 4F07h BL=80h returns at the start of a vertical retrace.
TEST_F(VbeTest, DisplayStartWithTheRetraceOption) {
    int10(0x4F02, 0x4101);
    machine_advance_to(machine_now() + 12345);
    // BL=0 moves the start without the wait. CX is the pixel and DX the line, so the start is 100
    // * 640 = 64000.
    EXPECT_EQ(int10(0x4F07, 0x0000, 0, 100).eax & 0xFFFF, AX_OK);
    EXPECT_EQ(vga().ext.start, 100u * 640);
    _dpmi_rmregs r = int10(0x4F07, 0x0001);
    EXPECT_EQ(r.ecx & 0xFFFF, 0u);
    EXPECT_EQ(r.edx & 0xFFFF, 100u);
    const uint64_t before = machine_now();
    EXPECT_EQ(int10(0x4F07, 0x0080, 8, 200).eax & 0xFFFF, AX_OK);
    const uint64_t after = machine_now();
    EXPECT_GT(after, before);
    EXPECT_TRUE(vga_status(&vga(), after) & 0x08);
    EXPECT_FALSE(vga_status(&vga(), after - 1) & 0x08) << "returned at the start";
    EXPECT_EQ(vga().ext.start, 200u * 640 + 8);
    // 7000 * 640 = 4480000 lies past the 4194304 bytes of video memory.
    EXPECT_EQ(int10(0x4F07, 0x0000, 0, 7000).eax & 0xFFFF, AX_FAILED) << "beyond video memory";
    // 3.0's scheduled start: reported done once its retrace began.
    EXPECT_EQ(int10(0x4F07, 0x0002, 640 * 480).eax & 0xFFFF, AX_OK);
    EXPECT_EQ(int10(0x4F07, 0x0004).ecx & 0xFFFF, 0u);
    machine_advance_to(vga_next_retrace(&vga(), machine_now()));
    EXPECT_NE(int10(0x4F07, 0x0004).ecx & 0xFFFF, 0u);
}

TEST_F(VbeTest, DacWidth) {
    // BH carries the wanted width and BL=0 sets it; BL=1 below only asks. The width in force comes
    // back in BH.
    _dpmi_rmregs r = int10(0x4F08, 0x0800);
    EXPECT_EQ(r.eax & 0xFFFF, AX_OK);
    EXPECT_EQ((r.ebx >> 8) & 0xFF, 8u);
    outp(0x3C8, 3);
    for (uint8_t v : {0xFF, 0x80, 0x01}) outp(0x3C9, v);
    outp(0x3C7, 3);
    // A 6-bit entry ends at 0x3F, so reading 0xFF back proves the wider DAC.
    EXPECT_EQ(inp(0x3C9), 0xFF) << "8-bit entries through the ports";
    EXPECT_EQ((int10(0x4F08, 0x0001).ebx >> 8) & 0xFF, 8u);
    int10(0x0013);
    EXPECT_EQ((int10(0x4F08, 0x0001).ebx >> 8) & 0xFF, 6u) << "a mode set goes back to 6 bits";
    boot_with("dac8=0");
    // With a DAC fixed at 6 bits the request fails, but BH still has to report the real width.
    r = int10(0x4F08, 0x0800);
    EXPECT_EQ(r.eax & 0xFFFF, 0x024Fu);
    EXPECT_EQ((r.ebx >> 8) & 0xFF, 6u);
}

// Entries are blue, green, red, alignment; 6-bit values with the 6-bit DAC.
TEST_F(VbeTest, PaletteData) {
    const uint16_t seg = dos_buffer(64);
    uint8_t* table = at(uint32_t(seg) * 16, 16);
    // The first entry is blue 1, green 2, red 3. The DAC ports give red first, so it reads back as
    // 3, 2, 1.
    const uint8_t entries[8] = {0x01, 0x02, 0x03, 0x00, 0x3F, 0x20, 0x10, 0x00};
    std::memcpy(table, entries, 8);
    // CX is the number of entries and DX the first one, so this fills 40 and 41.
    EXPECT_EQ(int10(0x4F09, 0x0000, 2, 40, seg, 0).eax & 0xFFFF, AX_OK);
    outp(0x3C7, 40);
    const uint8_t rgb[6] = {0x03, 0x02, 0x01, 0x10, 0x20, 0x3F};
    for (uint8_t v : rgb) EXPECT_EQ(inp(0x3C9), v);
    // Clearing the table makes sure that the match below comes from the read and not from the
    // bytes stored earlier.
    std::memset(table, 0, 16);
    EXPECT_EQ(int10(0x4F09, 0x0001, 2, 40, seg, 0).eax & 0xFFFF, AX_OK);
    EXPECT_EQ(0, std::memcmp(table, entries, 8));
    EXPECT_EQ(int10(0x4F09, 0x0000, 2, 255, seg, 0).eax & 0xFFFF, AX_FAILED) << "past entry 255";
    EXPECT_EQ(int10(0x4F09, 0x0002, 1, 0, seg, 0).eax & 0xFFFF, AX_FAILED) << "no secondary palette";
}

TEST_F(VbeTest, ClosestPixelClockIsTheOneAskedFor) {
    _dpmi_rmregs r = int10(0x4F0B, 0, 23750000, 0x101);
    EXPECT_EQ(r.eax & 0xFFFF, AX_OK);
    EXPECT_EQ(r.ecx, 23750000u);
    EXPECT_EQ(int10(0x4F0B, 0, 23750000, 0x102).eax & 0xFFFF, AX_FAILED);
}

// A CRTC record (3.0) sets the timing: refresh = pixel clock / (total x total); with double
// scan every line shows twice.
TEST_F(VbeTest, ModeSetWithCrtcRecord) {
    // Mode 0x101 should refresh at 23750000 / (800 * 500) = 59.375 Hz. Flag bit 0 is double scan,
    // so the 200 rows of mode 0x10E have to give 400 displayed lines.
    struct { uint16_t mode; uint16_t ht, hs, he, vt, vs, ve; uint8_t flags; uint32_t clock; uint32_t lines; } cases[] = {
        {0x101, 800, 656, 720, 500, 483, 487, 0x04, 23750000, 480},
        {0x10E, 400, 328, 360, 417, 403, 409, 0x05, 10000000, 400},
    };
    for (const auto& c : cases) {
        const uint16_t seg = dos_buffer(4);
        uint8_t rec[59] = {};
        // Stores a value low byte first in n bytes. The record is packed, with the clock at the
        // odd offset 13, so it is built byte by byte.
        auto put = [&](int at, uint32_t v, int n) { for (int i = 0; i < n; ++i) rec[at + i] = uint8_t(v >> (8 * i)); };
        put(0, c.ht, 2), put(2, c.hs, 2), put(4, c.he, 2), put(6, c.vt, 2), put(8, c.vs, 2), put(10, c.ve, 2);
        rec[12] = c.flags;
        put(13, c.clock, 4);
        std::memcpy(at(uint32_t(seg) * 16, 59), rec, 59);
        // 0x4800 joins the linear flag and the flag that says ES:DI points to a CRTC record.
        ASSERT_EQ(int10(0x4F02, 0x4800u | c.mode, 0, 0, seg, 0).eax & 0xFFFF, AX_OK) << c.mode;
        EXPECT_NEAR(vga_refresh_mhz(&vga()), double(c.clock) / (c.ht * c.vt) * 1000, 1.0) << c.mode;
        EXPECT_EQ(vga().timing.display_lines, c.lines) << c.mode;
        EXPECT_EQ(vga().timing.retrace_start, c.vs) << c.mode;
    }
    const uint16_t seg = dos_buffer(4);
    std::memset(at(uint32_t(seg) * 16, 59), 0, 59);  // no pixel clock
    EXPECT_EQ(int10(0x4F02, 0x4901, 0, 0, seg, 0).eax & 0xFFFF, AX_FAILED);
}

// ---- host options -------------------------------------------------------------------------

TEST(VbeOptions, ModeListTexts) {
    // A plus sign separates modes, and numbers may be hexadecimal or decimal, 257 being 0x101. For
    // refused texts, why is a part of the expected message and the mode count is not checked.
    struct { const char* text; bool ok; const char* why; size_t modes; } cases[] = {
        {"0x100:640x400x8", true, "", 1},
        {"0x100:640x400x8+257:640x480x16:win+0x1FF:8x1x32:lfb", true, "", 3},
        {"", false, "empty", 0},
        {"0x100:640x400", false, "expected NUM:WxHxD", 0},
        {"0x100-640x400x8", false, "expected NUM:WxHxD", 0},
        {"0xFF:640x400x8", false, "0x100-0x1FF", 0},
        {"0x200:640x400x8", false, "0x100-0x1FF", 0},
        {"0x100:641x400x8", false, "multiple of 8", 0},
        {"0x100:640x0x8", false, "height", 0},
        {"0x100:640x400x12", false, "depth", 0},
        {"0x100:640x400x8:fast", false, ":win or :lfb", 0},
        {"0x100:640x400x8+0x100:800x600x8", false, "twice", 0},
        {"0x100:640x400x8+", false, "expected NUM:WxHxD", 0},
        {"0x100:+640x400x8", false, "expected NUM:WxHxD", 0},
    };
    for (const auto& c : cases) {
        std::vector<vbe_mode_t> modes;
        std::string why;
        EXPECT_EQ(vbe_modes_parse(c.text, &modes, &why), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(modes.size(), c.modes) << c.text;
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
        }
    }
    std::vector<vbe_mode_t> modes;
    std::string why;
    // A suffix limits a mode to one kind of access: :win leaves only the window and :lfb only the
    // linear buffer.
    ASSERT_TRUE(vbe_modes_parse("0x120:800x600x15:win+0x121:320x240x32:lfb", &modes, &why));
    EXPECT_EQ(modes[0].number, 0x120);
    EXPECT_EQ(modes[0].bpp, 15);
    EXPECT_TRUE(modes[0].windowed);
    EXPECT_FALSE(modes[0].linear);
    EXPECT_FALSE(modes[1].windowed);
    EXPECT_TRUE(modes[1].linear);
}

TEST(VbeOptions, HostOptionsRefuseWhatDoesNotParse) {
    struct { const char* text; bool ok; } cases[] = {
        {"vbe=none", true}, {"vbe=1.2", true}, {"vbe=2.0", true}, {"vbe=3.0", true}, {"vbe=4.0", false},
        {"vram=4096", true}, {"vram=100", false}, {"vram=0", false}, {"dac8=0", true}, {"dac8=2", false},
        {"notvga=1", true}, {"scale=3", true}, {"scale=0", false}, {"capture=/tmp/x", true}, {"capture=", false},
        {"capture_every=5", true}, {"capture_every=0", false}, {"vbe_modes=0x100:64x64x8", true},
        {"vbe_modes=0x100:64x64x9", false},
    };
    for (const auto& c : cases) {
        machine_options_t o;
        std::string error;
        EXPECT_EQ(machine_options_parse(c.text, &o, &error), c.ok) << c.text;
        if (!c.ok) {
            // The message has to quote the refused option as it was written, so that the user can
            // find it in a longer list.
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
    machine_options_t o;
    std::string error;
    // The result is ignored because the table above already covers the refusal. This checks that
    // the mode list parser's own reason gets through to the message.
    machine_options_parse("vbe_modes=0x100:64x64x9", &o, &error);
    EXPECT_NE(error.find("depth must be"), std::string::npos) << error;
}

}  // namespace
