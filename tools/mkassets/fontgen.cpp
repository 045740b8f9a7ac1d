/*
 * Turns drawn glyphs into one atlas strip laid out by a font table. font_build first assigns the
 * art blocks to character codes, then checks each glyph's size and atlas rows against the table,
 * and paints only when all of that passed. Painting goes through art_pixels for a 0/1 body and
 * glyph_box for the shades, then copies the box to the row its offset gives. Errors pile up in
 * diag, so one run reports many faults in the art.
 */
#include "fontgen.h"

#include <algorithm>

#include "textart.h"

namespace {

// Body shades of the outlined look by row relative to the baseline (-9 the top of a
// capital, 0 the baseline, 3 the lowest descender): white on top, ice blue below.
int body_shade(int row_from_baseline) {
    static const int SHADES[] = {255, 255, 255, 254, 254, 127, 127, 124, 120, 116, 112, 106, 100};
    // Row -9 gives index 0 and shade 255, row -4 index 5 and shade 127, row 3 index 12 and shade
    // 100. Rows beyond either end take the nearest shade.
    int k = std::clamp(row_from_baseline + 9, 0, int(sizeof SHADES / sizeof SHADES[0]) - 1);
    return SHADES[k];
}

// "glyph A" names 'A'; "glyph 127" a code in decimal.
int glyph_code(const std::string& name) {
    // A single character stands for itself, so "5" is the digit with code 53, not code 5. Longer
    // names must be two or three digits, and -1 marks anything else for the caller's range check.
    if (name.size() == 1) return uint8_t(name[0]);
    if (name.find_first_not_of("0123456789") != std::string::npos || name.size() > 3) return -1;
    return std::stoi(name);
}

// Space and 127 have no visible shape, so messages show them by number.
std::string glyph_label(int code) {
    return code > 32 && code < 127 ? "'" + std::string(1, char(code)) + "'" : "code " + std::to_string(code);
}

// One glyph's pixels in its box: the art's '#' as body, outlined or flat.
std::vector<int> glyph_box(const std::vector<int>& body, int w, int h, int y_ofs, font_look_t look) {
    std::vector<int> box(body.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (body[size_t(y) * w + x]) {
                // y_ofs is the box row of the baseline, so the difference is negative above it.
                box[size_t(y) * w + x] = look == FONT_FLAT ? 255 : body_shade(y - y_ofs);
                continue;
            }
            if (look == FONT_FLAT) continue;
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    // Only neighbours inside the box count, and the outline is drawn only there
                    // too: a body pixel on the box's border has no outline on that side.
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && body[size_t(ny) * w + nx]) near = true;
                }
            if (near) box[size_t(y) * w + x] = FONT_OUTLINE;
        }
    return box;
}

}  // namespace

bool font_build(const std::string& art_path, const font_descriptor_t* table, int strip_width,
                font_look_t look, image8_t* atlas, diag_t* diag) {
    std::vector<art_block_t> blocks;
    if (!art_read(art_path, "glyph", &blocks, diag)) return false;
    const size_t errors = diag->errors.size();
    // Offset units per atlas row: a 16-pixel strip has a pitch of 8, so offset 80 means row 10.
    const int pitch = strip_width / 4 * 2;

    // These pointers refer into `blocks`, which must stay unchanged until painting is done.
    std::vector<const art_block_t*> art(FONT_GLYPH_COUNT, nullptr);
    for (const art_block_t& b : blocks) {
        int code = glyph_code(b.name);
        if (code < 32 || code >= 32 + FONT_GLYPH_COUNT) {
            diag->error(art_path, b.line, "'" + b.name + "' is not a character of the font (codes 32-127)");
        } else if (art[size_t(code - 32)]) {
            diag->error(art_path, b.line, glyph_label(code) + " is drawn twice (first at line " +
                                              std::to_string(art[size_t(code - 32)]->line) + ")");
        } else {
            art[size_t(code - 32)] = &b;
        }
    }

    int rows = 0;
    std::vector<int> owner;  // atlas row -> code of the glyph using it, or 0
    for (int i = 0; i < FONT_GLYPH_COUNT; ++i) {
        const font_descriptor_t& g = table[i];
        const int code = 32 + i;
        if (g.width == 0 || g.height == 0) {
            if (art[size_t(i)])
                diag->error(art_path, art[size_t(i)]->line, glyph_label(code) + " has no box in the font's table");
            continue;
        }
        if (!art[size_t(i)]) {
            diag->error(art_path, glyph_label(code) + " is missing: its box is " + std::to_string(4 * g.width) + " x " +
                                      std::to_string(g.height));
            continue;
        }
        const art_block_t& b = *art[size_t(i)];
        if (b.rows.empty()) {
            diag->error(art_path, b.line, glyph_label(code) + " has no rows");
            continue;
        }
        if (int(b.rows.size()) != g.height || b.rows[0].size() != size_t(4 * g.width)) {
            diag->error(art_path, b.line, glyph_label(code) + " must be " + std::to_string(4 * g.width) + " x " +
                                              std::to_string(g.height) + " pixels, not " +
                                              std::to_string(b.rows[0].size()) + " x " + std::to_string(b.rows.size()));
            continue;
        }
        // Each glyph starts at the strip's left edge, so its offset must be a whole number of
        // rows.
        if (4 * g.width > strip_width || g.offset % pitch != 0) {
            diag->error(art_path, b.line, glyph_label(code) + " does not fit the strip of the font's table");
            continue;
        }
        const int top = g.offset / pitch;
        for (int r = top; r < top + g.height; ++r) {
            if (int(owner.size()) <= r) owner.resize(size_t(r) + 1, 0);
            // Codes start at 32, so 0 can mark a free row. Glyphs may not share a row, even if
            // both are narrow.
            if (owner[size_t(r)])
                diag->error(art_path, b.line, glyph_label(code) + " overlaps " + glyph_label(owner[size_t(r)]) +
                                                  " at atlas row " + std::to_string(r));
            owner[size_t(r)] = code;
        }
        rows = std::max(rows, top + g.height);
    }
    // Painting relies on this return: past it, each glyph with a box has a block of the right
    // size, so the pointer can be followed unchecked.
    if (diag->errors.size() != errors) return false;

    *atlas = image8_t(strip_width, rows, 0);
    for (int i = 0; i < FONT_GLYPH_COUNT; ++i) {
        const font_descriptor_t& g = table[i];
        if (g.width == 0 || g.height == 0) continue;
        std::vector<int> body;
        // A glyph with bad characters is skipped rather than ending the loop, so the others are
        // still examined; the final count turns the result false.
        if (!art_pixels(art_path, *art[size_t(i)], ".#", {0, 1}, &body, diag)) continue;
        const int w = 4 * g.width, top = g.offset / pitch;
        std::vector<int> box = glyph_box(body, w, g.height, g.y_ofs, look);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < w; ++x) atlas->at(x, top + y) = uint8_t(box[size_t(y) * w + x]);
    }
    return diag->errors.size() == errors;
}
