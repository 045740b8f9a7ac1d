// Mode setting and presentation on the virtual display: the frame-buffer description of
// each kind of mode, what the card's registers and memory hold afterwards, page flips and
// their retrace waits in virtual time, the banked copy across bank borders, the converting
// modes (15/16/32 bits, dithering, grey with and without a translation table), palette
// upload, the error paths, the key check and the back-buffer surface.
#include <cstring>
#include <string>
#include <vector>

#include "app/mainprops.h"
#include "board/board.h"
#include "devices/vga/display.h"
#include "music/esfmout.h"
#include "music/irq0.h"
#include "pixmora/framebuf.h"
#include "pixmora/mode.h"
#include "pixmora/timer.h"
#include "pixmora_fixture.h"
#include "testcard.h"

using namespace __pxm_mode;

namespace {

constexpr uint32_t RETRACE = 0x08;

class PresentTest : public PixmoraTest {
protected:
    display_t& display() { return machine_board()->display; }
    vga_t& vga() { return display().vga; }
    // Boots, starts the library and registers the request; the index.
    int32_t request(const char* host, const char* pixmora, uint32_t x, uint32_t y, uint32_t bpp, uint32_t rate,
                    uint32_t flags) {
        boot_with(host);
        set_pixmora(pixmora);
        init(0);
        return pxm_addmode(x, y, bpp, rate, flags);
    }
    bool in_retrace() { return vga_status(&vga(), machine_now()) & RETRACE; }
    uint32_t crtc_start() { return uint32_t(vga().crtc[0x0C]) << 8 | vga().crtc[0x0D]; }
    // A pixel of the unchained VGA memory (after vga_window_sync): plane x & 3, byte x / 4
    // of an 80-byte line.
    uint8_t planar_pixel(uint32_t page_offset, uint32_t x, uint32_t y) {
        return vga().planes[x & 3][page_offset + y * 80 + x / 4];
    }
    const vga_frame_t& shown() { return display_snapshot(&display()); }
};

uint32_t expand6(uint32_t v) { return (v << 2) | (v >> 4); }
uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// Registers the chained 320x200 candidate (mode 13h) as the setup screen's memory-model
// choice would leave it: one page.
int32_t register_chained(uint32_t rate) {
    pxm_mode m = setupmodes[0];
    EXPECT_FALSE(m.flags & PXM_MODE_PLANAR);
    m.bpp = 8;
    m.rate = rate;
    m.pages = 1;
    m.width = 320;
    m.height = 200;
    modes.push_back(m);
    return int32_t(modes.size() - 1);
}

}  // namespace

// ---- the planar VGA mode --------------------------------------------------------------

TEST_F(PresentTest, PlanarVgaModeWithFourPages) {
    const int32_t index = request("vbe=none", "log:px.log", 320, 200, 8, 60, 0x41000400);
    ASSERT_EQ(index, 0);
    vga_window_sync(&vga());
    for (auto& plane : vga().planes) std::memset(plane, 0xAA, sizeof plane);
    ASSERT_EQ(pxm_setmode(index), 0);
    const pxm_mode& m = *pxm_getcurrentmodestruct();
    EXPECT_EQ(&m, pxm_getmodestruct(index));
    EXPECT_EQ(m.fb.pitch, 320u);
    EXPECT_EQ(m.fb.pagelen, 64000u);
    EXPECT_EQ(m.fb.pages, 4u);
    EXPECT_EQ(m.pages, 4u);
    EXPECT_EQ(m.fb.cur_page, 1u);
    EXPECT_EQ(m.front_page, 0u);
    EXPECT_EQ(m.fb.bpp, 8u);
    EXPECT_EQ(m.fb.flags, PXM_SURF_FOREIGN | PXM_SURF_PLANAR);
    EXPECT_EQ(m.fb.banks, 1u);
    EXPECT_EQ(m.fb.banklen, 262144u);
    EXPECT_EQ(m.fb.data, static_cast<uint8_t*>(mem_linear(0xA0000, 1)));
    EXPECT_EQ(m.converter, pxm_convert_index8_planar);
    vga_window_sync(&vga());
    int dirty = 0;
    for (auto& plane : vga().planes)
        for (uint8_t b : plane) dirty += b != 0;
    EXPECT_EQ(dirty, 0) << "all 256 KiB cleared";
    // Unchained, byte mode, and the 60 Hz 400-line register set.
    EXPECT_EQ(vga().seq[4], 0x06);
    EXPECT_EQ(vga().crtc[0x14], 0x00);
    EXPECT_EQ(vga().crtc[0x17], 0xE3);
    const uint8_t set60[][2] = {{0x06, 0x0B}, {0x07, 0x3E}, {0x10, 0xC3}, {0x11, 0x8C},
                                {0x12, 0x8F}, {0x15, 0xB8}, {0x16, 0xE2}};
    for (auto r : set60) EXPECT_EQ(vga().crtc[r[0]], r[1]) << std::hex << int(r[0]);
    EXPECT_EQ(vga().misc & 0xC0, 0xC0);
    EXPECT_NEAR(vga_refresh_mhz(&vga()), 59940, 10);

    // The update draws page 1 and uploads the palette at once: no retrace wait.
    pxm_surface card;
    ASSERT_EQ(testcard::make(&card), 0u);
    const uint64_t before = machine_now();
    ASSERT_EQ(pxm_update(&card, PXM_UPDATE_VSYNC | PXM_UPDATE_PALETTE), 0u);
    EXPECT_EQ(machine_now(), before);
    for (uint32_t i = 0; i < 256; ++i) {
        const argb32 c = testcard::colour(i);
        EXPECT_EQ(vga().dac[i][0], c.r >> 2);
        EXPECT_EQ(vga().dac[i][1], c.g >> 2);
        EXPECT_EQ(vga().dac[i][2], c.b >> 2);
    }
    int wrong = 0;
    vga_window_sync(&vga());
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            wrong += planar_pixel(16000, x, y) != card.data[y * card.pitch + x];
            wrong += planar_pixel(0, x, y) != 0;  // the shown page stays as it was
        }
    EXPECT_EQ(wrong, 0);

    // The flip shows page 1 after the retrace and moves drawing to page 2; four flips
    // come back round.
    ASSERT_EQ(pxm_flip(PXM_FLIP_VSYNC), 0u);
    EXPECT_EQ(crtc_start(), 0x3E80u);
    EXPECT_TRUE(in_retrace());
    EXPECT_EQ(m.front_page, 1u);
    EXPECT_EQ(m.fb.cur_page, 2u);
    const uint32_t starts[] = {32000, 48000, 0, 16000};  // pages of 64000 bytes, in plane bytes
    for (uint32_t start : starts) {
        ASSERT_EQ(pxm_flip(0), 0u);
        EXPECT_EQ(crtc_start(), start);
    }
    EXPECT_EQ(m.fb.cur_page, 2u);
    done();
    const std::string log = read_file("px.log");
    EXPECT_NE(log.find("\npxm_setmode(): ---------start--------\n"
                       "  mode 0x0 -> 320x200 8bpp 60hz\n"
                       "  host mode - 0x13 -> 320x200 8bpp - flags 0x00001010, convflags 0x00000000\n"
                       "  x padding     - 0 pixels, y padding - 0 scanlines\n"
                       "  surface pitch - 320, 4 pages, pagelen - 64000 bytes\n"
                       "  1 banks, banklen - 262144 bytes\n"
                       "  start address: real 0xA0000, surface 0xA0000\n"
                       "  ok\npxm_setmode(): ----------end---------\n"),
              std::string::npos)
        << log;
}

TEST_F(PresentTest, Vga320x240HasThreePagesAndThe480LineSet) {
    const int32_t index = request("vbe=none", "", 320, 240, 8, 0, 0x400);
    ASSERT_GE(index, 0);
    ASSERT_EQ(pxm_setmode(index), 0);
    const pxm_mode& m = *pxm_getcurrentmodestruct();
    EXPECT_EQ(+m.modeinfo.YResolution, 240);
    EXPECT_EQ(m.pages, 3u);
    EXPECT_EQ(m.fb.pagelen, 76800u);
    const uint8_t set480[][2] = {{0x06, 0x0B}, {0x07, 0x3E}, {0x10, 0xEA}, {0x11, 0x8C},
                                 {0x12, 0xDF}, {0x15, 0xE7}, {0x16, 0x04}};
    for (auto r : set480) EXPECT_EQ(vga().crtc[r[0]], r[1]) << std::hex << int(r[0]);
    EXPECT_NEAR(vga_refresh_mhz(&vga()), 59940, 10);
    EXPECT_EQ(shown().height, 480u);
    ASSERT_EQ(pxm_flip(0), 0u);
    EXPECT_EQ(crtc_start(), 76800u / 4);
}

// Mode 13h: the 60 Hz rate gets the 400-line register set, the default keeps the BIOS's
// 70 Hz; with one page the update waits for the retrace inside the palette upload and the
// flip does not wait.
TEST_F(PresentTest, ChainedMode13h) {
    struct {
        uint32_t rate, refresh_mhz;
    } cases[] = {{60, 59940}, {0, 70086}};
    for (auto c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(request("vbe=none", "", 320, 200, 8, 60, 0x400), 0);
        const int32_t index = register_chained(c.rate);
        ASSERT_EQ(pxm_setmode(index), 0);
        const pxm_mode& m = *pxm_getcurrentmodestruct();
        EXPECT_EQ(m.fb.flags, PXM_SURF_FOREIGN);
        EXPECT_EQ(m.fb.cur_page, 0u);
        EXPECT_EQ(vga().seq[4] & 0x08, 0x08) << "chain-4 stays on";
        EXPECT_NEAR(vga_refresh_mhz(&vga()), c.refresh_mhz, 10);
        EXPECT_EQ(shown().height, 400u);

        pxm_surface card;
        ASSERT_EQ(testcard::make(&card), 0u);
        const uint64_t start = machine_now();
        ASSERT_EQ(pxm_update(&card, PXM_UPDATE_VSYNC | PXM_UPDATE_PALETTE), 0u);
        EXPECT_TRUE(in_retrace());
        EXPECT_GT(machine_now(), start);
        const uint8_t* window = static_cast<const uint8_t*>(mem_linear(0xA0000, 64000));
        int wrong = 0;
        for (uint32_t y = 0; y < 200; ++y) wrong += std::memcmp(window + y * 320, card.data + y * card.pitch, 320) != 0;
        EXPECT_EQ(wrong, 0);
        const uint64_t before = machine_now();
        EXPECT_EQ(pxm_flip(PXM_FLIP_VSYNC), 0u);
        EXPECT_EQ(machine_now(), before);
        done();
    }
}

// With NOVSYNC (set on the setup screen) neither call waits.
TEST_F(PresentTest, NovsyncNeverWaits) {
    ASSERT_EQ(request("vbe=none", "", 320, 200, 8, 60, 0x400), 0);
    const int32_t chained = register_chained(60);
    modes[size_t(chained)].flags |= PXM_MODE_NOVSYNC;
    ASSERT_EQ(pxm_setmode(chained), 0);
    pxm_surface card;
    ASSERT_EQ(testcard::make(&card), 0u);
    const uint64_t before = machine_now();
    EXPECT_EQ(pxm_update(&card, PXM_UPDATE_VSYNC | PXM_UPDATE_PALETTE), 0u);
    EXPECT_EQ(pxm_flip(PXM_FLIP_VSYNC), 0u);
    EXPECT_EQ(pxm_setpal(card.palette, 0, 256, PXM_SETPAL_VSYNC), 0u);
    EXPECT_EQ(machine_now(), before);
    EXPECT_EQ(vga().dac[255][0], testcard::colour(255).r >> 2);
}

// A retrace that begins and ends while the music interrupt holds the processor is seen by
// the driver's register writes (each samples the retrace bit), so the wait still ends
// with it; and the tail of the retrace a wait begins in does not end it. The interrupt
// here runs nine tenths of the time, writing a register every 10 us: twenty waits take
// twenty frames, neither more (missed retraces) nor fewer (one counted twice).
void busy_music_tick(void*) {
    for (int i = 0; i < 100; ++i) {
        esfm_out(0x100, 0);
        machine_spend(143);
    }
}

TEST_F(PresentTest, RetraceInsideTheMusicInterruptIsNotMissed) {
    ASSERT_EQ(request("vbe=none", "", 320, 200, 8, 60, 0x400), 0);
    ASSERT_EQ(pxm_setmode(0), 0);
    _mainprops.fast = true;
    esfm_set_baseport(0x220);
    irq0_initTimer();
    irq0_setTimer(busy_music_tick, 1301, nullptr);  // 917 Hz, out of step with the frames
    pxm_vblank();
    const uint64_t start = machine_now();
    for (int i = 0; i < 20; ++i) pxm_vblank();
    const double frames = double(machine_now() - start) * vga_refresh_mhz(&vga()) / 1000 / MACHINE_HZ;
    irq0_freeTimer();
    EXPECT_NEAR(frames, 20, 0.1);
}

TEST_F(PresentTest, WaitLines) {
    ASSERT_EQ(request("vbe=none", "", 320, 200, 8, 60, 0x400), 0);
    ASSERT_EQ(pxm_setmode(0), 0);
    EXPECT_EQ(pxm_getscanline(), 0u);
    const uint64_t before = machine_now();
    EXPECT_EQ(pxm_wait(0), 0u);
    EXPECT_EQ(pxm_wait(100), 1u);  // no beam position: cannot be waited for
    EXPECT_EQ(machine_now(), before);
    EXPECT_EQ(pxm_wait(-1), 0u);
    EXPECT_TRUE(in_retrace());
}

// ---- doubled and banked VESA modes -----------------------------------------------------

TEST_F(PresentTest, DoubledModesGeometry) {
    struct {
        const char* host;
        const char* pixmora;
        uint32_t convflags, ypad, pagelen;
    } cases[] = {
        // The CRTC shows each line twice: a quarter of the spare lines above.
        {"", "novga nocustom", PXM_CONV_X2 | PXM_CONV_Y2, 20, 640 * 1 * (400 + 20)},
        // Lines doubled by software: half of them.
        {"notvga=1", "novga", PXM_CONV_X2 | PXM_CONV_Y2 | PXM_CONV_SOFTY2, 40, 640 * 1 * (400 + 40)},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.host);
        const int32_t index = request(c.host, c.pixmora, 320, 200, 8, 60, 0x41000400);
        ASSERT_GE(index, 0);
        ASSERT_EQ(pxm_setmode(index), 0);
        const pxm_mode& m = *pxm_getcurrentmodestruct();
        EXPECT_EQ(m.convflags, c.convflags);
        EXPECT_EQ(m.width, 640u);
        EXPECT_EQ(m.height, 400u);
        EXPECT_EQ(m.xpad, 0u);
        EXPECT_EQ(m.ypad, c.ypad);
        EXPECT_EQ(m.fb.pagelen, c.pagelen);
        EXPECT_EQ(m.fb.data, m.fb_base + c.ypad * 640);
        EXPECT_EQ(m.pages, std::min(13u, 4u * 1024 * 1024 / c.pagelen));
        EXPECT_EQ(m.converter, pxm_convert_index8_2x);
        // The page shown after a flip starts a page further down.
        ASSERT_EQ(pxm_flip(0), 0u);
        EXPECT_EQ(m.lastdisplaystart.y, 400 + c.ypad);
        EXPECT_EQ(vga().ext.start, (400 + c.ypad) * 640);
        done();
    }
}

namespace {

std::vector<uint32_t> window_moves;
rm_handler_t bios;
void watch_window(void*, _dpmi_rmregs* r) {
    if ((r->eax & 0xFFFF) == 0x4F05 && (r->ebx & 0xFF00) == 0) window_moves.push_back(r->edx & 0xFFFF);
    bios.call(bios.ctx, r);
    if ((r->eax & 0xFFFF) != 0x004F) window_moves.push_back(0xDEAD);  // the BIOS refused a call
}

// Banks the copy of one frame selects: each line's first byte's bank, and the next one
// for a line that crosses a border.
std::vector<uint32_t> banks_of_lines(uint64_t first, uint64_t pitch, uint64_t bytes, uint32_t lines) {
    std::vector<uint32_t> banks;
    for (uint32_t y = 0; y < lines; ++y) {
        const uint64_t start = first + y * pitch, end = start + bytes - 1;
        for (uint32_t b : {uint32_t(start >> 16), uint32_t(end >> 16)})
            if (banks.empty() || banks.back() != b) banks.push_back(b);
    }
    return banks;
}

}  // namespace

// 640-byte lines through a 64 KiB window: line 102 (bytes 65280-65919) is split, 256 bytes
// before the bank switch and 384 after; and so is every line that crosses a border.
TEST_F(PresentTest, BankedCopySplitsLinesAtBankBorders) {
    const int32_t index = request("", "nolfb", 640, 480, 8, 0, 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(pxm_setmode(index), 0);
    const pxm_mode& m = *pxm_getcurrentmodestruct();
    ASSERT_EQ(m.flags & PXM_MODE_BANKED, PXM_MODE_BANKED);
    EXPECT_EQ(m.fb.banklen, 65536u);
    EXPECT_EQ(m.fb.banks, 64u);
    EXPECT_NE(m.linebuf, nullptr);
    pxm_surface s;
    ASSERT_EQ(pxm_surface_create(&s, 640, 480, PXM_FORMAT_INDEX8, 1, 0), 0u);
    for (uint32_t i = 0; i < 640 * 480; ++i) s.data[i] = uint8_t(i * 7 + i / 640);
    bios = machine_set_rm_interrupt(0x10, rm_handler_t{watch_window, nullptr});
    window_moves.clear();
    ASSERT_EQ(pxm_update(&s, 0), 0u);
    EXPECT_EQ(window_moves, banks_of_lines(0, 640, 640, 480));
    vga_window_sync(&vga());
    EXPECT_EQ(std::memcmp(vga().vram.data(), s.data, 640 * 480), 0);
    EXPECT_EQ(std::memcmp(vga().vram.data() + 65280, s.data + 102 * 640, 640), 0);
    EXPECT_EQ(window_moves[1], 1u);
}

// A frame whose last line ends exactly on the last bank border selects no bank after it.
TEST_F(PresentTest, BankedCopyEndingOnTheLastBorder) {
    const int32_t index = request("vram=768", "nolfb", 1024, 768, 8, 0, 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(pxm_setmode(index), 0);
    const pxm_mode& m = *pxm_getcurrentmodestruct();
    ASSERT_EQ(m.fb.banks, 12u);
    pxm_surface s;
    ASSERT_EQ(pxm_surface_create(&s, 1024, 768, PXM_FORMAT_INDEX8, 1, 0), 0u);
    for (uint32_t i = 0; i < 1024 * 768; ++i) s.data[i] = uint8_t(i ^ (i >> 10));
    bios = machine_set_rm_interrupt(0x10, rm_handler_t{watch_window, nullptr});
    window_moves.clear();
    ASSERT_EQ(pxm_update(&s, 0), 0u);
    EXPECT_EQ(window_moves, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    vga_window_sync(&vga());
    EXPECT_EQ(std::memcmp(vga().vram.data(), s.data, 1024 * 768), 0);
}

// ---- converting modes -----------------------------------------------------------------

namespace {

uint32_t card_pixel(uint32_t x, uint32_t y) { return testcard::pixel32(x, y); }
uint32_t r8(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t g8(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t b8(uint32_t p) { return p & 0xFF; }

// The 32-bit card written into a surface of the request's depth.
void card_in_depth(pxm_surface* s, uint32_t bpp) {
    const uint32_t format = bpp == 32 ? PXM_FORMAT_XRGB8888 : bpp == 16 ? PXM_FORMAT_RGB565 : PXM_FORMAT_RGB555;
    ASSERT_EQ(pxm_surface_create(s, 320, 200, format, 1, 0), 0u);
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            const uint32_t p = card_pixel(x, y);
            uint8_t* d = s->data + y * s->pitch + x * (s->bpp / 8);
            if (bpp == 32) {
                std::memcpy(d, &p, 4);
            } else {
                const uint16_t v = bpp == 16 ? uint16_t((r8(p) >> 3) << 11 | (g8(p) >> 2) << 5 | b8(p) >> 3)
                                             : uint16_t((r8(p) >> 3) << 10 | (g8(p) >> 3) << 5 | b8(p) >> 3);
                std::memcpy(d, &v, 2);
            }
        }
}

}  // namespace

// 15-, 16- and 32-bit requests on the VESA 320x200 modes of those depths (copies), a
// 32-bit request on 24- and 16-bit modes (converted, the 16-bit one dithered): each
// scanned-out pixel against the card at the mode's depth.
TEST_F(PresentTest, DirectColourModes) {
    struct {
        const char* host;
        uint32_t bpp, vbenum, mode_bpp;
        uint32_t convflags;
        uint32_t tolerance;  // per 8-bit channel: one step of 5 bits as the display widens them
    } cases[] = {
        {"", 32, 0x10F, 32, 0, 0},
        {"", 16, 0x10E, 16, 0, 0},
        {"", 15, 0x10D, 15, 0, 0},
        {"vbe_modes=0x120:320x200x24", 32, 0x120, 24, PXM_CONV_REAL, 0},
        {"vbe_modes=0x121:320x200x16", 32, 0x121, 16, PXM_CONV_REAL | PXM_CONV_DITHER, 9},
        {"vbe_modes=0x122:320x200x15", 32, 0x122, 15, PXM_CONV_REAL | PXM_CONV_DITHER, 9},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + std::to_string(c.bpp));
        const int32_t index = request(c.host, "novga", 320, 200, c.bpp, 0, 0);
        ASSERT_GE(index, 0);
        ASSERT_EQ(pxm_setmode(index), 0);
        const pxm_mode& m = *pxm_getcurrentmodestruct();
        EXPECT_EQ(m.vbenum, c.vbenum);
        EXPECT_EQ(+m.modeinfo.BitsPerPixel, c.mode_bpp);
        EXPECT_EQ(m.convflags, c.convflags);
        pxm_surface s;
        card_in_depth(&s, c.bpp);
        ASSERT_EQ(pxm_update(&s, PXM_UPDATE_VSYNC), 0u);
        const vga_frame_t& f = shown();
        ASSERT_EQ(f.width, 320u);
        ASSERT_EQ(f.height, 400u);
        uint32_t worst = 0;
        for (uint32_t y = 0; y < 400; ++y)
            for (uint32_t x = 0; x < 320; ++x) {
                const uint32_t p = card_pixel(x, y / 2), q = f.pixels[y * 320 + x];
                uint32_t want[3] = {r8(p), g8(p), b8(p)};
                if (c.bpp < 24 || c.mode_bpp < 24) {  // what the display makes of the mode's bits
                    const uint32_t gbits = c.bpp == 16 || (c.bpp == 32 && c.mode_bpp == 16) ? 6 : 5;
                    want[0] = expand5(want[0] >> 3);
                    want[1] = gbits == 6 ? (want[1] >> 2 << 2 | want[1] >> 6) : expand5(want[1] >> 3);
                    want[2] = expand5(want[2] >> 3);
                }
                const uint32_t got[3] = {r8(q), g8(q), b8(q)};
                for (int i = 0; i < 3; ++i) worst = std::max(worst, got[i] > want[i] ? got[i] - want[i] : want[i] - got[i]);
            }
        EXPECT_LE(worst, c.tolerance);
        done();
    }
}

// Truecolour on the 8-bit planar VGA mode is shown in grey: 32-bit pixels by the planar
// grey kernels (MMX weighting, or the plain one under NOMMX), 16-bit pixels through the
// 64 KiB translation table, each line spread over the planes through the line buffer.
TEST_F(PresentTest, GreyOnThePlanarMode) {
    struct {
        uint32_t bpp;
        const char* pixmora;
        uint32_t convflags;
    } cases[] = {
        {32, "", PXM_CONV_GRAY | PXM_CONV_REAL},
        {32, "nommx", PXM_CONV_GRAY | PXM_CONV_REAL},
        {16, "", PXM_CONV_GRAY | PXM_CONV_REAL | PXM_CONV_XLAT},
        {15, "", PXM_CONV_GRAY | PXM_CONV_REAL | PXM_CONV_XLAT},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " " + c.pixmora);
        const int32_t index = request("vbe=none", c.pixmora, 320, 200, c.bpp, 0, 0x400);
        ASSERT_GE(index, 0);
        ASSERT_EQ(pxm_setmode(index), 0);
        const pxm_mode& m = *pxm_getcurrentmodestruct();
        EXPECT_EQ(m.convflags, c.convflags);
        ASSERT_TRUE(m.flags & PXM_MODE_PLANAR);
        // The grey palette: entry i is i at 6 bits.
        for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(vga().dac[i][1], i >> 2);
        pxm_surface s;
        card_in_depth(&s, c.bpp);
        ASSERT_EQ(pxm_update(&s, 0), 0u);
        ASSERT_EQ(pxm_flip(PXM_FLIP_VSYNC), 0u);
        const vga_frame_t& f = shown();
        int wrong = 0;
        for (uint32_t y = 0; y < 400; ++y)
            for (uint32_t x = 0; x < 320; ++x) {
                const uint32_t p = card_pixel(x, y / 2);
                uint32_t grey;
                if (c.bpp == 32 && m.flags & PXM_MODE_MMX)
                    grey = (54 * r8(p) + 184 * g8(p) + 18 * b8(p)) >> 8;
                else if (c.bpp == 32)
                    grey = (r8(p) >> 2) + (g8(p) >> 1) + (b8(p) >> 2);
                else if (c.bpp == 16)
                    grey = (76 * (r8(p) >> 3) + 74 * (g8(p) >> 2) + 29 * (b8(p) >> 3)) >> 5;
                else
                    grey = (76 * (r8(p) >> 3) + 149 * (g8(p) >> 3) + 29 * (b8(p) >> 3)) >> 5;
                const uint32_t v = expand6(grey >> 2);
                wrong += f.pixels[y * 320 + x] != (v << 16 | v << 8 | v);
            }
        EXPECT_EQ(wrong, 0);
        done();
    }
}

TEST_F(PresentTest, GreyTranslationTable) {
    struct {
        uint32_t bpp, entry, grey;
    } cases[] = {
        {16, 0xFFFF, 247},  // (76 * 31 + 74 * 63 + 29 * 31) >> 5
        {16, 0xF800, 73},   // red alone: 76 * 31 >> 5
        {16, 0x07E0, 145},  // green alone: 74 * 63 >> 5
        {15, 0x7FFF, 246},  // (76 * 31 + 149 * 31 + 29 * 31) >> 5
        {15, 0xFFFF, 246},  // the top bit does not count
        {15, 0x001F, 28},   // blue alone: 29 * 31 >> 5
        {15, 0, 0},
    };
    for (auto c : cases) {
        const int32_t index = request("vbe=none", "", 320, 200, c.bpp, 0, 0);
        ASSERT_GE(index, 0);
        ASSERT_EQ(pxm_setmode(index), 0);
        const pxm_mode& m = *pxm_getcurrentmodestruct();
        ASSERT_NE(m.xlat, nullptr);
        EXPECT_EQ(m.xlat[c.entry], c.grey) << c.bpp << " " << std::hex << c.entry;
        EXPECT_EQ(pxm_donemode(), 0);
        EXPECT_EQ(pxm_getcurrentmodestruct(), nullptr);
        EXPECT_EQ(m.xlat, nullptr);
        done();
    }
}

// ---- palette --------------------------------------------------------------------------

TEST_F(PresentTest, PaletteUploadClipsAndRefusesDeepFrameBuffers) {
    ASSERT_EQ(request("vbe=none", "", 320, 200, 8, 60, 0x400), 0);
    ASSERT_EQ(pxm_setmode(0), 0);
    pxm_palette pal(256, 32);
    for (uint32_t i = 0; i < 256; ++i) pal.data[i] = argb32{uint8_t(i), uint8_t(i ^ 0xFF), uint8_t(i * 2), 0};
    std::memset(vga().dac, 0, sizeof vga().dac);
    EXPECT_EQ(pxm_setpal(&pal, 250, 20, 0), 0u);  // only 250..255 exist
    for (uint32_t i = 0; i < 256; ++i) {
        const bool set = i >= 250;
        EXPECT_EQ(vga().dac[i][0], set ? uint8_t(i * 2) >> 2 : 0) << i;
        EXPECT_EQ(vga().dac[i][2], set ? i >> 2 : 0) << i;
    }
    EXPECT_EQ(pxm_setpal(&pal, 300, 4, 0), 0u);
    EXPECT_EQ(pxm_setpal(nullptr, 0, 256, 0), 0u);
    pxm_palette small(16, 32);
    small.data[15] = argb32{0xFC, 0xFC, 0xFC, 0};
    EXPECT_EQ(pxm_setpal(&small, 0, 256, 0), 0u);  // the palette's own 16 entries
    EXPECT_EQ(vga().dac[15][0], 0x3F);
    EXPECT_EQ(vga().dac[16][0], 0);
    done();

    // A 16-bit frame buffer has no palette: nothing changes.
    ASSERT_GE(request("", "novga", 320, 200, 16, 0, 0), 0);
    ASSERT_EQ(pxm_setmode(0), 0);
    uint8_t before[256][3];
    std::memcpy(before, vga().dac, sizeof before);
    EXPECT_EQ(pxm_setpal(&pal, 0, 256, PXM_SETPAL_VSYNC), 0x8201u);
    EXPECT_EQ(std::memcmp(before, vga().dac, sizeof before), 0);
}

// On a controller that is not VGA compatible the palette goes through the VESA BIOS, still
// at 6 bits, and the flips set the display start through it.
TEST_F(PresentTest, NotVgaModeUsesTheVesaBios) {
    const int32_t index = request("notvga=1", "novga", 320, 200, 8, 60, 0x41000400);
    ASSERT_GE(index, 0);
    ASSERT_EQ(pxm_setmode(index), 0);
    pxm_surface card;
    ASSERT_EQ(testcard::make(&card), 0u);
    ASSERT_EQ(pxm_update(&card, PXM_UPDATE_PALETTE), 0u);
    for (uint32_t i = 0; i < 256; i += 51) EXPECT_EQ(vga().dac[i][0], testcard::colour(i).r >> 2) << i;
    ASSERT_EQ(pxm_flip(PXM_FLIP_VSYNC), 0u);
    EXPECT_TRUE(in_retrace());  // 4F07h with the retrace option returns there
    EXPECT_EQ(vga().ext.start, 440u * 640);
}

// ---- errors and leaving a mode ---------------------------------------------------------

TEST_F(PresentTest, IndexOutOfBounds) {
    set_pixmora("log:px.log");
    boot_with("vbe=none");
    init(0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(pxm_addmode(320, 200, 8, 60, 0x400), i);
    ASSERT_EQ(pxm_setmode(0), 0);
    const pxm_mode* current = pxm_getcurrentmodestruct();
    testing::internal::CaptureStderr();
    EXPECT_EQ(pxm_setmode(5), 0xA000);
    EXPECT_EQ(pxm_setmode(-1), 0xA000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: mode list index out of bounds\nerror: mode list index out of bounds\n");
    EXPECT_EQ(pxm_getcurrentmodestruct(), current);
    EXPECT_TRUE(shown().text);  // back in text mode 3
    done();
    EXPECT_NE(read_file("px.log").find("\npxm_setmode(): ---------start--------\n"
                                       "error: mode list index out of bounds\n"
                                       "\npxm_setmode(): ----------end---------\n"),
              std::string::npos);
}

TEST_F(PresentTest, UnconvertibleDepthFails) {
    ASSERT_GE(request("vbe=none", "", 320, 200, 24, 0, 0), 0);  // grey on 8 bits: no 24-bit kernel
    testing::internal::CaptureStderr();
    EXPECT_EQ(pxm_setmode(0), -19);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: can't find converter procedure (bpp == 8, mask == (0x0, 0x0, 0x0))\n");
    EXPECT_TRUE(shown().text);
}

TEST_F(PresentTest, CallsWithoutAModeFailCleanly) {
    init(0);
    pxm_surface card;
    ASSERT_EQ(testcard::make(&card), 0u);
    EXPECT_EQ(pxm_update(&card, 0x11), uint32_t(-19));
    EXPECT_EQ(pxm_flip(1), 0x8101u);
    EXPECT_EQ(pxm_setpal(card.palette, 0, 256, 0), 0x8201u);
    pxm_surface_backbuffer back;
    EXPECT_EQ(back.lock(), nullptr);
    EXPECT_EQ(pxm_donemode(), 0);
}

TEST_F(PresentTest, DonemodeLeavesTheDisplayRestoremodeReturnsToText) {
    ASSERT_EQ(request("vbe=none", "", 320, 200, 8, 60, 0x400), 0);
    ASSERT_EQ(pxm_setmode(0), 0);
    EXPECT_EQ(pxm_donemode(), 0);
    EXPECT_EQ(pxm_getcurrentmodestruct(), nullptr);
    EXPECT_FALSE(shown().text);
    ASSERT_EQ(pxm_setmode(0), 0);
    EXPECT_EQ(pxm_restoremode(), 0);
    EXPECT_EQ(pxm_getcurrentmodestruct(), nullptr);
    EXPECT_TRUE(shown().text);
    // Setting the mode again recomputes it.
    ASSERT_EQ(pxm_setmode(0), 0);
    EXPECT_EQ(pxm_getcurrentmodestruct()->fb.cur_page, 1u);
    done();
    EXPECT_TRUE(shown().text);  // pxm_done sets text mode
}

// ---- the converter choice's FPU test ---------------------------------------------------

TEST_F(PresentTest, FpuCopyOnlyWhenAllowed) {
    struct {
        const char* host;
        const char* pixmora;
        bool mmx;
        pxm_converter_t kernel;
    } cases[] = {
        {"vbe=none", "", false, pxm_fpu_memcpy},
        {"vbe=none", "nofpumemcpy", false, pxm_memcpy},
        {"vbe=none,cpu=486", "", false, pxm_memcpy},  // no FPU copy on a 486
        {"vbe=none", "", true, pxm_mmx_memcpy},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.pixmora);
        ASSERT_EQ(request(c.host, c.pixmora, 320, 200, 8, 60, 0x400), 0);
        const int32_t chained = register_chained(60);
        if (c.mmx) modes[size_t(chained)].flags |= PXM_MODE_MMX;
        EXPECT_EQ(pxm_test_fpu_memcpy(), c.kernel != pxm_fpu_memcpy && !c.mmx);
        ASSERT_EQ(pxm_setmode(chained), 0);
        EXPECT_EQ(pxm_getcurrentmodestruct()->converter, c.kernel);
        done();
    }
}

// ---- key check ------------------------------------------------------------------------

TEST_F(PresentTest, IsexitSeesEscAndLeavesIt) {
    init(0);
    kbd_t* keys = &machine_board()->keyboard;
    kbd_push(keys, ' ');
    EXPECT_FALSE(pxm_isexit());
    EXPECT_FALSE(kbhit());  // the space was consumed
    kbd_push(keys, 0, 0x48);  // an extended key, both its codes
    EXPECT_FALSE(pxm_isexit());
    EXPECT_FALSE(kbhit());
    kbd_push(keys, 27);
    EXPECT_TRUE(pxm_isexit());
    EXPECT_TRUE(pxm_isexit());
    ASSERT_TRUE(kbhit());
    EXPECT_EQ(getch(), 27);  // still there for the application
    EXPECT_TRUE(pxm_isexit());  // and remembered
    pxm_messageloop();
}

// ---- the back page as a surface --------------------------------------------------------

TEST_F(PresentTest, BackbufferLock) {
    // A linear 8-bit mode with pages and no conversion.
    ASSERT_GE(request("", "", 640, 480, 8, 0, 0x400), 0);
    ASSERT_EQ(pxm_setmode(0), 0);
    const pxm_mode& m = *pxm_getcurrentmodestruct();
    ASSERT_GE(m.pages, 2u);
    pxm_surface_backbuffer back;
    uint8_t* p = back.lock();
    EXPECT_EQ(p, m.fb.data + m.fb.pagelen * m.fb.cur_page);
    EXPECT_EQ(back.lock(), nullptr);  // already locked
    EXPECT_EQ(back.unlock(), 0u);
    ASSERT_EQ(pxm_flip(0), 0u);
    EXPECT_EQ(back.lock(), m.fb.data + m.fb.pagelen * m.fb.cur_page);
    back.unlock();
    done();

    // Planar and doubled modes have no directly addressable back page, unless forced.
    struct {
        const char* host;
        const char* pixmora;
    } refused[] = {{"vbe=none", ""}, {"", "novga nocustom"}, {"", "novga nocustom nolfb"}};
    for (auto c : refused) {
        SCOPED_TRACE(std::string(c.host) + " " + c.pixmora);
        ASSERT_GE(request(c.host, c.pixmora, 320, 200, 8, 60, 0x41000400), 0);
        ASSERT_EQ(pxm_setmode(0), 0);
        pxm_surface_backbuffer b;
        EXPECT_EQ(b.lock(), nullptr);
        EXPECT_NE(b.lock(1), nullptr);
        done();
    }
}

// Real time: a retrace wait returns once per displayed frame, on the host's clock. Bounds
// are loose: the host may be busy.
TEST_F(PresentTest, RealTimeWaitsFollowTheFrames) {
    boot_with("mode=realtime,card=0,vbe=none");
    machine_realtime_start();
    init(0);
    const int32_t index = pxm_addmode(320, 200, 8, 60, 0x400);
    ASSERT_GE(index, 0);
    ASSERT_EQ(pxm_setmode(index), 0);
    pxm_wait(-1);
    const double start = pxm_getfloat();
    for (int i = 0; i < 30; ++i) pxm_wait(-1);
    const double seconds = pxm_getfloat() - start;
    EXPECT_GT(seconds, 29 / 59.94);
    EXPECT_LT(seconds, 5.0);
    done();
    machine_shutdown();
}
