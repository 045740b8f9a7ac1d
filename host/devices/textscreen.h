// The text screen as the video BIOS serves it: the character cells of the active page, the
// BIOS cursor, scrolling, character output and the teletype (INT 10h AH=0Eh: carriage
// return, line feed, backspace, bell, wrap at the right edge and scroll at the bottom). In
// mode 13h the same calls draw 8x8 characters into the pixels. The host's console output
// (the program's standard output on the text screen) goes through textscreen_write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct video_bios_t;

// AH=0Eh: one character at the cursor of the active page; `colour` is the foreground in
// graphics modes.
void textscreen_teletype(video_bios_t* b, uint8_t ch, uint8_t colour);
// Every byte of `text` through the teletype, in light grey.
void textscreen_write(video_bios_t* b, const char* text, size_t length);
// AH=06h (up) / AH=07h (down): scrolls the window rows top..bottom, columns left..right
// by `lines` (0 clears it), filling with blanks of attribute `attr` (colour in mode 13h).
void textscreen_scroll(video_bios_t* b, bool up, uint8_t lines, uint8_t attr, uint8_t top,
                       uint8_t left, uint8_t bottom, uint8_t right);
// AH=02h / AH=03h: the cursor of `page`; the CRT controller follows the active page's.
void textscreen_set_cursor(video_bios_t* b, uint8_t page, uint8_t row, uint8_t col);
void textscreen_cursor(const video_bios_t* b, uint8_t page, uint8_t* row, uint8_t* col);
// AH=01h: cursor start and end lines (8-line values are scaled to the 16-line font).
void textscreen_set_shape(video_bios_t* b, uint8_t start, uint8_t end);
// AH=05h: shows text page `page` (0-7).
void textscreen_set_page(video_bios_t* b, uint8_t page);
// AH=08h: character | attribute << 8 at the cursor of `page`.
uint16_t textscreen_read_char(video_bios_t* b, uint8_t page);
// AH=09h / AH=0Ah: `count` copies of `ch` from the cursor on (the cursor stays), with
// `attr` or keeping the attributes.
void textscreen_write_char(video_bios_t* b, uint8_t page, uint8_t ch, uint8_t attr, uint16_t count,
                           bool with_attr);
// The cell at `row`, `col` of the active page: character | attribute << 8.
uint16_t textscreen_cell(video_bios_t* b, int row, int col);

// Cells (character | attribute << 8, row by row) as UTF-8 lines, trailing blanks removed,
// each ending with '\n'.
std::string textscreen_lines(const std::vector<uint16_t>& cells, uint32_t columns, uint32_t rows);
