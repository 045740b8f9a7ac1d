// The tools' input files, read whole but never past a limit that follows from what the
// file holds: a pipe or device that does not end (/dev/zero) stops at the limit, a
// directory is refused instead of reading as an empty file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads the file at `path` into *data. `what` names what the file holds, for the message
// ("a register log"). False with why in *error ("is a directory", "larger than 64 MiB,
// the most a register log may be") when the file cannot be opened, is a directory, cannot
// be read, or holds more than `limit` bytes; *data is then empty. Called by the module,
// register-log and song readers.
bool infile_read(const std::string& path, uint64_t limit, const char* what, std::string* data, std::string* error);
bool infile_read(const std::string& path, uint64_t limit, const char* what, std::vector<uint8_t>* data,
                 std::string* error);

// A size as a message gives it: "16 MiB" or "4 KiB" when whole, else "N bytes".
std::string infile_size_text(uint64_t bytes);

// Outside text made fit for a message: every byte other than printable ASCII as \xNN,
// and no more than `max` characters (the rest as "...").
std::string infile_printable(const std::string& text, size_t max = 300);
