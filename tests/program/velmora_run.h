// The velmora program run as a user runs it: a process of its own with VELMORA_HOST, a
// working directory and switches of the test's, its standard output and error kept apart,
// and no terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/bmpfile.h"

struct velmora_result_t {
    int status = -1;  // the exit status, 128 + the signal when one ended it, -1 never ended
    std::string out, err;
};

class velmora_process_t {
public:
    // Starts build/bin/velmora SWITCHES... in `cwd` with VELMORA_HOST=host (and PIXMORA,
    // BLASTER, COMSPEC unset).
    velmora_process_t(const std::string& host, const std::vector<std::string>& switches, const std::string& cwd);
    ~velmora_process_t();  // kills it if it still runs
    velmora_process_t(const velmora_process_t&) = delete;
    velmora_process_t& operator=(const velmora_process_t&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits until the standard output holds `text`; false when the program ended first or
    // the time ran out.
    bool wait_for_output(const std::string& text, std::chrono::seconds limit);
    void signal(int number) const;
    // Waits for the end (killing the program when the time runs out: status -1).
    velmora_result_t finish(std::chrono::seconds limit);

private:
    std::string read(const std::string& name) const;

    temp_folder_t folder_{"velmora_out"};
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

// The whole run, in one call.
velmora_result_t run_velmora(const std::string& host, const std::vector<std::string>& switches,
                             const std::string& cwd, std::chrono::seconds limit = std::chrono::seconds(120));
