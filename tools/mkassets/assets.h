// One mkassets run: every shipped file made from the sources, written, read back through
// the program's own readers and checked, and shown on contact sheets.
#pragma once

#include <string>
#include <vector>

#include "diag.h"
#include "image.h"
#include "tracks.h"

struct assets_t {
    image8_t bigfont, smalfont, rec, playmode, logo, tex2, kaleido, alpha, overlay;
    palette_t logo_palette{}, menu{}, intro{};
    std::string mesh_obj;
    std::vector<track_src_t> tracks;
};

// Makes everything from the sources under `source_dir` (data/ of the repository).
bool assets_make(const std::string& source_dir, assets_t* a, diag_t* diag);

// Writes the runtime files into `out_dir` (tracks into its tracks/, removing track files
// there that no track names any more) and returns their paths in *written.
bool assets_write(const std::string& out_dir, const assets_t& a, std::vector<std::string>* written, diag_t* diag);

// Reads every written file back through the program's readers (the BMP reader, the font
// loader, the OBJ reader, the track reader) and checks sizes, value ranges and the
// intro's limits on the tracks at every tick it draws. Each failure names its file.
bool assets_check(const std::string& out_dir, const assets_t& a, diag_t* diag);

// Contact sheets for review into `dir`: each picture at 2x in the palette it is shown with.
bool assets_preview(const std::string& dir, const std::string& out_dir, const assets_t& a, diag_t* diag);
