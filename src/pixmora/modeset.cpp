// Setting a registered mode: the BIOS or VBE mode set, the VGA register sets of the
// tweaked modes, the fixed palettes of the grey and fake-colour methods, and the frame
// buffer described as a surface for presentation.
#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <exception>
#include <new>

#include "pixmora/device.h"
#include "pixmora/framebuf.h"
#include "pixmora/mode.h"
#include "pixmora/pixmora.h"
#include "platform/platform.h"

using namespace __pxm_mode;

namespace {

constexpr uint16_t SEQ_INDEX = 0x3C4, CRTC_INDEX = 0x3D4, CRTC_DATA = 0x3D5;
constexpr uint16_t MISC_WRITE = 0x3C2, MISC_READ = 0x3CC;
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8, DAC_DATA = 0x3C9, INPUT_STATUS = 0x3DA;
constexpr uint8_t STATUS_BLANKING = 0x01;

constexpr uint32_t VGA_WINDOW = 0xA0000, VGA_WINDOW_BYTES = 0x10000;
constexpr uint32_t MEMMODEL_DIRECT = 6;
constexpr uint32_t TEXT_MODE = 3;

// A word written to the index port sets the index from its low byte and the data register from its
// high byte: crtc(0x17, 0xE3) sends 0xE317.
void crtc(uint8_t index, uint8_t value) { outpw(CRTC_INDEX, uint16_t(index | value << 8)); }
uint8_t crtc_read(uint8_t index) {
    outp(CRTC_INDEX, index);
    return inp(CRTC_DATA);
}
// Reads the register back first, so that bits inside the mask keep what the BIOS put there.
void crtc_and(uint8_t index, uint8_t mask) { crtc(index, crtc_read(index) & mask); }
void seq(uint8_t index, uint8_t value) { outpw(SEQ_INDEX, uint16_t(index | value << 8)); }

struct reg_t {
    uint8_t index, value;
};
// Writes in table order, which matters: registers 0x06 and 0x07 come before 0x11, whose new value
// 0x8C has bit 7 set and locks registers 0 to 7 again. The caller must have unlocked them.
void crtc_set(const reg_t* regs, size_t n) {
    for (size_t i = 0; i < n; ++i) crtc(regs[i].index, regs[i].value);
}

// 480 displayed scan lines (the 240-line modes, doubled).
const reg_t CRTC_480_LINES[] = {{0x06, 0x0B}, {0x07, 0x3E}, {0x10, 0xEA}, {0x11, 0x8C},
                                {0x12, 0xDF}, {0x15, 0xE7}, {0x16, 0x04}};
// 400 displayed scan lines in the 525-line frame of 60 Hz.
const reg_t CRTC_400_LINES_60HZ[] = {{0x06, 0x0B}, {0x07, 0x3E}, {0x10, 0xC3}, {0x11, 0x8C},
                                     {0x12, 0x8F}, {0x15, 0xB8}, {0x16, 0xE2}};
// 600 displayed scan lines without line doubling (fake 18-bit colour: three per row).
const reg_t CRTC_600_LINES[] = {{0x06, 0x70}, {0x07, 0xF0}, {0x09, 0x60}, {0x10, 0x5B},
                                {0x11, 0x8C}, {0x12, 0x57}, {0x15, 0x58}, {0x16, 0x70}};

constexpr uint8_t CRTC_UNLOCK = 0x7F;  // register 0x11 bit 7 write-protects 0-7

// Waits until the beam is blanked, because DAC writes during display can show as snow. The DAC
// moves to the next entry after three bytes, so the caller sets the index once and then sends the
// entries in order.
void dac_entry_when_blanked(uint8_t r, uint8_t g, uint8_t b) {
    while (!(inp(INPUT_STATUS) & STATUS_BLANKING)) {
    }
    outp(DAC_DATA, r);
    outp(DAC_DATA, g);
    outp(DAC_DATA, b);
}

void load_fixed_palette(const pxm_mode& mode) {
    const uint32_t method = mode.convflags & PXM_CONV_METHOD;
    const bool dac8 = mode.flags & PXM_MODE_DAC8;
    // The DAC takes 6 bits per channel by default, so grey 255 is written as 63; at 8 bits it goes
    // in unshifted.
    const int s = dac8 ? 0 : 2;
    // The width has to be switched before the entries are written, since they are already scaled
    // for it.
    if (method == PXM_CONV_GRAY && dac8) vbe_SetDACWidth(8);
    outp(DAC_WRITE_INDEX, 0);
    switch (method) {
    case PXM_CONV_GRAY:
        for (int i = 0; i < 256; ++i) dac_entry_when_blanked(uint8_t(i >> s), uint8_t(i >> s), uint8_t(i >> s));
        break;
    // Entries 0 to 239 combine 15 blue levels with 16 red ones at index 16 * i + j, and 240 to 255
    // hold 16 greens. Both formulas stretch a level to 6 bits: red 15 gives 60 | 3 = 63, blue 14
    // gives 56 + 7 = 63.
    case PXM_CONV_FAKE12:
        for (int i = 0; i < 15; ++i)
            for (int j = 0; j < 16; ++j) dac_entry_when_blanked(uint8_t(j << 2 | j >> 2), 0, uint8_t(4 * i + i / 2));
        for (int j = 0; j < 16; ++j) dac_entry_when_blanked(0, uint8_t(j << 2 | j >> 2), 0);
        break;
    // Three ramps of 64: blue from 0, green from 64, red from 128. The last 64 entries are left as
    // they were.
    case PXM_CONV_FAKE18:
        for (int i = 0; i < 64; ++i) dac_entry_when_blanked(0, 0, uint8_t(i));
        for (int i = 0; i < 64; ++i) dac_entry_when_blanked(0, uint8_t(i), 0);
        for (int i = 0; i < 64; ++i) dac_entry_when_blanked(uint8_t(i), 0, 0);
        break;
    default: break;
    }
}

// Grey value of every 16-bit application pixel (5:6:5, or x:5:5:5 for 15 bits).
void fill_grey_table(uint8_t* xlat, uint32_t bpp) {
    // Green has 6 bits here, so its weight is half of the 149 used for 5 bits. White gives (76 *
    // 31 + 74 * 63 + 29 * 31) >> 5 = 247, so the sum always fits a byte.
    if (bpp == 16) {
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t g = 0; g < 64; ++g)
                for (uint32_t b = 0; b < 32; ++b) xlat[r << 11 | g << 5 | b] = uint8_t((76 * r + 74 * g + 29 * b) >> 5);
        return;
    }
    // Bit 15 carries no colour at this depth; both halves of the table are filled alike so that
    // its value does not matter.
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t g = 0; g < 32; ++g)
                for (uint32_t b = 0; b < 32; ++b)
                    xlat[t << 15 | r << 10 | g << 5 | b] = uint8_t((76 * r + 149 * g + 29 * b) >> 5);
}

void text_mode_after_failure() {
    if (vbe_mode > TEXT_MODE) vbe_SetMode(TEXT_MODE);
}

// A caught error: text mode again, the message to the log and standard error, the
// section's end line; the error's code is the call's result.
int32_t fail(const char* message, int32_t code, const char* end_line) {
    // The text mode comes back before the report, so that the message goes to a text screen.
    text_mode_after_failure();
    pxm_report(message);
    pxm_logf("%s", end_line);
    return code;
}

void tweak_vga_registers(pxm_mode& mode) {
    const uint32_t y = mode.modeinfo.YResolution;
    const uint32_t method = mode.convflags & PXM_CONV_METHOD;
    // The sequencer governs how the CPU reaches memory and the two CRTC registers how the display
    // scans it, so all three change together. Afterwards one address holds four neighbouring
    // pixels, one in each plane, which is why setmode divides its start offset by 4.
    if (mode.flags & PXM_MODE_PLANAR) {
        seq(0x04, 0x06);   // chain-4 off
        crtc(0x17, 0xE3);  // byte mode
        crtc(0x14, 0x00);  // doubleword mode off
    }
    // A mode set with CRTC timings keeps their vertical timing: the VGA register sets
    // below assume the VGA's own dot clock and line length.
    if (!(mode.flags & PXM_MODE_CUSTOMCRTC)) {
        // Covers 240 and 480 lines: both use a frame of 480 scan lines, and the taller one loses
        // its line doubling at the end of this function.
        if (y % 240 == 0) {
            crtc_and(0x11, CRTC_UNLOCK);
            // The register is read at one port and written at another. Bits 6 and 7 set the sync
            // polarities, and the remaining bits, among them the clock choice, are kept.
            outp(MISC_WRITE, inp(MISC_READ) | 0xC0);
            crtc_set(CRTC_480_LINES, std::size(CRTC_480_LINES));
        } else if (y % 200 == 0 && mode.rate == 60) {
            // Only a rate of 60 changes the timing of 200- and 400-line modes; with other rates
            // they keep what the BIOS programmed.
            crtc_and(0x11, CRTC_UNLOCK);
            outp(MISC_WRITE, inp(MISC_READ) | 0xC0);
            crtc_set(CRTC_400_LINES_60HZ, std::size(CRTC_400_LINES_60HZ));
        }
        if (y == 200 && method == PXM_CONV_FAKE18) {
            // Unlocked again because the 60 Hz table may just have run, and its value for register
            // 0x11 locked the registers.
            crtc_and(0x11, CRTC_UNLOCK);
            outp(MISC_WRITE, 0xE7);
            crtc_set(CRTC_600_LINES, std::size(CRTC_600_LINES));
        }
    }
    // Modes of 400 and 480 lines need every scan line for a line of their own, and PXM_CONV_FAKE12
    // needs single scan lines as well. The mask clears the doubling bit and the low four bits of
    // the repeat count.
    if (y > 240 || method == PXM_CONV_FAKE12) crtc_and(0x09, 0x70);  // no scan doubling
}

int32_t modehack_steps(pxm_mode& mode) {
    const vbe_ModeInfoBlock& info = mode.modeinfo;
    // The register sets fit VGA modes and those VBE modes that are VGA compatible and 320 wide.
    const bool vga_registers = !mode.vesa() || (!(mode.flags & PXM_MODE_NOTVGA) && info.XResolution == 320);
    if (vga_registers) tweak_vga_registers(mode);
    if (mode.flags & PXM_MODE_PORTRAIT) mode.convflags &= ~PXM_CONV_Y2;
    // The low five bits of register 0x09 are the scan lines per row less one, so a vmul of 4 is
    // written as 3.
    if (mode.convflags & PXM_CONV_MULTISCAN)
        crtc(0x09, uint8_t((crtc_read(0x09) & 0x70) | ((mode.vmul - 1) & 0x1F)));
    if (mode.bpp != 8 && mode.fb.bpp == 8) load_fixed_palette(mode);
    // Raises the repeat count by one, from 0 to 1 for two scan lines per row. It builds on the
    // register as the steps above left it, so it must come after them.
    if ((mode.convflags & PXM_CONV_Y2) && !(mode.convflags & PXM_CONV_SOFTY2)) {
        const uint8_t r = crtc_read(0x09);
        crtc(0x09, uint8_t((r & 0xE0) | ((r + 1) & 0x1F)));
    }
    const bool xlat = mode.fb.bpp == 8 && (mode.convflags & PXM_CONV_XLAT);
    // A planar grey mode translates each line into the buffer before spreading it over
    // the planes.
    if ((mode.flags & PXM_MODE_BANKED) || (xlat && (mode.flags & PXM_MODE_PLANAR))) {
        // One line at the hardware depth plus 16 spare bytes: 640 pixels at 8 bits take 656. It
        // belongs to the mode until pxm_donemode frees it.
        mode.linebuf = static_cast<uint8_t*>(std::malloc(size_t((mode.fb.bpp + 7) / 8) * mode.width + 16));
        if (!mode.linebuf) throw pxm_exception(3, "pxm_modehack() error: can't allocate memory for line buffer");
    }
    if (xlat) {
        if ((mode.convflags & PXM_CONV_METHOD) != PXM_CONV_GRAY)
            throw pxm_exception(-8, "pxm_modehack() error: unknown convertion method");
        // One grey byte for each possible 16-bit pixel value.
        mode.xlat = static_cast<uint8_t*>(std::malloc(65536));
        if (!mode.xlat) throw pxm_exception(3, "pxm_modehack() xlat table memory allocation error");
        fill_grey_table(mode.xlat, mode.bpp);
    }
    return 0;
}

// Rounds up to whole bytes, so a 15-bit mode becomes a 16-bit surface.
uint32_t rounded_bpp(uint32_t bits) { return (bits + 7) / 8 * 8; }

// A 5-bit channel at position 11 gives 31 << 11 = 0xF800; a channel of size 0 gives no mask.
uint32_t mask(uint8_t size, uint8_t position) { return size ? ((1u << size) - 1) << position : 0; }

// WinSize counts KiB; a record that gives 0, such as those built by findvgamodes, stands for the
// 64 KiB window.
uint32_t window_bytes(const vbe_ModeInfoBlock& info) {
    return info.WinSize ? uint32_t(info.WinSize) * 1024 : VGA_WINDOW_BYTES;
}

int32_t setmode(int32_t index) {
    if (index < 0 || size_t(index) >= modes.size()) throw pxm_exception(0xA000, "mode list index out of bounds");
    pxm_mode& mode = modes[size_t(index)];
    const vbe_ModeInfoBlock& info = mode.modeinfo;
    pxm_logf("  mode 0x%X -> %dx%d %dbpp %dhz\n", index, mode.width, mode.height, mode.bpp, mode.rate);
    pxm_logf("  host mode - 0x%X -> %dx%d %dbpp - flags 0x%08X, convflags 0x%08X\n", mode.vbenum, info.XResolution,
             info.YResolution, info.BitsPerPixel, mode.flags, mode.convflags);
    // The old buffers must be freed first: the pointers are reset below, and setting the same mode
    // again would otherwise lose them.
    if (curmode) pxm_donemode();

    const bool banked = mode.flags & PXM_MODE_BANKED, planar = mode.flags & PXM_MODE_PLANAR;
    if (mode.vesa()) {
        // The linear bit is left out for banked and planar modes, which are reached through the
        // window.
        const uint32_t number = mode.vbenum | (banked || planar ? 0 : VBE_MODE_LINEAR);
        if (mode.flags & PXM_MODE_CUSTOMCRTC)
            vbe_SetModeCRTC(number | VBE_MODE_CRTC, &mode.crtc);
        else
            vbe_SetMode(number);
    } else {
        vbe_SetMode(mode.vbenum);
    }

    if (mode.vesa() && (mode.flags & PXM_MODE_CUSTOMRES)) {
        // Horizontal CRTC values count characters of 8 pixels, less one: a width of 320 gives 39.
        const uint32_t h = (info.XResolution - 8u) / 8;
        const uint32_t e = (mode.crtc.HorizontalTotal - 8u) / 8;
        // The last displayed scan line: every application line shows vmul times.
        const uint32_t v = info.YResolution * mode.vmul - 1u;
        const uint32_t vb = v + 1;
        const uint32_t ve = mode.crtc.VerticalTotal - 1u;
        // Registers 0x01 to 0x05 and 0x07 ignore writes until this lock is off.
        crtc_and(0x11, CRTC_UNLOCK);
        crtc(0x01, uint8_t(h));
        crtc(0x02, uint8_t(h));
        crtc(0x03, uint8_t((crtc_read(0x03) & 0xE0) | (e & 0x1F)));
        // The end of blanking has six bits: the low five went into register 0x03, and the sixth
        // goes into bit 7 here.
        crtc(0x05, uint8_t((crtc_read(0x05) & 0x7F) | ((e & 0x20) << 2)));
        crtc(0x12, uint8_t(v));
        // The vertical values do not fit in 8 bits. Register 0x07 takes bits 8 and 9 of v in its
        // bits 1 and 6 and bit 8 of vb in bit 3, the three bits that mask 0xB5 clears; bit 9 of vb
        // goes into register 0x09. For v = 719 (0x2CF) only bit 6 is set for v.
        crtc(0x07, uint8_t((crtc_read(0x07) & 0xB5) | ((v & 0x100) >> 7) | ((v & 0x200) >> 3) | ((vb & 0x100) >> 5)));
        crtc(0x15, uint8_t(vb));
        crtc(0x09, uint8_t((crtc_read(0x09) & 0xDF) | ((vb & 0x200) >> 4)));
        crtc(0x16, uint8_t(ve));
    }

    // Set before the steps that can throw, so that buffers allocated by modehack are still
    // released by the next pxm_donemode after a failure.
    curmode = &mode;
    const uint32_t video_memory = uint32_t(mode.vbeinfo.TotalMemory) * 65536;
    const uint32_t base = vbe_GetVideoPtr();
    // Through a window only the window itself is mapped, or less if there is less memory; a linear
    // frame buffer is mapped whole.
    const uint32_t reach = banked || base == VGA_WINDOW ? std::min(window_bytes(info), video_memory) : video_memory;
    mode.fb_base = base ? static_cast<uint8_t*>(mem_linear(base, reach)) : nullptr;
    if (!mode.fb_base) throw pxm_exception(-20, "can't get framebuffer pointer");

    pxm_surface& fb = mode.fb;
    fb.width = mode.width;
    fb.height = mode.height;
    fb.bpp = rounded_bpp(info.BitsPerPixel);
    fb.flags = PXM_SURF_FOREIGN | (banked ? PXM_SURF_BANKED : 0) | (planar ? PXM_SURF_PLANAR : 0) |
               (info.MemoryModel == MEMMODEL_DIRECT ? PXM_SURF_DIRECTCOLOR : 0);
    fb.pitch = info.BytesPerScanLine;
    fb.rect(0, 0, fb.width, fb.height);
    fb.rmask = mask(info.RedMaskSize, info.RedFieldPosition);
    fb.gmask = mask(info.GreenMaskSize, info.GreenFieldPosition);
    fb.bmask = mask(info.BlueMaskSize, info.BlueFieldPosition);
    fb.amask = 0;
    fb.palette = nullptr;
    // The choice needs the surface depth and colour masks, so it can only be made once they are
    // filled in above.
    mode.converter = pxm_get_converter(mode.bpp, fb.bpp, fb.rmask, fb.gmask, fb.bmask, mode.convflags, mode.flags,
                                       !pxm_test_fpu_memcpy());
    if (!mode.converter)
        throw pxm_exception::masks(-19, fb.bpp, fb.rmask, fb.gmask, fb.bmask, "can't find converter procedure");

    // A page includes the padding above the picture. Planar 320x200 takes 320 * 200 = 64000 bytes,
    // so 262144 bytes hold four pages, and the number wanted at selection may lower that.
    fb.pagelen = fb.pitch * mode.ymul * (fb.height + mode.ypad);
    const uint32_t pages = fb.pagelen ? std::min(video_memory / fb.pagelen, mode.pages) : 0;
    if (!pages) throw pxm_exception(-18, "not enough video memory");
    mode.pages = fb.pages = pages;

    if (banked) {
        fb.banklen = uint32_t(info.WinGranularity) * 1024;
        // A granularity of 0 gives no banks and ends in the error below instead of a division by
        // zero.
        fb.banks = fb.banklen ? video_memory / fb.banklen : 0;
        if (!fb.banks) throw pxm_exception(-18, "not enough video memory");
    } else {
        fb.banklen = video_memory;
        fb.banks = 1;
    }

    fb.cur_bank = 0;
    mode.front_page = 0;
    // Page 0 is shown, so drawing starts on page 1; with a single page the remainder is 0 and both
    // are the same.
    fb.cur_page = 1 % pages;
    // Skips the padding lines above and the padding pixels to the left. In a planar mode four
    // pixels share an address, hence the division by 4 below.
    const uint32_t offset = mode.ypad * fb.pitch * mode.ymul + (fb.bpp / 8) * mode.xpad;
    fb.data = mode.fb_base + (planar ? offset / 4 : offset);
    // Cleared before modehack, which allocates just the buffers this mode needs.
    mode.xlat = mode.linebuf = nullptr;
    mode.lastdisplaystart = {0, 0};

    const int32_t hacked = __pxm_mode::modehack(mode);
    // modehack has already restored text mode and reported the error, so its code is returned as
    // it is.
    if (hacked) return hacked;

    if (fb.bpp == 8 && (mode.flags & PXM_MODE_DAC8)) vbe_SetDACWidth(8);

    if (planar) {
        outpw(SEQ_INDEX, 0x0F02);  // all four planes
        // With all planes enabled each byte written clears four pixels, so 64 KiB of addresses
        // cover all 256 KiB.
        pxm_memset(mode.fb_base, 0, std::min(VGA_WINDOW_BYTES, reach));
    } else if (!banked) {
        // Computed in 64 bits because the product may exceed 32, then limited to the part that is
        // mapped.
        const uint64_t bytes = uint64_t(info.BytesPerScanLine) * info.YResolution * pages;
        pxm_memset(mode.fb_base, 0, uint32_t(std::min<uint64_t>(bytes, reach)));
    }

    pxm_logf("  x padding     - %d pixels, y padding - %d scanlines\n", mode.xpad, mode.ypad);
    pxm_logf("  surface pitch - %d, %d pages, pagelen - %d bytes\n", fb.pitch, pages, fb.pagelen);
    pxm_logf("  %d banks, banklen - %d bytes\n", fb.banks, fb.banklen);
    pxm_logf("  start address: real 0x%X, surface 0x%X\n", base, base + uint32_t(fb.data - mode.fb_base));
    pxm_logf("  ok");
    pxm_logf("\npxm_setmode(): ----------end---------\n");
    return 0;
}

}  // namespace

// Catches its own exceptions and returns a code, so that pxm_setmode does not report the same
// error a second time.
int32_t __pxm_mode::modehack(pxm_mode& mode) {
    try {
        return modehack_steps(mode);
    } catch (pxm_exception& e) {
        return fail(e.what(), e.code, "\npxm_modehack(): ----------end---------\n");
    } catch (std::exception& e) {
        return fail(e.what(), -8, "\npxm_modehack(): ----------end---------\n");
    }
}

int32_t pxm_setmode(int32_t index) {
    pxm_logf("\npxm_setmode(): ---------start--------\n");
    try {
        return setmode(index);
    } catch (pxm_exception& e) {
        return fail(e.what(), e.code, "\npxm_setmode(): ----------end---------\n");
    } catch (std::exception& e) {
        return fail(e.what(), -8, "\npxm_setmode(): ----------end---------\n");
    }
}

int32_t pxm_donemode() {
    // Makes a repeated call do nothing. The mode stays registered and can be set again by its
    // index.
    if (!curmode) return 0;
    std::free(curmode->xlat);
    std::free(curmode->linebuf);
    curmode->xlat = curmode->linebuf = nullptr;
    curmode = nullptr;
    return 0;
}

int32_t pxm_restoremode() {
    pxm_donemode();
    vbe_SetMode(TEXT_MODE);
    return 0;
}
