// The program's request (320x200, 8 bits, 60 Hz, all pages) on every kind of mode the
// library can pick for it on the default virtual PC, without a VESA BIOS, with VBE 2.0 and
// 1.2 and with a controller that is not VGA compatible (the options steer the choice): the
// test card presented and flipped, and the picture the display scans out compared pixel for
// pixel with the card scaled as the mode scales it (each application line on two scan
// lines, each pixel on one or two dots, the area centred, the border in colour 0). Each
// frame is also written to the build folder as pixmora-picture-<name>.png for looking at.
#include <string>

#include "board/board.h"
#include "devices/vga/display.h"
#include "frontends/headless/png.h"
#include "pixmora/framebuf.h"
#include "pixmora/mode.h"
#include "pixmora_fixture.h"
#include "testcard.h"

namespace {

struct kind_t {
    const char* name;
    const char* host;
    const char* pixmora;
    uint32_t vbenum;
    uint32_t flags;      // mode flags that must be set ...
    uint32_t no_flags;   // ... and that must not
    uint32_t convflags;  // exactly
    uint32_t width, height;  // of the scanned-out picture
    uint32_t dots;           // per card pixel across
    double refresh_hz;
};

const kind_t KINDS[] = {
    {"vga-planar", "", "", 0x13, PXM_MODE_PLANAR, PXM_MODE_VESA, 0, 320, 400, 1, 59.94},
    {"vga-planar-novbe", "vbe=none", "", 0x13, PXM_MODE_PLANAR, PXM_MODE_VESA, 0, 320, 400, 1, 59.94},
    {"vga-planar-vbe2", "vbe=2.0", "", 0x13, PXM_MODE_PLANAR, PXM_MODE_VESA, 0, 320, 400, 1, 59.94},
    {"vga-planar-notvga", "notvga=1", "", 0x13, PXM_MODE_PLANAR, PXM_MODE_VESA, 0, 320, 400, 1, 59.94},
    // VBE 3.0: a 320x240 custom resolution made from the doubled 640x480 candidate, its
    // 480 lines timed by CVT (quarter-MHz clock steps give 58.75 Hz).
    {"custom-320x240", "", "novga", 0x101, PXM_MODE_VESA | PXM_MODE_CUSTOMRES | PXM_MODE_CUSTOMCRTC,
     PXM_MODE_DOUBLED | PXM_MODE_BANKED, 0, 320, 480, 1, 58.75},
    // The doubled 640x480: the CRTC shows each line twice, CVT timing at 60 Hz.
    {"doubled-linear", "", "novga nocustom", 0x101, PXM_MODE_VESA | PXM_MODE_DOUBLED | PXM_MODE_CUSTOMCRTC,
     PXM_MODE_BANKED, PXM_CONV_X2 | PXM_CONV_Y2, 640, 480, 2, 59.375},
    {"doubled-banked", "", "novga nocustom nolfb", 0x101, PXM_MODE_VESA | PXM_MODE_DOUBLED | PXM_MODE_BANKED, 0,
     PXM_CONV_X2 | PXM_CONV_Y2, 640, 480, 2, 59.375},
    // VBE 2.0: no custom modes and no CRTC timings, the BIOS's own 640x480 timing.
    {"doubled-linear-vbe2", "vbe=2.0", "novga", 0x101, PXM_MODE_VESA | PXM_MODE_DOUBLED,
     PXM_MODE_BANKED | PXM_MODE_CUSTOMCRTC, PXM_CONV_X2 | PXM_CONV_Y2, 640, 480, 2, 59.94},
    {"doubled-banked-vbe2", "vbe=2.0", "novga nolfb", 0x101, PXM_MODE_VESA | PXM_MODE_DOUBLED | PXM_MODE_BANKED,
     PXM_MODE_CUSTOMCRTC, PXM_CONV_X2 | PXM_CONV_Y2, 640, 480, 2, 59.94},
    {"doubled-windowed-vbe12", "vbe=1.2", "novga", 0x101, PXM_MODE_VESA | PXM_MODE_DOUBLED | PXM_MODE_BANKED,
     PXM_MODE_CUSTOMCRTC, PXM_CONV_X2 | PXM_CONV_Y2, 640, 480, 2, 59.94},
    // Not VGA compatible: the lines are doubled by software, palette and flips go through
    // the VESA BIOS, and no custom resolution is made (the CRTC cannot be reached).
    {"doubled-soft-notvga", "notvga=1", "novga", 0x101, PXM_MODE_VESA | PXM_MODE_DOUBLED | PXM_MODE_NOTVGA,
     PXM_MODE_BANKED | PXM_MODE_CUSTOMRES, PXM_CONV_X2 | PXM_CONV_Y2 | PXM_CONV_SOFTY2, 640, 480, 2, 59.375},
    {"doubled-soft-banked-notvga", "notvga=1", "novga nolfb", 0x101,
     PXM_MODE_VESA | PXM_MODE_DOUBLED | PXM_MODE_NOTVGA | PXM_MODE_BANKED, PXM_MODE_CUSTOMRES,
     PXM_CONV_X2 | PXM_CONV_Y2 | PXM_CONV_SOFTY2, 640, 480, 2, 59.375},
};

uint32_t expand6(uint32_t v) { return (v << 2) | (v >> 4); }
// What a 6-bit DAC shows for a palette entry.
uint32_t shown(const argb32& e) {
    return expand6(e.r >> 2) << 16 | expand6(e.g >> 2) << 8 | expand6(e.b >> 2);
}

class PictureTest : public PixmoraTest {};

}  // namespace

TEST_F(PictureTest, ProgramRequestOnEveryKindOfMode) {
    for (const kind_t& k : KINDS) {
        SCOPED_TRACE(k.name);
        boot_with(k.host);
        set_pixmora(k.pixmora);
        init(0);
        const int32_t index = pxm_addmode(320, 200, 8, 60, 0x41000400);
        ASSERT_GE(index, 0);
        const pxm_mode& m = *pxm_getmodestruct(index);
        EXPECT_EQ(m.vbenum, k.vbenum);
        EXPECT_EQ(m.flags & k.flags, k.flags);
        EXPECT_EQ(m.flags & k.no_flags, 0u);
        EXPECT_EQ(m.convflags, k.convflags);
        ASSERT_EQ(pxm_setmode(index), 0);

        pxm_surface card;
        ASSERT_EQ(testcard::make(&card), 0u);
        ASSERT_EQ(pxm_update(&card, PXM_UPDATE_VSYNC | PXM_UPDATE_PALETTE), 0u);
        ASSERT_EQ(pxm_flip(PXM_FLIP_VSYNC), 0u);
        display_t& d = machine_board()->display;
        const vga_frame_t& f = display_snapshot(&d);
        std::string error;
        png_write_rgb(std::string(VELMORA_BIN_DIR) + "/../pixmora-picture-" + k.name + ".png", f.pixels.data(), f.width,
                      f.height, &error);
        EXPECT_NEAR(vga_refresh_mhz(&d.vga) / 1000.0, k.refresh_hz, 0.05);
        ASSERT_EQ(f.width, k.width);
        ASSERT_EQ(f.height, k.height);

        const uint32_t top = (k.height - 2 * testcard::H) / 2;
        const uint32_t border = shown(card.palette->data[0]);
        int wrong = 0;
        for (uint32_t y = 0; y < f.height; ++y)
            for (uint32_t x = 0; x < f.width; ++x) {
                const bool inside = y >= top && y < top + 2 * testcard::H && x < testcard::W * k.dots;
                const uint32_t want =
                    inside ? shown(card.palette->data[card.data[(y - top) / 2 * card.pitch + x / k.dots]]) : border;
                wrong += f.pixels[y * f.width + x] != want;
            }
        EXPECT_EQ(wrong, 0);
        done();
    }
}
