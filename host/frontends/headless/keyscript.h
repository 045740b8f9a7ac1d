// Key scripts: keys for a run of the program at given moments of virtual time, as a text
// file of lines
//
//   SECONDS KEY [# comment]
//
// SECONDS is the virtual time since power-on as a decimal (2, 2.5, 0.125; at most nine
// digits before and nine after the point), never earlier than the line before. KEY is one
// printable character (! to ~, case kept) or one of the names Esc Enter Space Backspace Tab
// Up Down Left Right Home End PgUp PgDn Ins Del F1 ... F10 (any case). Blank lines and
// lines starting with '#' are skipped. Keys reach kbhit/getch as DOS codes: the ASCII code,
// or 0 and then the scan code for the arrows, Home to Del and the function keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct keyscript_key_t {
    uint64_t tick;  // master clock ticks since power-on, rounded to the nearest
    uint8_t ascii;  // 0 for an extended key ...
    uint8_t scan;   // ... whose scan code this is
};

// Reads a script; `name` stands for its file in messages. False with "name:LINE: what" in
// *error and no keys when a line is bad. Never reads outside [text, text + size).
bool keyscript_parse(const char* text, size_t size, const std::string& name, std::vector<keyscript_key_t>* keys,
                     std::string* error);
// Reads the script in file `path`.
bool keyscript_load(const std::string& path, std::vector<keyscript_key_t>* keys, std::string* error);
