// The PC console font the video BIOS loads into plane 2 for text mode: an 8x16 PSF font
// (version 1 or 2, optionally gzip-compressed) read at run time from the system's console
// fonts, with its glyphs put in code page 437 order through the font's Unicode table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr const char* CONSOLEFONT_PATH = "/usr/share/consolefonts/Uni2-VGA16.psf.gz";
constexpr int CONSOLEFONT_HEIGHT = 16;

// 256 glyphs of 16 rows, one byte per row (bit 7 is the leftmost dot), in code page 437.
struct consolefont_t {
    uint8_t glyphs[256][CONSOLEFONT_HEIGHT];
};

// Parses a PSF font image (uncompressed). False with a reason in *error when it is not an
// 8-dot-wide, 16-line PSF font with a Unicode table, or when it is cut short.
bool consolefont_parse(const uint8_t* data, size_t size, consolefont_t* out, std::string* error);
// Reads and parses a font file (gzip or plain). False with a message naming the file.
bool consolefont_load(const char* path, consolefont_t* out, std::string* error);
// The font from CONSOLEFONT_PATH, read once; null (and the message in *error) when it
// cannot be read.
const consolefont_t* consolefont_system(std::string* error = nullptr);

// The Unicode code point a code page 437 character shows (0x00 shows as a space).
uint32_t cp437_unicode(uint8_t c);
// Appends the UTF-8 form of a code page 437 character.
void cp437_append_utf8(uint8_t c, std::string* out);
