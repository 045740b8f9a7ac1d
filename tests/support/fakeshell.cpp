/*
 * Swaps SHELL and standard input for the whole process while the object lives, and reads back the
 * log its script appends to. The script and log sit in folder_, which goes with the object.
 */
#include "support/fakeshell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

fake_shell_t::fake_shell_t(const std::string& body) {
    log_ = folder_.file("log");
    const std::string path = folder_.file("shell");
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it can be run.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "{ echo \"args:$#:$*\"; if read line; then echo \"input:$line\"; "
                           "else echo input:end; fi; } >> '"
                        << log_ << "'\n"
                        << body << "\n";
    chmod(path.c_str(), 0755);
    if (const char* shell = std::getenv("SHELL")) {
        // Tells an unset SHELL from an empty one, so that the destructor can unset it again.
        had_shell_ = true;
        saved_shell_ = shell;
    }
    setenv("SHELL", path.c_str(), 1);
    // This duplicate keeps the original input open for the destructor to put back.
    saved_stdin_ = dup(STDIN_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
}

fake_shell_t::~fake_shell_t() {
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
    if (had_shell_)
        setenv("SHELL", saved_shell_.c_str(), 1);
    else
        unsetenv("SHELL");
}

std::string fake_shell_t::logged() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The script's >> creates the log again on its next run; until then logged() returns an empty
// string.
void fake_shell_t::forget() const { std::remove(log_.c_str()); }
