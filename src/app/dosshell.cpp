#include "app/dosshell.h"

#include <cstdio>

#include "app/appstate.h"
#include "pixmora/mode.h"
#include "platform/platform.h"

namespace {

// A DOS path with its drive is at most 64 characters; room to spare for other systems.
constexpr size_t CWD_MAX = 260;

// BIOS video service, function 0: mode 3, 80 x 25 colour text.
void set_text_mode() {
    _dpmi_rmregs rm{};
    rm.eax = 0x0003;
    dpmi_regs_t r{};
    r.eax = 0x0300;
    r.ebx = 0x10;
    r.es_edi = &rm;
    dpmi_int31(&r);
}

}  // namespace

void dos_shell() {
    pxm_donemode();
    set_text_mode();
    char cwd[CWD_MAX];
    // Without the directory there is nothing to go back to; the drive still is.
    const bool have_cwd = dos_getcwd(cwd, sizeof cwd);
    const unsigned drive = dos_getdrive();
    std::printf("type \"exit\" to return back!\n");
    std::fflush(stdout);
    dos_system("%COMSPEC%");
    if (have_cwd) dos_chdir(cwd);
    dos_setdrive(drive);
    const int32_t r = pxm_setmode(gfx_mode);
    if (r != 0) {
        std::printf("can't open video mode - error %d\n", int(r));
        close_all();
    }
}
