// The tunnel: table entries at known screen points, the tiled kernel against the plain
// table, the half-value odd rows, the texture's refusals and both row orders, the
// animation offset, and the dark spot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/mainprops.h"
#include "menu/menu_fixture.h"
#include "menu/menu_local.h"
#include "render/twirldwa.h"
#include "support/menudata.h"

namespace {

using namespace menu;

constexpr int SIDE = 256;

// A texture whose texels tell their place, so a lookup at the wrong entry shows.
std::vector<uint8_t> pattern_texture() { return menu_data::texture_pixels(); }

uint32_t entry_u(uint16_t e) { return e & 255; }
uint32_t entry_v(uint16_t e) { return e >> 8; }

class TunnelTest : public MenuTest {
protected:
    // Loads tex2.bmp as given and returns what was printed.
    std::string make(int32_t width, int32_t height, const std::vector<uint8_t>& image) {
        put_bmp("tex2.bmp", width, height, image);
        return make_now();
    }
    std::string make_now() {
        testing::internal::CaptureStdout();
        make_movetab(movetab);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    bool texture_is_zero() const {
        for (uint8_t b : texture)
            if (b) return false;
        return true;
    }
    bool spot_is_zero() const {
        for (const auto& row : fixup_hole)
            for (uint8_t b : row)
                if (b) return false;
        return true;
    }
};

// The entry of movetab for screen pixel (x, y), with x in -160..159 and y even in -100..98.
uint16_t entry_at(int x, int y) { return movetab[(y + 100) / 2 * MOVETAB_COLUMNS + (x + 160)]; }

TEST_F(TunnelTest, TableEntriesAtKnownPoints) {
    make(SIDE, SIDE, pattern_texture());
    struct point_t {
        int x, y;
        uint32_t v, u;
    } const points[] = {
        {-160, -100, 21, 174},  // 4096 / 188.68
        {0, -100, 40, 0},       // straight up: the angle's zero
        {0, 0, 0, 128},         // r = 1: 4096, whose low byte is 0
        {-1, 0, 0, 128},
    };
    for (const point_t& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        EXPECT_EQ(entry_v(entry_at(p.x, p.y)), p.v);
        EXPECT_EQ(entry_u(entry_at(p.x, p.y)), p.u);
    }
}

TEST_F(TunnelTest, TableFollowsTheGeometry) {
    make(SIDE, SIDE, pattern_texture());
    // Depth falls with the distance from the centre; a quarter turn is 128 angle units.
    EXPECT_GT(entry_v(entry_at(0, -20)), entry_v(entry_at(0, -60)));
    EXPECT_EQ(entry_u(entry_at(-100, 0)), (entry_u(entry_at(0, -100)) + 128) & 255);
    // Points mirrored through the centre differ by half a turn of the texture: 256 units.
    EXPECT_EQ(entry_u(entry_at(50, 40)), entry_u(entry_at(-50, -40)));
}

// Pixel (x, y) of the menu surface, from the test's buffer.
struct screen_t {
    std::vector<uint8_t> px = std::vector<uint8_t>(SURFACE_PITCH * (SURFACE_HEIGHT + 2), 0xA5);
    uint8_t at(int x, int y) const { return px[size_t(y) * SURFACE_PITCH + x]; }
};

TEST_F(TunnelTest, KernelLooksUpEveryPixelAndHalvesOddRows) {
    make(SIDE, SIDE, pattern_texture());
    for (uint32_t offset : {0u, 0x8010u, 0xFFFFu}) {
        SCOPED_TRACE(offset);
        screen_t s;
        twirl_draw_tiled8x8_laced(s.px.data(), texture + offset, movetab_tiled);
        for (int y = 0; y < SURFACE_HEIGHT; y += 2)
            for (int x = 0; x < SURFACE_WIDTH; ++x) {
                uint8_t want = texture[movetab[y / 2 * MOVETAB_COLUMNS + x] + offset];
                ASSERT_EQ(s.at(x, y), want) << x << ", " << y;
                ASSERT_EQ(s.at(x, y + 1), want >> 1) << x << ", " << y + 1;
            }
        // The pitch margin and the rows after the picture are not touched.
        for (int y = 0; y < SURFACE_HEIGHT + 2; ++y)
            for (int x = y < SURFACE_HEIGHT ? SURFACE_WIDTH : 0; x < SURFACE_PITCH; ++x)
                ASSERT_EQ(s.at(x, y), 0xA5) << x << ", " << y;
    }
}

TEST_F(TunnelTest, TextureIsHalvedAndStoredTwiceForBothRowOrders) {
    const std::vector<uint8_t> image = pattern_texture();
    for (int32_t height : {SIDE, -SIDE}) {
        SCOPED_TRACE(height);
        EXPECT_EQ(make(SIDE, height, image), "");
        for (int i = 0; i < SIDE * SIDE; ++i) {
            ASSERT_EQ(texture[i], image[i] >> 1) << i;
            ASSERT_EQ(texture[SIDE * SIDE + i], image[i] >> 1) << i;
        }
        EXPECT_EQ(fixup_hole[16][16], 127);
    }
}

TEST_F(TunnelTest, TextureFailuresLeaveABlackTunnelWithoutSpot) {
    struct failure_t {
        const char* name;
        int32_t width, height;
        const char* message;
    } const failures[] = {
        {"256x255", SIDE, SIDE - 1, "dimensions must be 256x256!\n"},
        {"255x256", SIDE - 1, SIDE, "dimensions must be 256x256!\n"},
        {"512x512", 2 * SIDE, 2 * SIDE, "dimensions must be 256x256!\n"},
        {"missing", 0, 0, "can't load texture!\n"},
    };
    for (const failure_t& f : failures) {
        SCOPED_TRACE(f.name);
        make(SIDE, SIDE, pattern_texture());  // a good texture first: a failure must clear it
        ASSERT_FALSE(texture_is_zero());
        std::string printed;
        if (f.width) {
            printed = make(f.width, f.height, std::vector<uint8_t>(size_t(f.width) * std::abs(f.height), 200));
        } else {
            std::remove(folder.file("tex2.bmp").c_str());
            printed = make_now();
        }
        EXPECT_EQ(printed, f.message);
        EXPECT_TRUE(texture_is_zero());
        EXPECT_TRUE(spot_is_zero());
        // The table itself does not depend on the texture.
        EXPECT_EQ(entry_v(entry_at(-160, -100)), 21u);
    }
}

TEST_F(TunnelTest, ShortPixelDataIsRefusedWhole) {
    bmp_layout_t layout;
    layout.width = SIDE;
    layout.height = SIDE;
    std::vector<uint8_t> file = bmp_make(layout, pattern_texture());
    file.resize(file.size() - 1000);
    ASSERT_TRUE(write_file(folder.file("tex2.bmp"), file));
    EXPECT_EQ(make_now(), "can't load texture!\n");
    EXPECT_TRUE(texture_is_zero());
    EXPECT_TRUE(spot_is_zero());
}

TEST(TunnelOffset, DepthAndAngleAdvance) {
    struct offset_case_t {
        int32_t T;
        uint32_t offset;
    } const cases[] = {
        {0, 0},
        {1024, 0x8010},           // one second: depth 128, angle 16
        {8, 0x0100},              // depth moves first
        {64, 0x0801},             // the angle's first step
        {2048, 0x0020},           // depth wraps after two seconds
        {16384, 0x0000},          // 16 s: both coordinates have wrapped
        {16384 + 1024, 0x8010},
    };
    for (const offset_case_t& c : cases) EXPECT_EQ(movetab_offset(c.T), c.offset) << c.T;
}

TEST_F(TunnelTest, SpotIsDarkestAtItsCentre) {
    make(SIDE, SIDE, pattern_texture());
    EXPECT_EQ(fixup_hole[16][16], 127);
    EXPECT_EQ(fixup_hole[16][0], 0);   // distance 16
    EXPECT_EQ(fixup_hole[0][0], 0);    // beyond 16
    EXPECT_EQ(fixup_hole[16][24], int(127.0 - 127.0 * std::pow(0.5, 0.4)));  // distance 8
    // Rotationally symmetric about (16, 16).
    for (int d = 1; d < 16; ++d) {
        EXPECT_EQ(fixup_hole[16][16 + d], fixup_hole[16 + d][16]) << d;
        EXPECT_EQ(fixup_hole[16][16 - d], fixup_hole[16][16 + d]) << d;
        EXPECT_GE(fixup_hole[16][16 + d - 1], fixup_hole[16][16 + d]) << d;
    }
}

TEST_F(TunnelTest, SpotDarkensTheCentreUnlessPotato) {
    make(SIDE, SIDE, std::vector<uint8_t>(SIDE * SIDE, 254));  // every texel 127 after halving
    for (bool potato : {false, true}) {
        SCOPED_TRACE(potato);
        _mainprops.potato = potato;
        screen_t s;
        draw_movetab(s.px.data(), 1.0);
        for (int y = 0; y < SURFACE_HEIGHT; ++y)
            for (int x = 0; x < SURFACE_WIDTH; ++x) {
                int want = y % 2 ? 63 : 127;
                bool in_spot = x >= 144 && x < 176 && y >= 84 && y < 116;
                if (in_spot && !potato) want = std::max(want - fixup_hole[y - 84][x - 144], 0);
                ASSERT_EQ(s.at(x, y), want) << x << ", " << y;
            }
        if (!potato) {
            EXPECT_EQ(s.at(160, 100), 0);  // black at the centre
        }
    }
}

}  // namespace
