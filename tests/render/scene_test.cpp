// The whole mesh pipeline on a picture: an icosphere made here (written as OBJ text and
// read back), rotated, shaded, depth-sorted, filled translucently and outlined with
// antialiased lines into a 320 x 200 surface with a wider pitch, compared pixel for pixel
// with scene_golden.png (an indexed PNG whose palette is a grey ramp, so it can be looked
// at). When the picture differs, the new one is written beside the build for inspection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "render/3dsort.h"
#include "render/linedraw.h"
#include "render/mesh.h"
#include "render/polydraw.h"
#include "meshgen.h"
#include "support/pngfile.h"

namespace {

constexpr int WIDTH = 320, HEIGHT = 200, PITCH = 384;

// A rotation from a unit quaternion: only arithmetic and one square root, so the
// picture does not depend on a maths library.
void rotation(double w, double x, double y, double z, float r[16]) {
    double l = std::sqrt(w * w + x * x + y * y + z * z);
    w /= l, x /= l, y /= l, z /= l;
    const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
                         2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
    for (int i = 0; i < 16; ++i) r[i] = 0.0f;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r[4 * row + col] = float(m[3 * row + col]);
    r[15] = 1.0f;
}

// ---- The scene ----------------------------------------------------------------------------

uint8_t background(int x, int y) { return ((x / 16 + y / 16) & 1) ? 40 : 24; }

struct scene_t {
    std::vector<uint8_t> surface = std::vector<uint8_t>(PITCH * HEIGHT, 0);
    mesh_t mesh;
    std::vector<facelist_t> faces;
    std::vector<zdata_t> keys;

    scene_t() {
        std::string obj = icosphere_obj(2);
        EXPECT_EQ(mesh_parse_obj(mesh, obj.data(), obj.size(), "icosphere", nullptr), 0);
        mesh.flags = 0x03030000;  // flat translucent, both sides, edges
        mesh_calc_nomals(mesh);
        faces.reserve(16);
        keys.reserve(16);
    }

    void render(const float r[16], const vec4f& origin, float scale) {
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < PITCH; ++x) surface[y * PITCH + x] = x < WIDTH ? background(x, y) : 0;
        float m[16];
        for (int i = 0; i < 16; ++i) m[i] = r[i] * scale;
        m[3] = origin.x, m[7] = origin.y, m[11] = origin.z;
        faces.clear();
        keys.clear();
        mesh_transform(mesh, m);
        mesh_project(mesh, 120.0f, WIDTH, HEIGHT);
        vec4f light{-origin.x, -origin.y, -origin.z, 0.0f};
        normalize(light);
        mesh_draw(faces, keys, mesh, r, 0, 120, light, 3.0f);
        tmap_init(surface.data(), WIDTH, HEIGHT, PITCH);
        linedraw_calc_pitch_table(PITCH);
        linedraw_calc_aa_table(24, 0);
        zsort_draw(faces, zsort(faces, keys), surface.data(), PITCH, 15, LINEDRAW_MODE_AA_ADD_CAP);
    }

    std::vector<uint8_t> visible() const {
        std::vector<uint8_t> out(WIDTH * HEIGHT);
        for (int y = 0; y < HEIGHT; ++y)
            std::copy(surface.begin() + y * PITCH, surface.begin() + y * PITCH + WIDTH, out.begin() + y * WIDTH);
        return out;
    }
};

TEST(Scene, IcosphereHas320Faces) {
    scene_t scene;
    EXPECT_EQ(scene.mesh.vertices.size(), 163u);  // 162 and the placeholder
    EXPECT_EQ(scene.mesh.faces.size(), 320u);
}

TEST(Scene, TumblingTranslucentIcosphereMatchesTheGolden) {
    scene_t scene;
    float r[16];
    rotation(0.9, 0.3, 0.5, 0.2, r);
    const vec4f origin{0.0f, 0.0f, 210.0f, 0.0f};
    scene.render(r, origin, 90.0f);

    // Both sides of every face are queued, each face once.
    EXPECT_EQ(scene.faces.size(), 320u);

    // The pitch margin is never touched, nor the corners far from the sphere.
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = WIDTH; x < PITCH; ++x) ASSERT_EQ(scene.surface[y * PITCH + x], 0) << x << "," << y;
    for (int y : {0, 1, 198, 199})
        for (int x : {0, 1, 318, 319}) EXPECT_EQ(scene.surface[y * PITCH + x], background(x, y));

    std::vector<uint8_t> picture = scene.visible();
    const std::string golden_path = std::string(VELMORA_TEST_DIR) + "/render/scene_golden.png";
    const std::string actual_path = std::string(VELMORA_BIN_DIR) + "/scene_actual.png";
    png_picture_t read;
    bool have_golden = png_read(golden_path, &read) && read.width == WIDTH && read.height == HEIGHT;
    const std::vector<uint8_t>& golden = read.pixels;
    if (!have_golden || golden != picture) {
        ASSERT_TRUE(png_write(actual_path, {WIDTH, HEIGHT, picture, png_grey_palette()}));
        int differing = 0;
        if (have_golden)
            for (size_t i = 0; i < picture.size(); ++i) differing += picture[i] != golden[i];
        FAIL() << (have_golden ? "picture differs from " : "no golden at ") << golden_path << " ("
               << differing << " pixels); this run's picture is " << actual_path;
    }
}

// A steady-state frame reuses the lists: drawing the same frame again gives the same
// picture and takes no new capacity.
TEST(Scene, RepeatedFramesAreIdenticalAndKeepTheirCapacity) {
    scene_t scene;
    float r[16];
    rotation(0.2, -0.7, 0.1, 0.4, r);
    const vec4f origin{145.0f, 5.0f, 250.0f, 0.0f};
    scene.render(r, origin, 70.0f);
    std::vector<uint8_t> first = scene.visible();
    size_t face_capacity = scene.faces.capacity(), key_capacity = scene.keys.capacity();
    scene.render(r, origin, 70.0f);
    EXPECT_EQ(scene.visible(), first);
    EXPECT_EQ(scene.faces.capacity(), face_capacity);
    EXPECT_EQ(scene.keys.capacity(), key_capacity);
}

}  // namespace
