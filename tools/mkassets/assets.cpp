/*
 * Builds the pictures, palettes, mesh and tracks in memory, then writes them out as 8-bit BMP
 * files, an OBJ file and track files. assets_make fills the assets_t that assets_write only reads,
 * so it has to run first. Problems are gathered in the caller's diag_t and its ok() becomes the
 * result, so one run can report several; only a directory that cannot be made ends the writing
 * early.
 */
#include "assets.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "fontgen.h"
#include "meshgen.h"
#include "palettes.h"
#include "pictures.h"
#include "render/fonts.h"

namespace {

bool write_text(const std::string& path, const std::string& text, diag_t* diag) {
    std::ofstream out(path, std::ios::binary);
    // A failed open, write or final flush leaves the stream in a failed state, so the one test
    // after close() covers all three.
    out << text;
    out.close();
    if (!out) diag->error(path, "cannot be written");
    return bool(out);
}

bool make_dir(const std::string& path, diag_t* diag) {
    // mkdir makes only the last path component, so parents must exist already; EEXIST lets a later
    // run reuse the directory.
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    diag->error(path, std::string("cannot be made: ") + std::strerror(errno));
    return false;
}

}  // namespace

bool assets_make(const std::string& source_dir, assets_t* a, diag_t* diag) {
    font_build(source_dir + "/fonts/bigfont.txt", bigfont_desc, 16, FONT_OUTLINED, &a->bigfont, diag);
    font_build(source_dir + "/fonts/smalfont.txt", smallfont_desc, 8, FONT_FLAT, &a->smalfont, diag);
    picture_icons(source_dir + "/pictures/icons.txt", &a->rec, &a->playmode, diag);
    tracks_read(source_dir + "/tracks/intro.txt", &a->tracks, diag);
    // Must come before palette_menu, which takes the logo_palette filled here.
    a->logo = picture_logo(&a->logo_palette);
    a->menu = palette_menu(a->logo_palette);
    a->intro = palette_intro();
    a->tex2 = picture_tunnel();
    a->kaleido = picture_kaleido();
    a->alpha = picture_alpha();
    a->overlay = picture_overlay();
    a->mesh_obj = icosphere_obj(2);
    return diag->ok();
}

bool assets_write(const std::string& out_dir, const assets_t& a, std::vector<std::string>* written, diag_t* diag) {
    // tex2 holds 0-255 and is shown halved: its colour table shows it that way too.
    palette_t tunnel{};
    // Entries 2k and 2k+1 both get menu colour k: 254 and 255 show colour 127.
    for (int i = 0; i < 256; ++i) tunnel[size_t(i)] = a.menu[size_t(i >> 1)];
    struct {
        const char* name;
        const image8_t& image;
        const palette_t& palette;
    } pictures[] = {
        {"bigfont.bmp", a.bigfont, a.menu}, {"smalfont.bmp", a.smalfont, a.menu}, {"rec.bmp", a.rec, a.menu},
        {"playmode.bmp", a.playmode, a.menu}, {"logo.bmp", a.logo, a.menu},    {"tex2.bmp", a.tex2, tunnel},
        {"kaleido.bmp", a.kaleido, a.intro}, {"alpha.bmp", a.alpha, a.intro}, {"overlay.bmp", a.overlay, a.intro},
    };
    if (!make_dir(out_dir, diag) || !make_dir(out_dir + "/tracks", diag)) return false;
    for (const auto& p : pictures) {
        std::string path = out_dir + "/" + p.name, error;
        if (!write_bmp8(path, p.image, p.palette, &error))
            diag->error(path, error);
        else
            written->push_back(path);
    }
    if (write_text(out_dir + "/ico320.obj", a.mesh_obj, diag)) written->push_back(out_dir + "/ico320.obj");

    std::vector<std::string> names;
    for (const track_src_t& t : a.tracks) {
        // Recorded before writing, so a track whose write fails is still exempt from the removal
        // below.
        names.push_back(track_file_name(t.name));
        std::string path = out_dir + "/tracks/" + names.back();
        if (write_text(path, track_file_bytes(t), diag)) written->push_back(path);
    }
    // A track that was renamed or dropped must not leave its old file for the intro.
    if (DIR* d = opendir((out_dir + "/tracks").c_str())) {
        while (dirent* e = readdir(d)) {
            std::string file = e->d_name;
            // Eight characters plus ".trk" make 12; testing the size first keeps compare(8, ...)
            // in range and skips "." and "..".
            if (file.size() == 12 && file.compare(8, 4, ".trk") == 0 &&
                std::find(names.begin(), names.end(), file) == names.end())
                std::remove((out_dir + "/tracks/" + file).c_str());
        }
        closedir(d);
    }
    return diag->ok();
}
