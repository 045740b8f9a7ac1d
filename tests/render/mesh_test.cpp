// The mesh record, the OBJ reader, face normals, and the per-frame steps up to the face
// records (transform, projection, visibility, shading, corners, depth keys).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "render/mesh.h"

namespace {

// As a transform this leaves vertices at the coordinates written in the OBJ text, and as the
// rotation given to mesh_draw it leaves normals as computed. Expected values can then be worked
// out from the text alone.
const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Returns the reader's status, 0 for a mesh that was read and 1 for a refused one. The name
// "test.obj" is what the reader puts in its messages, and RefusedFiles searches for it.
int parse(mesh_t& mesh, const std::string& text, std::string* mtllib = nullptr) {
    return mesh_parse_obj(mesh, text.data(), text.size(), "test.obj", mtllib);
}

// A scratch folder for files that go through dos_fopen (absolute host paths).
struct scratch_dir_t {
    // Absolute path of the folder. The destructor removes whatever this names, so a copy of the
    // struct would remove the same folder when it goes out of scope.
    std::string path;
    scratch_dir_t() {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/mesh_test_XXXXXX";
        path = mkdtemp(name);
    }
    ~scratch_dir_t() {
        std::string cmd = "rm -rf '" + path + "'";
        // A failed clean-up is only reported; it doesn't change the result of the test that used
        // the folder.
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
    // Writes the text byte for byte (binary mode) and closes the file before returning, so the
    // reader sees the full contents. The result is the absolute path to hand to mesh_load.
    std::string write(const char* name, const std::string& text) const {
        std::string file = path + "/" + name;
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return file;
    }
};

// Four positions and two faces that share the edge 2-3. Several tests also load it first as known
// good contents, to see what a later failed load leaves behind.
const char* FOUR_VERTICES_TWO_FACES =
    "# two triangles\n"
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 0 1 0\n"
    "v 1 1 0\n"
    "f 1 2 3\n"
    "f 2 4 3\n";

// ---- The OBJ subset -------------------------------------------------------------------

TEST(MeshLoad, ConstructionReservesAndStartsEmpty) {
    mesh_t mesh;
    EXPECT_EQ(mesh.flags, 0u);
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_GE(mesh.vertices.capacity(), 16u);
    EXPECT_GE(mesh.transformed.capacity(), 16u);
    EXPECT_GE(mesh.projected.capacity(), 16u);
    EXPECT_GE(mesh.faces.capacity(), 16u);
    EXPECT_GE(mesh.normals.capacity(), 16u);
}

TEST(MeshLoad, FourVerticesTwoFacesGiveFiveVerticesWithPlaceholder) {
    mesh_t mesh;
    // Set before the read, so that a reader that cleared or rewrote the flags would be caught
    // below.
    mesh.flags = 0x03030000;
    ASSERT_EQ(parse(mesh, FOUR_VERTICES_TWO_FACES), 0);
    // OBJ counts vertices from 1. The placeholder in slot 0 lets a face index serve directly as a
    // subscript: "f 2 4 3" is stored as 2, 4, 3 with nothing subtracted.
    ASSERT_EQ(mesh.vertices.size(), 5u);
    // The reader also sizes the arrays that later steps fill: one transformed and one projected
    // entry per vertex, placeholder included, and one normal per face.
    EXPECT_EQ(mesh.transformed.size(), 5u);
    EXPECT_EQ(mesh.projected.size(), 5u);
    ASSERT_EQ(mesh.faces.size(), 2u);
    EXPECT_EQ(mesh.normals.size(), 2u);
    EXPECT_EQ(mesh.flags, 0x03030000u);  // not the reader's business
    const vec4f& v0 = mesh.vertices[0];
    EXPECT_EQ(v0.x, 0.0f);
    EXPECT_EQ(v0.y, 0.0f);
    EXPECT_EQ(v0.z, 0.0f);
    // w is not a homogeneous coordinate here. It holds the vertex's own index, and mesh_transform
    // has to carry it along.
    for (size_t j = 0; j < mesh.vertices.size(); ++j) EXPECT_EQ(mesh.vertices[j].w, float(j));
    EXPECT_EQ(mesh.vertices[4].x, 1.0f);
    EXPECT_EQ(mesh.vertices[4].y, 1.0f);
    EXPECT_EQ(mesh.faces[1].idx[0], 2);
    EXPECT_EQ(mesh.faces[1].idx[1], 4);
    EXPECT_EQ(mesh.faces[1].idx[2], 3);
}

// Statements and corner forms the reader takes; each text yields the listed faces.
struct accepted_case_t {
    const char* what;
    const char* text;
    size_t vertices;  // including the placeholder
    // Expected corners after negative indices have been turned into positive ones.
    std::vector<face_idx_t> faces;
};

TEST(MeshLoad, AcceptedForms) {
    // Goes in front of each text, so three positions exist already: -1 means vertex 3 and -3 means
    // vertex 1. The vertex count is therefore 4 plus the number of v statements in the text.
    const char* three = "v 1 0 0\nv 0 1 0\nv 0 0 1\n";
    // Only the position index of a corner is kept; "2//5" passes although no normals exist. A face
    // may also name a later vertex, so an index that is too high can't be refused at the moment
    // its face is read.
    const accepted_case_t cases[] = {
        {"corner forms and a negative index", "f 1/2/3 2//5 -1\n", 4, {{{1, 2, 3}}}},
        {"p/t corners", "f 3/1 2/2 1/3\n", 4, {{{3, 2, 1}}}},
        {"negative indices count from the last position read", "f -3 -2 -1\n", 4, {{{1, 2, 3}}}},
        {"other statements are read past",
         "vt 0.5 0.5\nvn 0 0 1\ng sphere\nusemtl skin\ns 1\no thing\nf 1 2 3\n", 4, {{{1, 2, 3}}}},
        {"comments, blank lines, tabs, CRLF", "# hi\n\n\t  f\t1 2\t3  \r\n\r\n", 4, {{{1, 2, 3}}}},
        {"comment after a statement", "f 1 2 3 # the only face\n", 4, {{{1, 2, 3}}}},
        {"no final line break", "f 1 2 3", 4, {{{1, 2, 3}}}},
        {"vertex with a weight", "v 1 2 3 1.0\nf 4 2 3\n", 5, {{{4, 2, 3}}}},
        {"number forms", "v -.5 +2. 1.5e-3\nv 1E+2 -0 3e0\nf 4 5 1\n", 6, {{{4, 5, 1}}}},
        {"a face may name a vertex read later", "f 1 2 4\nv 1 1 1\n", 5, {{{1, 2, 4}}}},
        {"keywords are whole words", "vx 1 2 3\nfoo 1 2\nf 1 2 3\n", 4, {{{1, 2, 3}}}},
    };
    for (const accepted_case_t& c : cases) {
        mesh_t mesh;
        ASSERT_EQ(parse(mesh, std::string(three) + c.text), 0) << c.what;
        EXPECT_EQ(mesh.vertices.size(), c.vertices) << c.what;
        ASSERT_EQ(mesh.faces.size(), c.faces.size()) << c.what;
        for (size_t k = 0; k < c.faces.size(); ++k)
            for (int i = 0; i < 3; ++i) EXPECT_EQ(mesh.faces[k].idx[i], c.faces[k].idx[i]) << c.what;
    }
}

// The comparisons are exact on purpose. 1.5e-3 has no exact float form, so the reader must round
// it to the same float as the compiler does for the literal.
TEST(MeshLoad, NumbersAreReadAsDecimals) {
    mesh_t mesh;
    ASSERT_EQ(parse(mesh, "v -.5 +2. 1.5e-3\nv 1E+2 -0 3e0\n"), 0);
    EXPECT_EQ(mesh.vertices[1].x, -0.5f);
    EXPECT_EQ(mesh.vertices[1].y, 2.0f);
    EXPECT_EQ(mesh.vertices[1].z, 1.5e-3f);
    EXPECT_EQ(mesh.vertices[2].x, 100.0f);
    EXPECT_EQ(mesh.vertices[2].z, 3.0f);
}

// Every one of these is refused whole: the mesh ends up empty and draws nothing.
TEST(MeshLoad, RefusedFiles) {
    const char* three = "v 1 0 0\nv 0 1 0\nv 0 0 1\n";
    // Some limits behind the rows: with three positions read, -4 would resolve to 3 + 1 - 4 = 0,
    // which is before the first vertex; 99999999999 doesn't fit in 32 bits; 1e39 is above the
    // largest float, about 3.4e38.
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"four corners", "f 1 2 3 1\n"},
        {"two corners", "f 1 2\n"},
        {"no corners", "f\n"},
        {"index 0", "f 0 1 2\n"},
        {"index past the last vertex", "f 1 2 4\n"},
        {"negative index before the first vertex", "f -4 1 2\n"},
        {"huge index", "f 1 2 99999999999\n"},
        {"corner not a number", "f 1 a 2\n"},
        {"trailing slash", "f 1/ 2 3\n"},
        {"slash after texture index", "f 1/2/ 2 3\n"},
        {"empty normal index", "f 1// 2 3\n"},
        {"three slashes", "f 1/2/3/4 2 3\n"},
        {"junk after a corner", "f 1x 2 3\n"},
        {"vertex with two numbers", "v 1 2\n"},
        {"vertex with a word", "v 1 2 x\n"},
        {"vertex with five numbers", "v 1 2 3 4 5\n"},
        {"number with junk", "v 1 2 3.0.0\n"},
        {"exponent without digits", "v 1 2 3e\n"},
        {"sign alone", "v 1 - 3\n"},
        {"point alone", "v 1 . 3\n"},
        {"infinity", "v inf 0 0\n"},
        {"not a number", "v nan 0 0\n"},
        {"hexadecimal", "v 0x10 0 0\n"},
        {"past the float range", "v 1e39 0 0\n"},
    };
    for (const auto& c : cases) {
        mesh_t mesh;
        // Fills the mesh first. Without this the checks for emptiness would pass even if a refused
        // read left old contents in place.
        ASSERT_EQ(parse(mesh, FOUR_VERTICES_TWO_FACES), 0);
        // The reader reports on stdout. Only one capture can be active at a time, so each needs
        // its GetCapturedStdout before the next round.
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse(mesh, std::string(three) + c.text), 1) << c.what;
        std::string message = testing::internal::GetCapturedStdout();
        EXPECT_NE(message.find("test.obj: line 4:"), std::string::npos) << c.what << ": " << message;
        // Even the placeholder is gone, which tells a refused text from an empty one.
        EXPECT_TRUE(mesh.vertices.empty()) << c.what;
        EXPECT_TRUE(mesh.faces.empty()) << c.what;
        EXPECT_TRUE(mesh.normals.empty()) << c.what;
        EXPECT_TRUE(mesh.transformed.empty()) << c.what;
        EXPECT_TRUE(mesh.projected.empty()) << c.what;
    }
}

TEST(MeshLoad, EmptyTextGivesOnlyThePlaceholder) {
    mesh_t mesh;
    // Empty text is a success, not an error: status 0 and one vertex, the placeholder.
    ASSERT_EQ(parse(mesh, ""), 0);
    EXPECT_EQ(mesh.vertices.size(), 1u);
    EXPECT_TRUE(mesh.faces.empty());
}

TEST(MeshLoad, TheFirstMaterialLibraryIsReported) {
    mesh_t mesh;
    std::string library;
    // Two names on one line and a second statement: only the first name of the first mtllib is
    // reported.
    ASSERT_EQ(parse(mesh, "mtllib skin.mtl other.mtl\nmtllib second.mtl\nv 1 2 3\n", &library), 0);
    EXPECT_EQ(library, "skin.mtl");
}

// ---- Files ------------------------------------------------------------------------------

TEST(MeshLoad, ReadsAFileWithOrWithoutItsMaterialLibrary) {
    scratch_dir_t dir;
    std::string with = dir.write("with.obj", std::string("mtllib with.mtl\n") + FOUR_VERTICES_TWO_FACES);
    dir.write("with.mtl", "newmtl skin\nKd 1 0 0\n");
    // gone.mtl is never written. A missing material library must not make the load of the mesh
    // fail.
    std::string without = dir.write("without.obj", std::string("mtllib gone.mtl\n") + FOUR_VERTICES_TWO_FACES);
    for (const std::string& name : {with, without}) {
        mesh_t mesh;
        ASSERT_EQ(mesh_load(mesh, name.c_str()), 0) << name;
        EXPECT_EQ(mesh.vertices.size(), 5u);
        EXPECT_EQ(mesh.faces.size(), 2u);
    }
}

TEST(MeshLoad, UnreadableFileGivesAnEmptyMesh) {
    scratch_dir_t dir;
    mesh_t mesh;
    // Loads a good file into the same mesh first, so the failed load has something to clear.
    ASSERT_EQ(mesh_load(mesh, dir.write("good.obj", FOUR_VERTICES_TWO_FACES).c_str()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(mesh_load(mesh, (dir.path + "/missing.obj").c_str()), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("missing.obj"), std::string::npos);
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_TRUE(mesh.faces.empty());

    // An empty mesh draws nothing.
    std::vector<facelist_t> faces;
    std::vector<zdata_t> keys;
    // After a failed load there isn't even a slot 0, so each step must cope with arrays of size
    // zero.
    mesh_transform(mesh, IDENTITY);
    mesh_project(mesh, 120.0f, 320, 200);
    mesh_draw(faces, keys, mesh, IDENTITY, 0, 120, vec4f{0, 0, -1, 0}, 3.0f);
    EXPECT_TRUE(faces.empty());
    // With no keys there is no face to start from, and the result is -1, which can't be mistaken
    // for a face index since those start at 0.
    EXPECT_EQ(zsort(faces, keys), -1);
}

TEST(MeshLoad, RefusesAFileLargerThanTheLimit) {
    scratch_dir_t dir;
    // One byte over the limit and nothing but line breaks. Read as text it would succeed and leave
    // the placeholder, so the failure can only come from the size check.
    std::string big(MESH_FILE_MAX + 1, '\n');
    mesh_t mesh;
    testing::internal::CaptureStdout();
    EXPECT_EQ(mesh_load(mesh, dir.write("big.obj", big).c_str()), 1);
    // The text isn't examined, but the call is still needed to end the capture.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(mesh.vertices.empty());
}

// ---- Normals ------------------------------------------------------------------------------

TEST(MeshNormals, CounterClockwiseTriangleFacesPlusZ) {
    mesh_t mesh;
    // The same triangle in both windings. For 1 2 3 the edges from the first corner are (1,0,0)
    // and (0,1,0), whose cross product is (0,0,1); swapping the last two corners gives (0,0,-1).
    ASSERT_EQ(parse(mesh, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 3 2\n"), 0);
    // Normals come from the vertices as read; no transform has run at this point.
    mesh_calc_nomals(mesh);
    ASSERT_EQ(mesh.normals.size(), 2u);
    // rsqrt's one Newton step leaves 0.99831 for a unit vector.
    EXPECT_EQ(mesh.normals[0].x, 0.0f);
    EXPECT_EQ(mesh.normals[0].y, 0.0f);
    EXPECT_NEAR(mesh.normals[0].z, 0.99831f, 1e-5f);
    EXPECT_EQ(mesh.normals[0].w, 3.0f);  // carried from the third corner, never used
    EXPECT_NEAR(mesh.normals[1].z, -0.99831f, 1e-5f);
}

TEST(MeshNormals, LengthIsUnitUpToRsqrt) {
    mesh_t mesh;
    ASSERT_EQ(parse(mesh, "v 1 2 3\nv -4 5 0.5\nv 2 -1 7\nf 1 2 3\n"), 0);
    mesh_calc_nomals(mesh);
    const vec4f& n = mesh.normals[0];
    // A length of 0.99831 squares to about 0.9966, which is 0.0034 short of 1, so the tolerance
    // has to be wider than that.
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 0.005f);
}

// ---- Transform and projection ------------------------------------------------------------

TEST(MeshTransform, AppliesTheMatrixAndKeepsTheIndex) {
    mesh_t mesh;
    ASSERT_EQ(parse(mesh, "v 1 2 3\n"), 0);
    // Row-major, with the translation in elements 3, 7 and 11. For (1,2,3): x = -2 + 10 = 8, y = 1
    // + 20 = 21, z = 6 + 30 = 36. The nines in the last row must have no effect.
    const float m[16] = {0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 2, 30, 9, 9, 9, 9};
    mesh_transform(mesh, m);
    const vec4f& t = mesh.transformed[1];
    EXPECT_EQ(t.x, 8.0f);
    EXPECT_EQ(t.y, 21.0f);
    EXPECT_EQ(t.z, 36.0f);
    // The vertex index passes through untouched; applying the last row would have given 63.
    EXPECT_EQ(t.w, 1.0f);
    EXPECT_EQ(mesh.transformed[0].x, 10.0f);  // the placeholder moves with the rest
}

TEST(MeshProject, MenuSphereCentreProjectsTo229_6_102_4) {
    mesh_t mesh;
    ASSERT_EQ(parse(mesh, "v 145 5 250\nv -10 20 100\n"), 0);
    // mesh_project reads the transformed positions, so this step is needed even when the matrix
    // changes nothing.
    mesh_transform(mesh, IDENTITY);
    mesh_project(mesh, 120.0f, 320, 200);
    // x * scale / z plus half the screen size: 145 * 120 / 250 + 160 = 229.6, and 5 * 120 / 250 +
    // 100 = 102.4.
    EXPECT_FLOAT_EQ(mesh.projected[1].x, 229.6f);
    EXPECT_FLOAT_EQ(mesh.projected[1].y, 102.4f);
    EXPECT_FLOAT_EQ(mesh.projected[2].x, 148.0f);  // no flip of y
    EXPECT_FLOAT_EQ(mesh.projected[2].y, 124.0f);
}

TEST(MeshProject, ZeroDepthStaysFinite) {
    mesh_t mesh;
    ASSERT_EQ(parse(mesh, "v 1 1 0\n"), 0);
    mesh_transform(mesh, IDENTITY);
    mesh_project(mesh, 120.0f, 320, 200);
    // A depth of 0 acts as 1e-7 in the division. The placeholder sits at the origin, so under
    // IDENTITY every projected mesh meets this case.
    EXPECT_FLOAT_EQ(mesh.projected[1].x, float(120.0 / 1e-7 + 160.0));
}

// ---- Visibility, shading, corners, keys ---------------------------------------------------

// One triangle in the plane z = 10. "front" winds so that its normal points at the viewer.
struct one_face_t {
    mesh_t mesh;
    std::vector<facelist_t> faces;
    std::vector<zdata_t> keys;

    // Runs the steps in the order they depend on each other: read, normals, transform, project.
    // Afterwards only mesh_draw is left, and a test may still change the mesh before calling it.
    explicit one_face_t(bool front, uint32_t flags) {
        const char* text = front ? "v 0 0 10\nv 0 1 10\nv 1 0 10\nf 1 2 3\n"
                                 : "v 0 0 10\nv 1 0 10\nv 0 1 10\nf 1 2 3\n";
        // EXPECT and not ASSERT, because googletest's fatal assertions can't be used in a
        // constructor.
        EXPECT_EQ(parse(mesh, text), 0);
        mesh.flags = flags;
        mesh_calc_nomals(mesh);
        mesh_transform(mesh, IDENTITY);
        mesh_project(mesh, 100.0f, 320, 200);
    }
    // r is for the normals alone; the positions stay as the constructor transformed them. The
    // lists are not cleared, so repeated calls add to them.
    void draw(const float* r, const vec4f& light, int lo = 0, int hi = 120, float power = 3.0f) {
        mesh_draw(faces, keys, mesh, r, lo, hi, light, power);
    }
    // Converts the projected position with to_fixed16, so that the corners in a face record can be
    // compared exactly.
    vec3bx corner_of_vertex(int j) const {
        return vec3bx{to_fixed16(mesh.projected[j].x), to_fixed16(mesh.projected[j].y)};
    }
};

// a, b and c are the vertex indices expected in corner slots 0, 1 and 2, so 1, 3, 2 describes a
// face whose last two corners were swapped.
void expect_corners(const facelist_t& f, const one_face_t& m, int a, int b, int c) {
    const int order[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        vec3bx want = m.corner_of_vertex(order[i]);
        EXPECT_EQ(f.v[i].x, want.x) << "corner " << i;
        EXPECT_EQ(f.v[i].y, want.y) << "corner " << i;
    }
}

TEST(MeshDraw, FrontFaceKeepsFileOrderAndBackFaceIsDropped) {
    // Equal to the direction of the front face's normal, so that face is lit almost fully.
    const vec4f toward_viewer{0, 0, -1, 0};
    one_face_t front(true, 0x03000000);
    front.draw(IDENTITY, toward_viewer);
    ASSERT_EQ(front.faces.size(), 1u);
    expect_corners(front.faces[0], front, 1, 2, 3);
    EXPECT_EQ(front.faces[0].flags, 0x03000000u);
    EXPECT_EQ(front.faces[0].next, nullptr);
    ASSERT_EQ(front.keys.size(), 1u);
    EXPECT_EQ(front.keys[0].index, 0);
    // The depths of the three corners are summed, 10 + 10 + 10, and not averaged.
    EXPECT_EQ(front.keys[0].z, 30 * 21845);

    one_face_t back(false, 0x03000000);
    back.draw(IDENTITY, toward_viewer);
    EXPECT_TRUE(back.faces.empty());
    // A dropped face must leave no key either, since a key's index refers to a face record.
    EXPECT_TRUE(back.keys.empty());
}

TEST(MeshDraw, BothSidesSwapsCornersAndShadesWithTheNegatedNormal) {
    const vec4f toward_viewer{0, 0, -1, 0};
    // Differs from 0x03000000 only in the bit 0x00010000, which makes mesh_draw keep faces that
    // are turned away.
    one_face_t back(false, 0x03010000);
    // Power 1 keeps the colour proportional to s, so 120 * 0.99831 truncates to 119. Shaded with
    // the normal as stored, the face would get 0.
    back.draw(IDENTITY, toward_viewer, 0, 120, 1.0f);
    ASSERT_EQ(back.faces.size(), 1u);
    // Swapping the last two corners gives the turned face the same screen winding as a front face.
    expect_corners(back.faces[0], back, 1, 3, 2);
    // The negated normal faces the light: s = 0.99831 (rsqrt), not 0.
    EXPECT_EQ(back.faces[0].color, int(120 * 0.99831));
    EXPECT_EQ(back.keys[0].z, 30 * 21845);

    one_face_t front(true, 0x03010000);
    front.draw(IDENTITY, toward_viewer, 0, 120, 1.0f);
    ASSERT_EQ(front.faces.size(), 1u);
    expect_corners(front.faces[0], front, 1, 2, 3);
    EXPECT_EQ(front.faces[0].color, back.faces[0].color);
}

TEST(MeshDraw, RotationTurnsTheNormal) {
    // Half a turn about y turns the front face's normal away from the viewer.
    const float half_turn[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    one_face_t front(true, 0x03000000);
    // The matrix turns (0,0,-1) into (0,0,1), and without the both-sides bit the face is dropped
    // although its corners haven't moved.
    front.draw(half_turn, vec4f{0, 0, -1, 0});
    EXPECT_TRUE(front.faces.empty());
}

// The colour for given values of light . n': the face's normal is set to (0, 0, -1)
// exactly and the light chosen along z.
TEST(MeshDraw, ShadingPowerAndClamp) {
    // The colour is lo + (hi - lo) * s^p, truncated, where s is light . n' clamped to 0..1 and p
    // is the power rounded up to a whole number of at least 1. On the falling ramp, 100 - 100 *
    // 0.7 gives 30.
    const struct {
        double facing;  // light . n'
        int lo, hi;
        float power;
        int colour;
    } cases[] = {
        {1.3, 0, 120, 3.0f, 120},   // clamped to 1
        {-0.2, 0, 120, 3.0f, 0},    // clamped to 0
        {0.5, 0, 120, 3.0f, 15},    // 120 * 0.5^3
        {0.5, 0, 120, 1.0f, 60},    // power 1 is s itself
        {0.5, 0, 120, 2.5f, 15},    // a fractional power rounds up
        {0.5, 0, 120, 0.5f, 60},    // and never goes below 1
        {0.5, 20, 100, 2.0f, 40},   // 20 + 80 * 0.25
        {0.3, 0, 100, 1.0f, 30},    // truncated: 30.000000x
        {0.7, 100, 0, 1.0f, 30},    // a falling ramp
    };
    for (const auto& c : cases) {
        one_face_t front(true, 0x03000000);
        // Replaces the computed normal, whose length of 0.99831 would spoil the exact figures: 120
        // * 0.49916^3 is about 14.9 and would truncate to 14 instead of 15.
        front.mesh.normals[0] = vec4f{0, 0, -1, 0};
        // The normal's z is -1, so a light with z = -facing gives a dot product of exactly
        // +facing.
        front.draw(IDENTITY, vec4f{0, 0, -float(c.facing), 0}, c.lo, c.hi, c.power);
        // The face is recorded even when the light is behind it; visibility doesn't depend on the
        // light.
        ASSERT_EQ(front.faces.size(), 1u);
        EXPECT_EQ(front.faces[0].color, c.colour) << c.facing << " power " << c.power;
    }
}

TEST(MeshDraw, AppendsAfterWhatTheListsHold) {
    one_face_t front(true, 0x03000000);
    front.draw(IDENTITY, vec4f{0, 0, -1, 0});
    front.draw(IDENTITY, vec4f{0, 0, -1, 0});
    ASSERT_EQ(front.keys.size(), 2u);
    // The index is the position in the shared face list, not the face's number in its mesh: both
    // records come from face 0.
    EXPECT_EQ(front.keys[1].index, 1);
}

TEST(MeshDraw, DepthKeyIsSummedDepthTimes21845Truncated) {
    mesh_t mesh;
    // The depths are exact in binary, so their sum is exactly 6.875 and only the final conversion
    // to int drops anything, the .375.
    ASSERT_EQ(parse(mesh, "v 0 0 1.5\nv 0 1 2.25\nv 1 0 3.125\nf 1 2 3\n"), 0);
    mesh_calc_nomals(mesh);
    mesh_transform(mesh, IDENTITY);
    mesh_project(mesh, 100.0f, 320, 200);
    // Keeps the face whichever way this tilted triangle is turned, so the test depends on the key
    // alone.
    mesh.flags = 0x03010000;
    std::vector<facelist_t> faces;
    std::vector<zdata_t> keys;
    mesh_draw(faces, keys, mesh, IDENTITY, 0, 120, vec4f{0, 0, -1, 0}, 3.0f);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].z, int(6.875 * 21845.0));  // 150184.375
}

}  // namespace
