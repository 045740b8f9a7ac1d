// The mode search on the virtual VESA BIOS: the candidates it lists and their flags, the
// doubled search for 320-wide requests, the limits of wide requests, custom VBE 3.0
// resolutions (FORCECUSTOM, MULTISCAN, wider requests) with their CVT timings and what the
// display then shows, and the version cap.
#include <cstring>
#include <string>

#include "board/board.h"
#include "devices/vga/display.h"
#include "machine/machine.h"
#include "pixmora/framebuf.h"
#include "pixmora/mode.h"
#include "pixmora_fixture.h"
#include "testcard.h"

using namespace __pxm_mode;

namespace {

class VesaModeTest : public PixmoraTest {
protected:
    int32_t request(const char* host, const char* pixmora, uint32_t x, uint32_t y, uint32_t bpp, uint32_t rate,
                    uint32_t flags) {
        boot_with(host);
        set_pixmora((std::string("log:px.log ") + pixmora).c_str());
        init(0);
        return pxm_addmode(x, y, bpp, rate, flags);
    }
    std::string log() {
        done();
        return read_file("px.log");
    }
    const vga_frame_t& shown() { return display_snapshot(&machine_board()->display); }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A BIOS that reports 16 bits for its 5:5:5 modes: the real one's answer, with BitsPerPixel
// changed on the way back.
rm_handler_t bios;
void reports_16_for_555(void*, _dpmi_rmregs* r) {
    const bool mode_info = (r->eax & 0xFFFF) == 0x4F01;
    bios.call(bios.ctx, r);
    if (!mode_info) return;
    uint8_t* info = static_cast<uint8_t*>(mem_linear(uint32_t(r->es) * 16 + r->edi, 256));
    if (info[25] == 15) info[25] = 16;
}

}  // namespace

TEST_F(VesaModeTest, DoubledCandidatesJoinAndVgaSortsFirst) {
    ASSERT_GE(request("vbe=2.0", "", 320, 200, 8, 60, 0x41000400), 0);
    std::vector<std::pair<uint32_t, uint32_t>> found;  // vbenum, flags
    for (const pxm_mode& m : setupmodes) found.push_back({m.vbenum, m.flags});
    // The chosen one (the planar 320x200) has gained the MMX kernels.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x13, 0}, {0x13, PXM_MODE_PLANAR | PXM_MODE_MMX}, {0x13, PXM_MODE_PLANAR},
        {0x100, PXM_MODE_VESA | PXM_MODE_DOUBLED}, {0x101, PXM_MODE_VESA | PXM_MODE_DOUBLED}};
    EXPECT_EQ(found, expected);
    const std::string text = log();
    EXPECT_TRUE(has(text, "  limits: x in [640, 640], y in [400, 480], bpp in [8, 8], flags = 0x0\n"));
    EXPECT_TRUE(has(text, "   3 |  0x100 |  640 |  400 |   8 | 0x40000001 |\n"));
}

TEST_F(VesaModeTest, CandidateFlagsFromTheModeAttributes) {
    struct {
        const char* host;
        const char* pixmora;
        uint32_t access;  // the flags of 0x101 besides VESA and DOUBLED
    } cases[] = {
        {"", "", 0},                                             // linear
        {"", "nolfb", PXM_MODE_BANKED},                          // windowed instead
        {"vbe_modes=0x101:640x480x8:lfb", "nolfb", PXM_MODE_UNUSABLE},  // neither
        {"vbe_modes=0x101:640x480x8:win", "", PXM_MODE_BANKED},
        {"notvga=1", "", PXM_MODE_NOTVGA},
        {"notvga=1", "vgacompat", 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.pixmora);
        request(c.host, c.pixmora, 320, 200, 8, 0, 0);
        const pxm_mode* m = nullptr;
        for (const pxm_mode& s : setupmodes)
            if (s.vbenum == 0x101) m = &s;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->flags, PXM_MODE_VESA | PXM_MODE_DOUBLED | c.access);
        EXPECT_EQ(m->aspect, 87381u);
        done();
    }
}

// 5:5:5 modes count as 15 bits whatever BitsPerPixel says; 5:6:5 ones as 16.
TEST_F(VesaModeTest, FifteenBitModesReportingSixteen) {
    boot_with("");
    bios = machine_set_rm_interrupt(0x10, rm_handler_t{reports_16_for_555, nullptr});
    set_pixmora("novga");
    init(0);
    ASSERT_GE(pxm_addmode(320, 200, 15, 0, 0), 0);
    std::vector<std::pair<uint32_t, uint32_t>> depths;  // vbenum, BitsPerPixel
    for (const pxm_mode& m : setupmodes) depths.push_back({m.vbenum, m.modeinfo.BitsPerPixel});
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x10D, 15}, {0x10E, 16}, {0x100, 8}, {0x101, 8}, {0x110, 15}, {0x111, 16}};
    EXPECT_EQ(depths, expected);
    EXPECT_EQ(pxm_getmodestruct(0)->vbenum, 0x10Du);  // the 15-bit request finds its 5:5:5 mode
}

TEST_F(VesaModeTest, WideRequestLimitsAndACustomWidth) {
    const int32_t index = request("", "", 1000, 700, 8, 0, 0);
    ASSERT_GE(index, 0);
    const pxm_mode m = *pxm_getmodestruct(index);
    ASSERT_EQ(pxm_setmode(index), 0);
    const vga_frame_t& f = shown();
    EXPECT_EQ(f.width, 1000u);
    EXPECT_EQ(f.height, 750u);
    const std::string text = log();
    EXPECT_TRUE(has(text, "  limits: x in [1000, 1024], y in [700, 768], bpp in [8, 8], flags = 0x0\n")) << text;
    // 1024x768 is the best; VBE 3.0 makes it 1000 wide, 4:3 high, with 60 Hz timings (a
    // custom resolution is always set with CRTC timings).
    EXPECT_TRUE(has(text, "   0 |  0x105 |  1024  |   768  |   8 | 1000  |  750  |\n")) << text;
    EXPECT_EQ(m.vbenum, 0x105u);
    EXPECT_EQ(+m.modeinfo.XResolution, 1000);
    EXPECT_EQ(+m.modeinfo.YResolution, 750);
    EXPECT_EQ(m.flags & (PXM_MODE_CUSTOMRES | PXM_MODE_CUSTOMCRTC), PXM_MODE_CUSTOMRES | PXM_MODE_CUSTOMCRTC);
    EXPECT_EQ(m.rate, 60u);
    EXPECT_EQ(m.width, 1000u);
    EXPECT_EQ(m.height, 700u);
    EXPECT_EQ(m.ypad, 25u);
}

// NOVGA on VBE 3.0: the doubled 640x480 becomes a 320x240 custom mode; the copy is not a
// doubled mode (its rows show the flags without PXM_MODE_DOUBLED) and the card is shown
// 320 wide, letterboxed, not doubled.
TEST_F(VesaModeTest, CustomModeFromADoubledCandidateIsNotDoubled) {
    const int32_t index = request("", "novga", 320, 200, 8, 60, 0x41000400);
    ASSERT_GE(index, 0);
    const pxm_mode& m = *pxm_getmodestruct(index);
    EXPECT_EQ(m.flags & PXM_MODE_DOUBLED, 0u);
    EXPECT_EQ(m.convflags & (PXM_CONV_X2 | PXM_CONV_Y2), 0u);
    EXPECT_EQ(m.width, 320u);
    EXPECT_EQ(m.xpad, 0u);
    EXPECT_EQ(m.ypad, 20u);
    EXPECT_EQ(m.vmul, 2u);
    // CVT for 320 x 480 lines at 60 Hz, double scan: the record the mode is set with.
    EXPECT_EQ(+m.crtc.HorizontalTotal, 400);
    EXPECT_EQ(+m.crtc.VerticalTotal, 500);
    EXPECT_EQ(+m.crtc.Flags, 0x05);
    ASSERT_EQ(pxm_setmode(index), 0);
    EXPECT_EQ(shown().width, 320u);
    EXPECT_EQ(shown().height, 480u);
    const std::string text = log();
    EXPECT_TRUE(has(text, "   1 |  0x101 |   640  |   480  |   8 |  320  |  240  |\n")) << text;
    EXPECT_TRUE(has(text, "  full list of custom modes:\n   n | vbenum |   x  |   y  | bpp |   flags    |\n"
                          "  ---+--------+------+------+-----+------------+\n"
                          "   0 |  0x101 |  320 |  240 |   8 | 0x00002001 |\n"))
        << text;
    EXPECT_TRUE(has(text, "  let's find best mode once more! :)\n"));
    EXPECT_TRUE(has(text, " mode 0 -> 320x200 8bpp  60hz, padding: 0, 20\n"));
}

// FORCECUSTOM builds custom modes even when a mode of the requested width exists: the
// 32-bit 320x200 request gets the 4:3 320x240 custom mode made from it.
TEST_F(VesaModeTest, ForcecustomTakesTheCustomMode) {
    const int32_t index = request("", "forcecustom", 320, 200, 32, 60, 0x41000400);
    ASSERT_GE(index, 0);
    const pxm_mode& m = *pxm_getmodestruct(index);
    EXPECT_EQ(m.vbenum, 0x10Fu);
    EXPECT_EQ(+m.modeinfo.YResolution, 240);
    EXPECT_EQ(m.aspect, 87381u);
    EXPECT_NE(m.flags & PXM_MODE_CUSTOMRES, 0u);
    ASSERT_EQ(pxm_setmode(index), 0);
    pxm_surface card;
    ASSERT_EQ(testcard::make32(&card), 0u);
    ASSERT_EQ(pxm_update(&card, 0), 0u);
    ASSERT_EQ(pxm_flip(1), 0u);
    const vga_frame_t& f = shown();
    ASSERT_EQ(f.width, 320u);
    ASSERT_EQ(f.height, 480u);
    int wrong = 0;
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            const bool inside = y >= 40 && y < 440;
            wrong += f.pixels[y * 320 + x] != (inside ? testcard::pixel32(x, (y - 40) / 2) : 0u);
        }
    EXPECT_EQ(wrong, 0);
    // Without it the exact 320x200 mode stays the choice.
    done();
    ASSERT_GE(request("", "", 320, 200, 32, 60, 0x41000400), 0);
    EXPECT_EQ(pxm_getmodestruct(0)->modeinfo.YResolution, 200);
    EXPECT_EQ(pxm_getmodestruct(0)->flags & PXM_MODE_CUSTOMRES, 0u);
}

// MULTISCAN: a 16:9 320x180 request becomes a custom mode whose lines the CRTC shows four
// times, in 720 scan lines timed by CVT.
TEST_F(VesaModeTest, MultiscanShowsEachLineFourTimes) {
    const int32_t index = request("", "novga multiscan", 320, 180, 8, 60, 0x100 | 0x400);
    ASSERT_GE(index, 0);
    const pxm_mode& m = *pxm_getmodestruct(index);
    EXPECT_EQ(+m.modeinfo.YResolution, 180);
    EXPECT_EQ(m.flags & (PXM_MODE_CUSTOMRES | PXM_MODE_MULTISCAN), PXM_MODE_CUSTOMRES | PXM_MODE_MULTISCAN);
    EXPECT_EQ(m.convflags, PXM_CONV_MULTISCAN);
    EXPECT_EQ(m.vmul, 4u);
    EXPECT_EQ(+m.crtc.VerticalSyncStart, 723);
    ASSERT_EQ(pxm_setmode(index), 0);
    EXPECT_EQ(machine_board()->display.vga.crtc[0x09] & 0x1F, 3);
    pxm_surface s;
    ASSERT_EQ(pxm_surface_create(&s, 320, 180, PXM_FORMAT_INDEX8, 1, 0), 0u);
    for (uint32_t y = 0; y < 180; ++y)
        for (uint32_t x = 0; x < 320; ++x) s.data[y * 320 + x] = uint8_t(x + 3 * y);
    for (uint32_t i = 0; i < 256; ++i) s.palette->data[i] = testcard::colour(i);
    ASSERT_EQ(pxm_update(&s, 0x10), 0u);
    ASSERT_EQ(pxm_flip(1), 0u);
    const vga_frame_t& f = shown();
    ASSERT_EQ(f.width, 320u);
    ASSERT_EQ(f.height, 720u);
    int wrong = 0;
    for (uint32_t y = 0; y < 720; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            const argb32 c = testcard::colour(uint8_t(x + 3 * (y / 4)));
            const auto e6 = [](uint32_t v) { return ((v >> 2) << 2) | (v >> 6); };
            wrong += f.pixels[y * 320 + x] != (e6(c.r) << 16 | e6(c.g) << 8 | e6(c.b));
        }
    EXPECT_EQ(wrong, 0);
}

// MAXVBE 200 on a VBE 3.0 card: no custom modes, no CRTC timings, the BIOS's rate.
TEST_F(VesaModeTest, VersionCapMeansNoCustomModes) {
    const int32_t index = request("", "novga maxvbe 200", 320, 200, 8, 60, 0x41000400);
    ASSERT_GE(index, 0);
    const pxm_mode& m = *pxm_getmodestruct(index);
    EXPECT_EQ(m.vbenum, 0x101u);
    EXPECT_EQ(m.flags & (PXM_MODE_CUSTOMRES | PXM_MODE_CUSTOMCRTC), 0u);
    EXPECT_NE(m.flags & PXM_MODE_DOUBLED, 0u);
    EXPECT_EQ(m.rate, 0u);
    EXPECT_FALSE(has(log(), "try to make custom mode"));
}

TEST_F(VesaModeTest, NovgaOffersNoVgaModes) {
    ASSERT_GE(request("", "novga", 320, 200, 8, 60, 0x41000400), 0);
    for (const pxm_mode& m : setupmodes) EXPECT_TRUE(m.vesa()) << m.vbenum;
    EXPECT_FALSE(has(log(), "findvgamodes()"));
}
