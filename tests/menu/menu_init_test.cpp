// menu::init: the palette's layout, the deformed sphere and its placement, the icons and
// the logo as loaded, and the refusals: a missing or wrongly sized picture stops init with
// one message.
#include <cmath>

#include "menu/menu_fixture.h"
#include "render/palerp.h"
#include "support/introdata.h"

namespace {

using namespace menu;

// Packs a colour as 0x00RRGGBB and drops the fourth channel, so comparisons made through it ignore
// that channel.
uint32_t word(const argb32& c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

using MenuInitTest = MenuSceneTest;

// The fixture's SetUp has already run menu::init, so `printed`, `pal` and `surf` hold that run's
// results.
TEST_F(MenuInitTest, PrintsItsLetterAndBuildsThePalette) {
    EXPECT_EQ(printed, "a");
    pxm_palette ramp(256, 32);
    // The colour initialisers run blue, green, red, while the exponents run red, green, blue: the
    // 0x20 of the first colour ends in the low byte of entry 0 and takes the exponent 0.75.
    pal_calc(&ramp, argb32{0x20, 0x10, 0x00, 0}, argb32{0xFF, 0xF4, 0xC1, 0}, vec3f{1.0f, 0.8f, 0.75f}, 0, 128,
             false);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(word(pal.data[i]), word(ramp.data[i])) << i;
    // Worked by hand: (0x10 / 255)^0.8 and (0x20 / 255)^0.75, plus the small highlight.
    EXPECT_EQ(word(pal.data[0]), 0x001B35u);
    // The ramp's last colour repeats up to 207, so an index pushed past 127 still shows as the
    // brightest step.
    for (int i = 128; i < 208; ++i) ASSERT_EQ(word(pal.data[i]), word(pal.data[127])) << i;
    for (int i = 208; i < 224; ++i) ASSERT_EQ(word(pal.data[i]), 0u) << i;
    for (int i = 224; i < 248; ++i) ASSERT_EQ(word(pal.data[i]), menu_data::logo_colour(i)) << i;
    for (int i = 248; i < 253; ++i) ASSERT_EQ(word(pal.data[i]), 0u) << i;
    EXPECT_EQ(word(pal.data[253]), 0x040404u);
    EXPECT_EQ(word(pal.data[254]), 0xD0E0F0u);
    EXPECT_EQ(word(pal.data[255]), 0xFFFFFFu);
    EXPECT_EQ(surf.width, 320u);
    EXPECT_EQ(surf.height, 200u);
    EXPECT_EQ(surf.pitch, 384u);
    ASSERT_NE(surf.palette, nullptr);
    EXPECT_EQ(surf.palette->count, 256u);
}

TEST_F(MenuInitTest, IconsAndLogoAsLoaded) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(rec_sprite[8 * y + x], intro_data::rec_pixels()[8 * y + x]);
            for (int m = 0; m < 3; ++m) ASSERT_EQ(playmode_sprite[64 * m + 8 * y + x], menu_data::playmode_at(m, x, y));
        }
    // Pixel and mask words: a see-through pixel has mask 0xFF.
    const uint8_t* logo = reinterpret_cast<const uint8_t*>(logo_bitmap_masked);
    for (int y = 0; y < LOGO_HEIGHT; ++y)
        for (int x = 0; x < LOGO_WIDTH; ++x) {
            // Each group of eight bytes holds four pixels, then their four masks, with LOGO_WIDTH
            // / 4 groups to a row. Pixel (5, 0) is in group 1: its colour is byte 9 and its mask
            // byte 13.
            const size_t group = size_t(y) * LOGO_WIDTH / 4 + x / 4;
            ASSERT_EQ(logo[8 * group + x % 4], menu_data::logo_at(x, y));
            ASSERT_EQ(logo[8 * group + 4 + x % 4], menu_data::logo_at(x, y) ? 0x00 : 0xFF);
        }
    EXPECT_EQ(mesh.flags, 0x03030000u);
    EXPECT_EQ(mesh.faces.size(), 320u);
}

TEST_F(MenuInitTest, SphereIsDeformedBeforeItsNormals) {
    // One triangle replaces the sphere, small enough to work by hand. The file leaves out the
    // string's terminating zero. Its three vertices load as four, because index 0 is a placeholder
    // and OBJ indices start at 1.
    const char obj[] = "v 1 1 1\nv -1 2 -0.5\nv 0 0 2\nf 1 2 3\n";
    ASSERT_TRUE(write_file(folder.file("ico320.obj"), std::vector<uint8_t>(obj, obj + sizeof obj - 1)));
    ASSERT_EQ(init_menu(), 0);
    ASSERT_EQ(mesh.vertices.size(), 4u);
    // Worked from the formula by hand: x (1 + 0.3 sin(1.5 atan2(y, z))) and so on.
    const float want[3][3] = {{1.2771639f, 1.2121320f, 1.3695518f},
                              {-1.1217609f, 1.4633437f, -0.5179611f},
                              {0.0f, 0.0f, 2.0f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(mesh.vertices[i + 1].x, want[i][0], 1e-6) << i;
        EXPECT_NEAR(mesh.vertices[i + 1].y, want[i][1], 1e-6) << i;
        EXPECT_NEAR(mesh.vertices[i + 1].z, want[i][2], 1e-6) << i;
    }
    EXPECT_EQ(mesh.vertices[0].x, 0.0f);  // the placeholder stays at the origin
    // The normal is the deformed face's.
    const vec4f a = mesh.vertices[1], b = mesh.vertices[2], c = mesh.vertices[3];
    // The edge order fixes the normal's sign. Taken from the undeformed triangle its x would be
    // about -0.11 instead of -0.39, far outside the tolerance.
    vec4f n = cross(b - a, c - a);
    normalize(n);
    EXPECT_NEAR(mesh.normals[0].x, n.x, 1e-5);
    EXPECT_NEAR(mesh.normals[0].y, n.y, 1e-5);
    EXPECT_NEAR(mesh.normals[0].z, n.z, 1e-5);
}

TEST_F(MenuInitTest, SphereCentreAtTimeZero) {
    float r[16];
    // Besides filling the matrix, this projects the mesh's vertices, which the checks on
    // `projected` rely on.
    place_sphere(0.0, r);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(r[i], identity[i], 1e-7) << i;
    // The placeholder vertex sits at the model's origin: it shows where the centre goes.
    EXPECT_NEAR(mesh.projected[0].x, 229.6f, 1e-4);
    EXPECT_NEAR(mesh.projected[0].y, 102.4f, 1e-4);
}

TEST_F(MenuInitTest, RotationStaysARotation) {
    for (double t : {0.5, 3.0, 17.25}) {
        float r[16];
        sphere_rotation(t, r);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double d = 0;
                // Dot product of rows i and j: 1 for a row with itself and 0 for two different
                // rows, so the matrix neither scales nor skews the sphere.
                for (int k = 0; k < 3; ++k) d += double(r[4 * i + k]) * r[4 * j + k];
                EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-6) << t << " " << i << j;
            }
        // A rotation at the wrong speed would pass the loop above; these two entries tie the
        // angles to 0.9 and 0.95 radians a second.
        EXPECT_NEAR(r[2], -std::sin(0.95 * t), 1e-6);  // -sY
        EXPECT_NEAR(r[10], std::cos(0.9 * t) * std::cos(0.95 * t), 1e-6);
    }
}

TEST_F(MenuInitTest, PictureFailuresStopInitWithOneMessage) {
    struct failure_t {
        const char* name;
        const char* file;
        int32_t width, height;  // 0: the file is missing
    } const failures[] = {
        {"rec.bmp missing", "rec.bmp", 0, 0},
        {"playmode.bmp missing", "playmode.bmp", 0, 0},
        {"logo.bmp missing", "logo.bmp", 0, 0},
        {"playmode.bmp of two icons", "playmode.bmp", 8, 16},
        {"rec.bmp too wide", "rec.bmp", 16, 8},
        {"logo.bmp a row short", "logo.bmp", 256, 40},
    };
    for (const failure_t& f : failures) {
        SCOPED_TRACE(f.name);
        // Restores the picture that the previous case broke, so each case fails for its own file
        // alone.
        ASSERT_TRUE(menu_data::put_menu(folder));
        if (f.width)
            put_bmp(f.file, f.width, f.height, std::vector<uint8_t>(size_t(f.width) * f.height, 7));
        else
            std::remove(folder.file(f.file).c_str());
        EXPECT_EQ(init_menu(), 1);
        // The letter comes out before the pictures are loaded, and the message follows it
        // directly. A second message would break the match, so init has to stop at the first bad
        // picture.
        EXPECT_EQ(printed, "acan't load texture!\n");
    }
    ASSERT_TRUE(menu_data::put_menu(folder));
    // A failed init must not block a later one: with good files back, the same process loads the
    // menu again.
    EXPECT_EQ(init_menu(), 0);
    EXPECT_EQ(printed, "a");
}

TEST_F(MenuInitTest, TopDownPicturesLoadTheSame) {
    // If the row order were ignored, the picture's first row would land in row 23, turning the
    // icons upside down and swapping the first with the third.
    put_bmp("playmode.bmp", 8, -24, menu_data::playmode_pixels());
    ASSERT_EQ(init_menu(), 0);
    for (int i = 0; i < 3 * ICON_BYTES; ++i) ASSERT_EQ(playmode_sprite[i], menu_data::playmode_pixels()[i]) << i;
}

}  // namespace
