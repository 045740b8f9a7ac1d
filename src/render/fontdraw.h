// Proportional bitmap fonts and the one-line text scroller. A font's glyph metrics are
// compiled in (render/fonts); its pictures come from an 8-bit BMP strip atlas, turned at
// load time into interleaved pixel/mask words so that a glyph is drawn four pixels at a
// time with whole-word operations, either as masked colour (opaque glyph pixels over the
// background) or additively. Nothing is clipped: callers keep text inside their surface,
// leaving room to the right (and up to one advance to the left of a scroller).
//
// Colours are 32-bit words covering four pixels, normally one palette index repeated
// (0x20202020); 0xFFFFFFFF keeps the atlas values.
// Fonts are loaded in text mode by the shared resources; drawing is done by the menu and
// the intro in the foreground. No interrupt handler uses any of this.
#pragma once

#include <cstdint>

// One character's glyph, 8 bytes.
struct font_descriptor_t {
    uint16_t offset;  // the glyph's top-left group in `bitmap`, in 32-bit words
    int8_t x_ofs;     // added to the pen x for the glyph's left column
    int8_t y_ofs;     // the glyph's top row is pen y - y_ofs (pen y is the baseline)
    uint8_t width;    // in groups of four pixels
    uint8_t height;   // in rows
    uint8_t advance;  // pen movement in pixels
    uint8_t reserved;
};
static_assert(sizeof(font_descriptor_t) == 8, "a glyph descriptor is 8 bytes");

// Entries of every glyph table: codes first_char ... first_char + 95. A code outside
// that range is drawn and measured as entry 0 (the space in both fonts).
constexpr int FONT_GLYPH_COUNT = 96;

// A loaded font.
struct font_info_t {
    int32_t pitch;       // 32-bit words per atlas row: (atlas width / 4) x 2
    int32_t height;      // atlas rows
    int32_t first_char;  // code of glyph entry 0
    const font_descriptor_t* glyphs;  // FONT_GLYPH_COUNT entries, not owned
    uint32_t* bitmap;    // interleaved pixel and mask words, owned
};

// One scroller: `font` and `text` are set by its owner, then scroller_init.
struct scroller_t {
    font_info_t* font;
    const char* text;  // zero-terminated, at least one character; the scroller loops over it
    const char* cur;   // the character at the left edge
    int32_t offset;  // pixels of that character left of the edge: in (-advance, 0]
};

// Loads the atlas `filename` (a DOS name) for the glyph table `glyphs`, whose entry 0 is
// character `first`. Returns 0, or 1 when a pointer is null, the BMP cannot be read, its
// width is not a whole number of groups, a glyph of the table lies outside the atlas, or
// memory runs out; `font` is untouched then. Called by the shared resources in text mode.
int font_load(font_info_t* font, const font_descriptor_t* glyphs, const char* filename, int first);
// Frees the bitmap of a loaded font and clears the record. Called at teardown.
void font_free(font_info_t* font);

// Turns `groups` consecutive groups of four 8-bit pixels into pixel/mask form, 2 x groups
// words: the four pixels as they are, then a mask with 0xFF where the pixel is 0
// (transparent) and 0x00 elsewhere. Used by font_load and by the menu for its logo.
void font_generate_mask(uint32_t* dst, const uint8_t* src, int groups);

// The sum of the advances of the text's characters; 0 for a null or empty text.
int font_get_length(const font_info_t* font, const char* text);

// Draws one glyph at pen (x, y) into the 8-bit buffer `dst` (`pitch` bytes a row) as
// masked colour, D = (D & mask) | (pixels & colour); returns the glyph's advance.
int font_draw_char(uint8_t* dst, const font_info_t* font, int ch, int x, int y, int pitch,
                   uint32_t colour);
// Draws the text from pen (x, y), each character moving the pen by its advance. Returns
// the final pen's byte offset from dst, y x pitch + x + the text's length; 0 when font or
// text is null.
int font_draw_string(uint8_t* dst, const font_info_t* font, const char* text, int x, int y,
                     int pitch, uint32_t colour);
// The same in additive mode, D = D + (pixels & colour) as one 32-bit addition: a pixel
// that overflows carries into its right neighbour within the group.
int font_draw_char_add(uint8_t* dst, const font_info_t* font, int ch, int x, int y, int pitch,
                       uint32_t colour);
int font_draw_string_add(uint8_t* dst, const font_info_t* font, const char* text, int x,
                         int y, int pitch, uint32_t colour);

// Starts the scroller at its text's first character. Menu init.
void scroller_init(scroller_t* s);
// Moves the text `pixels` to the left, skipping (and wrapping over) every character that
// has left the edge. Once per menu frame.
void scroller_advance(scroller_t* s, int pixels);
// Draws the visible characters in masked colour from the left edge x (baseline y) while
// the pen is left of x_end; the first glyph can start up to one advance left of x and the
// last one end up to its width past x_end. Does not wrap: after the text's last character
// the line stays empty until scroller_advance has wrapped. Once per menu frame.
void scroller_draw(scroller_t* s, uint8_t* dst, int x, int y, int x_end, int pitch,
                   uint32_t colour);
