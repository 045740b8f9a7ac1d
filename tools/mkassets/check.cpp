// The build's checks of what mkassets wrote, through the program's own readers.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "assets.h"
#include "fontgen.h"
#include "librocket/rocket.h"
#include "machine/machine.h"
#include "pictures.h"
#include "render/bmpload.h"
#include "render/fontdraw.h"
#include "render/fonts.h"
#include "render/mesh.h"

namespace {

// The picture as the program loads it (rows top first), or false with an error.
bool load_bmp(const std::string& path, int width, int height, image8_t* out, diag_t* diag) {
    // One header variable serves both reader calls: the first fills it, and the pixel read further
    // down takes its layout from it.
    BITMAPV5HEADER h;
    if (bmp_load8_header(path.c_str(), &h) != 0) {
        diag->error(path, "the BMP reader refuses its header");
        return false;
    }
    // The size must be settled before the pixels are read, because the reader fills a buffer made
    // for exactly width x height. A BMP header may carry a negative height for rows stored top
    // first, so only its magnitude counts.
    if (h.bV5Width != width || std::abs(h.bV5Height) != height) {
        diag->error(path, "is " + std::to_string(h.bV5Width) + " x " + std::to_string(std::abs(h.bV5Height)) +
                              ", must be " + std::to_string(width) + " x " + std::to_string(height));
        return false;
    }
    *out = image8_t(width, height);
    if (bmp_load8_data(path.c_str(), &h, out->pixels.data(), nullptr, -1, 0) != 0) {
        diag->error(path, "the BMP reader refuses its pixels");
        return false;
    }
    return true;
}

// Every pixel within lo..hi, or one of `also`.
void check_values(const std::string& path, const image8_t& img, int lo, int hi, diag_t* diag, int also = -1) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            int v = img.at(x, y);
            // With `also` at its default of -1 the second test excuses no pixel, since pixels are
            // 0-255. For smalfont.bmp the range is 0-0 and `also` is 255, so 0 and 255 pass and
            // 128 is reported. The first bad pixel ends the check of that picture.
            if ((v < lo || v > hi) && v != also) {
                diag->error(path, "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(v) +
                                      "; values must be " + std::to_string(lo) + "-" + std::to_string(hi) +
                                      (also >= 0 ? " or " + std::to_string(also) : ""));
                return;
            }
        }
}

void check_same(const std::string& path, const image8_t& read, const image8_t& made, diag_t* diag) {
    if (read.pixels != made.pixels) diag->error(path, "reads back other pixels than were written");
}

// Loads the atlas against its glyph table just to see whether the loader accepts it; the font is
// freed only after a successful load.
void check_font(const std::string& path, const font_descriptor_t* table, diag_t* diag) {
    font_info_t font{};
    if (font_load(&font, table, path.c_str(), 32) != 0) {
        diag->error(path, "the font loader refuses it");
        return;
    }
    font_free(&font);
}

void check_mesh(const std::string& path, diag_t* diag) {
    mesh_t mesh;
    // Slot 0 of the loaded list is not a vertex of the file, so OBJ indices, which count from 1,
    // work unchanged: 162 vertices give a size of 163.
    if (mesh_load(mesh, path.c_str()) != 0 || mesh.vertices.size() != 163 || mesh.faces.size() != 320) {
        diag->error(path, "must load as 162 vertices and 320 faces");
        return;
    }
    // Fills the normals, one per face, that the winding test below reads.
    mesh_calc_nomals(mesh);
    for (size_t j = 1; j < mesh.vertices.size(); ++j) {
        const vec4f& v = mesh.vertices[j];
        if (std::fabs(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - 1.0f) > 1e-5f)
            diag->error(path, "vertex " + std::to_string(j) + " is not on the unit sphere");
    }
    for (size_t k = 0; k < mesh.faces.size(); ++k) {
        const vec4f& p = mesh.vertices[size_t(mesh.faces[k].idx[0])];
        const vec4f& n = mesh.normals[k];
        // The sphere is centred on the origin, so an outward normal has a positive dot product
        // with the face's first corner. Swapping two corners reverses the normal and makes the
        // product negative.
        if (n.x * p.x + n.y * p.y + n.z * p.z <= 0)
            diag->error(path, "face " + std::to_string(k + 1) + " is not counter-clockwise seen from outside");
    }
}

// The tracks as the intro reads them: Rocket on "tracks\" under out_dir, at the time of
// every tick the intro draws, against the limits of its post-effects and text.
void check_tracks(const std::string& out_dir, const assets_t& a, int overlay_tiles, diag_t* diag) {
    // The data directory has to be set before the tracks are opened, since the path given to
    // Rocket is relative to it.
    machine_options_t options;
    options.data_dir = out_dir;
    machine_init(options);
    Rocket rocket(24.0f);
    if (rocket.open("tracks\\")) {
        diag->error(out_dir + "/tracks", "the track reader cannot open it");
        return;
    }
    for (const track_src_t& t : a.tracks) {
        const std::string file = out_dir + "/tracks/" + track_file_name(t.name);
        // Each track must have at least one key here, as front() of an empty list is undefined.
        // Rows run at 24 a second, so a key at row 48 is asked for at 2.0 seconds, and its value
        // must match exactly.
        const key_src_t& first = t.keys.front();
        if (rocket.getTrack(t.name.c_str(), first.row / 24.0) != double(first.value))
            diag->error(file, "reads back another first key than " + t.name + " was given");
    }
    // Both limits are inclusive and apply after the conversion to int, which cuts the fraction:
    // 5.9 counts as 5. INT_MAX leaves the upper side open. Overlay indices start at 0, so 32 tiles
    // would allow 0-31.
    struct limit_t {
        const char* track;
        int lo, hi;
    } limits[] = {
        {"text#startline", 0, 5}, {"text#line", 0, 5}, {"text#char", 0, INT_MAX},
        {"overlay#max", 0, overlay_tiles - 1}, {"glitch#dist", 0, 80}, {"glitch#seg", 0, INT_MAX},
    };
    // 1920 ticks at 60 a second cover 32 seconds. The first tick that breaks a rule ends the whole
    // track check.
    for (uint32_t n = 0; n < 1920; ++n) {
        const double t = n * (1.0 / 60);
        for (const limit_t& l : limits) {
            int v = int(rocket.getTrack(l.track, t));
            if (v < l.lo || v > l.hi) {
                diag->error(out_dir + "/tracks/" + track_file_name(l.track),
                            std::string(l.track) + " is " + std::to_string(v) + " at tick " + std::to_string(n) +
                                "; it must stay within " + std::to_string(l.lo) + "-" + std::to_string(l.hi));
                return;
            }
        }
        if (int(rocket.getTrack("text#startline", t)) > int(rocket.getTrack("text#line", t))) {
            diag->error(out_dir + "/tracks/" + track_file_name("text#startline"),
                        "text#startline passes text#line at tick " + std::to_string(n));
            return;
        }
        // The kaleidoscope's texture coordinates must stay within 32 bits: the radius at the
        // grid's nearest and farthest vertex, and the drift.
        double pow = rocket.getTrack("kaleido#pow", t), scale = std::fabs(rocket.getTrack("kaleido#scale", t));
        double reach = 0;
        // A power of the distance only rises or only falls, so its maximum lies at one of the two
        // ends. With pow -1 and scale 1 the near vertex gives 160 * 65536 = 10485760, the far one
        // about 218453.
        for (double dist : {0.00625, 0.3}) reach = std::max(reach, std::pow(dist, pow) * scale * 65536);
        for (const char* axis : {"X", "Y"})
            reach += (std::fabs(rocket.getTrack((std::string("kaleido#dispSwing") + axis).c_str(), t)) +
                      std::fabs(rocket.getTrack("kaleido#dispConstX", t))) * 256;
        // The bound leaves a factor of about two below 2147483647. Written as a negation, the test
        // also fails a sum that is not a number, which `reach >= 1e9` would let through.
        if (!(reach < 1e9)) {
            diag->error(out_dir + "/tracks/" + track_file_name("kaleido#scale"),
                        "kaleido#pow, #scale and the drift reach beyond 32-bit texture coordinates at tick " +
                            std::to_string(n));
            return;
        }
    }
}

}  // namespace

// Runs each check even after an earlier one failed, so one build reports as much as possible.
// Success means that no message was added here, whatever diag held before.
bool assets_check(const std::string& out_dir, const assets_t& a, diag_t* diag) {
    const size_t errors = diag->errors.size();
    struct {
        const char* name;
        const image8_t& made;
        int lo, hi, also;
    } pictures[] = {
        {"bigfont.bmp", a.bigfont, 0, 255, -1},  {"smalfont.bmp", a.smalfont, 0, 0, 255},
        {"rec.bmp", a.rec, 0, ICON_MAX_VALUE, -1}, {"playmode.bmp", a.playmode, 0, ICON_MAX_VALUE, -1},
        {"logo.bmp", a.logo, 224, 247, 0},       {"tex2.bmp", a.tex2, 0, 255, -1},
        {"kaleido.bmp", a.kaleido, 0, 127, -1},  {"alpha.bmp", a.alpha, 0, 127, -1},
        {"overlay.bmp", a.overlay, 0, OVERLAY_MAX_VALUE, -1},
    };
    // Matched to `pictures` by position: a picture added or moved there needs its width and height
    // at the same place here.
    const int sizes[][2] = {{16, 905}, {8, 583}, {8, 8}, {8, 24}, {256, 41}, {256, 256}, {256, 256}, {320, 200},
                            {16, 16 * OVERLAY_TILES}};
    int k = 0;
    for (const auto& p : pictures) {
        const std::string path = out_dir + "/" + p.name;
        image8_t read;
        if (load_bmp(path, sizes[k][0], sizes[k][1], &read, diag)) {
            check_same(path, read, p.made, diag);
            check_values(path, read, p.lo, p.hi, diag, p.also);
        }
        ++k;
    }
    // The same tile count, height / 16, later bounds the overlay#max track.
    if (a.overlay.height / 16 < 16) diag->error(out_dir + "/overlay.bmp", "must hold at least 16 tiles");
    check_font(out_dir + "/bigfont.bmp", bigfont_desc, diag);
    check_font(out_dir + "/smalfont.bmp", smallfont_desc, diag);
    check_mesh(out_dir + "/ico320.obj", diag);
    check_tracks(out_dir, a, a.overlay.height / 16, diag);
    return diag->errors.size() == errors;
}
