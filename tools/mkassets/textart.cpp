/*
 * Turns text blocks of pixel rows into numbers in two stages. art_read splits a file into named
 * blocks and keeps each row's line number, which art_pixels uses in its messages when it maps one
 * block's characters to values. Both go on after a bad row or character, so one run can report
 * several mistakes.
 */
#include "textart.h"

#include <fstream>

namespace {

// A pixel row such as "#..#" is no note, but "# .#" is, so art cannot have a space right after a
// leading '#'.
bool is_note(const std::string& line) { return line == "#" || line.compare(0, 2, "# ") == 0; }

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

bool art_read(const std::string& path, const std::string& keyword, std::vector<art_block_t>* blocks,
              diag_t* diag) {
    std::ifstream in(path);
    if (!in) {
        diag->error(path, "cannot be read");
        return false;
    }
    const size_t errors = diag->errors.size();
    art_block_t* open = nullptr;
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        std::string line = trimmed(raw);
        if (is_note(line)) continue;
        if (line.empty()) {
            open = nullptr;
            continue;
        }
        if (line.compare(0, keyword.size() + 1, keyword + " ") == 0) {
            blocks->push_back(art_block_t{trimmed(line.substr(keyword.size() + 1)), number, {}, {}});
            // Taken again after each push_back, which may move the blocks and leave an older
            // pointer dangling.
            open = &blocks->back();
            if (open->name.empty()) diag->error(path, number, "'" + keyword + "' needs a name");
            continue;
        }
        if (!open) {
            diag->error(path, number, "expected '" + keyword + " NAME' to start a block, found '" + line + "'");
            continue;
        }
        if (!open->rows.empty() && line.size() != open->rows[0].size()) {
            diag->error(path, number, "row of " + std::to_string(line.size()) + " pixels in '" + open->name +
                                          "', whose first row has " + std::to_string(open->rows[0].size()));
        }
        // A row of the wrong length is stored too, which keeps rows and row_lines in step.
        open->rows.push_back(line);
        open->row_lines.push_back(number);
    }
    return diag->errors.size() == errors;
}

// values needs an entry for each of chars: with chars ".#" and values {0, 3}, '#' is found at 1
// and gives 3.
bool art_pixels(const std::string& path, const art_block_t& block, const std::string& chars,
                const std::vector<int>& values, std::vector<int>* pixels, diag_t* diag) {
    pixels->clear();
    bool ok = true;
    for (size_t r = 0; r < block.rows.size(); ++r)
        for (char c : block.rows[r]) {
            size_t k = chars.find(c);
            if (k == std::string::npos) {
                diag->error(path, block.row_lines[r],
                            std::string("'") + c + "' in '" + block.name + "' is not one of \"" + chars + "\"");
                ok = false;
                // The filler keeps the pixels after it at their right index.
                pixels->push_back(0);
            } else {
                pixels->push_back(values[k]);
            }
        }
    return ok;
}
