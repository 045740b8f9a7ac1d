// Fuzzes the OBJ reader and then runs what a loaded mesh goes through every frame:
// normals, transform, projection, shading and depth keys, the sort, and, for faces whose
// corners land inside the surface (the drawing code's contract), the fill and the edge
// lines into a surface allocated to its exact size, so any write outside it is caught.
//
// The first byte picks the form of the input: even, the rest is OBJ text (a quarter of
// those go through a file and mesh_load, with its material library lookup); odd, the rest
// describes a mesh (vertex count, coordinates, corner indices that may be out of range,
// corner forms and stray tokens), so that short runs reach faces without a seed corpus.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/3dsort.h"
#include "render/linedraw.h"
#include "render/mesh.h"
#include "render/polydraw.h"

namespace {

constexpr int WIDTH = 320, HEIGHT = 200;

const std::string& file_path() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/velmora_obj_fuzz_" + std::to_string(getpid()) + ".obj";
    }();
    return path;
}

bool write_file(const std::string& text) {
    FILE* f = std::fopen(file_path().c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// A byte cursor that yields zeros once the input is used up.
struct bytes_t {
    const uint8_t* p;
    const uint8_t* end;
    uint8_t next() { return p < end ? *p++ : 0; }
    bool empty() const { return p >= end; }
};

std::string described_obj(bytes_t in) {
    std::string obj;
    char line[128];
    int vertices = in.next() % 24;
    for (int j = 0; j < vertices; ++j) {
        // Mostly a unit-ish sphere of points, sometimes a wild exponent.
        int x = int8_t(in.next()), y = int8_t(in.next()), z = int8_t(in.next());
        int e = in.next() % 16 == 0 ? int(in.next() % 80) - 40 : 0;
        std::snprintf(line, sizeof line, "v %d.%02de%d %d.5 %de-2\n", x / 50, std::abs(x) % 100, e, y / 60, z);
        obj += line;
    }
    static const char* forms[] = {"%d", "%d/%d", "%d//%d", "%d/%d/%d", "%d/", "%d//", "%dx"};
    while (!in.empty()) {
        uint8_t kind = in.next();
        if (kind % 8 == 7) {
            obj += kind & 8 ? "vt 0.5 0.5\n" : "mtllib skin.mtl\n";
            continue;
        }
        int corners = kind % 16 == 6 ? 4 : kind % 16 == 14 ? 2 : 3;
        obj += "f";
        for (int c = 0; c < corners; ++c) {
            int index = int(in.next() % 32) - 4;  // some outside 1..P, some negative
            const char* form = forms[in.next() % (kind & 0x80 ? 7 : 4)];
            std::snprintf(line, sizeof line, form, index, 1, 1);
            obj += ' ';
            obj += line;
        }
        obj += '\n';
    }
    return obj;
}

bool inside(const vec3bx& v) {
    return v.x >= 0 && v.x < (WIDTH - 1) * 65536 && v.y >= 0 && v.y < (HEIGHT - 1) * 65536;
}

void run_frame(mesh_t& mesh, uint32_t flags, std::vector<uint8_t>& surface) {
    static const float r[16] = {0.36f, 0.48f, -0.8f, 0, -0.8f, 0.6f, 0, 0, 0.48f, 0.64f, 0.6f, 0, 0, 0, 0, 1};
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = r[i] * 70.0f;
    m[3] = 0.0f, m[7] = 0.0f, m[11] = 250.0f;
    mesh.flags = flags;
    mesh_transform(mesh, m);
    mesh_project(mesh, 120.0f, WIDTH, HEIGHT);

    std::vector<facelist_t> faces;
    std::vector<zdata_t> keys;
    mesh_draw(faces, keys, mesh, r, 0, 120, vec4f{0.0f, 0.0f, -1.0f, 0.0f}, 3.0f);
    if (faces.size() != keys.size() || faces.size() > mesh.faces.size()) std::abort();
    int head = zsort(faces, keys);
    size_t linked = 0;
    if (head >= 0)
        for (const facelist_t* f = &faces[head]; f; f = f->next)
            if (++linked > faces.size()) std::abort();
    if (linked != faces.size()) std::abort();

    // Only faces inside the surface may be drawn; the rest are dropped from the chain.
    std::vector<facelist_t> drawable;
    for (const facelist_t& f : faces)
        if (inside(f.v[0]) && inside(f.v[1]) && inside(f.v[2])) drawable.push_back(f);
    for (size_t i = 0; i < drawable.size(); ++i) drawable[i].next = i + 1 < drawable.size() ? &drawable[i + 1] : nullptr;
    tmap_init(surface.data(), WIDTH, HEIGHT, WIDTH);
    linedraw_calc_pitch_table(WIDTH);
    linedraw_calc_aa_table(24, 0);
    zsort_draw(drawable, drawable.empty() ? -1 : 0, surface.data(), WIDTH, 15, LINEDRAW_MODE_AA_ADD_CAP);
}

}  // namespace

// The reader names every refused file on standard output; libFuzzer reports on standard
// error, so the refusals are sent nowhere.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bytes_t in{data + 1, data + size};
    mesh_t mesh;
    int result;
    if (data[0] & 1) {
        std::string obj = described_obj(in);
        result = mesh_parse_obj(mesh, obj.data(), obj.size(), "fuzz.obj", nullptr);
    } else if (data[0] % 8 == 2) {
        if (!write_file(std::string(reinterpret_cast<const char*>(data + 1), size - 1))) return 0;
        result = mesh_load(mesh, file_path().c_str());
    } else {
        std::string library;
        result = mesh_parse_obj(mesh, reinterpret_cast<const char*>(data + 1), size - 1, "fuzz.obj", &library);
    }
    if (result != 0) {
        if (!mesh.vertices.empty() || !mesh.faces.empty()) std::abort();
        return 0;
    }
    if (mesh.vertices.empty() || mesh.transformed.size() != mesh.vertices.size() ||
        mesh.projected.size() != mesh.vertices.size() || mesh.normals.size() != mesh.faces.size())
        std::abort();
    for (size_t j = 0; j < mesh.vertices.size(); ++j)
        if (mesh.vertices[j].w != float(j)) std::abort();
    for (const face_idx_t& f : mesh.faces)
        for (int32_t i : f.idx)
            if (i < 1 || size_t(i) >= mesh.vertices.size()) std::abort();

    mesh_calc_nomals(mesh);
    std::vector<uint8_t> surface(WIDTH * HEIGHT, 0);
    run_frame(mesh, 0x03000000, surface);
    run_frame(mesh, 0x03030000, surface);
    return 0;
}
