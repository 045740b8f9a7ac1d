// mkassets: makes the program's shipped files from the sources in data/ and checks them.
//   mkassets build SOURCE_DIR OUT_DIR   every runtime file into OUT_DIR, checked through the
//                                       program's readers, contact sheets into OUT_DIR/preview
//   mkassets track FILE.trk...          prints track files back as track text
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets.h"

namespace {

int report(const diag_t& diag) {
    for (const std::string& e : diag.errors) std::fprintf(stderr, "%s\n", e.c_str());
    return diag.ok() ? 0 : 1;
}

int cmd_build(const std::string& source_dir, const std::string& out_dir) {
    diag_t diag;
    assets_t a;
    if (!assets_make(source_dir, &a, &diag)) return report(diag);
    std::vector<std::string> written;
    if (assets_write(out_dir, a, &written, &diag) && assets_check(out_dir, a, &diag)) {
        mkdir((out_dir + "/preview").c_str(), 0755);
        assets_preview(out_dir + "/preview", out_dir, a, &diag);
    }
    if (!diag.ok()) {
        // Nothing half-checked stays behind for the program to load.
        for (const std::string& path : written) std::remove(path.c_str());
    }
    return report(diag);
}

int cmd_track(int argc, char** argv) {
    diag_t diag;
    for (int i = 0; i < argc; ++i) {
        std::string text;
        if (track_print(argv[i], &text, &diag)) std::fputs(text.c_str(), stdout);
    }
    return report(diag);
}

int usage() {
    std::fprintf(stderr,
                 "usage: mkassets build SOURCE_DIR OUT_DIR   make, check and preview the shipped files\n"
                 "       mkassets track FILE.trk...          print track files as track text\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "build") == 0) return cmd_build(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "track") == 0) return cmd_track(argc - 2, argv + 2);
    return usage();
}
