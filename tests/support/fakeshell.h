// The user's shell as tests stand it in: SHELL names a script that notes how it was
// started (its arguments and its first line of input, or "end") in a log and then runs the
// test's commands; standard input is no terminal meanwhile. Everything is put back when
// the object goes.
#pragma once

#include <string>

#include "support/bmpfile.h"

class fake_shell_t {
public:
    // The script runs `body` after noting how it was started.
    explicit fake_shell_t(const std::string& body);
    ~fake_shell_t();
    fake_shell_t(const fake_shell_t&) = delete;
    fake_shell_t& operator=(const fake_shell_t&) = delete;

    // What the runs so far noted, one "args:N:ARGS" and one "input:..." line each.
    std::string logged() const;
    void forget() const;  // the log emptied

private:
    temp_folder_t folder_{"shell"};
    std::string log_, saved_shell_;
    bool had_shell_ = false;
    int saved_stdin_ = -1;
};
