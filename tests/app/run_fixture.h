// The program run in this process on a fresh deterministic PC whose data folder holds the
// shipped data (links to the build's files), less whatever a test leaves out, with keys
// scheduled at moments of virtual time and the console output kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "machine/machine_fixture.h"
#include "support/bmpfile.h"

class RunTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Boots again with these host options (VELMORA_HOST syntax) over the data folder.
    void boot_with(const char* host_options);
    // Links every shipped data file into the data folder except the named ones (paths
    // relative to the data folder, such as "rec.bmp" or "tunes").
    void link_data(const std::set<std::string>& left_out = {});
    // A key (ASCII, or 0 and a scan code) at `seconds` of virtual time.
    void key_at(double seconds, uint8_t ascii, uint8_t scan = 0);
    // velmora_main with these switches; the console output goes to `printed`.
    int run(const std::vector<std::string>& switches);

    temp_folder_t folder{"run"};
    std::string printed;
};
