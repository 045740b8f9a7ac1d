// Meshes: the OBJ reader and the per-frame pipeline up to the face records.
//
// The reader takes the whole file into memory, walks it with a cursor that never leaves
// the current line, collects positions and corner indices in its own arrays and commits
// them to the mesh only when every statement has passed (see mesh.h for what it refuses).
#include "render/mesh.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// The shortest `v` statement is 7 bytes and a line break, so a file of MESH_FILE_MAX
// bytes cannot hold a vertex index that a float does not carry exactly.
static_assert(MESH_FILE_MAX / 8 + 1 < (1u << 24), "vertex indices must stay exact in w");

constexpr size_t READ_CHUNK = 16 * 1024;
constexpr int NUMBER_TOKEN_MAX = 128;  // longer decimal numbers are refused
constexpr int64_t INDEX_MAX = 0x7FFFFFFF;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over one line of the file. `end` is the line break (or the end of the text).
struct line_t {
    const char* p;
    const char* end;

    void skip_blanks() {
        while (p < end && is_blank(*p)) ++p;
    }
    // The statement's end: the line's end or a comment.
    bool at_end() const { return p == end || *p == '#'; }
    bool at_token_end() const { return at_end() || is_blank(*p); }
    bool take(char c) {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    int digits() {
        int n = 0;
        while (p < end && is_digit(*p)) ++p, ++n;
        return n;
    }
};

// A decimal number: optional sign, digits with an optional fraction (or a fraction
// alone), optional exponent. Anything else in the token, or a value that does not fit a
// float, is refused.
bool read_float(line_t& line, float* out) {
    line.skip_blanks();
    const char* start = line.p;
    if (!line.take('+')) line.take('-');
    int mantissa_digits = line.digits();
    if (line.take('.')) mantissa_digits += line.digits();
    if (mantissa_digits == 0) return false;
    if (line.take('e') || line.take('E')) {
        if (!line.take('+')) line.take('-');
        if (line.digits() == 0) return false;
    }
    if (!line.at_token_end()) return false;
    ptrdiff_t length = line.p - start;
    if (length > NUMBER_TOKEN_MAX) return false;
    char token[NUMBER_TOKEN_MAX + 1];
    std::memcpy(token, start, static_cast<size_t>(length));
    token[length] = '\0';
    double value = std::strtod(token, nullptr);
    if (!std::isfinite(value) || std::fabs(value) > 3.4028234663852886e38) return false;
    *out = static_cast<float>(value);
    return true;
}

// An integer with an optional sign, at most 2^31 - 1 in magnitude.
bool read_int(line_t& line, int64_t* out) {
    bool negative = false;
    if (!line.take('+')) negative = line.take('-');
    if (line.p == line.end || !is_digit(*line.p)) return false;
    int64_t value = 0;
    while (line.p < line.end && is_digit(*line.p)) {
        value = value * 10 + (*line.p++ - '0');
        if (value > INDEX_MAX) return false;
    }
    *out = negative ? -value : value;
    return true;
}

// One face corner, `p`, `p/t`, `p//n` or `p/t/n`; only p is returned.
bool read_corner(line_t& line, int64_t* position) {
    int64_t unused;
    if (!read_int(line, position)) return false;
    if (line.take('/')) {
        if (line.take('/')) {
            if (!read_int(line, &unused)) return false;
        } else {
            if (!read_int(line, &unused)) return false;
            if (line.take('/') && !read_int(line, &unused)) return false;
        }
    }
    return line.at_token_end();
}

bool keyword_is(const char* start, const char* end, const char* word) {
    size_t n = std::strlen(word);
    return static_cast<size_t>(end - start) == n && std::memcmp(start, word, n) == 0;
}

void clear_mesh(mesh_t& mesh) {
    mesh.vertices.clear();
    mesh.transformed.clear();
    mesh.projected.clear();
    mesh.faces.clear();
    mesh.normals.clear();
}

int refuse(mesh_t& mesh, const char* name, int line, const char* what) {
    std::printf("%s: line %d: %s\n", name ? name : "mesh", line, what);
    clear_mesh(mesh);
    return 1;
}

bool read_whole_file(const char* filename, std::string* text) {
    FILE* f = dos_fopen(filename, "rb");
    if (!f) return false;
    bool ok = true;
    for (;;) {
        size_t have = text->size();
        if (have >= MESH_FILE_MAX + 1) {
            ok = false;  // larger than the reader takes
            break;
        }
        size_t want = READ_CHUNK < MESH_FILE_MAX + 1 - have ? READ_CHUNK : MESH_FILE_MAX + 1 - have;
        text->resize(have + want);
        size_t n = std::fread(&(*text)[have], 1, want, f);
        text->resize(have + n);
        if (n < want) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    return ok;
}

// The material library sits beside the OBJ file; its contents do not matter and a
// missing one is not an error.
void open_material_library(const char* obj_name, const std::string& library) {
    const char* folder_end = obj_name;
    for (const char* c = obj_name; *c; ++c)
        if (*c == '\\' || *c == '/' || *c == ':') folder_end = c + 1;
    std::string path(obj_name, folder_end);
    path += library;
    if (FILE* f = dos_fopen(path.c_str(), "rb")) std::fclose(f);
}

// Float to integer by truncation toward zero; a value past the int32 range (only from
// geometry the callers must not pass) saturates instead of being undefined, and NaN is 0.
int32_t trunc_to_int(double v) {
    if (!(v == v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

mesh_t::mesh_t() : flags(0) {
    vertices.reserve(16);
    transformed.reserve(16);
    projected.reserve(16);
    faces.reserve(16);
    normals.reserve(16);
}

int mesh_parse_obj(mesh_t& mesh, const char* text, size_t size, const char* name,
                   std::string* mtllib) {
    if (mtllib) mtllib->clear();
    if (!text && size) return refuse(mesh, name, 0, "no text");
    if (size > MESH_FILE_MAX) return refuse(mesh, name, 0, "file too large");

    std::vector<vec4f> positions(1, vec4f{0.0f, 0.0f, 0.0f, 0.0f});
    std::vector<int32_t> corners;
    int64_t highest_index = 0;
    int highest_line = 0;
    bool have_library = false;

    const char* end = text + size;
    int line_number = 0;
    for (const char* p = text; p < end;) {
        const char* line_end = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (!line_end) line_end = end;
        line_t line{p, line_end};
        p = line_end < end ? line_end + 1 : end;
        ++line_number;

        line.skip_blanks();
        const char* word = line.p;
        while (!line.at_token_end()) ++line.p;
        const char* word_end = line.p;

        if (keyword_is(word, word_end, "v")) {
            vec4f v{0.0f, 0.0f, 0.0f, 0.0f};
            float weight;
            if (!read_float(line, &v.x) || !read_float(line, &v.y) || !read_float(line, &v.z))
                return refuse(mesh, name, line_number, "a vertex needs three numbers");
            line.skip_blanks();
            if (!line.at_end() && !read_float(line, &weight))
                return refuse(mesh, name, line_number, "bad number in a vertex");
            line.skip_blanks();
            if (!line.at_end()) return refuse(mesh, name, line_number, "too many numbers in a vertex");
            positions.push_back(v);
        } else if (keyword_is(word, word_end, "f")) {
            int count = 0;
            for (;;) {
                line.skip_blanks();
                if (line.at_end()) break;
                int64_t index;
                if (!read_corner(line, &index))
                    return refuse(mesh, name, line_number, "bad face corner");
                if (++count > 3)
                    return refuse(mesh, name, line_number, "a face needs exactly three corners");
                if (index < 0) {
                    index += static_cast<int64_t>(positions.size());
                    if (index < 1)
                        return refuse(mesh, name, line_number, "face index before the first vertex");
                } else if (index == 0) {
                    return refuse(mesh, name, line_number, "face index 0");
                } else if (index > highest_index) {
                    highest_index = index;
                    highest_line = line_number;
                }
                corners.push_back(static_cast<int32_t>(index));
            }
            if (count != 3) return refuse(mesh, name, line_number, "a face needs exactly three corners");
        } else if (keyword_is(word, word_end, "mtllib") && !have_library) {
            line.skip_blanks();
            const char* library = line.p;
            while (!line.at_token_end()) ++line.p;
            if (line.p > library) {
                have_library = true;
                if (mtllib) mtllib->assign(library, line.p);
            }
        }
    }

    int64_t position_count = static_cast<int64_t>(positions.size()) - 1;
    if (highest_index > position_count)
        return refuse(mesh, name, highest_line, "face index past the last vertex");

    size_t vertex_count = positions.size();
    mesh.vertices.resize(vertex_count);
    for (size_t j = 0; j < vertex_count; ++j) {
        vec4f v = positions[j];
        v.w = static_cast<float>(j);
        mesh.vertices[j] = v;
    }
    mesh.transformed.assign(vertex_count, vec4f{0.0f, 0.0f, 0.0f, 0.0f});
    mesh.projected.assign(vertex_count, vec2f{0.0f, 0.0f});
    size_t face_count = corners.size() / 3;
    mesh.faces.resize(face_count);
    for (size_t k = 0; k < face_count; ++k)
        mesh.faces[k] = face_idx_t{{corners[3 * k], corners[3 * k + 1], corners[3 * k + 2]}};
    mesh.normals.assign(face_count, vec4f{0.0f, 0.0f, 0.0f, 0.0f});
    return 0;
}

int mesh_load(mesh_t& mesh, const char* filename) {
    std::string text;
    if (!filename || !read_whole_file(filename, &text)) {
        std::printf("%s: can't read the mesh\n", filename ? filename : "mesh");
        clear_mesh(mesh);
        return 1;
    }
    std::string library;
    if (mesh_parse_obj(mesh, text.data(), text.size(), filename, &library)) return 1;
    if (!library.empty()) open_material_library(filename, library);
    return 0;
}

void mesh_calc_nomals(mesh_t& mesh) {
    mesh.normals.resize(mesh.faces.size());
    for (size_t k = 0; k < mesh.faces.size(); ++k) {
        const face_idx_t& f = mesh.faces[k];
        const vec4f& p0 = mesh.vertices[f.idx[0]];
        const vec4f& p1 = mesh.vertices[f.idx[1]];
        const vec4f& p2 = mesh.vertices[f.idx[2]];
        vec4f e1 = p2 - p1;
        vec4f e2 = p2 - p0;
        vec4f n = cross(e2, e1);  // = (p1 - p0) x (p2 - p0)
        normalize(n);
        mesh.normals[k] = n;
    }
}

void mesh_transform(mesh_t& mesh, const float* m) {
    mesh.transformed.resize(mesh.vertices.size());
    for (size_t j = 0; j < mesh.vertices.size(); ++j)
        mesh.transformed[j] = transform(m, mesh.vertices[j]);
}

void mesh_project(mesh_t& mesh, float fov, int width, int height) {
    mesh.projected.resize(mesh.transformed.size());
    const double cx = width * 0.5;
    const double cy = height * 0.5;
    for (size_t j = 0; j < mesh.transformed.size(); ++j) {
        const vec4f& t = mesh.transformed[j];
        double k = fov / (static_cast<double>(t.z) + 1e-7);
        mesh.projected[j] = vec2f{static_cast<float>(t.x * k + cx), static_cast<float>(t.y * k + cy)};
    }
}

void mesh_draw(std::vector<facelist_t>& faces, std::vector<zdata_t>& keys, const mesh_t& mesh,
               const float* r, int color_lo, int color_hi, const vec4f& light, float power) {
    const bool both_sides = (mesh.flags & MESH_FLAG_BOTH_SIDES) != 0;
    for (size_t i = 0; i < mesh.faces.size(); ++i) {
        const face_idx_t& f = mesh.faces[i];
        const vec4f& t0 = mesh.transformed[f.idx[0]];
        const vec4f& t1 = mesh.transformed[f.idx[1]];
        const vec4f& t2 = mesh.transformed[f.idx[2]];
        vec4f n = transform(r, mesh.normals[i]);

        // The first corner's view-space position is the ray from the viewer to the face.
        float d = dot(t0, n);
        const vec4f* corner[3] = {&t0, &t1, &t2};
        if (!both_sides) {
            if (!(d < 0.0f)) continue;
        } else if (d > 0.0f) {
            corner[1] = &t2;
            corner[2] = &t1;
            n.x = -n.x;
            n.y = -n.y;
            n.z = -n.z;
        }

        double s = static_cast<double>(light.x) * n.x + static_cast<double>(light.y) * n.y +
                   static_cast<double>(light.z) * n.z;
        if (!(s > 0.0)) s = 0.0;
        if (s > 1.0) s = 1.0;
        double p = s;
        for (int k = 0; k < power - 1; ++k) p *= s;

        facelist_t face;
        for (int c = 0; c < 3; ++c) {
            const vec2f& sp = mesh.projected[static_cast<size_t>(corner[c]->w)];
            face.v[c] = vec3bx{to_fixed16(sp.x), to_fixed16(sp.y)};
        }
        face.flags = mesh.flags;
        face.color = trunc_to_int(color_lo + (color_hi - color_lo) * p);
        face.next = nullptr;
        faces.push_back(face);

        // 21845 = 65535 / 3: the average depth scaled by 65535.
        int32_t z = trunc_to_int((t0.z + t1.z + t2.z) * 21845.0);
        keys.push_back(zdata_t{static_cast<int32_t>(faces.size() - 1), z});
    }
}
