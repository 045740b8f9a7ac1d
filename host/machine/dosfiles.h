// DOS file names on the host: '\' or '/' separate folders and every component matches a
// host file or folder case-insensitively, so "tracks\4ED12AF5.trk" and "TUNES/A.LZ4" find
// "tracks/4ed12af5.trk" and "tunes/a.lz4" under the data folder.
#pragma once

#include <string>

// The folder DOS names are relative to: the data_dir option, else build/data beside the
// running program (bin/../data), else the current directory.
std::string dosfiles_root();
// build/data beside the running program (bin/../data); empty when there is none.
std::string dosfiles_beside_program();
// The host path of a DOS name. A component that matches nothing is kept as written (a
// file about to be created). A drive letter means the data folder's root; a name starting
// with '/' is a host path (tools and tests pass those).
std::string dosfiles_resolve(const char* dos_name);
// The same for a file the user names (a log): relative to the current directory, and a
// component that matches nothing is lower-cased, as DOS names are shown on the host.
std::string dosfiles_resolve_cwd(const char* dos_name);
