// Font loading, glyph lookup, strings and the scroller; the per-word work is fontdrwa's.
#include "render/fontdraw.h"

#include <cstddef>
#include <cstdlib>

#include "render/bmpload.h"
#include "render/fontdrwa.h"

namespace {

// Names the two ways a glyph word can be combined with the destination. The character calls,
// string calls and scroller all turn a code into a table entry and meet in draw_glyph, where this
// value picks the kernel. They read the record that font_load fills, so loading comes first, as
// scroller_init does for a scroller.
enum draw_mode_t { DRAW_MASKED, DRAW_ADD };

// Entry `index` of the table, or entry 0 for a code the table does not cover, so that odd
// text never reads outside the table.
const font_descriptor_t& glyph_at(const font_info_t* font, unsigned index) {
    // A code below the first one gives a negative difference, which as unsigned is huge, so this
    // one comparison covers both ends.
    return font->glyphs[index < unsigned(FONT_GLYPH_COUNT) ? index : 0];
}

// The character lookup the string operations and the scroller use: the difference from
// the first code taken as an unsigned byte.
const font_descriptor_t& glyph_of_char(const font_info_t* font, char ch) {
    // With first_char 32, code 10 gives -22, which becomes 234 as a byte and so selects entry 0.
    return glyph_at(font, static_cast<uint8_t>(static_cast<unsigned char>(ch) - font->first_char));
}

int draw_glyph(uint8_t* dst, const font_info_t* font, const font_descriptor_t& g, int x, int y,
               int pitch, uint32_t colour, draw_mode_t mode) {
    if (g.width != 0 || g.height != 0) {
        // Signed arithmetic lets the bearings move the start up or left. Pen (10, 20), pitch 320,
        // x_ofs 1 and y_ofs 12 give 6400 + 11 - 3840 = 2571: row 8, column 11.
        ptrdiff_t at = ptrdiff_t(y) * pitch + x + g.x_ofs - ptrdiff_t(g.y_ofs) * pitch;
        const uint32_t* src = font->bitmap + g.offset;
        // The kernels have already moved past the glyph's row, so only the remainder is added:
        // bytes here, 32-bit words for the source, where each group takes two.
        int dst_skip = pitch - 4 * g.width;
        int src_skip = font->pitch - 2 * g.width;
        if (mode == DRAW_MASKED)
            fontdrwa_glyph_mask(dst + at, src, g.width, g.height, dst_skip, src_skip, colour);
        else
            fontdrwa_glyph_add(dst + at, src, g.width, g.height, dst_skip, src_skip, colour);
    }
    return g.advance;
}

int draw_string(uint8_t* dst, const font_info_t* font, const char* text, int x, int y, int pitch,
                uint32_t colour, draw_mode_t mode) {
    if (!font || !text) return 0;
    int pen = x;
    for (; *text; ++text)
        pen += draw_glyph(dst, font, glyph_of_char(font, *text), pen, y, pitch, colour, mode);
    return y * pitch + pen;
}

// Every non-empty glyph of the table must lie within the atlas rows, one atlas row wide.
bool glyphs_fit(const font_descriptor_t* glyphs, uint32_t pitch, size_t words) {
    for (int i = 0; i < FONT_GLYPH_COUNT; ++i) {
        const font_descriptor_t& g = glyphs[i];
        // Skipping empty glyphs also keeps height - 1 below from becoming -1.
        if (g.width == 0 || g.height == 0) continue;
        // One past the last word read: offset 16, height 3, pitch 8 and width 2 end at 16 + 16 + 4
        // = 36.
        size_t end = size_t(g.offset) + size_t(g.height - 1) * pitch + 2u * g.width;
        if (2u * g.width > pitch || end > words) return false;
    }
    return true;
}

}  // namespace

// The record is written only after every step has succeeded. A font loaded earlier must go through
// font_free first, because its bitmap pointer is simply replaced.
int font_load(font_info_t* font, const font_descriptor_t* glyphs, const char* filename, int first) {
    if (!font || !glyphs || !filename) return 1;
    BITMAPV5HEADER header;
    if (bmp_load8_header(filename, &header)) return 1;
    const uint32_t width = uint32_t(header.bV5Width);
    const uint32_t rows = uint32_t(header.bV5Height < 0 ? -header.bV5Height : header.bV5Height);
    // Rows are converted as one continuous run, so a partial group would mix pixels of two rows.
    if (width % 4 != 0) return 1;

    const size_t pixel_count = size_t(width) * rows;
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(pixel_count ? pixel_count : 1));
    if (!pixels) return 1;
    // Flip -1 puts the top row first, as the glyph offsets expect, and pitch 0 packs the rows
    // without gaps.
    if (bmp_load8_data(filename, &header, pixels, nullptr, -1, 0)) {
        std::free(pixels);
        return 1;
    }
    const size_t groups = pixel_count / 4;
    const uint32_t pitch = width / 4 * 2;
    uint32_t* bitmap = nullptr;
    // A table that does not fit leaves bitmap null, so it shares the failure exit of a failed
    // allocation, after pixels is freed.
    if (glyphs_fit(glyphs, pitch, 2 * groups))
        bitmap = static_cast<uint32_t*>(std::malloc(2 * groups * sizeof(uint32_t)));
    if (bitmap) font_generate_mask(bitmap, pixels, int(groups));
    std::free(pixels);
    if (!bitmap) return 1;

    font->pitch = int32_t(pitch);
    font->height = int32_t(rows);
    font->first_char = first;
    font->glyphs = glyphs;
    font->bitmap = bitmap;
    return 0;
}

void font_free(font_info_t* font) {
    if (!font) return;
    // Clearing the record afterwards means a repeated call frees a null pointer, which does
    // nothing.
    std::free(font->bitmap);
    *font = font_info_t{};
}

// Uses the same lookup as draw_string, so the measured length equals the pen movement when drawn.
int font_get_length(const font_info_t* font, const char* text) {
    if (!font || !text) return 0;
    int length = 0;
    for (; *text; ++text) length += glyph_of_char(font, *text).advance;
    return length;
}

int font_draw_char(uint8_t* dst, const font_info_t* font, int ch, int x, int y, int pitch,
                   uint32_t colour) {
    // The difference is not cut to a byte here: with first_char 32, code 289 gives 257 and draws
    // entry 0, not entry 1.
    return draw_glyph(dst, font, glyph_at(font, unsigned(ch - font->first_char)), x, y, pitch,
                      colour, DRAW_MASKED);
}

int font_draw_string(uint8_t* dst, const font_info_t* font, const char* text, int x, int y,
                     int pitch, uint32_t colour) {
    return draw_string(dst, font, text, x, y, pitch, colour, DRAW_MASKED);
}

int font_draw_char_add(uint8_t* dst, const font_info_t* font, int ch, int x, int y, int pitch,
                       uint32_t colour) {
    return draw_glyph(dst, font, glyph_at(font, unsigned(ch - font->first_char)), x, y, pitch,
                      colour, DRAW_ADD);
}

int font_draw_string_add(uint8_t* dst, const font_info_t* font, const char* text, int x,
                         int y, int pitch, uint32_t colour) {
    return draw_string(dst, font, text, x, y, pitch, colour, DRAW_ADD);
}

void scroller_init(scroller_t* s) {
    s->cur = s->text;
    s->offset = 0;
}

// Steps forward only, so pixels must not be negative, and the text needs a character with a
// nonzero advance for the loop to end.
void scroller_advance(scroller_t* s, int pixels) {
    s->offset -= pixels;
    if (!*s->cur) return;  // an empty text has nothing to step over
    for (;;) {
        int advance = glyph_of_char(s->font, *s->cur).advance;
        // From offset -3, moving 10 gives -13; an advance of 8 is stepped over, leaving -5, which
        // stays if the next advance is 6.
        if (s->offset > -advance) break;
        s->offset += advance;
        if (!*++s->cur) s->cur = s->text;
    }
}

void scroller_draw(scroller_t* s, uint8_t* dst, int x, int y, int x_end, int pitch,
                   uint32_t colour) {
    // The offset is zero or negative, so a partly departed character starts left of x. Drawing
    // changes no scroller state.
    int pen = x + s->offset;
    for (const char* c = s->cur; pen < x_end && *c; ++c)
        pen += draw_glyph(dst, s->font, glyph_of_char(s->font, *c), pen, y, pitch, colour,
                          DRAW_MASKED);
}
