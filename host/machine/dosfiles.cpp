/*
 * Turns DOS file names into host paths by converting backslashes, dropping a drive prefix and
 * matching names in each directory without regard to case. Relative names start from the data
 * folder or, for the second resolver, from the current directory.
 */
#include "machine/dosfiles.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "machine/machine.h"

namespace {

bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string program_dir() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "";
    // readlink does not terminate its result, so the length comes from n.
    std::string path(buf.data(), size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string match_component(const std::string& dir, const std::string& name, bool lower_new) {
    std::string exact = dir + "/" + name;
    // An exact match wins, so files whose names differ only in case both stay reachable.
    if (access(exact.c_str(), F_OK) == 0) return name;
    // The result when nothing matches, as for a file about to be created.
    std::string found = lower_new ? lower(name) : name;
    // The directory is empty for the first part of an absolute path, which means the host's root.
    if (DIR* d = opendir(dir.empty() ? "/" : dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, name.c_str()) == 0) {
                found = e->d_name;
                break;
            }
        }
        closedir(d);
    }
    return found;
}

}  // namespace

std::string dosfiles_beside_program() {
    const std::string beside = program_dir() + "/../data";
    return is_dir(beside) ? beside : "";
}

std::string dosfiles_root() {
    const std::string& configured = machine_options().data_dir;
    if (!configured.empty()) return configured;
    const std::string beside = dosfiles_beside_program();
    return beside.empty() ? "." : beside;
}

namespace {

std::string resolve(const char* dos_name, const std::string& root, bool lower_new) {
    std::string name = dos_name;
    for (char& c : name)
        if (c == '\\') c = '/';
    bool host_absolute = !name.empty() && name[0] == '/';
    if (name.size() >= 2 && name[1] == ':') {  // one drive, whose root is the data folder
        // With the root /d, C:\SONGS\A.DAT becomes /SONGS/A.DAT and is looked up as SONGS in /d,
        // then A.DAT in the folder found.
        name = name.substr(2);
        host_absolute = false;
    }
    std::string path = host_absolute ? "" : root;
    size_t at = 0;
    while (at <= name.size()) {
        size_t slash = name.find('/', at);
        std::string part = name.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        // After the last part this moves beyond the end, which stops the loop.
        at = slash == std::string::npos ? name.size() + 1 : slash + 1;
        if (part.empty() || part == ".") continue;
        path += "/" + (part == ".." ? part : match_component(path, part, lower_new));
    }
    return path;
}

}  // namespace

std::string dosfiles_resolve(const char* dos_name) { return resolve(dos_name, dosfiles_root(), false); }

// Names without a match are put in lower case here, while dosfiles_resolve keeps them as given.
std::string dosfiles_resolve_cwd(const char* dos_name) { return resolve(dos_name, ".", true); }
