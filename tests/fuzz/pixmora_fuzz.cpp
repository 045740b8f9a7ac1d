// PIXMORA is outside input: whatever it holds, the options set only their own flag bits,
// MAXVBE takes any number, and a LOG name opens at most one file. The input is the
// variable's value; path characters are replaced so every log lands in the target's own
// folder (the current one during the run; libFuzzer's own paths are relative to the
// starting one), which is emptied after each run.
//
// Long run: build-fuzz/bin/pixmora_fuzz -max_total_time=3600 -max_len=2048
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pixmora/pixmora.h"

namespace {

constexpr uint32_t OPTION_BITS = PXM_FLAG_NOVBE | PXM_FLAG_NOMMX | PXM_FLAG_NOTSC | PXM_FLAG_NOLFB |
                                 PXM_FLAG_MANUAL | PXM_FLAG_NOCUSTOM | PXM_FLAG_6BITPAL | PXM_FLAG_NOVGA |
                                 PXM_FLAG_NOAUTOFIND | PXM_FLAG_FORCECUSTOM | PXM_FLAG_VGACOMPAT |
                                 PXM_FLAG_NOFPUMEMCPY | PXM_FLAG_MULTISCAN;

std::string folder;

void remove_folder() { rmdir(folder.c_str()); }

void empty_folder() {
    DIR* d = opendir(".");
    if (!d) return;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' || (e->d_name[1] && (e->d_name[1] != '.' || e->d_name[2]))) unlink(e->d_name);
    closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (folder.empty()) {
        char tmpl[] = "/tmp/velmora-pixmora-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        folder = tmpl;
        std::atexit(remove_folder);
    }
    const int start = open(".", O_RDONLY | O_DIRECTORY);
    if (start < 0 || chdir(folder.c_str()) != 0) std::abort();
    std::string value(reinterpret_cast<const char*>(data), size);
    value = value.substr(0, value.find('\0'));
    for (char& c : value)
        if (c == '/' || c == '\\' || c == '.') c = '_';
    setenv("PIXMORA", value.c_str(), 1);
    pxm_flags = 0;
    pxm_device_maxver = 0xFFFFFFFF;
    pxm_getenv();
    if (pxm_flags & ~OPTION_BITS) std::abort();
    if (pxm_log) {
        pxm_logf("fuzz\n");
        std::fclose(pxm_log);
        pxm_log = nullptr;
    }
    empty_folder();
    if (fchdir(start) != 0) std::abort();
    close(start);
    return 0;
}
