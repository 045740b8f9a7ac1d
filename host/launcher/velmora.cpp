// velmora: the music disk on the virtual PC. The command line is the DOS program's own
// (auto, rtc, potato, nointro, fast, ?); the host options in VELMORA_HOST choose the
// machine and its frontends. By default it runs in real time in a window with sound;
// video=none runs it headless in deterministic time (keys=, wav=, capture=). The process
// ends when the program ends, with its exit status; 2 when the virtual PC could not be
// set up or its output was lost.
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main.h"
#include "frontends/frontend.h"
#include "launcher/console.h"
#include "machine/dosfiles.h"
#include "machine/machine.h"
#include "machine/session.h"

namespace {

constexpr int HOST_FAILURE = 2;

// The terminal as it was at the start, put back however the program ends.
termios terminal_at_start;
bool terminal_saved = false;

void restore_terminal() {
    if (terminal_saved) tcsetattr(STDIN_FILENO, TCSANOW, &terminal_at_start);
}

volatile sig_atomic_t quit_signals = 0;

// The first Ctrl+C (or a hang-up or termination) asks the program to leave through its own
// exit path; another one ends the process at once.
void on_quit_signal(int) {
    if (quit_signals++ == 0) {
        session_request_quit();
        return;
    }
    restore_terminal();
    _exit(130);
}

void catch_quit_signals() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &terminal_at_start) == 0) terminal_saved = true;
    struct sigaction on_quit {};
    on_quit.sa_handler = on_quit_signal;
    sigemptyset(&on_quit.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &on_quit, nullptr);
}

bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

// The host options with the program's defaults: real time unless video=none asks for a
// headless run, which is deterministic unless mode= says otherwise; the data folder beside
// the program unless data= names one. False after the message.
bool velmora_options(machine_options_t* o) {
    const char* text = std::getenv("VELMORA_HOST");
    o->mode = MACHINE_REALTIME;
    std::string error;
    if (!machine_options_parse(text, o, &error)) {
        std::fprintf(stderr, "velmora: VELMORA_HOST: %s\n", error.c_str());
        return false;
    }
    if (o->video == "none" && !machine_options_name(text, "mode")) o->mode = MACHINE_DETERMINISTIC;
    if (o->data_dir.empty()) {
        o->data_dir = dosfiles_beside_program();
        if (o->data_dir.empty()) {
            std::fprintf(stderr, "velmora: no data folder beside the program (../data); "
                                 "name one with VELMORA_HOST=data=FOLDER\n");
            return false;
        }
    } else if (!is_dir(o->data_dir)) {
        std::fprintf(stderr, "velmora: the data folder %s does not exist\n", o->data_dir.c_str());
        return false;
    }
    o->data_dir = absolute(o->data_dir);
    return true;
}

bool frontends_open = false;

// Also run at exit, so a run that stops inside the program (a key that never comes) still
// finishes its WAV file.
bool close_frontends() {
    if (!frontends_open) return true;
    frontends_open = false;
    console_close();
    std::string error;
    const bool closed = frontend_close(&error);
    if (!closed) std::fprintf(stderr, "velmora: %s\n", error.c_str());
    machine_shutdown();
    restore_terminal();
    return closed;
}

}  // namespace

int main(int argc, char** argv) {
    machine_options_t options;
    if (!velmora_options(&options)) return HOST_FAILURE;
    catch_quit_signals();
    machine_init(options);
    std::string error;
    if (!frontend_open(options, &error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        if (options.mode == MACHINE_REALTIME)
            std::fprintf(stderr, "velmora: without a sound device VELMORA_HOST=audio=none shows the disk "
                                 "silently; without a display video=none runs it headless (keys=FILE, wav=FILE, "
                                 "capture=FOLDER)\n");
        machine_shutdown();
        return HOST_FAILURE;
    }
    frontends_open = true;
    console_open();
    std::atexit([] { close_frontends(); });
    const int status = velmora_main(argc, argv);
    return close_frontends() ? status : HOST_FAILURE;
}
