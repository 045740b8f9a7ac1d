/*
 * Runs the velmora program as a child process and collects its exit status and output. The
 * constructor sends the child's two outputs to files in a temporary folder, so the parent can poll
 * them while it runs and no pipe can fill up and block it. finish() collects the status and reads
 * both files back; pid_ and reaped_ record whether a process is left to kill or collect.
 */
#include "velmora_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

constexpr auto POLL = std::chrono::milliseconds(10);

std::vector<std::string> child_environment(const std::string& host) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // An inherited VELMORA_HOST must go because the test's own value is appended below, and
        // with two entries of one name it is unclear which the child would see.
        if (name == "VELMORA_HOST" || name == "PIXMORA" || name == "BLASTER" || name == "COMSPEC") continue;
        env.push_back(entry);
    }
    env.push_back("VELMORA_HOST=" + host);
    return env;
}

// The pointers lead into the strings' own storage, so the vector must stay alive and unchanged
// until posix_spawn returns. The closing null marks the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

}  // namespace

velmora_process_t::velmora_process_t(const std::string& host, const std::vector<std::string>& switches,
                                     const std::string& cwd) {
    std::vector<std::string> args = {std::string(VELMORA_BIN_DIR) + "/velmora"};
    args.insert(args.end(), switches.begin(), switches.end());
    std::vector<std::string> env = child_environment(host);
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, folder_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, folder_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order they were added, so both output files are opened before the
    // child changes directory.
    posix_spawn_file_actions_addchdir_np(&files, cwd.c_str());
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
}

velmora_process_t::~velmora_process_t() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string velmora_process_t::read(const std::string& name) const {
    std::ifstream in(folder_.file(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool velmora_process_t::wait_for_output(const std::string& text, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (read("out").find(text) != std::string::npos) return true;
        if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG | WNOWAIT) == pid_) return false;
        std::this_thread::sleep_for(POLL);
    }
    return false;
}

void velmora_process_t::signal(int number) const {
    // The guard matters: kill with a pid of -1 would signal every process the user may signal.
    if (pid_ > 0) kill(pid_, number);
}

velmora_result_t velmora_process_t::finish(std::chrono::seconds limit) {
    velmora_result_t r;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && !reaped_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Exit status 3 stays 3, while death by SIGKILL (9) gives 128 + 9 = 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            reaped_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= end) {
            // Out of time: status_ keeps its -1, and the blocking waitpid collects the killed
            // child, so the files are complete when read below.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
            break;
        }
        std::this_thread::sleep_for(POLL);
    }
    r.status = status_;
    r.out = read("out");
    r.err = read("err");
    return r;
}

velmora_result_t run_velmora(const std::string& host, const std::vector<std::string>& switches,
                             const std::string& cwd, std::chrono::seconds limit) {
    velmora_process_t p(host, switches, cwd);
    return p.finish(limit);
}
