// Pixel art kept as text: blocks that start with "<keyword> NAME" and go on with one line
// per pixel row until a blank line or the next block. Lines that are "#" or start with
// "# " are notes, anywhere. Used for the glyphs of the fonts and for the small icons.
#pragma once

#include <string>
#include <vector>

#include "diag.h"

struct art_block_t {
    std::string name;
    int line = 0;  // of the block's first line, for messages
    std::vector<std::string> rows;
    std::vector<int> row_lines;  // the line of each row
};

// Reads every block of `path` whose keyword is `keyword`; anything else outside a block,
// and rows of different lengths within one, are errors. False when diag got an error.
bool art_read(const std::string& path, const std::string& keyword, std::vector<art_block_t>* blocks,
              diag_t* diag);

// The pixel values of one block's rows, row by row into *pixels (width x height): the
// character chars[k] stands for values[k]; any other character is an error.
bool art_pixels(const std::string& path, const art_block_t& block, const std::string& chars,
                const std::vector<int>& values, std::vector<int>* pixels, diag_t* diag);
