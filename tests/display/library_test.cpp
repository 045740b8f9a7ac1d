// The framebuffer library's own frame path on the display: the program's mode request set
// as the library chooses it, a surface presented with its palette and flipped, and the
// picture the card scans out at the next retrace.
#include "display_util.h"
#include "pixmora/framebuf.h"
#include "pixmora/mode.h"
#include "pixmora/pixmora.h"
#include "pixmora/surface.h"

namespace {

class LibraryTest : public DisplayTest {
protected:
    void TearDown() override {
        if (started) pxm_done();
        DisplayTest::TearDown();
    }
    bool started = false;
};

uint8_t picture(uint32_t x, uint32_t y) { return uint8_t((x / 4) ^ (y * 2)); }

// Whatever mode the library picks for 320x200 at 60 Hz, every line of the picture shows
// the surface's row, each pixel its palette colour at the DAC's 6 bits.
TEST_F(LibraryTest, ProgramRequestShowsTheSurface) {
    for (const char* host : {"", "vbe=none"}) {
        boot_with(host);
        SCOPED_TRACE(host);
        pxm_init(0);
        started = true;
        const int32_t index = pxm_addmode(320, 200, 8, 60, 0x41000400);
        ASSERT_GE(index, 0);
        ASSERT_EQ(pxm_setmode(index), 0);
        pxm_surface s;
        ASSERT_EQ(pxm_surface_create(&s, 320, 200, 384, PXM_FORMAT_INDEX8, 1, 0), 0u);
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t x = 0; x < 320; ++x) s.data[y * 384 + x] = picture(x, y);
        uint32_t* pal = reinterpret_cast<uint32_t*>(s.palette->data);
        for (uint32_t i = 0; i < 256; ++i) pal[i] = (i * 0x010305u) & 0x00FCFCFC;
        ASSERT_EQ(pxm_update(&s, 0x11), 0u);
        ASSERT_EQ(pxm_flip(1), 0u);
        const vga_frame_t& f = display_snapshot(&display());
        ASSERT_EQ(f.width, 320u);
        ASSERT_EQ(f.height, 400u);
        EXPECT_NEAR(vga_refresh_mhz(&vga()), 59940, 20) << "the 60 Hz register set";
        int wrong = 0;
        for (uint32_t y = 0; y < 400; ++y)
            for (uint32_t x = 0; x < 320; ++x) {
                const uint32_t want = pal[picture(x, y / 2)];
                wrong += f.pixels[y * 320 + x] != (want | (want >> 6 & 0x030303));
            }
        EXPECT_EQ(wrong, 0);
        save_frame(f, "display-library.png");
        pxm_done();
        started = false;
    }
}

}  // namespace
