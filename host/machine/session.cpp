#include "machine/session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "machine/machine.h"

extern char** environ;

namespace {

const char DEFAULT_COMSPEC[] = "C:\\COMMAND.COM";

// How often a waiting foreground looks at the shell, and how long a hung-up shell gets
// before it is killed.
constexpr auto SHELL_POLL = std::chrono::milliseconds(5);
constexpr auto HANGUP_GRACE = std::chrono::seconds(2);

std::atomic<bool> quit_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the quit request is set from a signal handler");

// "C:\DOS\COMMAND.COM" -> "COMMAND": the program a DOS name runs, whatever its folder,
// case or extension.
std::string program_name(const std::string& dos_name) {
    const size_t cut = dos_name.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? dos_name : dos_name.substr(cut + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string ext = name.substr(dot);
        if (!strcasecmp(ext.c_str(), ".COM") || !strcasecmp(ext.c_str(), ".EXE") || !strcasecmp(ext.c_str(), ".BAT"))
            name.erase(dot);
    }
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A line that is only the interpreter's name: what COMSPEC names, or COMMAND.
bool names_interpreter(const std::string& line) {
    const std::string word = trimmed(line);
    if (word.empty() || word.find_first_of(" \t") != std::string::npos) return false;
    const std::string name = program_name(word);
    return name == program_name(session_getenv("COMSPEC")) || name == "COMMAND";
}

// The user's own shell: $SHELL when it names a program we may run, else /bin/sh.
std::string user_shell() {
    const char* shell = std::getenv("SHELL");
    if (shell && shell[0] == '/' && access(shell, X_OK) == 0) return shell;
    return "/bin/sh";
}

pid_t spawn(const std::vector<std::string>& args, bool no_input) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (no_input) posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The shell gets the signals' usual meanings, whatever this process does with them.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    if (error) {
        std::fprintf(stderr, "velmora: can't start %s: %s\n", argv[0], std::strerror(error));
        return -1;
    }
    return pid;
}

// Serves the machine until the shell ends; its exit status.
int wait_for(pid_t pid) {
    const bool realtime = machine_options().mode == MACHINE_REALTIME;
    bool hung_up = false, killed = false;
    std::chrono::steady_clock::time_point hung_up_at;
    int status = 0;
    while (true) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
        if (session_quit_requested() && !hung_up) {
            kill(pid, SIGHUP);
            hung_up = true;
            hung_up_at = std::chrono::steady_clock::now();
        } else if (hung_up && !killed && std::chrono::steady_clock::now() - hung_up_at > HANGUP_GRACE) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (realtime) {
            machine_poll();  // the window keeps being served; the music runs on its own thread
            machine_idle(MACHINE_HZ * SHELL_POLL.count() / 1000);
        } else {
            std::this_thread::sleep_for(SHELL_POLL);
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace

const char* session_getenv(const char* name) {
    if (const char* value = std::getenv(name)) return value;
    // DOS keeps its variables' names in upper case.
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (const char* value = std::getenv(upper.c_str())) return value;
    return upper == "COMSPEC" ? DEFAULT_COMSPEC : nullptr;
}

std::string session_expand(const char* command) {
    const std::string in = command;
    std::string out;
    size_t at = 0;
    while (at < in.size()) {
        const size_t open = in.find('%', at);
        const size_t close = open == std::string::npos ? std::string::npos : in.find('%', open + 1);
        if (close == std::string::npos) {
            out += in.substr(at);
            break;
        }
        out += in.substr(at, open - at);
        const std::string name = in.substr(open + 1, close - open - 1);
        if (name.empty()) {
            out += '%';
        } else if (const char* value = session_getenv(name.c_str())) {
            out += value;
        }
        at = close + 1;
    }
    return out;
}

int session_system(const char* command) {
    if (!command) return 1;  // asked whether there is an interpreter: there is
    const std::string line = session_expand(command);
    std::vector<std::string> args = {user_shell()};
    if (!names_interpreter(line)) {
        args.push_back("-c");
        args.push_back(line);
    }
    std::fflush(nullptr);
    // As system() does: while the shell runs, Ctrl+C and Ctrl+\ are the shell's.
    struct sigaction ignore {}, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    const pid_t pid = spawn(args, !isatty(STDIN_FILENO));
    const int status = pid < 0 ? -1 : wait_for(pid);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return status;
}

void session_request_quit() { quit_requested = true; }
bool session_quit_requested() { return quit_requested; }
void session_reset() { quit_requested = false; }
