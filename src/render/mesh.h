// Triangle meshes: the record, the OBJ reader, face normals, and the per-frame pipeline
// that turns a mesh into screen-space face records (transform, projection, shading and
// depth keys). The viewer sits at the origin looking along +z, x right and y down.
//
// OBJ files come from outside and are checked whole before the mesh is touched. The
// reader refuses the file, prints one line naming it and leaves the mesh empty (so it
// draws nothing) when the file cannot be read or is larger than MESH_FILE_MAX, when a `v`
// statement does not hold three (or four) decimal numbers that fit a float, when a face
// does not have exactly three corners, when a corner or one of its numbers does not parse,
// and when a corner's position index lies outside 1..P (P = the file's `v` statements;
// a negative index counts back from the last position read so far). A half-read mesh is
// never kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/3dsort.h"
#include "render/vector.h"

// mesh_t::flags
constexpr uint32_t MESH_FLAG_BOTH_SIDES = 0x00010000;  // draw back faces too
constexpr uint32_t MESH_FLAG_EDGES = 0x00020000;       // also draw each face's edges
constexpr uint32_t MESH_TYPE_SHIFT = 24;               // bits 24-31: face drawing type
constexpr uint32_t MESH_TYPE_FLAT = 3;                 // flat translucent fill

// Largest OBJ file the reader takes; also keeps every vertex index exact in a float `w`.
constexpr size_t MESH_FILE_MAX = 16u << 20;

struct face_idx_t {
    int32_t idx[3];  // vertex indices in the file's corner order
};

// Vertex j holds (x, y, z, j): w is the vertex's own index, carried through the
// transform so a face finds its corners' screen positions. Vertex 0 is a placeholder at
// the origin that no face refers to, so OBJ index k is element k.
struct mesh_t {
    uint32_t flags;
    std::vector<vec4f> vertices;
    std::vector<vec4f> transformed;  // view space, rewritten each frame
    std::vector<vec2f> projected;    // screen, rewritten each frame
    std::vector<face_idx_t> faces;
    std::vector<vec4f> normals;      // one unit normal per face

    mesh_t();
};

// Reads an OBJ file (opened with dos_fopen) into the mesh: vertices, transformed and
// projected get P + 1 elements, faces and normals F (normals zero until
// mesh_calc_nomals). A `mtllib` file is opened relative to the OBJ's folder when present;
// it changes nothing. flags is not touched. Returns 0, or 1 when the file was refused (see
// above). Called once per mesh by the menu's init, in text mode.
int mesh_load(mesh_t& mesh, const char* filename);

// mesh_load's reader on text already in memory; `name` only labels the messages, and the
// name given by `mtllib` (first one, empty if none) is stored in *mtllib when that is not
// null. Same result and refusals as mesh_load. Called by mesh_load and the fuzz target.
int mesh_parse_obj(mesh_t& mesh, const char* text, size_t size, const char* name,
                   std::string* mtllib);

// Unit face normals from the vertices: the normal of a face whose corners run
// counter-clockwise seen from the side it points to, normalised with rsqrt. Called after
// every change to the vertices (the menu: once, after its deformation).
void mesh_calc_nomals(mesh_t& mesh);

// transformed[j] = m applied to vertices[j] as a point (row-major 3x4 part of m).
// Called each frame by the mesh's owner.
void mesh_transform(mesh_t& mesh, const float* m);

// projected[j] = (x * k + width / 2, y * k + height / 2) with k = fov / (z + 1e-7), fov
// the focal length in pixels. Called each frame after mesh_transform.
void mesh_project(mesh_t& mesh, float fov, int width, int height);

// Appends one face record and one depth key per visible face: faces turned away are
// dropped unless MESH_FLAG_BOTH_SIDES is set, in which case they are drawn with corners 1
// and 2 swapped and the normal negated. The colour is
// color_lo + (color_hi - color_lo) * s^power, s = light . (r applied to the normal) clamped
// to [0, 1], the exponent rounded up to a whole number; the depth key is the corners'
// summed view-space z times 21845. r is the model rotation (no translation). Called each
// frame after mesh_project; several meshes may append to the same lists.
void mesh_draw(std::vector<facelist_t>& faces, std::vector<zdata_t>& keys, const mesh_t& mesh,
               const float* r, int color_lo, int color_hi, const vec4f& light, float power);
