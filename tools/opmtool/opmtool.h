// opmtool: looks into, unpacks, renders, packs and builds OPM modules. Each subcommand is
// one cmd_<name>.cpp with its entry declared here and one line in main.cpp's table.
#pragma once

#include <cstdint>

#include "module_file.h"

// A subcommand: argv[0] is its name; the result is the exit status.
int cmd_info(int argc, char** argv);
int cmd_dump(int argc, char** argv);
int cmd_unpack(int argc, char** argv);
int cmd_pack(int argc, char** argv);
int cmd_build(int argc, char** argv);
int cmd_render(int argc, char** argv);
int cmd_play(int argc, char** argv);

// Exit status for a command line the tool does not understand.
constexpr int OPMTOOL_USAGE_ERROR = 2;
// Prints the subcommand's usage line from main.cpp's table on standard error and returns
// OPMTOOL_USAGE_ERROR.
int opmtool_usage(const char* command);
// A decimal count (digits only); false when `text` is not one.
bool opmtool_parse_count(const char* text, uint64_t* out);
