// The intro as it plays: frames at a few positions, drawn from the shipped pictures and
// tracks (build/data) with the shared random generator started afresh, compared pixel for
// pixel and colour for colour with golden PNGs (indexed, in the frame's own palette, so
// they show what the screen shows). When a frame differs, this run's picture is written
// beside the build for inspection.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/mainprops.h"
#include "app/rtlib.h"
#include "intro/atmta.h"
#include "intro/introrc.h"
#include "machine/machine.h"
#include "music/player.h"
#include "support/pngfile.h"

namespace {

constexpr int W = 320, H = 200;

class IntroPicture : public ::testing::Test {
protected:
    void SetUp() override {
        machine_options_t o;
        o.data_dir = VELMORA_DATA_DIR;
        machine_init(o);
        mainprops_reset();
        ASSERT_EQ(common_resources::init(), 0);
        ASSERT_EQ(intro_resources::init(), 0);
        ASSERT_EQ(atmta::init(), 0);
    }
    void TearDown() override {
        atmta::done();
        intro_resources::done();
        machine_shutdown();
    }

    png_picture_t frame(uint32_t ticks) {
        rt_srand(1);
        player_ctx.opm.frame = ticks;
        atmta::draw_frame(ticks);
        png_picture_t p;
        p.width = W;
        p.height = H;
        for (int y = 0; y < H; ++y)
            p.pixels.insert(p.pixels.end(), atmta::back0->data + y * atmta::back0->pitch,
                            atmta::back0->data + y * atmta::back0->pitch + W);
        for (int i = 0; i < 256; ++i) {
            const argb32 e = atmta::back0->palette->data[i];
            p.palette.push_back(uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b);
        }
        return p;
    }
};

TEST_F(IntroPicture, FramesMatchTheirGoldens) {
    for (uint32_t ticks : {60u, 600u, 1200u, 1900u}) {
        SCOPED_TRACE(ticks);
        const png_picture_t picture = frame(ticks);
        char name[32];
        std::snprintf(name, sizeof name, "intro_%04u.png", unsigned(ticks));
        const std::string golden_path = std::string(VELMORA_TEST_DIR) + "/intro/golden/" + name;
        const std::string actual_path = std::string(VELMORA_BIN_DIR) + "/" + name;
        png_picture_t golden;
        const bool have = png_read(golden_path, &golden) && golden.width == W && golden.height == H;
        if (have && golden.pixels == picture.pixels && golden.palette == picture.palette) continue;
        ASSERT_TRUE(png_write(actual_path, picture));
        int differing = 0;
        if (have)
            for (size_t i = 0; i < picture.pixels.size(); ++i) differing += picture.pixels[i] != golden.pixels[i];
        ADD_FAILURE() << (have ? "frame differs from " : "no golden at ") << golden_path << " (" << differing
                      << " pixels" << (have && golden.palette != picture.palette ? ", and the palette" : "")
                      << "); this run's frame is " << actual_path;
    }
}

}  // namespace
